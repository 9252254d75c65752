// The report as csv, json, html and OpenMetrics: the bytes each format
// writes for the sample hosts, texts of the tables in UTF-8, controls shown
// and not obeyed, and OpenMetrics' series kept in a temporary file. Read back
// by other programs in formats_readers_test.cpp.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "base/version.h"
#include "report/formats.h"
#include "report/htmlwriter.h"
#include "report/metricswriter.h"
#include "report/stream.h"
#include "tests/app/formats_fixture.h"
#include "tests/support/fixtures.h"

namespace {

using namespace formatstest;

// A text as a JSON string holds it: the test folder's path, whose
// separators are backslashes on Windows.
std::string inJson(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Dates as ISO 8601 writes them, four digits of the year and two of the
// month and the day, as printf's "%04d-%02d-%02d" writes them.
TEST(IsoDate, WrittenAsPrintfWritesThem) {
    const std::pair<std::uint32_t, std::string> days[] = {
        {1, "0001-01-01"},      {36160, "0100-01-01"},  {728367, "1995-03-15"},
        {730179, "2000-02-29"}, {739252, "2025-01-01"}, {3652059, "9999-12-31"},
    };
    for (const auto& [day, text] : days) EXPECT_EQ(isoDate(day), text) << day;
    for (const std::uint32_t day : {0u, 3652060u, 4000000000u}) {
        const CalDate date(day);
        char expected[48];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", date.year(), date.month(), date.day());
        EXPECT_EQ(isoDate(day), expected) << day;
    }
}

// Hundredths as to_chars writes them, and printf's "%.2f": the double's
// exact value rounded to the nearest hundredth, a tie to the even one; the
// chart's shares of a width among them.
TEST(Hundredths, AsToCharsWritesThem) {
    const std::pair<double, std::string> cases[] = {
        {0.0, "0.00"},
        {-0.0, "-0.00"},
        {0.125, "0.12"},
        {0.375, "0.38"},
        {1.125, "1.12"},
        {71.875, "71.88"},
        {2.675, "2.67"},
        {0.005, "0.01"},
        {49.0, "49.00"},
        {99.995, "100.00"},
        {0.2, "0.20"},
        {1e-5, "0.00"},
        {1e17, "100000000000000000.00"},
        {-1.5, "-1.50"},
    };
    for (const auto& [value, text] : cases) {
        std::string out = "x";
        appendHundredths(out, value);
        EXPECT_EQ(out, "x" + text) << value;
    }
    const auto expectAsToChars = [](double value) {
        char text[64];
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
        std::string out;
        appendHundredths(out, value);
        EXPECT_EQ(out, std::string(text, written.ptr)) << value;
    };
    for (int most = 1; most <= 200; ++most) {
        for (int count = 1; count <= most; ++count) {
            for (const double longest : {72.0, 38.0}) {
                const double share = std::max(longest * count / most, 0.2);
                expectAsToChars(share);
                expectAsToChars(50.0 + share);
            }
        }
    }
    for (int k = 0; k <= 100 * 1024; ++k) expectAsToChars(k / 1024.0);
}

// A directory's row of the page: its name kept on one line where it holds a
// blank or a hyphen, marked long past sixteen characters (not bytes), broken
// after each separator; its figure with the thousands set apart after any
// minus.
TEST(PageRows, NamesKeptWholeAndFiguresGrouped) {
    struct Case {
        std::string_view stored;
        Count count;
        std::string name;
        std::string figure;
    };
    const Case cases[] = {
        {"FILES001", 0, "FILES001", "0"},
        {"X", 7, "X", "7"},
        {"MY DIR", 999, "<span class=\"nb\">MY DIR</span>", "999"},
        {"A-B", 1000, "<span class=\"nb\">A-B</span>", "1\u202F000"},
        {"-", -1234, "-", "-1\u202F234"},
        {"ABCDEFGHIJKLMNOP", 123456, "ABCDEFGHIJKLMNOP", "123\u202F456"},
        {"ABCDEFGHIJKLMNOPQ", -123456, "<span class=\"long\">ABCDEFGHIJKLMNOPQ</span>", "-123\u202F456"},
        {"BCDEFGHIJKLMNO-\x8E", 1234567, "<span class=\"nb\">BCDEFGHIJKLMNO-\u00C4</span>", "1\u202F234\u202F567"},
        {"A/B C\\D", 12345678, "A/<wbr><span class=\"nb\">B C\\</span><wbr>D", "12\u202F345\u202F678"},
        {"ONE/TWENTY-CHARACTERS-LONG", Count{1} << 100, "<span class=\"long\">ONE/<wbr>TWENTY-CHARACTERS-LONG</span>",
         "1\u202F267\u202F650\u202F600\u202F228\u202F229\u202F401\u202F496\u202F703\u202F205\u202F376"},
    };
    ReportStream out;
    HtmlReportWriter writer(out, 437);
    const ColumnSpec columns[] = {{ColumnKind::files, 0}};
    writer.begin(ReportStart{std::nullopt, std::string_view("A"), columns, 1, true});
    writer.areaRowBegins();
    writer.areaBegins(AreaHeading{std::nullopt, std::string_view("A"), std::nullopt, 0});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Count counts[] = {cases[i].count};
        writer.directory(DirectoryHeading{"A", static_cast<std::int64_t>(i + 1), cases[i].stored, "", 0}, counts);
    }
    writer.areaTotal({});
    writer.end();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string digits = countText(c.count);
        EXPECT_NE(out.text().find("<td class=\"no\">" + std::to_string(i + 1) + "</td><th scope=\"row\">" + c.name +
                                  "</th><td class=\"text\"></td><td class=\"n\" data-label=\"Files\" data-value=\"" +
                                  digits + "\">" + c.figure + "</td></tr>\n"),
                  std::string::npos)
            << c.name << "\n"
            << out.text();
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
            inJson(dir.str()) +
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
             "/<wbr>DIRFILES/<wbr>1/<wbr>LOST0001.DBF cannot be opened.</span></p></td>",
             ">Not counted: Second (GONE), its table could not be read</td></tr>",
             "First area <tspan class=\"name\">AREA1</tspan></text>",
             "Second <tspan class=\"name\">GONE</tspan></text><text class=\"failed\"",
             "@page { margin: 15mm 14mm; }",
             // The longest bar on the screen and on paper, in hundredths.
             "\" x=\"0.00%\" y=\"19\" width=\"72.00%\" height=\"15\"",
             "<svg x=\"0\" width=\"49.00%\">",
             "\" width=\"38.00%\" height=\"12\"",
         }) {
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    }
    for (const char* dosPath : {"DIRFILES\\", "AREAS\\"}) EXPECT_EQ(page.find(dosPath), std::string::npos) << page;
    std::size_t failedBars = 0;
    for (std::size_t at = page.find("<text class=\"failed\""); at != std::string::npos;
         at = page.find("<text class=\"failed\"", at + 1))
        ++failedBars;
    EXPECT_EQ(failedBars, 4u);  // one a drawing: the screen's and the paper's of each chart
}

