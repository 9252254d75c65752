// The Windows program started as a process (CreateProcessW, under Wine in
// the tests): the text report's lines end in CR LF when redirected, the
// other formats keep their bytes; --output replaces a report and refuses a
// device, a folder and a table's name; the exit statuses are those of
// POSIX. Built for Windows only.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace {

using fixtures::Outcome;
using fixtures::TempDir;

// A host of one area with two directories, the program beside it.
void writeHost(const TempDir& host) {
    host.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}}).bytes());
    host.write("AREAS/UP.DBF", host::area({{"FILES001", "First"}, {"FILES002", "Second"}}).bytes());
    host.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
    host.write("DIRFILES/2/FILES002.DBF",
               host::directory({{"01", "19950102", "7"}, {"01", "19960101", "2048"}}).bytes());
}

Outcome tavstat(const TempDir& host, const std::vector<std::string>& args) {
    return fixtures::run(fixtures::programIn(host.path(), TAVSTAT_EXE, args));
}

// The names in a folder: what a run left there.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every line of the text report ends in CR LF, as the DOS program wrote
// them, and only the line ends differ from the bytes of POSIX; CSV's lines
// end in CR LF already, JSON Lines, HTML and OpenMetrics keep LF.
TEST(WindowsProgram, TheTextReportEndsItsLinesInCrLf) {
    TempDir host;
    writeHost(host);
    const Outcome text = tavstat(host, {"/P:MAIN", "/F", "/N:1/1/95", "/B"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    ASSERT_NE(text.out.find("\r\n"), std::string::npos) << text.out;
    for (std::size_t at = text.out.find('\n'); at != std::string::npos; at = text.out.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text.out[at - 1] == '\r') << "a line ends in LF alone at " << at << ":\n" << text.out;
    std::string lines = text.out;
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_EQ(lines,
              "\n"
              "\n"
              "AREA #1: Uploads     \n"
              "  #1  First   \n"
              "         Files:    1   New Files:    1   KBytes:   100\n"
              "  #2  Second  \n"
              "         Files:    2   New Files:    2   KBytes:  2055\n"
              "\n"
              "TOTAL    Files:    3   New Files:    3   KBytes:  2155\n"
              "\n"
              "GRAND\n"
              "TOTAL    Files:    3   New Files:    3   KBytes:  2155\n");

    const struct {
        const char* format;
        bool crlf;
    } formats[] = {{"csv", true}, {"json", false}, {"html", false}, {"openmetrics", false}};
    for (const auto& f : formats) {
        const Outcome r = tavstat(host, {"/P:MAIN", "/F", std::string("--format=") + f.format});
        ASSERT_EQ(r.status, 0) << f.format << ": " << r.err;
        const std::size_t lineFeeds = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        const std::size_t crlf = [&] {
            std::size_t n = 0;
            for (std::size_t at = r.out.find("\r\n"); at != std::string::npos; at = r.out.find("\r\n", at + 1)) ++n;
            return n;
        }();
        EXPECT_GT(lineFeeds, 0u) << f.format;
        EXPECT_EQ(crlf, f.crlf ? lineFeeds : 0u) << f.format << ":\n" << r.out;
    }
}

// --output puts the report in place with the bytes standard output has;
// what is no report (a device, a folder, a table's name, a folder that is
// not there) is refused with "tavstat: PATH: reason" and status 1 before the
// host is read, and left as it was; nothing is left beside it.
TEST(WindowsProgram, OutputReplacesAReportAndNothingElse) {
    TempDir host;
    writeHost(host);
    TempDir out;
    const Outcome report = tavstat(host, {"/P:MAIN", "/F"});
    ASSERT_EQ(report.status, 0) << report.err;

    const std::string file = (out.path() / "bulletin.txt").string();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing report" : "a new file");
        if (existing) out.write("bulletin.txt", std::string("yesterday's report\r\n"));
        const Outcome r = tavstat(host, {"/P:MAIN", "/F", "--output=" + file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fixtures::readText(file), report.out);
        EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{"bulletin.txt"});
    }

    const std::string table = (host.path() / "AREAS" / "UP.DBF").string();
    const std::string tableBytes = fixtures::readText(table);
    const std::string tableName =
        "Has the name of a table's file (.DBF, .DBT, .FPT, .CDX, .SMT), which a report never replaces";
    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {(out.path() / "NUL").string(), "Not a regular file"},
        {(out.path() / "COM1").string(), "Not a regular file"},
        {(out.path() / "nul.txt").string(), "Not a regular file"},
        {(out.path() / "Lpt1.prn").string(), "Not a regular file"},
        {out.str(), "Is a directory"},
        {table, tableName},
        {(out.path() / "REPORT.dbf").string(), tableName},
        {(out.path() / "none" / "r.txt").string(), "No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const Outcome r = tavstat(host, {"/P:MAIN", "/F", "--output", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavstat: " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{"bulletin.txt"});
        EXPECT_EQ(fixtures::readText(file), report.out);
    }
    EXPECT_EQ(fixtures::readText(table), tableBytes);
    EXPECT_EQ(namesIn(host.path() / "AREAS"), std::vector<std::string>{"UP.DBF"});
}

// The exit statuses of POSIX: 0 for a report, 1 for a failure of the run,
// 2 for a command line the program cannot read.
TEST(WindowsProgram, ExitStatuses) {
    TempDir host;
    writeHost(host);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"/P:MAIN", "/F"}, 0, ""},
        {{"--list"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"/P:MAIN", "/N:xyz"},
         1,
         "tavstat: Invalid date: XYZ (a date is read as 12/31/97, 12-31-1997, DEC 31 97, 31 DEC 1997, 1997-12-31 or "
         "19971231; -7 is seven days before today)\n"},
        {{"--no-such-option"}, 2, "tavstat: unknown option '--no-such-option'; try 'tavstat --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = tavstat(host, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
    // A profile that is not there: its line in the report, its reason on
    // standard error, status 1.
    const Outcome gone = tavstat(host, {"/P:GONE"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.out.find("CTL\\PROFILES\\GONE.DBF cannot be opened.\r\n"), std::string::npos) << gone.out;
    EXPECT_NE(gone.err.find("GONE.DBF: No such file or directory\n"), std::string::npos) << gone.err;
}

}  // namespace
