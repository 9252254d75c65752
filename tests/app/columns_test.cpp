// Switches, statistic columns, their levels and their text.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "report/formats.h"
#include "report/reportformats.h"
#include "report/stream.h"
#include "tests/support/fixtures.h"

namespace {

// The columns a run made, as the letters of their switches (F, D, N, B).
std::string kinds(const StatApplication& app) {
    // One letter per column, the character after the switch's first one: "/F" gives "F", so
    // columns Files then DLs give "FD".
    std::string out;
    for (const auto& column : app.columns()) out += columnFacts(column->kind()).dosSwitch.substr(1, 1);
    return out;
}

// Columns come in the order the switches appear, a repeated switch adds its column again ("FF"),
// and /NDIR or /nd only turns the directory rows off. Words such as "/N" or "/NX" without a colon,
// or "F" without a slash, add no column, yet the run still succeeds.
TEST(Switches, ChooseColumnsInCommandLineOrder) {
    struct Case {
        std::vector<const char*> args;
        const char* columns;
        bool showDirectories;
    };
    const Case cases[] = {
        {{"/F", "/D", "/N:1/1/95", "/B"}, "FDNB", true},
        {{"/b", "/f"}, "BF", true},
        {{"/F", "/F"}, "FF", true},
        {{"/FILES", "/DL", "/BYTES", "/D:"}, "FDBD", true},
        {{"/NDIR", "/F"}, "F", false},
        {{"/nd"}, "", false},
        {{"/N", "/NX", "/N:", "/P:", "/A:", "F", "-F", "/Q"}, "", true},
        {{"/N:-7", "/n:dec 31 97"}, "NN", true},
        {{"/P:X/F"}, "", true},  // the rest of a name switch is the name
    };
    for (const auto& c : cases) {
        EngineSession session;
        ReportStream out;
        // The base path names a directory the test expects not to exist; only the columns chosen
        // and showDirectories are checked.
        StatApplication app(out, session, {.basePath = "/nonexistent-host-for-switch-tests/"});
        std::vector<const char*> args = c.args;
        // parseCommandLine reads its arguments as argc/argv, so the program name goes first and
        // the switches start at index 1.
        args.insert(args.begin(), "tavstat");
        EXPECT_TRUE(app.runCommandLine(
            parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber())));
        EXPECT_EQ(kinds(app), c.columns) << testing::PrintToString(c.args);
        EXPECT_EQ(app.showDirectories(), c.showDirectories) << testing::PrintToString(c.args);
    }
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session);
    // A command line with no switch at all makes runCommandLine return false.
    const char* none[] = {"tavstat"};
    EXPECT_FALSE(app.runCommandLine(parseCommandLine(1, none, CalDate::today().dayNumber())));
}

TEST(Switches, AnInvalidDateStopsBeforeAnyReport) {
    // Text that is no date, February 30, month 13, and a date of only two parts.
    for (const char* date : {"/N:XYZ", "/n:2/30/95", "/N:13/1/95", "/N:1/1"}) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        const char* args[] = {"tavstat", date, "/A:X", "/F"};
        // DataError is caught first, so a DataError fails the test even if the MessageError
        // handler would also match it.
        try {
            app.runCommandLine(parseCommandLine(4, args, CalDate::today().dayNumber()));
            ADD_FAILURE() << date << " accepted";
        } catch (const DataError&) {
            ADD_FAILURE() << "not a plain MessageError";
        } catch (const MessageError& e) {
            // substr(3) drops "/N:" or "/n:", and the rest is upper-cased, because the message is
            // expected to quote it that way: "/N:XYZ" gives "XYZ", "/n:2/30/95" gives "2/30/95".
            std::string upper = std::string(date).substr(3);
            for (char& ch : upper) ch = static_cast<char>(toupper(ch));
            EXPECT_TRUE(e.text().starts_with("Invalid date: " + upper + " (a date is read as ")) << e.text();
        }
        // Nothing may have been written, and "/A:X" and "/F" after the bad date must have made no
        // column.
        EXPECT_EQ(out.text(), "") << date;
        EXPECT_EQ(app.columns().size(), 0u) << "arguments after the date are not examined";
    }
}

