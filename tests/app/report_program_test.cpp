// The real program, run as an operator runs it, on a host tree beside it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/codepage.h"
#include "report/reportformats.h"
#include "tests/app/locale_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using fixtures::Outcome;
using fixtures::TempDir;

// Runs the program from the directory through a link, so the directory is
// the program's own, started in /; `output` replaces the standard output.
Outcome run(const TempDir& dir, const std::vector<std::string>& args, const std::string& output = "") {
    fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE, args);
    command.outputFile = output;
    return fixtures::run(command);
}

TEST(ReportProgram, ReportsAProfile) {
    TempDir dir;
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}}).bytes());
    dir.write("areas/up.dbf", host::area({{"FILES001", "New"}}).bytes());
    dir.write("DIRFILES/1/FILES001.DBF",
              host::directory({{"01", "19950101", "100"}, {"01", "19941231", "2500000000"}, {"00", "20000101", "9"}})
                  .bytes());
    const auto host = fixtures::snapshot(dir.str());

    const Outcome r = run(dir, {"/p:main", "/F", "/D", "/N:1/1/95", "/B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string columns = "   Files:    2   DLs:    2   New Files:    1   KBytes:2500000100";
    EXPECT_EQ(r.out, "\n\nAREA #1: Uploads     \n  #1  New     \n      " + columns + "\n\nTOTAL " + columns +
                         "\n\nGRAND\nTOTAL " + columns + "\n");

    // The settings table was made on the first start; the host is untouched.
    auto after = fixtures::snapshot(dir.str());
    EXPECT_EQ(after.files.erase(dir.str() + "/CTL/_GSET.DBF"), 1u);
    EXPECT_TRUE(host == after);
    EXPECT_EQ(run(dir, {"/A:UP", "/ND", "/F"}).out, "\nAREA: UP\n\nTOTAL    Files:    2\n");
}

TEST(ReportProgram, FailuresGoToStandardErrorWithStatusOne) {
    TempDir dir;
    const Outcome date = run(dir, {"/N:xyz", "/A:X"});
    EXPECT_EQ(date.status, 1);
    EXPECT_EQ(date.out, "");
    EXPECT_EQ(date.err,
              "tavstat: Invalid date: XYZ (a date is read as 12/31/97, 12-31-1997, DEC 31 97, 31 DEC 1997, 1997-12-31 "
              "or 19971231; -7 is seven days before today)\n");

    dir.write("CTL/_GSET.DBF", std::string("not a table"));
    const Outcome settings = run(dir, {"/A:X"});
    EXPECT_EQ(settings.status, 1);
    EXPECT_EQ(settings.out, "");
    EXPECT_EQ(settings.err, "tavstat: " + dir.str() +
                                "/CTL/_GSET.DBF: Not a table this program can read\n"
                                "tavstat: the program's home cannot be used; set TAVSTAT_HOME to a directory this "
                                "user can write, or name the host for one run with --base=DIR (no home is used "
                                "then).\n");

    TempDir other;
    other.write("AREAS/X.DBF", host::area({}).bytes());
    const Outcome full = run(other, {"/A:X", "/F"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tavstat: standard output: No space left on device (the report could not be written)\n");

    // The area named on the command line cannot be opened: the report line
    // stays as it was, standard error says which file and why, and where
    // the host is to be named, as none is stored; the run reported nothing.
    const Outcome missing = run(other, {"/A:GONE"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "\nAREA: GONE\nAREAS\\GONE.DBF cannot be opened.\n");
    EXPECT_EQ(missing.err,
              "tavstat: " + other.str() +
                  "/AREAS/GONE.DBF: No such file or directory\n"
                  "tavstat: no base directory is stored; store the host's on the configuration screen "
                  "(tavstat without arguments), set TAVSTAT_HOME to the host's directory, or name it for one run "
                  "with --base=DIR.\n");
}

// Every message line of a report also on standard error, with the table's
// full path; status 1 only when the table the command line named failed.
TEST(ReportProgram, MessageLinesAreAlsoOnStandardError) {
    TempDir base;  // the host, named in the settings table
    base.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}, {"Gone", "GONE"}}).bytes());
    base.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}, {"FILES002", "Old"}}).bytes());
    fixtures::Dbf noSize = host::directory({{"01", "19950101", "100"}});
    noSize.fields.back().name = "LENGTH";
    base.write("DIRFILES/1/FILES001.DBF", noSize.bytes());
    base.write("DIRFILES/2/FILES002.DBF", host::directory({{"01", "19950101", "7"}}).bytes());
    // A short name for it, as the settings field holds 45 characters.
    TempDir dir;  // the program's home
    const std::string tables = "/tmp/tavstat-" + std::to_string(getpid());
    std::filesystem::create_directory_symlink(base.path(), tables);
    struct Unlink {
        std::string path;
        ~Unlink() { std::filesystem::remove(path); }
    } unlink{tables};
    fixtures::Dbf settings = settingsfile::table(tables + "/");
    dir.write("CTL/_GSET.DBF", settings.bytes());

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"/P:MAIN", "/B"},
         0,
         "tavstat: " + tables + "/DIRFILES/1/FILES001.DBF: SIZE: Invalid Field.\n" + "tavstat: " + tables +
             "/AREAS/GONE.DBF: No such file or directory\n"},
        // Once per table, however many columns read the field.
        {{"/P:MAIN", "/B", "/F", "/B"},
         0,
         "tavstat: " + tables + "/DIRFILES/1/FILES001.DBF: SIZE: Invalid Field.\n" + "tavstat: " + tables +
             "/AREAS/GONE.DBF: No such file or directory\n"},
        // The area is said not to be reported.
        {{"/A:UP", "/P:MAIN", "/F"},
         0,
         "tavstat: only the profile MAIN is reported, not the area UP (/P: goes before /A:)\n" +
             std::string("tavstat: ") + tables + "/AREAS/GONE.DBF: No such file or directory\n"},
        {{"/P:NOSUCH", "/F"}, 1, "tavstat: " + tables + "/CTL/PROFILES/NOSUCH.DBF: No such file or directory\n"},
        {{"/A:UP", "/F"}, 0, ""},
        {{"/A:GONE"}, 1, "tavstat: " + tables + "/AREAS/GONE.DBF: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }

    // Standard error on the report's own file: each message once, in the report.
    TAV_REQUIRE_PROGRAM("bash");
    fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE);
    const std::string report = dir.str() + "/report.txt";
    command.argv = {"bash", "-c", "\"$0\" /A:GONE >\"$1\" 2>&1; echo $?", command.argv.front(), report};
    const Outcome both = fixtures::run(command);
    EXPECT_EQ(both.out, "1\n");
    EXPECT_EQ(fixtures::readText(report), "\nAREA: GONE\n" + tables + "/AREAS\\GONE.DBF cannot be opened.\n");
}

