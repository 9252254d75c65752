// The report as csv, json and html: read back with Python's own parsers (the
// page as a browser renders it) and compared line by line with the text
// report of the same host; texts of the tables in UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "base/version.h"
#include "report/formats.h"
#include "report/metricswriter.h"
#include "report/stream.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace {

using fixtures::TempDir;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromiumOptions =
    " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking"
    " --disable-component-update --disable-sync";
const std::string kHtmlValidate = std::string(TAV_SOURCE_DIR) + "/tools/node_modules/.bin/html-validate";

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
        StatApplication app(out, session, {.basePath = basePath.value_or(dir.str() + "/")});
        args.insert(args.begin(), "tavstat");
        app.runCommandLine(parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber()));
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
    std::optional<std::string> basePath;  // the host's, when it is not `dir`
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
    // Names read from tables whose bytes happen to form UTF-8 are still read
    // in the table's code page: C3 A4 is 437's box corner and n with tilde.
    dir.write("CTL/PROFILES/OTHER.DBF", host::profile({{"Area", "\xC3\xA4REA"}}).bytes());
    EXPECT_NE(run({"/P:OTHER", "/F", "--format=json"}).find("AREAS\\\\\u251C\u00F1REA.DBF cannot be opened."),
              std::string::npos);
    dir.write("AREAS/UTF.DBF", host::area({{"\xC3\xA4XXXXX1", "Lost"}}).bytes());
    EXPECT_NE(run({"/A:UTF", "/F", "--format=json"}).find("DIRFILES\\\\1\\\\\u251C\u00F1XXXXX1.DBF cannot be opened."),
              std::string::npos);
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
        return runShell(std::string(kChromium) + kChromiumOptions + " --user-data-dir='" + profile.str() + "' " +
                        options + " 'file://" + page + "' 2>/dev/null");
    }
};

TEST_F(Page, RendersTheTextReportsFigures) {
    for (const auto& writeHost : {host::writeUsualHost, host::writeFailingHost}) {
        writeHost(dir);
        for (std::vector<const char*> args : kRuns) {
            const std::string text = meaningfulLines(run(args));
            args.push_back("--format=html");
            const std::string page = scratch.write("report.html", run(args));
            // The page writes the tables' paths in messages with '/'.
            std::string expected = text;
            std::replace(expected.begin(), expected.end(), '\\', '/');
            EXPECT_EQ(reread("html", chromium("--dump-dom", page)), expected) << testing::PrintToString(args);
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
    EXPECT_NE(dom.find("<td class=\"text\">&lt;script&gt;</td>"), std::string::npos) << dom;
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

// A host whose texts are hard on a page: long words without a break,
// quotes, a backslash, a line feed, control characters, markup; a figure of
// thirteen digits.
void writeOddHost(const TempDir& dir) {
    fixtures::Dbf profile;
    profile.fields = {{"AREADESC", 'C', 200}, {"FILEAREA", 'C', 40}};
    profile.records = {fixtures::pad(std::string(150, 'W'), 200) + fixtures::pad("AREA1", 40),
                       fixtures::pad("Quotes \"\\\" and\nlines <b>&amp;</b>", 200) +
                           fixtures::pad("AN_AREA_NAME_OF_FORTY_CHARACTERS_LONG_XX", 40)};
    dir.write("CTL/PROFILES/MAIN.DBF", profile.bytes());
    fixtures::Dbf area;
    area.fields = {{"DIRFILE", 'C', 60}, {"DIRDESC", 'C', 200}};
    area.records = {fixtures::pad("FILES001", 60) + fixtures::pad(std::string(180, 'x'), 200),
                    fixtures::pad("DIRECTORYNAMEWITHOUTANYBREAKATALLINIT", 60) +
                        fixtures::pad("\x1B[1mbold\x07 \"q\" \\ back", 200)};
    dir.write("AREAS/AREA1.DBF", area.bytes());
    dir.write("AREAS/AN_AREA_NAME_OF_FORTY_CHARACTERS_LONG_XX.DBF", area.bytes());
    const auto entries = host::directory({{"01", "19950101", "9999999999"}, {"01", "20250101", "9999999999"}});
    dir.write("DIRFILES/1/FILES001.DBF", entries.bytes());
    dir.write("DIRFILES/T/DIRECTORYNAMEWITHOUTANYBREAKATALLINIT.DBF", entries.bytes());
}

// The pages the tests below look at: the sample host's (its usual size and
// /ND), one with messages at every level, and one with odd texts.
class PageMedia : public Page {
protected:
    struct Made {
        std::string what;
        std::string path;
    };

    void SetUp() override {
        Page::SetUp();
        if (IsSkipped()) return;
        const std::string sample = (scratch.path() / "sample").string();
        // Started as the test support starts programs (under an emulator too).
        const fixtures::Outcome made = fixtures::run({TAVSTAT_MKHOST_EXE, sample, "--areas", "12"});
        ASSERT_EQ(made.status, 0) << made.err;
        makePage("sample host", sample, {"/P:MAIN", "/F", "/D", "/N:1/1/95", "/B"});
        makePage("sample host /ND", sample, {"/P:MAIN", "/ND", "/F", "/D", "/N:1/1/95", "/B"});
        const TempDir failing, odd;
        host::writeFailingHost(failing);
        makePage("messages", failing.str(), {"/P:MAIN", "/F", "/B"});
        makePage("messages /ND", failing.str(), {"/P:MAIN", "/ND", "/F", "/B"});
        writeOddHost(odd);
        makePage("odd texts", odd.str(), {"/P:MAIN", "/F", "/D", "/N:1/1/95", "/B", "/B"});
        makePage("odd texts /ND", odd.str(), {"/P:MAIN", "/ND", "/B", "/F"});
    }

    void makePage(const std::string& what, const std::string& base, std::vector<const char*> args) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session, {.basePath = base + "/"});
        args.insert(args.begin(), "tavstat");
        args.push_back("--format=html");
        app.runCommandLine(parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber()));
        const std::string name = "page" + std::to_string(pages.size()) + ".html";
        pages.push_back({what, scratch.write(name, out.text())});
    }

    std::vector<Made> pages;
};

