// The report as csv, json and html: read back with Python's own parsers (the
// page as a browser renders it) and compared line by line with the text
// report of the same host; texts of the tables in UTF-8.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/version.h"
#include "report/formats.h"
#include "tests/support/fixtures.h"

namespace {

using fixtures::TempDir;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kChromium = "/usr/bin/chromium";

std::string runShell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The lines of a text report without trailing blanks, empty ones left out.
std::string meaningfulLines(const std::string& report) {
    std::istringstream in(report);
    std::string line, out;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + "\n";
    }
    return out;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kPython)) GTEST_SKIP() << kPython << " is missing";
    }

    std::string run(std::vector<const char*> args) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        app.basePath = dir.str() + "/";
        args.insert(args.begin(), "tavstat");
        app.runCommandLine(static_cast<int>(args.size()), args.data());
        EXPECT_EQ(session.engine().openTables(), 0u);
        return out.text();
    }

    // The text report's lines that a report in `format` stands for.
    std::string reread(const std::string& format, const std::string& report) {
        const std::string path = scratch.write("report." + format, report);
        return runShell(std::string(kPython) + " " + TAV_SOURCE_DIR + "/tests/app/reread_report.py " + format + " '" +
                        path + "' 2>&1");
    }

    TempDir dir;
    TempDir scratch;
};

const std::vector<std::vector<const char*>> kRuns = {
    {"/P:MAIN", "/F", "/D", "/N:1/1/95", "/B"},
    {"/p:main", "/ND", "/B", "/F", "/F"},
    {"/P:MAIN"},
    {"/A:AREA1", "/N:-30", "/D"},
    {"/A:BADDIRS", "/ND", "/F"},
    {"/A:GONE", "/F"},
    {"/P:MISSING", "/F"},
};

TEST_F(Formats, CsvAndJsonCarryTheTextReport) {
    for (const auto& writeHost : {host::writeUsualHost, host::writeFailingHost}) {
        writeHost(dir);
        for (const auto& args : kRuns) {
            const std::string text = meaningfulLines(run(args));
            for (const char* format : {"--format=json", "--format=csv"}) {
                auto withFormat = args;
                withFormat.push_back(format);
                EXPECT_EQ(reread(format + 9, run(withFormat)), text) << testing::PrintToString(withFormat);
            }
        }
        std::filesystem::remove_all(dir.path() / "CTL");
    }
}

TEST_F(Formats, JsonLines) {
    host::writeUsualHost(dir);
    const std::string today = isoDate(CalDate::today().dayNumber());
    EXPECT_EQ(
        run({"/P:main", "/F", "/N:1/1/95", "/B", "--format=json"}),
        R"({"type":"begin","program":"tavstat","version":")" TAVSTAT_VERSION R"(","date":")" + today +
            R"(","profile":"MAIN","area":null,"columns":[{"kind":"files"},{"kind":"new","since":"1995-01-01"},{"kind":"kbytes"}]}
{"type":"area","number":1,"name":"AREA1","description":"First area"}
{"type":"directory","area":"AREA1","number":1,"name":"FILES001","description":"Uploads","counts":[4,2,130]}
{"type":"directory","area":"AREA1","number":2,"name":"ABCDEFGH","description":"Games","counts":[2,1,3000000001]}
{"type":"total","level":"area","area":"AREA1","counts":[6,3,3000000131]}
{"type":"area","number":2,"name":"GONE","description":"Second"}
{"type":"message","text":")" +
            dir.str() +
            R"(/AREAS\\GONE.DBF cannot be opened.","area":"GONE","directory":null}
{"type":"total","level":"grand","area":null,"counts":[6,3,3000000131]}
{"type":"end"}
)");
    EXPECT_EQ(run({"/A:area1", "/ND", "/D", "--format", "JSON"}),
              R"({"type":"begin","program":"tavstat","version":")" TAVSTAT_VERSION R"(","date":")" + today +
                  R"(","profile":null,"area":"AREA1","columns":[{"kind":"dls"}]}
{"type":"area","number":null,"name":"AREA1","description":null}
{"type":"total","level":"area","area":"AREA1","counts":[6]}
{"type":"end"}
)");
    // Neither a profile nor an area named (a mistyped "/P MAIN"): the text
    // report is empty, the others are whole and hold nothing.
    EXPECT_EQ(run({"/P", "MAIN", "/F"}), "");
    EXPECT_EQ(run({"/P", "MAIN", "/F", "--format=json"}),
              R"({"type":"begin","program":"tavstat","version":")" TAVSTAT_VERSION R"(","date":")" + today +
                  R"(","profile":null,"area":null,"columns":[{"kind":"files"}]}
{"type":"end"}
)");
    EXPECT_EQ(run({"/F", "--format=csv"}),
              "type,area number,area,area description,directory number,directory,directory description,Files,"
              "message\r\n");
    const std::string page = run({"/F", "--format=html"});
    EXPECT_NE(page.find("<h1>No profile or area named</h1>"), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with("</html>\n")) << page;
}