// A damaged table or a field to mend: the report's lines as they always
// were, each beside a line on standard error that names the table's full
// path and says in numbers what is wrong, or what is there and what is
// needed; the directories before and after are counted.
TEST(ReportProgram, DamagedTablesAndFieldsToMendAreNamedOnStandardError) {
    const std::vector<host::Entry> five(5, {"01", "19950101", "100"});
    auto cutShort = [&] {  // five records of 21 bytes, the last two cut away with the end mark
        fixtures::Bytes b = host::directory(five).bytes();
        b.resize(b.size() - 30);
        return b;
    };
    auto withRecordLength = [&](unsigned length) {
        fixtures::Bytes b = host::directory(five).bytes();
        b[10] = static_cast<std::uint8_t>(length), b[11] = static_cast<std::uint8_t>(length >> 8);
        return b;
    };
    auto withFields = [](std::vector<fixtures::FieldSpec> fields, std::string record) {
        fixtures::Dbf t;
        t.fields = std::move(fields);
        t.records = {record, record};
        return t.bytes();
    };
    const fixtures::Bytes good = host::directory({{"01", "19950101", "7"}, {"01", "19950101", "7"}}).bytes();
    struct Case {
        std::string dirfile;
        fixtures::Bytes table;  // none: no table
        std::string message;    // the report's line above the directory's
        int files;              // the directory's counts
        int newFiles;
        std::string err;  // the line on standard error, after the table's path
    };
    const Case cases[] = {
        {"GOOD0001", good, "", 2, 2, ""},
        {"CUTSHOR1", cutShort(), "DIRFILES\\1\\CUTSHOR1.DBF cannot be read.", 3, 3,
         "the header counts 5 records of 21 bytes; the file holds 3"},
        {"WIDEREC2", withRecordLength(65535), "DIRFILES\\2\\WIDEREC2.DBF cannot be opened.", 0, 0,
         "the header counts 5 records of 65535 bytes; the file holds 0"},
        {"NARROWR3", withRecordLength(12), "DIRFILES\\3\\NARROWR3.DBF cannot be opened.", 0, 0,
         "field SIZE reaches byte 21 of a record of 12 bytes"},
        {"NUMTYPE4", withFields({{"ENTRYTYPE", 'N', 2}, {"DATE", 'D', 8}}, " 119950101"), "", 2, 2,
         "ENTRYTYPE is a numeric field (N 2); a character field of two characters or more (C 2) is needed"},
        {"ONECHAR5", withFields({{"ENTRYTYPE", 'C', 1}, {"DATE", 'D', 8}}, "119950101"), "", 0, 0,
         "ENTRYTYPE is a character field (C 1); a character field of two characters or more (C 2) is needed"},
        {"CHRDATE6", withFields({{"ENTRYTYPE", 'C', 2}, {"DATE", 'C', 8}}, "0119950101"),
         "Cannot convert field type to RWDate", 2, 0, "DATE is a character field (C 8); a date field (D 8) is needed"},
        {"SHORT", {}, "DIRFILES\\.DBF cannot be opened.", 0, 0, ""},
        {"GOOD0009", good, "", 2, 2, ""},
    };
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string report = "\nAREA: UP\n", err;
    int row = 0, files = 0, newFiles = 0;
    for (const Case& c : cases) {
        ++row;
        files += c.files;
        newFiles += c.newFiles;
        rows.push_back({c.dirfile, "Dir " + std::to_string(row)});
        if (!c.message.empty()) report += c.message + "\n";
        char counts[64];
        std::snprintf(counts, sizeof counts, "         Files:%5d   New Files:%5d\n", c.files, c.newFiles);
        report += "  #" + std::to_string(row) + "  Dir " + std::to_string(row) + "   \n" + counts;
        if (c.table.empty()) continue;
        const std::string path = "DIRFILES/" + c.dirfile.substr(7, 1) + "/" + c.dirfile + ".DBF";
        dir.write(path, c.table);
        if (!c.err.empty()) err += "tavstat: " + dir.str() + "/" + path + ": " + c.err + "\n";
    }
    // The DIRFILE without an eighth character: the area table's row.
    err += "tavstat: " + dir.str() +
           "/AREAS/UP.DBF: row 8: DIRFILE \"SHORT\" has no eighth character; a DIRFILE needs eight, the eighth "
           "naming the folder below DIRFILES that holds its table\n";
    dir.write("AREAS/UP.DBF", host::area(rows).bytes());

    const Outcome r = run(dir, {"/A:UP", "/F", "/N:1/1/95"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err);
    char total[64];
    std::snprintf(total, sizeof total, "\nTOTAL    Files:%5d   New Files:%5d\n", files, newFiles);
    EXPECT_EQ(r.out, report + total);
}

// A DIRFILE without an eighth character whose completion finds a table
// (DIRFILES/.DBF): the report counts it as it always has, and standard
// error names the area table's row to mend.
TEST(ReportProgram, ADirfileWithoutItsEighthCharacterIsNamedWhenATableIsFound) {
    TempDir dir;
    dir.write("AREAS/UP.DBF", host::area({{"SHORT", "Short"}, {"GOOD0001", "Good"}}).bytes());
    dir.write("DIRFILES/.DBF", host::directory({{"01", "19950101", "7"}, {"01", "19940101", "7"}}).bytes());
    dir.write("DIRFILES/1/GOOD0001.DBF", host::directory({{"01", "19950101", "7"}}).bytes());
    const Outcome r = run(dir, {"/A:UP", "/F", "/N:1/1/95"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tavstat: " + dir.str() +
                         "/AREAS/UP.DBF: row 1: DIRFILE \"SHORT\" has no eighth character; a DIRFILE needs eight, the "
                         "eighth naming the folder below DIRFILES that holds its table; DIRFILES/.DBF is counted in "
                         "its place\n");
    EXPECT_EQ(r.out,
              "\nAREA: UP\n"
              "  #1  Short   \n         Files:    2   New Files:    1\n"
              "  #2  Good    \n         Files:    1   New Files:    1\n"
              "\nTOTAL    Files:    3   New Files:    2\n");
}

TEST(ReportProgram, AFifoInPlaceOfATableIsNoTable) {
    TempDir dir;
    dir.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}, {"FILES002", "Old"}}).bytes());
    dir.write("DIRFILES/2/FILES002.DBF", host::directory({{"01", "19950101", "7"}}).bytes());
    std::filesystem::create_directories(dir.str() + "/DIRFILES/1");
    ASSERT_EQ(mkfifo((dir.str() + "/DIRFILES/1/FILES001.DBF").c_str(), 0600), 0);
    const Outcome r = run(dir, {"/A:UP", "/B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tavstat: " + dir.str() + "/DIRFILES/1/FILES001.DBF: Not a regular file\n");
    EXPECT_EQ(r.out,
              "\nAREA: UP\nDIRFILES\\1\\FILES001.DBF cannot be opened.\n  #1  New     \n         KBytes:     0\n"
              "  #2  Old     \n         KBytes:     7\n\nTOTAL    KBytes:     7\n");
}

