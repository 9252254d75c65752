// Switches, statistic columns, their levels and their text.

#include <gtest/gtest.h>

#include <typeinfo>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "tests/support/fixtures.h"

namespace {

std::string kinds(const StatApplication& app) {
    std::string out;
    for (const auto& column : app.columns()) {
        const StatColumn& c = *column;
        out += typeid(c) == typeid(FilesColumn)      ? "F"
               : typeid(c) == typeid(DLsColumn)      ? "D"
               : typeid(c) == typeid(NewFilesColumn) ? "N"
                                                     : "B";
    }
    return out;
}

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
        StatApplication app(out, session, {.basePath = "/nonexistent-host-for-switch-tests/"});
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "tavstat");
        EXPECT_TRUE(app.runCommandLine(
            parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber())));
        EXPECT_EQ(kinds(app), c.columns) << testing::PrintToString(c.args);
        EXPECT_EQ(app.showDirectories(), c.showDirectories) << testing::PrintToString(c.args);
    }
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session);
    const char* none[] = {"tavstat"};
    EXPECT_FALSE(app.runCommandLine(parseCommandLine(1, none, CalDate::today().dayNumber())));
}

TEST(Switches, AnInvalidDateStopsBeforeAnyReport) {
    for (const char* date : {"/N:XYZ", "/n:2/30/95", "/N:13/1/95", "/N:1/1"}) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        const char* args[] = {"tavstat", date, "/A:X", "/F"};
        try {
            app.runCommandLine(parseCommandLine(4, args, CalDate::today().dayNumber()));
            ADD_FAILURE() << date << " accepted";
        } catch (const DataError&) {
            ADD_FAILURE() << "not a plain MessageError";
        } catch (const MessageError& e) {
            std::string upper = std::string(date).substr(3);
            for (char& ch : upper) ch = static_cast<char>(toupper(ch));
            EXPECT_EQ(e.text(), "Invalid date: " + upper);
        }
        EXPECT_EQ(out.text(), "") << date;
        EXPECT_EQ(app.columns().size(), 0u) << "arguments after the date are not examined";
    }
}

TEST(Columns, ThresholdDays) {
    const std::uint32_t today = CalDate::today().dayNumber();
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1/1/95", CalDate(1, 1, 1995).dayNumber()},
        {"DEC 31 97", CalDate(31, 12, 1997).dayNumber()},
        {"-7", today - 7},
        {"-0", today},
        {"-", today},
        {"- 3X", today - 3},
        {"--2", today + 2},
        {"-99999999999999", 1},  // before the first day: every dated entry counts
    };
    for (const auto& [text, day] : cases) EXPECT_EQ(newFilesThreshold(text, today), day) << text;
}

// Files and DLs columns do not look at the table; a closed handle serves.
struct Counting {
    EngineSession session;
    DataBase table{"UNUSED", session};
    void times(StatColumn& column, int n) {
        for (int i = 0; i < n; ++i) column.tally(table);
    }
};

std::string printed(const StatColumn& column) {
    std::string text;
    appendColumnText(text, column.kind(), column.count());
    return text;
}

TEST(Columns, PrintRightAlignedAndInFull) {
    Counting c;
    FilesColumn files;
    DLsColumn dls;
    EXPECT_EQ(printed(files), "   Files:    0");
    c.times(files, 12);
    EXPECT_EQ(printed(files), "   Files:   12");
    c.times(files, 123456 - 12);
    EXPECT_EQ(printed(files), "   Files:123456");
    c.times(dls, 99999);
    EXPECT_EQ(printed(dls), "   DLs:99999");
    EXPECT_EQ(printed(NewFilesColumn(CalDate(1, 1, 1995).dayNumber())), "   New Files:    0");
    EXPECT_EQ(printed(KBytesColumn()), "   KBytes:     0");
}

TEST(Columns, LevelsGiveTheTotalsOfEveryLevel) {
    Counting c;
    FilesColumn files;
    files.pushLevel();  // an area
    files.pushLevel();  // its first directory
    c.times(files, 2);
    EXPECT_EQ(files.count(), 2);
    files.popLevel();
    files.pushLevel();  // the second directory
    c.times(files, 1);
    EXPECT_EQ(files.count(), 1);
    files.popLevel();
    EXPECT_EQ(files.count(), 3);  // the area
    files.popLevel();
    files.pushLevel();  // the next area
    EXPECT_EQ(files.count(), 0);
    files.popLevel();
    EXPECT_EQ(files.count(), 3);  // the grand total
}

}  // namespace
