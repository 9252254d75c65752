// Whole reports over small host trees, compared byte for byte.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "tests/support/fixtures.h"

namespace {

using fixtures::TempDir;
using host::Entry;

class Report : public ::testing::Test {
protected:
    // Runs the program's command line against the tree and returns the report.
    std::string run(std::vector<const char*> args) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session, {.basePath = base()});
        args.insert(args.begin(), "tavstat");
        app.runCommandLine(parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber()));
        EXPECT_EQ(session.engine().openTables(), 0u) << "a walker left its table open";
        return out.text();
    }
    std::string base() const { return dir.str() + "/"; }
    void write(const std::string& path, const fixtures::Dbf& table) { dir.write(path, table.bytes()); }

    // The usual host: profile MAIN with two areas, the second one missing.
    void usualHost() { host::writeUsualHost(dir); }

    TempDir dir;
};

TEST_F(Report, ProfileWithAllColumns) {
    usualHost();
    const std::string files001 = "   Files:    4   DLs:    4   New Files:    2   KBytes:   130";
    const std::string games = "   Files:    2   DLs:    2   New Files:    1   KBytes:3000000001";
    const std::string total = "   Files:    6   DLs:    6   New Files:    3   KBytes:3000000131";
    const std::string expected =
        "\n"
        "\n"
        "AREA #1: First area  \n"
        "  #1  Uploads \n"
        "      " +
        files001 +
        "\n"
        "  #2  Games   \n"
        "      " +
        games +
        "\n"
        "\n"
        "TOTAL " +
        total +
        "\n"
        "\n"
        "AREA #2: Second      \n" +
        base() +
        "AREAS\\GONE.DBF cannot be opened.\n"
        "\n"
        "GRAND\n"
        "TOTAL " +
        total + "\n";
    EXPECT_EQ(run({"/p:main", "/F", "/DL", "/N:1/1/95", "/BYTES"}), expected);
}

// One application runs one command line after another: each run has the
// columns its own command line asks for, counted from nothing.
TEST_F(Report, EachRunOfOneApplicationStartsFromNothing) {
    usualHost();
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session, {.basePath = base()});
    const char* kbytes[] = {"tavstat", "/A:AREA1", "/ND", "/B"};
    const char* files[] = {"tavstat", "/A:AREA1", "/ND", "/F"};
    app.runCommandLine(parseCommandLine(4, kbytes, CalDate::today().dayNumber()));
    app.runCommandLine(parseCommandLine(4, files, CalDate::today().dayNumber()));
    EXPECT_EQ(out.text(),
              "\nAREA: AREA1\n\nTOTAL    KBytes:3000000131\n"
              "\nAREA: AREA1\n\nTOTAL    Files:    6\n");
    EXPECT_EQ(app.columns().size(), 1u);
}

// Whether a report lacks the table its command line named is the latest
// run's alone: a run stopped before it walked anything lacks nothing.
TEST_F(Report, AnIncompleteReportIsTheLatestRunsAlone) {
    usualHost();
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session, {.basePath = base()});
    const char* gone[] = {"tavstat", "/A:GONE", "/F"};
    const char* badDate[] = {"tavstat", "/N:XYZ", "/A:AREA1"};
    const char* area[] = {"tavstat", "/A:AREA1", "/F"};
    app.runCommandLine(parseCommandLine(3, gone, CalDate::today().dayNumber()));
    EXPECT_TRUE(app.reportIncomplete());
    EXPECT_THROW(app.runCommandLine(parseCommandLine(3, badDate, CalDate::today().dayNumber())), MessageError);
    EXPECT_FALSE(app.reportIncomplete());
    app.runCommandLine(parseCommandLine(3, gone, CalDate::today().dayNumber()));
    app.runCommandLine(parseCommandLine(3, area, CalDate::today().dayNumber()));
    EXPECT_FALSE(app.reportIncomplete());
}