// Two entries' SIZE of a type and width, and the total they give.
struct TwoSizes {
    char type;
    std::uint8_t width;
    std::string sizes;  // both records' SIZE bytes
    std::string total;
};

// The area UP with one directory of two counted entries, written by Visual
// FoxPro, whose SIZE is of the type and width given; `sizes` holds both
// records' SIZE bytes.
void writeTwoSizes(const TempDir& dir, char type, std::uint8_t width, const std::string& sizes) {
    dir.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
    fixtures::Dbf directory;
    directory.version = 0x30;
    directory.visualFox = true;
    directory.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", type, width}};
    directory.records = {"0119950101" + sizes.substr(0, width), "0119950101" + sizes.substr(width)};
    dir.write("DIRFILES/1/FILES001.DBF", directory.bytes());
}

// A directory table written by Visual FoxPro with SIZE as a binary integer
// or currency: the sizes it holds, not its bytes read as text.
TEST(ReportProgram, SizesOfVisualFoxProBinaryFields) {
    const TwoSizes cases[] = {
        // 100 and 0x31202020 (bytes that read "   1" as text).
        {'I', 4, std::string("\x64\0\0\0\x20\x20\x20\x31", 8), "824189060"},
        // 10.0000 and 1.0000.
        {'Y', 8, std::string("\xA0\x86\x01\0\0\0\0\0\x10\x27\0\0\0\0\0\0", 16), "    11"},
    };
    for (const TwoSizes& c : cases) {
        SCOPED_TRACE(c.type);
        TempDir dir;
        writeTwoSizes(dir, c.type, c.width, c.sizes);
        EXPECT_EQ(run(dir, {"/A:UP", "/ND", "/B"}).out, "\nAREA: UP\n\nTOTAL    KBytes:" + c.total + "\n");
    }
}