// Descriptions with the characters each format must take care of, stored in
// the code page the table's language-driver byte names, or in the one given
// when the byte names none.
void writeTextsHost(const TempDir& dir) {
    fixtures::Dbf profile = host::profile({{"\xCF\xF0\xE8\xE2\xE5\xF2", "AREA1"}});  // 1251
    profile.languageDriver = 0xC9;
    dir.write("CTL/PROFILES/MAIN.DBF", profile.bytes());
    fixtures::Dbf area = host::area({{"FILES001", "a,\"b\"  "}, {"FILES002", "<script>"}, {"FILES003", "\x84\x94"}});
    dir.write("AREAS/AREA1.DBF", area.bytes());  // names no code page
    for (const char* name : {"DIRFILES/1/FILES001.DBF", "DIRFILES/2/FILES002.DBF", "DIRFILES/3/FILES003.DBF"})
        dir.write(name, host::directory({{"01", "19950101", "1"}}).bytes());
}

TEST_F(Formats, TextsOfTheTablesInUtf8) {
    writeTextsHost(dir);
    const std::string csv = run({"/P:MAIN", "/F", "--format=csv"});
    EXPECT_EQ(
        csv,
        "type,area number,area,area description,directory number,directory,directory description,Files,message\r\n"
        "directory,1,AREA1,Привет,1,FILES001,\"a,\"\"b\"\"\",1,\r\n"
        "directory,1,AREA1,Привет,2,FILES002,<script>,1,\r\n"
        "directory,1,AREA1,Привет,3,FILES003,äö,1,\r\n"
        "area total,1,AREA1,Привет,,,,3,\r\n"
        "grand total,,,,,,,3,\r\n");
    // The code page given for tables that name none.
    EXPECT_NE(run({"/P:MAIN", "/F", "--format=json", "--codepage=1251"}).find(R"("description":"„”")"),
              std::string::npos);
    // UTF-8 as that code page: the 437 bytes of FILES003 are no UTF-8.
    EXPECT_NE(run({"/P:MAIN", "/F", "--format=json", "--codepage=65001"}).find("\"description\":\"\uFFFD\uFFFD\""),
              std::string::npos);
    // The text report: as stored, or converted with its trailing blanks.
    EXPECT_EQ(run({"/A:AREA1", "/ND", "/F", "--encoding=utf-8"}), "\nAREA: AREA1\n\nTOTAL    Files:    3\n");
    const std::string stored = run({"/P:MAIN", "/F"});
    EXPECT_EQ(run({"/P:MAIN", "/F", "--encoding=stored"}), stored);
    EXPECT_NE(stored.find("AREA #1: \xCF\xF0\xE8\xE2\xE5\xF2      \n"), std::string::npos);
    const std::string utf8 = run({"/P:MAIN", "/F", "--encoding=utf-8"});
    EXPECT_NE(utf8.find("AREA #1: Привет      \n"), std::string::npos);
    EXPECT_NE(utf8.find("  #3  äö      \n"), std::string::npos);
    EXPECT_NE(utf8.find("  #1  a,\"b\"   \n"), std::string::npos);
}

// A message holding a name read from a table: the name in the table's code
// page becomes UTF-8 in the message too; a message that is UTF-8 already is
// kept.
TEST_F(Formats, MessagesInUtf8) {
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Area", "\x84REA"}}).bytes());  // 437, no area table
    const std::string missing = "AREAS\\\\\xC3\xA4REA.DBF cannot be opened.";          // as JSON writes it
    const std::string json = run({"/P:MAIN", "/F", "--format=json"});
    EXPECT_NE(json.find(missing + "\""), std::string::npos) << json;
    EXPECT_NE(run({"/P:MAIN", "/F", "--format=csv"}).find("AREAS\\\xC3\xA4REA.DBF cannot be opened.\r\n"),
              std::string::npos);
    EXPECT_NE(run({"/P:MAIN", "/F", "--encoding=utf-8"}).find("AREAS\\\xC3\xA4REA.DBF cannot be opened.\n"),
              std::string::npos);
    EXPECT_NE(run({"/P:MAIN", "/F"}).find("AREAS\\\x84REA.DBF cannot be opened.\n"), std::string::npos);
    // A profile named on the command line in UTF-8.
    EXPECT_NE(run({"/P:\xC3\x84", "--format=json"}).find("PROFILES\\\\\xC3\x84.DBF cannot be opened."),
              std::string::npos);
}