// A /N: text is a date or a day count and nothing else, and a day of the
// calendar.
TEST(Columns, ThresholdDays) {
    // A fixed today keeps the relative counts reproducible; last is the calendar's final day,
    // which bounds counts forward.
    const std::uint32_t today = CalDate(13, 12, 2026).dayNumber();
    const std::uint32_t last = CalDate(31, 12, 9999).dayNumber();
    const std::optional<std::uint32_t> none;
    // "-N" counts back and "--N" forward; "-" or "-0" alone is today. "-" followed by today-1
    // reaches day 1, while "-" followed by today would reach day 0 and is rejected. "--" followed
    // by last-today reaches the final day, and one more goes beyond it.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"1/1/95", CalDate(1, 1, 1995).dayNumber()},
        {"DEC 31 97", CalDate(31, 12, 1997).dayNumber()},
        {"DEC 31, 1997", CalDate(31, 12, 1997).dayNumber()},
        {"31 1997 DECEMBER", CalDate(31, 12, 1997).dayNumber()},
        {"12/31/97 ", CalDate(31, 12, 1997).dayNumber()},
        {"1997-12-31.", CalDate(31, 12, 1997).dayNumber()},
        {" DECEMBER 31, 1997", CalDate(31, 12, 1997).dayNumber()},
        {"-7", today - 7},
        {"-7 ", today - 7},
        {"-0", today},
        {"-", today},
        {"- 3", today - 3},
        {"--2", today + 2},
        {"-" + std::to_string(today - 1), 1},
        {"--" + std::to_string(last - today), last},
        // Anything after the date or the count that belongs to no date.
        {"1/1/2025/F", none},
        {"12/31/97XYZ", none},
        {"31 1997 DECX", none},
        {"12/31/97;", none},
        {"-7X", none},
        {"-7/B", none},
        {"- 3X", none},
        // Anything before it that belongs to no date.
        {"X12/31/97", none},
        {"DECX 31 97", none},
        {"F1/1/2025", none},
        // Days beyond the calendar.
        {"-" + std::to_string(today), none},
        {"--" + std::to_string(last - today + 1), none},
        {"-99999999999999999999", none},
        {"--99999999999999999999", none},
        {"XYZ", none},
        {"", none},
    };
    // newFilesThreshold gives no value where the text is rejected.
    for (const auto& [text, day] : cases) EXPECT_EQ(newFilesThreshold(text, today), day) << text;
}

// Files and DLs columns do not look at the table; a closed handle serves.
struct Counting {
    // The table is constructed but never opened; tally gets this closed handle.
    EngineSession session;
    DataBase table{"UNUSED", session};
    void times(StatColumn& column, int n) {
        for (int i = 0; i < n; ++i) column.tally(table);
    }
};

std::string printed(const StatColumn& column) {
    std::string text;
    // The column's label and its current count, as the text report prints them.
    appendColumnText(text, column.kind(), column.count());
    return text;
}

TEST(Columns, PrintRightAlignedAndInFull) {
    Counting c;
    FilesColumn files;
    DLsColumn dls;
    // The count is right-aligned in a fixed field ("    0"). When it has more digits than the
    // field, as 123456 does, it is printed in full and runs past the field.
    EXPECT_EQ(printed(files), "   Files:    0");
    c.times(files, 12);
    EXPECT_EQ(printed(files), "   Files:   12");
    // Adds 123456-12 to the 12 already tallied, reaching exactly 123456.
    c.times(files, 123456 - 12);
    EXPECT_EQ(printed(files), "   Files:123456");
    c.times(dls, 99999);
    EXPECT_EQ(printed(dls), "   DLs:99999");
    EXPECT_EQ(printed(NewFilesColumn(CalDate(1, 1, 1995).dayNumber())), "   New Files:    0");
    EXPECT_EQ(printed(KBytesColumn()), "   KBytes:     0");
}