// The page is valid HTML and passes the accessibility rules; every chart
// has a title and a description; no page holds a script.
TEST_F(PageMedia, PassesTheValidatorsRecommendedAndAccessibilityRules) {
    if (!std::filesystem::exists(kHtmlValidate))
        GTEST_SKIP() << kHtmlValidate << " is missing (tools/deps.sh installs it with npm)";
    std::string files;
    for (const Made& page : pages) files += " '" + page.path + "'";
    EXPECT_EQ(runShell(kHtmlValidate + " --config '" + TAV_SOURCE_DIR + "/tests/app/htmlvalidate.json'" + files +
                       " 2>&1; echo status $?"),
              "status 0\n");
    for (const Made& page : pages) {
        std::ifstream in(page.path);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t charts = 0;
        for (std::size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg class=", at + 1)) {
            const std::size_t close = html.find("</svg>", at);
            ASSERT_NE(close, std::string::npos) << page.what;
            const std::string chart = html.substr(at, close - at);
            EXPECT_NE(chart.find("><title id="), std::string::npos) << page.what << chart.substr(0, 200);
            EXPECT_NE(chart.find("</title><desc id="), std::string::npos) << page.what << chart.substr(0, 200);
            ++charts;
        }
        EXPECT_GT(charts, 0u) << page.what;
        EXPECT_EQ(html.find("<script"), std::string::npos) << page.what;
        EXPECT_EQ(html.find("<th>"), std::string::npos) << page.what << ": a header cell without its scope";
    }
}

// One figure of page_check.py's line, as a number.
double measured(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + name.size() + 4));
}