// Sums are exact beyond the 64-bit range, in the text as in every other
// format; a size that is no finite number, or holds more than 20 digits'
// worth, counts 0.
TEST(ReportProgram, SumsOfSizesAreExact) {
    auto dbl = [](double value) {
        std::string bytes;
        for (std::size_t i = 0; i < 8; ++i)
            bytes += static_cast<char>((std::bit_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
        return bytes;
    };
    const TwoSizes cases[] = {
        {'N', 20, " 9223372036854775807 9223372036854775807", "18446744073709551614"},
        {'C', 22, "  99999999999999999999  99999999999999999999", "199999999999999999998"},
        {'C', 22, " 100000000000000000000                    5", "     5"},
        {'B', 8, dbl(-1e19) + dbl(-1e19), "-20000000000000000000"},
        {'B', 8, dbl(1e300) + dbl(5.0), "     5"},
        {'B', 8, dbl(HUGE_VAL) + dbl(std::nan("")), "     0"},
    };
    for (const TwoSizes& c : cases) {
        SCOPED_TRACE(c.total);
        TempDir dir;
        writeTwoSizes(dir, c.type, c.width, c.sizes);
        const Outcome text = run(dir, {"/A:UP", "/B"});
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out,
                  "\nAREA: UP\n  #1  New     \n         KBytes:" + c.total + "\n\nTOTAL    KBytes:" + c.total + "\n");
        const std::string exact = c.total.substr(c.total.find_first_not_of(' '));
        EXPECT_NE(run(dir, {"/A:UP", "/B", "--format=json"}).out.find(R"("counts":[)" + exact + "]}"),
                  std::string::npos);
        EXPECT_NE(run(dir, {"/A:UP", "/B", "--format=csv"}).out.find("," + exact + ","), std::string::npos);
        EXPECT_NE(run(dir, {"/A:UP", "/B", "--format=html"}).out.find("data-value=\"" + exact + "\""),
                  std::string::npos);
    }
}

TEST(ReportProgram, BadValuesOfTheReportOptionsStopWithStatusTwo) {
    std::string pages;  // every code page, as the message lists them
    for (const int page : convertibleCodePages()) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
    std::string formats;  // every format, as the message lists them
    for (const ReportFormatEntry& format : kReportFormats)
        formats += (formats.empty() ? "" : ", ") + std::string(format.name);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--format=pdf"}, "tavstat: unknown report format 'pdf' (" + formats + ").\n"},
        {{"--format", ""}, "tavstat: unknown report format '' (" + formats + ").\n"},
        {{"--codepage=1200"}, "tavstat: unknown code page '1200' (" + pages + ").\n"},
        {{"--codepage", "abc"}, "tavstat: unknown code page 'abc' (" + pages + ").\n"},
        {{"--encoding=latin1"}, "tavstat: unknown encoding 'latin1' (stored, utf-8).\n"},
        {{"--format=csv", "--encoding=stored"}, "tavstat: --encoding=stored applies to the text format only.\n"},
    };
    for (const auto& [options, message] : cases) {
        SCOPED_TRACE(options.front());
        TempDir dir;
        dir.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
        const auto before = fixtures::snapshot(dir.str());
        std::vector<std::string> args = {"/A:UP", "/F"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        // Nothing read or made: not even the settings table.
        auto after = fixtures::snapshot(dir.str());
        EXPECT_TRUE(before == after);
    }
}

}  // namespace