// The run has one today, the one its command line was read with: "-n"
// counts back from it and the report is dated with it, whatever the clock
// says by then.
TEST_F(Report, TheRunHasOneToday) {
    usualHost();
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session, {.basePath = base()});
    const char* args[] = {"tavstat", "/A:AREA1", "/N:-1", "--format=json"};
    app.runCommandLine(parseCommandLine(4, args, CalDate(1, 3, 2000).dayNumber()));
    const std::string begin = out.text().substr(0, out.text().find('\n'));
    EXPECT_NE(begin.find("\"date\":\"2000-03-01\""), std::string::npos) << begin;
    EXPECT_NE(begin.find("\"since\":\"2000-02-29\""), std::string::npos) << begin;
}

TEST_F(Report, AreaRuns) {
    usualHost();
    EXPECT_EQ(run({"/A:area1", "/ND", "/F"}), "\nAREA: AREA1\n\nTOTAL    Files:    6\n");
    // Without columns every column line ends right after its prefix.
    EXPECT_EQ(run({"/A:AREA1"}), "\nAREA: AREA1\n  #1  Uploads \n      \n  #2  Games   \n      \n\nTOTAL \n");
    // Columns in command-line order, repeated switches repeated.
    EXPECT_EQ(run({"/B", "/F", "/F", "/A:AREA1", "/ND"}),
              "\nAREA: AREA1\n\nTOTAL    KBytes:3000000131   Files:    6   Files:    6\n");
    // A profile beats an area.
    write("CTL/PROFILES/EMPTY.DBF", host::profile({}));
    EXPECT_EQ(run({"/A:AREA1", "/P:EMPTY", "/F"}), "\n\nGRAND\nTOTAL    Files:    0\n");
    EXPECT_EQ(run({"/F", "/B"}), "");
    EXPECT_EQ(run({"/X", "/P:", "/A:", "/N:", "/NX"}), "");
}

TEST_F(Report, FailuresBecomeReportLines) {
    host::writeFailingHost(dir);

    const std::string expected =
        "\n"
        "\n"
        "AREA #1: Nodesc      \n"
        "DIRDESC: Invalid Field.\n"
        "\n"
        "AREA #2: Bad dirs    \n"
        "DATE: Invalid Field.\n"
        "  #1  nodate  \n"
        "         Files:    2   New Files:    0   KBytes:     7\n" +
        base() +
        "DIRFILES\\.DBF cannot be opened.\n"
        "  #2  short   \n"
        "         Files:    0   New Files:    0   KBytes:     0\n"
        "  #3  narrow  \n"
        "         Files:    0   New Files:    0   KBytes:     0\n"
        "Cannot convert field type to RWDate\n"
        "  #4  chrdate \n"
        "         Files:    1   New Files:    0   KBytes:     2\n"
        "  #5  logical \n"
        "         Files:    5   New Files:    5   KBytes:     3\n"
        "\n"
        "TOTAL    Files:    8   New Files:    5   KBytes:    12\n"
        "\n"
        "GRAND\n"
        "TOTAL    Files:    9   New Files:    6   KBytes:    19\n";
    EXPECT_EQ(run({"/P:MAIN", "/F", "/N:1/1/95", "/B"}), expected);
}

// The figures of one column on every line of a text report that has it, in
// order.
std::vector<std::string> figures(const std::string& report, const std::string& label) {
    std::vector<std::string> out;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("   " + label + ":");
        if (at == std::string::npos) continue;
        const std::size_t from = line.find_first_not_of(' ', at + label.size() + 4);
        out.push_back(line.substr(from, line.find(' ', from) - from));
    }
    return out;
}