// Control characters stored in a table (an ANSI colour sequence, a bell):
// shown as their pictures where a terminal or a browser would obey or drop
// them, kept where the format carries them safely.
TEST_F(Formats, StoredControlCharactersAreShownNotObeyed) {
    dir.write("AREAS/AREA1.DBF", host::area({{"FILES001", "\x1B[1mA\x07"}}).bytes());  // 6 of DIRDESC's 8
    dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "1"}}).bytes());
    const std::string pictured = "\u241B[1mA\u2407";
    EXPECT_NE(run({"/A:AREA1", "/F", "--encoding=utf-8"}).find("  #1  " + pictured + "  \n"), std::string::npos);
    EXPECT_NE(run({"/A:AREA1", "/F", "--format=html"}).find(pictured + "<"), std::string::npos);
    // As stored in a redirected bulletin; escaped in json; quoted in csv.
    EXPECT_NE(run({"/A:AREA1", "/F"}).find("  #1  \x1B[1mA\x07  \n"), std::string::npos);
    EXPECT_NE(run({"/A:AREA1", "/F", "--format=json"}).find(R"("description":"\u001b[1mA\u0007")"), std::string::npos);
    EXPECT_NE(run({"/A:AREA1", "/F", "--format=csv"}).find(",\x1B[1mA\x07,"), std::string::npos);
}

// The page as headless Chromium renders it.
class Page : public Formats {
protected:
    void SetUp() override {
        Formats::SetUp();
        if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << kChromium << " is missing (tools/deps.sh installs it)";
    }

    std::string chromium(const std::string& options, const std::string& page) {
        const TempDir profile;
        return runShell(std::string(kChromium) +
                        " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --user-data-dir='" +
                        profile.str() + "' " + options + " 'file://" + page + "' 2>/dev/null");
    }
};

TEST_F(Page, RendersTheTextReportsFigures) {
    for (const auto& writeHost : {host::writeUsualHost, host::writeFailingHost}) {
        writeHost(dir);
        for (std::vector<const char*> args :
             {std::vector<const char*>{"/P:MAIN", "/F", "/D", "/N:1/1/95", "/B"}, {"/A:BADDIRS", "/ND", "/F"}}) {
            const std::string text = meaningfulLines(run(args));
            args.push_back("--format=html");
            const std::string page = scratch.write("report.html", run(args));
            EXPECT_EQ(reread("html", chromium("--dump-dom", page)), text) << testing::PrintToString(args);
        }
        std::filesystem::remove_all(dir.path() / "CTL");
    }
}

TEST_F(Page, ShowsTextsAsTextAndIsNotBlank) {
    writeTextsHost(dir);
    const std::string html = run({"/P:MAIN", "/F", "/B", "--format=html"});
    EXPECT_EQ(html.find("<script"), std::string::npos);
    const std::string page = scratch.write("report.html", html);
    const std::string dom = chromium("--dump-dom", page);
    EXPECT_NE(dom.find("<td>&lt;script&gt;</td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("Привет"), std::string::npos);
    EXPECT_NE(dom.find("<svg"), std::string::npos);

    const std::string shot = scratch.str() + "/page.png";
    chromium("--screenshot='" + shot + "' --window-size=1000,900", page);
    ASSERT_TRUE(std::filesystem::exists(shot));
    const std::string script =
        std::string(kPython) +
        " -c 'import sys,zlib,struct\n"
        "b=open(sys.argv[1],\"rb\").read(); p=8; d=b\"\"\n"
        "while p<len(b):\n"
        "  n,t=struct.unpack(\">I4s\",b[p:p+8]); d+=b[p+8:p+8+n] if t==b\"IDAT\" else b\"\"; p+=12+n\n"
        "print(len(set(zlib.decompress(d))))' '" +
        shot + "'";
    // A blank page compresses to a handful of byte values; text, tables and
    // bars to many.
    EXPECT_GT(std::stoi("0" + runShell(script)), 64);
}

}  // namespace