// At a phone's, a tablet's and a desktop's width, in the light and the dark
// theme: nothing is wider than the page or its card, every figure of every
// table stands inside its card (none is reached only by scrolling), the
// figures of a grand total on one line stand at least 16 px apart, chart
// text stays at least 11 px, and every text has 4.5:1 contrast with what it
// stands on.
TEST_F(PageMedia, FitsEveryWidthReadablyInBothThemes) {
    for (const Made& page : pages) {
        const std::string lines = runShell(std::string(kPython) + " '" + TAV_SOURCE_DIR + "/tests/app/page_check.py' " +
                                           kChromium + " '" + page.path + "' 400 800 1280 2>&1");
        std::istringstream in(lines);
        std::string line;
        int seen = 0;
        while (std::getline(in, line)) {
            ++seen;
            const std::string where = page.what + ": " + line;
            EXPECT_EQ(measured(line, "scrollWidth"), measured(line, "clientWidth")) << where;
            EXPECT_NE(line.find("\"wide\": []"), std::string::npos) << where;
            EXPECT_NE(line.find("\"lowContrast\": []"), std::string::npos) << where;
            EXPECT_GT(measured(line, "chartTexts"), 0) << where;
            EXPECT_GE(measured(line, "smallestChartText"), 11.0) << where;
            EXPECT_NE(line.find("\"unreachable\": []"), std::string::npos) << where;
            EXPECT_GE(measured(line, "grandGap"), 16.0) << where;
        }
        EXPECT_EQ(seen, 6) << page.what << ": " << lines;
    }
}

// The pages of a PDF as text (one string a page) and as grey pixels.
struct PrintedPage {
    std::vector<std::string> lines;  // without the empty ones
    int width = 0, height = 0;
    std::string pixels;
};

std::vector<PrintedPage> readPdf(const std::string& pdf, const TempDir& scratch) {
    std::vector<PrintedPage> pages;
    const std::string text = runShell("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::size_t start = 0;
    for (std::size_t end = text.find('\f'); end != std::string::npos; end = text.find('\f', start)) {
        PrintedPage page;
        std::istringstream in(text.substr(start, end - start));
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(' ') != std::string::npos) page.lines.push_back(line);
        pages.push_back(page);
        start = end + 1;
    }
    const std::string prefix = scratch.str() + "/grey";
    runShell("pdftoppm -r 20 -gray '" + pdf + "' '" + prefix + "'");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%0*zu.pgm", pages.size() >= 10 ? 2 : 1, i + 1);
        std::ifstream in(prefix + name, std::ios::binary);
        std::string magic;
        int maximum = 0;
        in >> magic >> pages[i].width >> pages[i].height >> maximum;
        in.get();
        pages[i].pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return pages;
}

// Printed (in a light or a dark desktop alike): the page prints on white, no
// heading is the last thing on a sheet, and a chart is never split.
TEST_F(PageMedia, PrintsOnWhiteWithNoHeadingAtAPagesFootAndNoSplitChart) {
    if (!std::filesystem::exists("/usr/bin/pdftoppm") || !std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftoppm or pdftotext is missing (tools/deps.sh installs poppler-utils)";
    const std::string page = pages[0].path;  // the sample host's, several sheets long
    std::vector<std::vector<PrintedPage>> prints;
    for (const char* theme : {"", " --force-dark-mode"}) {
        const std::string pdf = scratch.str() + "/page" + (*theme ? "-dark" : "") + ".pdf";
        chromium(std::string(theme) + " --no-pdf-header-footer --print-to-pdf='" + pdf + "'", page);
        prints.push_back(readPdf(pdf, scratch));
    }
    const std::vector<PrintedPage>& sheets = prints[0];
    ASSERT_GT(sheets.size(), 2u);
    ASSERT_EQ(prints[1].size(), sheets.size());
    int charts = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const PrintedPage& sheet = sheets[i];
        ASSERT_FALSE(sheet.lines.empty()) << "sheet " << i + 1;
        // The dark theme stays on the screen.
        EXPECT_EQ(prints[1][i].pixels, sheet.pixels) << "sheet " << i + 1;
        // White paper: the top of the sheet, where the page's heading band
        // is on the screen, is nearly all white.
        const std::size_t band = static_cast<std::size_t>(sheet.width * (sheet.height / 10));
        ASSERT_GE(sheet.pixels.size(), band);
        const auto white = std::count_if(sheet.pixels.begin(), sheet.pixels.begin() + static_cast<long>(band),
                                         [](char c) { return static_cast<unsigned char>(c) >= 235; });
        EXPECT_GT(static_cast<double>(white) / static_cast<double>(band), 0.85) << "sheet " << i + 1;
        if (i + 1 < sheets.size()) {
            std::string last = sheet.lines.back();
            last.erase(0, last.find_first_not_of(' '));
            const bool heading = (last.starts_with("Area ") && !last.starts_with("Area total")) ||
                                 last == "Grand total" || last == "Areas compared" || last.ends_with(" per area");
            EXPECT_FALSE(heading) << "sheet " << i + 1 << " ends with the heading " << last;
        }
        // A chart's caption and all twelve of its bars on one sheet.
        for (std::size_t l = 0; l < sheet.lines.size(); ++l) {
            if (!sheet.lines[l].ends_with(" per area")) continue;
            ++charts;
            int bars = 0;
            // Each bar is named by its area's description, "Area <n>: ...".
            for (std::size_t k = l + 1; k < sheet.lines.size() && !sheet.lines[k].ends_with(" per area"); ++k) {
                const std::size_t at = sheet.lines[k].find_first_not_of(' ');
                if (sheet.lines[k].compare(at, 5, "Area ") == 0 &&
                    std::isdigit(static_cast<unsigned char>(sheet.lines[k][at + 5])))
                    ++bars;
            }
            EXPECT_EQ(bars, 12) << "sheet " << i + 1 << ", chart " << sheet.lines[l];
        }
    }
    EXPECT_EQ(charts, 4);
}