// A column whose field a directory table lacks, or cannot read, counts
// nothing from that table, and says so once, above the directory's lines;
// every other column counts every entry of it, as if it were asked for alone.
TEST_F(Report, AColumnWithoutItsFieldLeavesTheOthersWhole) {
    const auto table = [](std::vector<fixtures::FieldSpec> fields, std::vector<std::string> records) {
        fixtures::Dbf t;
        t.fields = std::move(fields);
        t.records = std::move(records);
        return t;
    };
    write("CTL/PROFILES/MAIN.DBF", host::profile({{"All", "AREA1"}}));
    write("AREAS/AREA1.DBF", host::area({{"WHOLE001", "whole"},
                                         {"NOSIZE01", "nosize"},
                                         {"NODATE01", "nodate"},
                                         {"CHRDATE1", "chrdate"},
                                         {"NOBOTH01", "noboth"},
                                         {"NOROWS01", "norows"}}));
    write("DIRFILES/1/WHOLE001.DBF",
          host::directory({{"01", "19950101", "100"}, {"01", "19940101", "5"}, {"10", "19950101", "9"}}));
    write("DIRFILES/1/NOSIZE01.DBF",
          table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}}, {"0119950101", "0119940101", "0119960101"}));
    write("DIRFILES/1/NODATE01.DBF", table({{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 4}}, {"01   3", "01   4", "10   5"}));
    write("DIRFILES/1/CHRDATE1.DBF",
          table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'C', 8}, {"SIZE", 'N', 4}}, {"0119950101   2", "0119950101   6"}));
    write("DIRFILES/1/NOBOTH01.DBF", table({{"ENTRYTYPE", 'C', 2}}, {"01", "01", "01", "01"}));
    write("DIRFILES/1/NOROWS01.DBF", table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}}, {}));

    const std::string total = "   Files:   13   New Files:    3   KBytes:   120   DLs:   13\n";
    EXPECT_EQ(run({"/P:MAIN", "/F", "/N:1/1/95", "/B", "/D"}),
              "\n"
              "\n"
              "AREA #1: All         \n"
              "  #1  whole   \n"
              "         Files:    2   New Files:    1   KBytes:   105   DLs:    2\n"
              "SIZE: Invalid Field.\n"
              "  #2  nosize  \n"
              "         Files:    3   New Files:    2   KBytes:     0   DLs:    3\n"
              "DATE: Invalid Field.\n"
              "  #3  nodate  \n"
              "         Files:    2   New Files:    0   KBytes:     7   DLs:    2\n"
              "Cannot convert field type to RWDate\n"
              "  #4  chrdate \n"
              "         Files:    2   New Files:    0   KBytes:     8   DLs:    2\n"
              "DATE: Invalid Field.\n"
              "SIZE: Invalid Field.\n"
              "  #5  noboth  \n"
              "         Files:    4   New Files:    0   KBytes:     0   DLs:    4\n"
              "SIZE: Invalid Field.\n"
              "  #6  norows  \n"
              "         Files:    0   New Files:    0   KBytes:     0   DLs:    0\n"
              "\n"
              "TOTAL " +
                  total + "\nGRAND\nTOTAL " + total);

    // Files on every line as /F alone counts them, DLs beside it the same,
    // whatever else is asked and in whatever order; a field's message once
    // per table, however many columns read it.
    const std::vector<std::string> alone = figures(run({"/P:MAIN", "/F"}), "Files");
    ASSERT_EQ(alone, (std::vector<std::string>{"2", "3", "2", "2", "4", "0", "13", "13"}));
    struct Case {
        std::vector<const char*> args;
        std::size_t sizeMessages;
    };
    const Case cases[] = {
        {{"/P:MAIN", "/F", "/B"}, 3},
        {{"/P:MAIN", "/B", "/F", "/D"}, 3},
        {{"/P:MAIN", "/N:1/1/95", "/F"}, 0},
        {{"/P:MAIN", "/D", "/F", "/N:-0"}, 0},
        {{"/P:MAIN", "/B", "/N:1/1/95", "/B", "/N:-7", "/F", "/D"}, 3},
        {{"/P:MAIN", "/ND", "/F", "/B", "/D"}, 3},
    };
    for (const Case& c : cases) {
        const std::string report = run(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args) + "\n" + report);
        const std::vector<std::string> files = figures(report, "Files");
        const auto asks = [&](std::string_view arg) {
            return std::find(c.args.begin(), c.args.end(), arg) != c.args.end();
        };
        EXPECT_EQ(files, asks("/ND") ? std::vector<std::string>(alone.end() - 2, alone.end()) : alone);
        if (asks("/D")) {
            EXPECT_EQ(figures(report, "DLs"), files);
        }
        std::size_t sizeMessages = 0;
        for (std::size_t at = 0; (at = report.find("SIZE: Invalid Field.", at)) != std::string::npos; ++at)
            ++sizeMessages;
        EXPECT_EQ(sizeMessages, c.sizeMessages);
    }
}