// Every writer names every column of the facts table with its figures: a
// row added to the table that a writer leaves out, or writes under another
// column's name, fails here. For each format, what names a column (and the
// day of a dated one) in it; a format without an entry here fails too.
TEST(Columns, EveryWriterNamesEveryColumnWithItsFigures) {
    // The day for dated columns and the report's today, so that every dated heading shows the same
    // ISO date.
    const std::uint32_t since = CalDate(3, 4, 2005).dayNumber();
    const struct {
        ReportFormat format;
        std::vector<std::string> (*names)(const ColumnFacts& column, const std::string& date);
    } formats[] = {
        {ReportFormat::text,
         [](const ColumnFacts& c, const std::string&) {
             // Four digits of 4321 fill the count field, leaving width-4 spaces after the colon.
             // The directory line and the TOTAL line use the same label.
             const std::string label =
                 "   " + std::string(c.label) + ":" + std::string(static_cast<std::size_t>(c.width) - 4, ' ');
             return std::vector<std::string>{"\n      " + label + "4321\n", "\nTOTAL " + label + "4322\n"};
         }},
        {ReportFormat::csv,
         [](const ColumnFacts& c, const std::string& date) {
             const std::string heading = std::string(c.label) + (c.dated ? " since " + date : "");
             // A CSV header naming the column, with " since <date>" when dated, then the directory
             // row with 4321, then the area-total row with 4322 after four empty fields.
             return std::vector<std::string>{",directory description," + heading + ",message\r\n", ",4321,\r\n",
                                             ",,,,4322,\r\n"};
         }},
        {ReportFormat::json,
         [](const ColumnFacts& c, const std::string& date) {
             // The JSON column entry carries its kind and, when dated, "since". Directory counts
             // and area counts appear as separate "counts" arrays.
             return std::vector<std::string>{R"("columns":[{"kind":")" + std::string(c.jsonKind) + '"' +
                                                 (c.dated ? R"(,"since":")" + date + '"' : "") + "}]",
                                             R"("counts":[4321])", R"("counts":[4322])"};
         }},
        {ReportFormat::html,
         [](const ColumnFacts& c, const std::string& date) {
             const std::string heading = std::string(c.label) + (c.dated ? " since " + date : "");
             // An HTML heading cell, with the date in <small> when dated. Data cells are labelled
             // with the full heading, and there is a caption of the heading "per area".
             return std::vector<std::string>{"<th scope=\"col\" class=\"n\">" + std::string(c.label) +
                                                 (c.dated ? "<small>since " + date + "</small>" : "") + "</th>",
                                             "data-label=\"" + heading + "\" data-value=\"4321\"",
                                             "data-label=\"" + heading + "\" data-value=\"4322\"",
                                             heading + " per area"};
         }},
        {ReportFormat::openmetrics,
         [](const ColumnFacts& c, const std::string& date) {
             const std::string metric(c.metric);
             // For dated metrics the since label closes the label set; otherwise the set closes
             // right after the directory or area labels.
             const std::string labels = c.dated ? ",since=\"" + date + "\"} " : "} ";
             return std::vector<std::string>{
                 "# TYPE " + metric + " gauge\n# HELP " + metric + " " + std::string(c.metricHelp) + "\n",
                 metric +
                     "{level=\"directory\",area=\"AREA1\",directory_number=\"1\",directory=\"FILES001\","
                     "directory_description=\"First\"" +
                     labels + "4321\n",
                 metric + "{level=\"area\",area=\"AREA1\"" + labels + "4322\n"};
         }},
    };
    // Every registered format needs an entry above; find_if reaching the end stops that format
    // with an assertion naming it.
    for (const ReportFormatEntry& entry : kReportFormats) {
        const auto format = std::find_if(std::begin(formats), std::end(formats),
                                         [&](const auto& f) { return f.format == entry.format; });
        ASSERT_NE(format, std::end(formats)) << entry.name << " has no case here";
        for (const ColumnFacts& facts : kColumns) {
            SCOPED_TRACE(std::string(entry.name) + ", " + std::string(facts.label));
            ReportStream out;
            const auto writer = entry.makeWriter({.out = out, .codePage = 437, .utf8 = true, .now = 0});
            // A dated column gets the since day; any other column gets 0.
            const ColumnSpec columns[] = {{facts.kind, facts.dated ? since : 0}};
            ReportStart start;
            start.area = "AREA1";
            start.columns = columns;
            start.today = since;
            writer->begin(start);
            writer->areaRowBegins();
            AreaHeading area;
            area.name = "AREA1";
            writer->areaBegins(area);
            // The directory and the area total get different counts, 4321 and 4322, so the
            // expected texts can tell the two rows apart.
            const Count directory[] = {4321};
            writer->directory({.area = "AREA1", .number = 1, .name = "FILES001", .description = "First"}, directory);
            const Count total[] = {4322};
            writer->areaTotal(total);
            writer->end();
            // Every expected fragment must appear somewhere in the whole output; their order is
            // not checked.
            for (const std::string& name : format->names(facts, isoDate(since)))
                EXPECT_NE(out.text().find(name), std::string::npos) << name << "\nnot in\n" << out.text();
        }
    }
}

TEST(Columns, LevelsGiveTheTotalsOfEveryLevel) {
    Counting c;
    FilesColumn files;
    // Each pushLevel opens a nested counter, and count() reports the innermost open one.
    files.pushLevel();  // an area
    files.pushLevel();  // its first directory
    c.times(files, 2);
    EXPECT_EQ(files.count(), 2);
    // Popping a directory adds its count to the area's, so directories of 2 and 1 give the area 3.
    files.popLevel();
    files.pushLevel();  // the second directory
    c.times(files, 1);
    EXPECT_EQ(files.count(), 1);
    files.popLevel();
    EXPECT_EQ(files.count(), 3);  // the area
    files.popLevel();
    // A new level starts at 0. After it is popped, the grand total stays 3, because the empty
    // second area added nothing.
    files.pushLevel();  // the next area
    EXPECT_EQ(files.count(), 0);
    files.popLevel();
    EXPECT_EQ(files.count(), 3);  // the grand total
}

}  // namespace
