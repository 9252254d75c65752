// The report as csv, json and html read back with Python's own parsers (the
// page as a browser renders it) and compared line by line with the text
// report of the same host; the page checked by a validator, at several
// widths and printed; OpenMetrics read back and checked by promtool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/statapp.h"
#include "base/caldate.h"
#include "report/stream.h"
#include "tests/app/formats_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using namespace formatstest;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromiumOptions =
    " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking"
    " --disable-component-update --disable-sync";
const std::string kHtmlValidate = std::string(TAV_SOURCE_DIR) + "/tools/node_modules/.bin/html-validate";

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

// The page as headless Chromium renders it.
class Page : public Formats {
protected:
    void SetUp() override {
        Formats::SetUp();
        TAV_REQUIRE_FILE(kChromium, "chromium");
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
    TAV_REQUIRE_FILE(kHtmlValidate, "html-validate");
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

// A list of page_check.py's line, as its text ("[]" when empty).
std::string listed(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\": [");
    if (at == std::string::npos) return "missing";
    const std::size_t from = at + name.size() + 4;
    return line.substr(from, line.find(']', from) + 1 - from);
}

// On a phone's, a tablet's and a desktop's screen and on paper (688 px, an
// A4 sheet's printable width): a name or a path breaks only after a '/' or
// '\', never inside a name (unless that part alone is wider than its line);
// a table is shown as label and value cards only where its columns do not
// fit its card side by side (with room for longer figures), and stays a
// table on a tablet and a desktop.
TEST_F(PageMedia, NamesBreakOnlyAtSeparatorsAndTablesStayTablesWhereTheyFit) {
    for (const Made& page : pages) {
        const std::string lines = runShell(std::string(kPython) + " '" + TAV_SOURCE_DIR + "/tests/app/page_check.py' " +
                                           kChromium + " '" + page.path + "' 400 800 1280 688p 2>&1");
        std::istringstream in(lines);
        int seen = 0;
        for (std::string line; std::getline(in, line);) {
            ++seen;
            const std::string where = page.what + ": " + line.substr(line.find("\"width\""));
            EXPECT_EQ(listed(line, "brokenNames"), "[]") << where;
            // The page's breakpoint leaves room for figures longer than its
            // tables show yet: up to 4em (60 px) more.
            std::istringstream spare(listed(line, "cardsThatFit").substr(1));
            for (std::string room; std::getline(spare, room, ',');) {
                if (room != "]") {
                    EXPECT_LT(std::stod(room), 60.0) << where;
                }
            }
            const double width = measured(line, "width");
            // The sample host's four columns fit a tablet's card, not a phone's.
            if (page.what == "sample host" && line.find("\"screen\"") != std::string::npos) {
                EXPECT_EQ(measured(line, "cards") > 0, width < 600) << where;
                EXPECT_EQ(measured(line, "tables") > 0, width > 600) << where;
            }
            if (line.find("\"print\"") != std::string::npos) {
                EXPECT_EQ(measured(line, "cards"), 0) << where;
            }
        }
        EXPECT_EQ(seen, 7) << page.what << ": " << lines;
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
    TAV_REQUIRE_FILE("/usr/bin/pdftoppm", "poppler-utils");
    TAV_REQUIRE_FILE("/usr/bin/pdftotext", "poppler-utils");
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
            // A chart's bar on paper is a line too, its figure set apart.
            const bool heading = (last.starts_with("Area ") && !last.starts_with("Area total") &&
                                  last.find("   ") == std::string::npos) ||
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

// Printed, a chart of forty areas stays on one sheet: each of its bars, with
// its area's name beside it, on the sheet of its caption.
TEST_F(Page, PrintsAChartOfFortyAreasOnOneSheet) {
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext is missing (tools/deps.sh installs poppler-utils)";
    const std::string sample = (scratch.path() / "forty").string();
    const fixtures::Outcome made = fixtures::run({TAVSTAT_MKHOST_EXE, sample, "--areas", "40"});
    ASSERT_EQ(made.status, 0) << made.err;
    basePath = sample + "/";
    const std::string page = scratch.write("forty.html", run({"/P:MAIN", "/ND", "/F", "/B", "--format=html"}));
    const std::string pdf = scratch.str() + "/forty.pdf";
    chromium("--no-pdf-header-footer --print-to-pdf='" + pdf + "'", page);
    const std::string text = runShell("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    int charts = 0;
    for (std::size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
        std::istringstream sheet(text.substr(start, end - start));
        int bars = -1;  // in the chart whose caption is on this sheet
        for (std::string line; std::getline(sheet, line);) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.ends_with(" per area")) {
                if (bars >= 0) {
                    EXPECT_EQ(bars, 40) << "a chart before " << line;
                }
                ++charts;
                bars = 0;
            } else if (bars >= 0 && line.starts_with("Area ") && line.size() > 5 &&
                       std::isdigit(static_cast<unsigned char>(line[5]))) {
                ++bars;
            }
        }
        if (bars >= 0) {
            EXPECT_EQ(bars, 40) << "the last chart of a sheet";
        }
    }
    EXPECT_EQ(charts, 2);
}

// Printed, a table row stays on one sheet: rows whose descriptions wrap
// over several lines each, more than a sheet holds.
TEST_F(Page, PrintsNoTableRowAcrossTwoSheets) {
    TAV_REQUIRE_FILE("/usr/bin/pdftotext", "poppler-utils");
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
    TAV_REQUIRE_FILE("/usr/bin/promtool", "prometheus");
    forEveryRun([&](const std::string& what, const MetricsRun& made) {
        const std::string path = scratch.write("report.om", made.metrics);
        EXPECT_EQ(runShell("/usr/bin/promtool check metrics <'" + path + "' 2>&1; echo status $?"), "status 0\n")
            << what << "\n"
            << made.metrics;
    });
}

}  // namespace