TEST_F(Report, ProfileFailures) {
    fixtures::Dbf nodesc;
    nodesc.fields = {{"FILEAREA", 'C', 8}};
    nodesc.records = {"AREA1"};
    write("CTL/PROFILES/NODESC.DBF", nodesc);
    // The empty line before the header is already written.
    EXPECT_EQ(run({"/P:NODESC", "/F"}), "\n\nAREADESC: Invalid Field.\n");
    EXPECT_EQ(run({"/P:MISSING", "/F"}), "\n" + base() + "CTL\\PROFILES\\MISSING.DBF cannot be opened.\n");
    write("CTL/PROFILES/EMPTY.DBF", host::profile({}));
    EXPECT_EQ(run({"/P:EMPTY"}), "\n\nGRAND\nTOTAL \n");
    EXPECT_EQ(run({"/A:MISSING", "/ND"}), "\nAREA: MISSING\n" + base() + "AREAS\\MISSING.DBF cannot be opened.\n");
}

TEST_F(Report, LeavesTheHostUntouched) {
    usualHost();
    const auto before = fixtures::snapshot(dir.str());
    run({"/P:MAIN", "/F", "/D", "/N:-30", "/B"});
    run({"/A:AREA1", "/B"});
    EXPECT_TRUE(before == fixtures::snapshot(dir.str()));
}

// A table or area name read from a table must stay below the base
// directory: one that is absolute or climbs with ".." gives that table's
// usual line, though a table is there. A name the operator types is taken
// as it is.
TEST_F(Report, NamesReadFromTablesStayBelowTheBase) {
    // (Names are cut to the fields' eight characters.)
    TempDir outside;  // the base directory is a folder of it
    const std::string base = outside.str() + "/host/";
    outside.write("OU", host::area({{"FILES001", "Out"}}).bytes());
    outside.write("host/ES", host::directory({{"01", "19950101", "7"}}).bytes());
    outside.write("host/DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
    outside.write("host/AREAS/UP.DBF",
                  host::area({{"FILES001", "Dir"}, {"../../ES", "Climbs"}, {"/x/y.dbf", "Absolute"}}).bytes());
    std::filesystem::create_directories(outside.path() / "host/DIRFILES/S");
    outside.write("host/CTL/PROFILES/MAIN.DBF",
                  host::profile({{"Inside", "UP"}, {"Climbs", "../../OU"}, {"Absolute", "/tmp/X.D"}}).bytes());
#if !defined(_WIN32)
    // Not even to look for the reason of a failure is a table outside opened
    // (watched where the system tells of opens: Linux's inotify).
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (outside.str() + "/host/ES").c_str(), IN_OPEN), 0);
#endif
    auto report = [&](std::vector<const char*> args) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session, {.basePath = base});
        args.insert(args.begin(), "tavstat");
        app.runCommandLine(parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber()));
        return out.text();
    };
    const std::string profile = report({"/P:MAIN", "/ND", "/F"});
#if !defined(_WIN32)
    char events[256];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "a table outside the base was opened";
    close(watch);
#endif
    for (const std::string& line :
         {base + "DIRFILES\\S\\../../ES cannot be opened.", base + "DIRFILES\\f\\/x/y.dbf cannot be opened.",
          base + "AREAS\\../../OU cannot be opened.", base + "AREAS\\/tmp/X.D cannot be opened."})
        EXPECT_NE(profile.find("\n" + line + "\n"), std::string::npos) << line << "\n" << profile;
    EXPECT_NE(profile.find("GRAND\nTOTAL    Files:    1\n"), std::string::npos) << profile;
    // Typed by the operator.
    EXPECT_EQ(report({"/A:../../OU", "/ND", "/F"}), "\nAREA: ../../OU\n\nTOTAL    Files:    1\n");
}

}  // namespace