// The charts' descriptions name each area by its description and its
// table's name, both escaped as the page's other texts are.
TEST_F(Formats, ChartsDescribeTheAreasEscaped) {
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"A & <B>", "R&D"}, {"", "PLAIN&"}}).bytes());
    for (const char* name : {"AREAS/R&D.DBF", "AREAS/PLAIN&.DBF"})
        dir.write(name, host::area({{"FILES001", "Uploads"}}).bytes());
    dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "1"}}).bytes());
    const std::string page = run({"/P:MAIN", "/F", "--format=html"});
    EXPECT_NE(page.find("as the tables above give them: A &amp; &lt;B&gt; (R&amp;D) 1; PLAIN&amp; 1.</desc>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("R&D"), std::string::npos) << page;
    EXPECT_EQ(page.find("<B>"), std::string::npos) << page;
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

// A line is kept once for all the series: its labels and each series'
// figure. Read back from the file a block at a time, the lines come out
// whole where a block's end cuts them and where one is longer than a block,
// each series with its own column's figure, a column asked twice included;
// alike whether all are kept in memory, each goes to the file alone, or
// the file holds some and memory the last.
TEST(MetricsSeries, LinesReadBackWholeEachWithItsFigures) {
    const std::string longDescription(150'000, 'w');
    std::string written[3];
    const std::size_t keptInMemory[3] = {std::size_t{1} << 30, 0, 5000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(keptInMemory[i]);
        ReportStream out;
        OpenMetricsWriter writer(out, 437, 1, keptInMemory[i]);
        // Series in the families' order: files (2nd, 4th column), dls, kbytes.
        const ColumnSpec columns[] = {
            {ColumnKind::kbytes, 0}, {ColumnKind::files, 0}, {ColumnKind::dls, 0}, {ColumnKind::files, 0}};
        writer.begin(ReportStart{std::string_view("P"), std::nullopt, columns, 1, true});
        writer.areaRowBegins();
        writer.areaBegins(AreaHeading{1, std::string_view("A"), std::string_view("Area"), 0});
        for (std::int64_t dir = 1; dir <= 1000; ++dir) {
            // Each column's figure tells the column and the line apart.
            const Count counts[] = {1'000'000 + dir, 2'000'000 + dir, 3'000'000 + dir, 4'000'000 + dir};
            const std::string name = "D" + std::to_string(dir);
            writer.directory(DirectoryHeading{"A", dir, name, dir == 500 ? longDescription : "Dir", 0}, counts);
        }
        const Count grand[] = {1, 2, 3, 4};
        writer.grandTotal(grand);
        writer.end();
        written[i] = out.text();
    }
    // Compared whole, not shown: they are long.
    EXPECT_TRUE(written[1] == written[0]);
    EXPECT_TRUE(written[2] == written[0]);
    const std::string_view text = written[0];
    const std::string area = "area_number=\"1\",area=\"A\",area_description=\"Area\"";
    const std::string line500 = "{level=\"directory\"," + area +
                                ",directory_number=\"500\",directory=\"D500\",directory_description=\"" +
                                longDescription + "\"";
    const std::string line999 =
        "{level=\"directory\"," + area + ",directory_number=\"999\",directory=\"D999\",directory_description=\"Dir\"";
    // Lines of each series, the series in order.
    const std::string expected[] = {
        "tavstat_files" + line500 + ",column=\"2\"} 2000500\n",
        "tavstat_files" + line999 + ",column=\"2\"} 2000999\n",
        "tavstat_files{level=\"grand\",column=\"2\"} 2\n",
        "tavstat_files" + line500 + ",column=\"4\"} 4000500\n",
        "tavstat_files" + line999 + ",column=\"4\"} 4000999\n",
        "tavstat_files{level=\"grand\",column=\"4\"} 4\n",
        "tavstat_dls" + line500 + "} 3000500\n",
        "tavstat_dls" + line999 + "} 3000999\n",
        "tavstat_dls{level=\"grand\"} 3\n",
        "tavstat_kbytes" + line500 + "} 1000500\n",
        "tavstat_kbytes" + line999 + "} 1000999\n",
        "tavstat_kbytes{level=\"grand\"} 1\n",
    };
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    }
}

// Lines past the bound go to a temporary file made in the directory given
// (TMPDIR, which main reads; /tmp where it is empty): one where none can be
// made fails the report with its reason, but only once the lines no longer
// fit in memory.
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
    for (const Case& c : cases) {
        std::string failure;
        ReportStream out;
        try {
            OpenMetricsWriter writer(out, 437, 1, c.keptInMemory, c.tmpdir);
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