namespace {

using localerun::runInLocale;

// Control characters stored in a table (an escape sequence, a bell, the C1
// control CSI in UTF-8) never reach a terminal as themselves, whatever the
// locale, format or encoding; a redirected report keeps its bytes.
TEST(ReportProgram, NoControlCharacterOfATableReachesATerminal) {
    TAV_REQUIRE_PROGRAM("script");
    TempDir dir;
    dir.write("AREAS/UP.DBF", host::area({{"FILES001", "\x1B[2J\x07\xC2\x9BZ"}}).bytes());  // DIRDESC's 8
    const std::string program = fixtures::programIn(dir.path(), TAVSTAT_EXE).argv[0];
    struct Case {
        std::string locale;
        bool terminal;
        std::string options;
        std::string shown;
    };
    const Case cases[] = {
        {"C", true, "", "?[2J?\xC2?Z"},
        {"C.UTF-8", true, "--encoding=stored", "\u241B[2J\u2407?Z"},
        {"C.UTF-8", true, "", "\u241B[2J\u2407\u252C\u00A2Z"},  // code page 437
        {"C.UTF-8", true, "--codepage=65001", "\u241B[2J\u2407?Z"},
        {"C.UTF-8", true, "--codepage=65001 --format=csv", ",\u241B[2J\u2407?Z,"},
        {"C.UTF-8", true, "--codepage=65001 --format=html", ">\u241B[2J\u2407?Z<"},
        {"C.UTF-8", false, "--codepage=65001 --format=json", R"("\u001b[2J\u0007\u009bZ")"},
        {"C.UTF-8", false, "", "  #1  \x1B[2J\x07\xC2\x9BZ\n"},
    };
    for (const Case& c : cases) {
        const std::string line = program + " /A:UP /F " + c.options;
        const Outcome r = runInLocale(line, c.locale, c.terminal);
        const std::string where = c.locale + (c.terminal ? " terminal " : " pipe ") + c.options;
        EXPECT_EQ(r.status, 0) << where;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << where << "\n" << testing::PrintToString(r.out);
        if (!c.terminal) continue;
        for (const std::string_view control : {"\x1B", "\x07", "\xC2\x9B"})
            EXPECT_EQ(r.out.find(control), std::string::npos) << where << "\n" << testing::PrintToString(r.out);
    }
}

// The message lines on standard error name tables from the host: on a
// terminal their controls are shown, not obeyed, whatever the report's
// output is.
TEST(ReportProgram, MessageLinesOnATerminalCarryNoControl) {
    TAV_REQUIRE_PROGRAM("script");
    TempDir dir;
    dir.write("AREAS/UP.DBF", host::area({{"AB\x1B]0;X\x07", "Gone"}}).bytes());  // DIRFILE with "set title"
    const std::string program = fixtures::programIn(dir.path(), TAVSTAT_EXE).argv[0];
    for (const std::string locale : {"C", "C.UTF-8"}) {
        const Outcome r = runInLocale(program + " /A:UP /F >/dev/null", locale, true);
        EXPECT_EQ(r.status, 0) << locale;
        EXPECT_NE(r.out.find("tavstat: "), std::string::npos) << locale << "\n" << testing::PrintToString(r.out);
        EXPECT_NE(r.out.find(locale == "C" ? "AB?]0;X?" : "AB\u241B]0;X\u2407"), std::string::npos)
            << locale << "\n"
            << testing::PrintToString(r.out);
        for (const std::string_view control : {"\x1B", "\x07"})
            EXPECT_EQ(r.out.find(control), std::string::npos) << locale << "\n" << testing::PrintToString(r.out);
    }
}

// Names read from a directory or a table (an area table named with a line
// end, a DIRFILE with a line end and the byte 9B, CSI of the C1 controls)
// never reach a terminal as controls, in the report, in --list or on
// standard error: no line is forged, no C1 control is sent, and a UTF-8
// terminal gets only whole UTF-8 characters. Elsewhere the bytes are kept.
TEST(ReportProgram, NoNameReachesATerminalAsAControl) {
    TAV_REQUIRE_PROGRAM("script");
    TempDir dir;
    dir.write("AREAS/N\nFAKE  99 Injected.DBF", host::area({}).bytes());
    dir.write("AREAS/UP.DBF", host::area({{"A\x9B\nFAKE1", "Gone"}}).bytes());
    const std::string program = fixtures::programIn(dir.path(), TAVSTAT_EXE).argv[0];
    const std::string missing = dir.str() + "/DIRFILES/1/A";
    struct Case {
        std::string locale;
        bool terminal;
        std::string options;
        std::string shown;
    };
    const Case cases[] = {
        {"C.UTF-8", true, "--list", "  N\u240AFAKE  99 INJECTED"},
        {"C", true, "--list", "  N?FAKE  99 INJECTED"},
        {"C.UTF-8", false, "--list", "  N\nFAKE  99 INJECTED"},
        {"C.UTF-8", true, "/A:UP /F >/dev/null", "tavstat: " + missing + "\uFFFD\u240AFAKE1.DBF: No such file"},
        {"C", true, "/A:UP /F >/dev/null", "tavstat: " + missing + "??FAKE1.DBF: No such file"},
        {"C.UTF-8", true, "/A:UP /F --encoding=stored", "DIRFILES\\1\\A\uFFFD\u240AFAKE1.DBF cannot be opened."},
        {"C.UTF-8", true, "/A:UP /F", "DIRFILES\\1\\A\u00A2\u240AFAKE1.DBF cannot be opened."},  // code page 437
        {"C", true, "/A:UP /F", "DIRFILES\\1\\A??FAKE1.DBF cannot be opened."},
        {"C.UTF-8", false, "/A:UP /F", "DIRFILES\\1\\A\x9B\nFAKE1.DBF cannot be opened."},
    };
    for (const Case& c : cases) {
        const std::string where = c.locale + (c.terminal ? " terminal " : " pipe ") + c.options;
        const Outcome r = runInLocale(program + " " + c.options, c.locale, c.terminal);
        const std::string shown = c.terminal ? r.out : r.out + r.err;
        EXPECT_NE(shown.find(c.shown), std::string::npos) << where << "\n" << testing::PrintToString(shown);
        if (!c.terminal) continue;
        EXPECT_EQ(shown.find('\x9B'), std::string::npos) << where << "\n" << testing::PrintToString(shown);
        EXPECT_EQ(shown.find("\nFAKE"), std::string::npos) << where << "\n" << testing::PrintToString(shown);
    }
}

}  // namespace

namespace {

// A reader that goes away after the first bytes, as `| head -c 3` does: the
// run ends quietly with the status of a program that SIGPIPE ended, and the
// settings table made on this first start is stored whole.
TEST(ReportProgram, AReaderThatGoesAwayEndsTheRunQuietly) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back({"FILES001", "Directory " + std::to_string(i)});
    dir.write("AREAS/UP.DBF", host::area(rows).bytes());
    dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
    // The report, far larger than a pipe holds.
    fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE);
    const std::string program = command.argv.front();
    command.argv = {"bash", "-c", "\"$0\" /A:UP /F /B | head -c 3; echo \" ${PIPESTATUS[0]}\"", program};
    const Outcome r = fixtures::run(command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nAR 141\n");
    EXPECT_EQ(r.err, "");
    const fixtures::Bytes settings = fixtures::readFile(dir.str() + "/CTL/_GSET.DBF");
    ASSERT_EQ(settings.size(), settingsfile::kFileSize);
    EXPECT_EQ(settings[4], 1);  // one record
}

}  // namespace

