// The walk as events: what a report sink is told, in order, with the place
// of every message; the walk itself writes nothing.

#include <gtest/gtest.h>

#include "report/walkers.h"
#include "table/database.h"
#include "tests/support/fixtures.h"

namespace {

class Recorder : public ReportSink {
public:
    std::vector<std::string> events;

    void begin(const ReportStart& start) override {
        events.push_back("begin " + std::string(start.profile.value_or("-")) + " " +
                         std::string(start.area.value_or("-")) + " " + std::to_string(start.columns.size()));
    }
    void areaRowBegins() override { events.push_back("row"); }
    void areaBegins(const AreaHeading& a) override {
        events.push_back("area " + (a.number ? std::to_string(*a.number) : "-") + " " +
                         std::string(a.name.value_or("-")) + " [" + std::string(a.description.value_or("-")) + "]");
    }
    void directory(const DirectoryHeading& d, ColumnCounts counts) override {
        events.push_back("dir " + std::string(d.area) + " " + std::to_string(d.number) + " " + std::string(d.name) +
                         " [" + std::string(d.description) + "]" + text(counts));
    }
    void areaTotal(ColumnCounts counts) override { events.push_back("area total" + text(counts)); }
    void grandTotal(ColumnCounts counts) override { events.push_back("grand total" + text(counts)); }
    void message(std::string_view message, const MessagePlace& place) override {
        events.push_back("message " + std::string(place.area.value_or("-")) + " " +
                         std::string(place.directory.value_or("-")) + " " + std::string(message));
    }
    void end() override { events.push_back("end"); }

private:
    static std::string text(ColumnCounts counts) {
        std::string out;
        for (const Count c : counts) out += " " + countText(c);
        return out;
    }
};

TEST(WalkEvents, ProfileRunWithFailuresAtEveryLevel) {
    fixtures::TempDir dir;
    auto write = [&](const std::string& path, const fixtures::Dbf& t) { dir.write(path, t.bytes()); };
    write("CTL/PROFILES/MAIN.DBF", host::profile({{"First", "AREA1"}, {"Second", "GONE"}}));
    write("AREAS/AREA1.DBF", host::area({{"FILES001", "Uploads"}, {"MISSING1", "Lost"}}));
    write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}, {"10", "19950101", "7"}}));

    EngineSession session;
    ColumnList columns;
    columns.push_back(makeColumn({ColumnKind::files}));
    columns.push_back(makeColumn({ColumnKind::kbytes}));
    const ColumnSpec asked[] = {{ColumnKind::files}, {ColumnKind::kbytes}};
    Recorder sink;
    ReportWalk walk(session, dir.str() + "/", columns, true, sink);
    ReportStart start;
    start.profile = "MAIN";
    start.columns = asked;
    walkReport(walk, start);

    // Names come as stored, with their trailing blanks.
    const std::string base = dir.str() + "/";
    const std::vector<std::string> expected = {
        "begin MAIN - 2",
        "row",
        "area 1 AREA1    [First       ]",
        "dir AREA1    1 FILES001 [Uploads ] 1 100",
        "message AREA1    MISSING1 " + base + "DIRFILES\\1\\MISSING1.DBF cannot be opened.",
        "dir AREA1    2 MISSING1 [Lost    ] 0 0",
        "area total 1 100",
        "row",
        "area 2 GONE     [Second      ]",
        "message GONE     - " + base + "AREAS\\GONE.DBF cannot be opened.",
        "grand total 1 100",
        "end",
    };
    EXPECT_EQ(sink.events, expected);
    EXPECT_EQ(session.engine().openTables(), 0u);
}

TEST(WalkEvents, AreaRunAndHiddenDirectories) {
    fixtures::TempDir dir;
    dir.write("AREAS/AREA1.DBF", host::area({{"FILES001", "Uploads"}}).bytes());
    dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
    EngineSession session;
    ColumnList columns;
    columns.push_back(makeColumn({ColumnKind::files}));
    Recorder sink;
    ReportWalk walk(session, dir.str() + "/", columns, false, sink);
    ReportStart start;
    start.area = "AREA1";
    walkReport(walk, start);
    const std::vector<std::string> expected = {"begin - AREA1 0", "row", "area - AREA1 [-]", "area total 1", "end"};
    EXPECT_EQ(sink.events, expected);
}

}  // namespace