// Printed, a table row stays on one sheet: rows whose descriptions wrap
// over several lines each, more than a sheet holds.
TEST_F(Page, PrintsNoTableRowAcrossTwoSheets) {
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext is missing (tools/deps.sh installs poppler-utils)";
    fixtures::Dbf profile;
    profile.fields = {{"AREADESC", 'C', 40}, {"FILEAREA", 'C', 40}};
    profile.records = {fixtures::pad("Tall rows", 40) + fixtures::pad("AREA1", 40)};
    dir.write("CTL/PROFILES/MAIN.DBF", profile.bytes());
    fixtures::Dbf area;
    area.fields = {{"DIRFILE", 'C', 60}, {"DIRDESC", 'C', 200}};
    const int rows = 40;
    for (int i = 1; i <= rows; ++i) {
        char name[8], mark[8];
        std::snprintf(name, sizeof name, "D%02d", i);
        std::snprintf(mark, sizeof mark, "R%02d", i);
        std::string description = std::string(mark) + "BEGIN";
        while (description.size() < 180) description += " words";
        description += std::string(" ") + mark + "END";
        area.records.push_back(fixtures::pad(name, 60) + fixtures::pad(description, 200));
        dir.write(std::string("DIRFILES/") + name[2] + "/" + name + ".DBF",
                  host::directory({{"01", "19950101", "1"}}).bytes());
    }
    dir.write("AREAS/AREA1.DBF", area.bytes());
    const std::string page = scratch.write("rows.html", run({"/P:MAIN", "/F", "/B", "--format=html"}));
    const std::string pdf = scratch.str() + "/rows.pdf";
    chromium("--no-pdf-header-footer --print-to-pdf='" + pdf + "'", page);
    const std::string text = runShell("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::vector<std::string> sheets;
    for (std::size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
        sheets.push_back(text.substr(start, end - start));
    ASSERT_GT(sheets.size(), 2u) << text;
    auto sheetOf = [&](const std::string& word) {
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].find(word) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    for (int i = 1; i <= rows; ++i) {
        char mark[8];
        std::snprintf(mark, sizeof mark, "R%02d", i);
        const int begins = sheetOf(std::string(mark) + "BEGIN");
        EXPECT_NE(begins, -1) << mark;
        EXPECT_EQ(sheetOf(std::string(mark) + "END"), begins) << mark;
    }
}

// A directory's message stands in that directory's row, with the table's
// path as this system writes it; an area that failed is marked under the
// grand total and in each chart; the charts name the areas by their
// descriptions, their tables' names beside them; printed sheets get margins.
TEST_F(Formats, PageShowsFailuresWhereTheyBelong) {
    host::writeUsualHost(dir);
    dir.write("AREAS/AREA1.DBF", host::area({{"FILES001", "Uploads"}, {"LOST0001", "Lost"}}).bytes());
    const std::string page = run({"/P:MAIN", "/F", "/B", "--format=html"});
    for (const std::string expected : {
             "<tr class=\"directory failed\"><td class=\"no\">2</td><th scope=\"row\">LOST0001</th><td "
             "class=\"text\">Lost<p class=\"message\">",
             "/DIRFILES/1/LOST0001.DBF cannot be opened.</p></td>",
             ">Not counted: Second (GONE), its table could not be read</td></tr>",
             "First area <tspan class=\"name\">AREA1</tspan></text>",
             "Second <tspan class=\"name\">GONE</tspan></text><text class=\"failed\"",
             "@page { margin: 15mm 14mm; }",
         }) {
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    }
    for (const char* dosPath : {"DIRFILES\\", "AREAS\\"}) EXPECT_EQ(page.find(dosPath), std::string::npos) << page;
    std::size_t failedBars = 0;
    for (std::size_t at = page.find("<text class=\"failed\""); at != std::string::npos;
         at = page.find("<text class=\"failed\"", at + 1))
        ++failedBars;
    EXPECT_EQ(failedBars, 2u);  // one a chart
}

// With /ND the areas are the rows of one table, the grand total its foot.
TEST_F(Formats, PageWithoutDirectoriesIsOneTableOfTheAreas) {
    host::writeUsualHost(dir);
    const std::string page = run({"/P:MAIN", "/ND", "/F", "--format=html"});
    std::size_t tables = 0;
    for (std::size_t at = page.find("<table"); at != std::string::npos; at = page.find("<table", at + 1)) ++tables;
    EXPECT_EQ(tables, 1u) << page;
    EXPECT_EQ(page.find("<section class=\"area\""), std::string::npos) << page;
    EXPECT_NE(page.find("<tr class=\"area\"><td class=\"no\">1</td><th scope=\"row\">AREA1</th>"), std::string::npos)
        << page;
    // The missing area: a row without figures, its message under it.
    EXPECT_NE(page.find("<tr class=\"area unfinished\"><td class=\"no\">2</td><th scope=\"row\">GONE</th><td "
                        "class=\"text\">Second</td><td class=\"n\"></td></tr>\n<tr class=\"message note\">"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tfoot><tr class=\"total grand\">"), std::string::npos) << page;
}

// The OpenMetrics text of a run and the json report of the same run, the
// time of the run around it.
struct MetricsRun {
    std::string metrics;
    std::string json;
    std::int64_t before = 0, after = 0;
};

class Metrics : public Formats {
protected:
    MetricsRun both(std::vector<const char*> args) {
        MetricsRun made;
        made.before = static_cast<std::int64_t>(std::time(nullptr));
        args.push_back("--format=openmetrics");
        made.metrics = run(args);
        made.after = static_cast<std::int64_t>(std::time(nullptr));
        args.back() = "--format=json";
        made.json = run(args);
        return made;
    }

    // Every run on every host the tests know: the usual, the failing, the
    // one with texts in other code pages and the one with odd texts.
    void forEveryRun(const std::function<void(const std::string&, const MetricsRun&)>& check) {
        const std::vector<std::function<void(const TempDir&)>> hosts = {host::writeUsualHost, host::writeFailingHost,
                                                                        writeTextsHost, writeOddHost};
        std::vector<std::vector<const char*>> runs = kRuns;
        runs.push_back({"/P:MAIN", "/F", "/N:1/1/95", "/N:-30", "/N:1/1/95", "/D", "/B", "/F"});
        for (const auto& writeHost : hosts) {
            const TempDir base;
            writeHost(base);
            for (const auto& args : runs) {
                basePath = base.str() + "/";
                check(testing::PrintToString(args), both(args));
            }
        }
        basePath.reset();
    }
};

TEST_F(Metrics, FiguresAreThoseOfTheReport) {
    forEveryRun([&](const std::string& what, const MetricsRun& made) {
        const std::string compared = runShell(
            std::string(kPython) + " " + TAV_SOURCE_DIR + "/tests/app/reread_report.py metrics '" +
            scratch.write("report.om", made.metrics) + "' '" + scratch.write("report.json", made.json) + "' 2>&1");
        EXPECT_TRUE(compared.starts_with("compared ")) << what << "\n" << compared << made.metrics;
        const std::string stamp = "\ntavstat_report_timestamp_seconds ";
        const std::size_t at = made.metrics.find(stamp);
        ASSERT_NE(at, std::string::npos) << what;
        const std::int64_t seconds = std::stoll(made.metrics.substr(at + stamp.size()));
        EXPECT_GE(seconds, made.before) << what;
        EXPECT_LE(seconds, made.after) << what;
    });
}

TEST_F(Metrics, PromtoolAcceptsEveryOutput) {
    if (!std::filesystem::exists("/usr/bin/promtool"))
        GTEST_SKIP() << "/usr/bin/promtool is missing (tools/deps.sh installs the prometheus package)";
    forEveryRun([&](const std::string& what, const MetricsRun& made) {
        const std::string path = scratch.write("report.om", made.metrics);
        EXPECT_EQ(runShell("/usr/bin/promtool check metrics <'" + path + "' 2>&1; echo status $?"), "status 0\n")
            << what << "\n"
            << made.metrics;
    });
}

// Series kept in the temporary file, as a large host's are, are written as
// those kept in memory: the same bytes, figures beyond 64 bits and below
// zero included, lines of an area without labels and of two areas labelled
// alike.
TEST(MetricsSeries, KeptInAFileReadBackAsInMemory) {
    std::string written[2];
    const std::size_t keptInMemory[2] = {std::size_t{1} << 20, 0};
    for (int i = 0; i < 2; ++i) {
        ReportStream out;
        OpenMetricsWriter writer(out, 437, 1, keptInMemory[i]);
        const ColumnSpec columns[] = {{ColumnKind::files, 0}, {ColumnKind::kbytes, 0}};
        writer.begin(ReportStart{std::string_view("P"), std::nullopt, columns, 1, true});
        for (std::int64_t area = 1; area <= 5; ++area) {
            writer.areaRowBegins();
            if (area == 4)
                writer.areaBegins(AreaHeading{std::nullopt, std::nullopt, std::nullopt, 0});
            else
                writer.areaBegins(
                    AreaHeading{area == 5 ? 3 : area, std::string_view("A"), std::string_view("Area \"x\""), 0});
            for (std::int64_t dir = 1; dir <= 50; ++dir) {
                const Count counts[] = {dir % 7 == 0 ? -dir : dir, (Count{1} << 70) + dir};
                writer.directory(DirectoryHeading{"A", dir, "D" + std::to_string(dir), "Dir", 0}, counts);
            }
            const Count total[] = {area, area * 1000};
            writer.areaTotal(total);
        }
        const Count grand[] = {7, Count{1} << 100};
        writer.grandTotal(grand);
        writer.end();
        written[i] = out.text();
    }
    EXPECT_EQ(written[0], written[1]);
    EXPECT_NE(written[1].find("tavstat_kbytes{level=\"grand\"} 1267650600228229401496703205376\n"), std::string::npos)
        << written[1];
    EXPECT_NE(written[1].find("directory=\"D50\",directory_description=\"Dir\"} 1180591620717411303474\n"),
              std::string::npos);
    EXPECT_NE(written[1].find("tavstat_files{level=\"directory\",directory_number=\"49\",directory=\"D49\","
                              "directory_description=\"Dir\"} -49\n"),
              std::string::npos);
    EXPECT_NE(written[1].find("tavstat_files{level=\"area\",area_number=\"3\",area=\"A\",area_description=\"Area "
                              "\\\"x\\\"\"} 5\n"),
              std::string::npos);
}

// Lines past the bound go to a temporary file made in TMPDIR (in /tmp where
// it is empty): a TMPDIR where none can be made fails the report with its
// reason, but only once the lines no longer fit in memory.
TEST(MetricsSeries, TheTemporaryFileIsMadeInTmpdir) {
    const TempDir dir;
    const std::string missing = dir.str() + "/missing";
    struct Case {
        std::string tmpdir;
        std::size_t keptInMemory;
        std::string failure;
    };
    const Case cases[] = {
        {missing, std::size_t{1} << 20, ""},
        {missing, 0, "The report's figures cannot be kept in a temporary file: No such file or directory"},
        {dir.str(), 0, ""},
        {"", 0, ""},
    };
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        std::string failure;
        ReportStream out;
        try {
            OpenMetricsWriter writer(out, 437, 1, c.keptInMemory);
            const ColumnSpec columns[] = {{ColumnKind::files, 0}};
            writer.begin(ReportStart{std::string_view("P"), std::nullopt, columns, 1, true});
            const Count grand[] = {7};
            writer.grandTotal(grand);
            writer.end();
        } catch (const MessageError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.failure) << c.tmpdir << " " << c.keptInMemory;
        if (c.failure.empty()) {
            EXPECT_NE(out.text().find("tavstat_files{level=\"grand\"} 7\n"), std::string::npos);
        }
    }
    if (before)
        ::setenv("TMPDIR", before->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Metrics, Text) {
    host::writeUsualHost(dir);
    std::string metrics = run({"/P:MAIN", "/F", "/N:1/1/95", "/B", "--format=openmetrics"});
    const std::string stamp = "tavstat_report_timestamp_seconds ";
    const std::size_t at = metrics.find("\n" + stamp);
    ASSERT_NE(at, std::string::npos) << metrics;
    metrics.replace(at + 1 + stamp.size(), metrics.find('\n', at + 1) - (at + 1 + stamp.size()), "T");
    const std::string area = R"(area_number="1",area="AREA1",area_description="First area")";
    EXPECT_EQ(
        metrics,
        "# TYPE tavstat_files gauge\n"
        "# HELP tavstat_files Files counted per directory, per area and for all areas.\n"
        R"(tavstat_files{level="directory",)" +
            area +
            R"(,directory_number="1",directory="FILES001",directory_description="Uploads"} 4
tavstat_files{level="directory",)" +
            area +
            R"(,directory_number="2",directory="ABCDEFGH",directory_description="Games"} 2
tavstat_files{level="area",)" +
            area + R"(} 6
tavstat_files{level="grand"} 6
# TYPE tavstat_new_files gauge
# HELP tavstat_new_files Files dated on or after the day in the since label.
tavstat_new_files{level="directory",)" +
            area + R"(,directory_number="1",directory="FILES001",directory_description="Uploads",since="1995-01-01"} 2
tavstat_new_files{level="directory",)" +
            area + R"(,directory_number="2",directory="ABCDEFGH",directory_description="Games",since="1995-01-01"} 1
tavstat_new_files{level="area",)" +
            area + R"(,since="1995-01-01"} 3
tavstat_new_files{level="grand",since="1995-01-01"} 3
# TYPE tavstat_kbytes gauge
# HELP tavstat_kbytes Sum of the files' sizes as the host stores them.
tavstat_kbytes{level="directory",)" +
            area + R"(,directory_number="1",directory="FILES001",directory_description="Uploads"} 130
tavstat_kbytes{level="directory",)" +
            area + R"(,directory_number="2",directory="ABCDEFGH",directory_description="Games"} 3000000001
tavstat_kbytes{level="area",)" +
            area + R"(} 3000000131
tavstat_kbytes{level="grand"} 3000000131
# TYPE tavstat_messages gauge
# HELP tavstat_messages Message lines of the report, by the level of the table that failed.
tavstat_messages{level="directory"} 0
tavstat_messages{level="area"} 1
tavstat_messages{level="profile"} 0
# TYPE tavstat_report_timestamp_seconds gauge
# HELP tavstat_report_timestamp_seconds When the report was made, in seconds since 1970.
tavstat_report_timestamp_seconds T
# EOF
)");
    // Label values escaped as the format asks: backslash, quote, line feed.
    writeOddHost(dir);
    const std::string odd = run({"/P:MAIN", "/ND", "/F", "--format=openmetrics"});
    EXPECT_NE(odd.find(R"(area_description="Quotes \"\\\" and\nlines <b>&amp;</b>"})"), std::string::npos) << odd;
    // A control character stored in a table is shown, never obeyed by a
    // terminal the file is read on.
    const std::string shown = run({"/P:MAIN", "/F", "--format=openmetrics"});
    EXPECT_NE(shown.find(R"(directory_description="␛[1mbold␇ \"q\" \\ back")"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1B'), std::string::npos);
}

}  // namespace