namespace {

// A base directory with dots and blanks in it is taken as it is: only the
// names below it are cut at a blank and completed.
TEST(ReportProgram, ABaseDirectoryWithDotsAndBlanks) {
    TempDir base;
    base.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP X"}}).bytes());
    base.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
    base.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
    for (const std::string name : {"bbs.d", "j.doe bbs", "my bbs"}) {
        SCOPED_TRACE(name);
        const std::string tables = "/tmp/tavstat-" + std::to_string(getpid()) + " " + name;
        std::filesystem::create_directory_symlink(base.path(), tables);
        struct Unlink {
            std::string path;
            ~Unlink() { std::filesystem::remove(path); }
        } unlink{tables};
        TempDir dir;
        fixtures::Dbf settings = settingsfile::table(tables + "/");
        dir.write("CTL/_GSET.DBF", settings.bytes());
        const Outcome r = run(dir, {"/P:MAIN", "/ND", "/F"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "\n\nAREA #1: Uploads     \n\nTOTAL    Files:    1\n\nGRAND\nTOTAL    Files:    1\n");
    }
}

// The host's profiles and areas, sorted, with their counts and the area
// descriptions the profiles give (the first profile that names an area with
// one); work files and other files are no tables; a table cut short is not
// counted, and standard error says what is missing; nothing is written.
TEST(ReportProgram, ListsTheHostsProfilesAndAreas) {
    TempDir dir;
    const fixtures::Dbf cut = host::area({{"FILES003", "One"}, {"FILES004", "Two"}, {"FILES005", "Three"}});
    fixtures::Bytes cutBytes = cut.bytes();
    cutBytes.resize(cut.headerLength() + 2 * cut.recordLength());
    dir.write("AREAS/CUT.DBF", cutBytes);
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"First area", "AREA1"}, {"Second", "GONE"}}).bytes());
    dir.write("CTL/PROFILES/extra.dbf", host::profile({{"Caf\x82 files", "area1 X"}}).bytes());
    dir.write("AREAS/AREA1.DBF", host::area({{"FILES001", "Uploads"}, {"ABCDEFGH", "Games"}}).bytes());
    dir.write("AREAS/b2.dbf", host::area({{"FILES002", "Other"}}).bytes());
    dir.write("AREAS/BAD.DBF", std::string("not a table"));
    dir.write("AREAS/.AREA1.DBF.tavlock", std::string());
    dir.write("AREAS/README.TXT", std::string("text"));
    const auto host = fixtures::snapshot(dir.str());  // nothing is made, the settings table neither

    const Outcome text = run(dir, {"--list"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "Profiles\n"
              "  EXTRA  1 area\n"
              "  MAIN   2 areas\n"
              "Areas\n"
              "  AREA1  2 directories  Caf\x82 files\n"
              "  B2     1 directory\n"
              "  BAD    (cannot be read)\n"
              "  CUT    (cannot be read)\n");
    EXPECT_EQ(text.err, "tavstat: " + dir.str() + "/AREAS/BAD.DBF: Not a table this program can read\n" +
                            "tavstat: " + dir.str() + "/AREAS/CUT.DBF: the header counts 3 records of " +
                            std::to_string(cut.recordLength()) + " bytes; the file holds 2\n");

    const Outcome json = run(dir, {"--list", "--format=json"});
    EXPECT_EQ(json.status, 0);
    const std::vector<std::string> expected = {
        R"({"type":"profile","name":"EXTRA","areas":1})",
        R"({"type":"profile","name":"MAIN","areas":2})",
        R"({"type":"area","name":"AREA1","directories":2,"description":"Café files"})",
        R"({"type":"area","name":"B2","directories":1,"description":null})",
        R"({"type":"area","name":"BAD","directories":null,"description":null})",
        R"({"type":"area","name":"CUT","directories":null,"description":null})",
    };
    std::string lines;
    for (const std::string& line : expected) lines += line + "\n";
    EXPECT_EQ(json.out, lines);
    // Each line is JSON as a parser reads it.
    TAV_REQUIRE_PROGRAM("python3");
    fixtures::Command parse;
    parse.argv = {"python3", "-c", "import json, sys\nfor line in sys.stdin: json.loads(line)\n"};
    parse.input = json.out;
    EXPECT_EQ(fixtures::run(parse).status, 0);
    EXPECT_TRUE(host == fixtures::snapshot(dir.str()));
}

// A table whose name the command line cannot carry to it is listed marked:
// /P: or /A: with the name as listed would open another table or none.
TEST(ReportProgram, AListMarksTheNamesTheCommandLineCannotCarry) {
    struct Case {
        std::string file;  // in AREAS; the profile table of the same name in CTL/PROFILES
        std::string text;  // the name's line in the text list, less its count
        bool nameable;
    };
    const Case cases[] = {
        {"ORDINARY.DBF", "ORDINARY", true}, {"z>x.dbf", "Z>X", true},       {"a;b.DBF", "A;B", true},
        {"$(x).DBF", "$(X)", true},         {"q'u\"o.DBF", "Q'U\"O", true}, {"gl*b.DBF", "GL*B", true},
        {"sp ace.DBF", "SP ACE", false},    // the report cuts a name at its first blank
        {"a.b.DBF", "A.B", false},          // a name with a dot gets no .DBF
        {"Bad\xFF.DBF", "BAD\xFF", false},  // no UTF-8, in a UTF-8 locale
        {"Twice.DBF", "TWICE", false},      // differs from the next only in letter case:
        {"twice.dbf", "TWICE", false},      // neither is the one TWICE names
        {"EXACT.DBF", "EXACT", true},       // the exact name wins over
        {"exact.dbf", "EXACT", false},      // one in other letters
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("AREAS/" + c.file, host::area({}).bytes());
        dir.write("CTL/PROFILES/" + c.file, host::profile({}).bytes());
    }
    fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE, {"--list"});
    command.setEnvironment = {{"LC_ALL", "C.UTF-8"}};
    const Outcome text = fixtures::run(command);
    command.argv.push_back("--format=json");
    const Outcome json = fixtures::run(command);
    EXPECT_EQ(text.status, 0) << text.err;
    std::size_t width = 0;  // the names' column
    for (const Case& c : cases) width = std::max(width, c.text.size());
    for (const Case& c : cases) {
        for (std::string count : {"0 areas  ", "0 directories  "}) {
            if (c.file.find(' ') != std::string::npos) count = "";  // not even its file can be named to count it
            std::string line =
                c.text + std::string(width - c.text.size() + 2, ' ') + count + (c.nameable ? "" : "(cannot be named)");
            while (line.ends_with(' ')) line.pop_back();
            line += '\n';
            EXPECT_NE(text.out.find("  " + line), std::string::npos) << c.file << "\n" << text.out;
        }
        std::string name = c.text;
        if (name == "Q'U\"O") name = "Q'U\\\"O";
        if (name == "BAD\xFF") name = "BAD\uFFFD";
        for (const char* type : {"profile", "area"}) {
            const std::string line = std::string(R"({"type":")") + type + R"(","name":")" + name + '"' +
                                     (c.nameable ? "," : R"(,"nameable":false,)");
            EXPECT_NE(json.out.find(line), std::string::npos) << c.file << "\n" << json.out;
        }
    }
    // Each name listed as nameable reports its table (an empty area).
    for (const Case& c : cases) {
        if (!c.nameable) continue;
        const Outcome r = fixtures::run(fixtures::programIn(dir.path(), TAVSTAT_EXE, {"/A:" + c.text, "/F"}));
        EXPECT_EQ(r.status, 0) << c.file << "\n" << r.err;
        EXPECT_EQ(r.out, "\nAREA: " + c.text + "\n\nTOTAL    Files:    0\n") << c.file;
    }
}

// A host whose areas cannot be listed: what can be listed is, standard error
// says which directory and why, and the status is 1.
TEST(ReportProgram, AListWithoutItsAreasDirectoryFails) {
    TempDir dir;
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"First area", "AREA1"}}).bytes());
    const Outcome r = run(dir, {"--list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Profiles\n  MAIN  1 area\nAreas\n  (cannot be listed)\n");
    EXPECT_EQ(r.err,
              "tavstat: " + dir.str() +
                  "/AREAS: No such file or directory\n"
                  "tavstat: no base directory is stored; store the host's on the configuration screen "
                  "(tavstat without arguments), set TAVSTAT_HOME to the host's directory, or name it for one run "
                  "with --base=DIR.\n");
    dir.write("AREAS", std::string("a file"));
    const Outcome file = run(dir, {"--list", "--format=json"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.out, "{\"type\":\"profile\",\"name\":\"MAIN\",\"areas\":1}\n");
    EXPECT_EQ(file.err, "tavstat: " + dir.str() + "/AREAS: Not a directory\n");
}

}  // namespace
