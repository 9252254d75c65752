// The walk as events: what a report sink is told, in order, with the place
// of every message; the walk itself writes nothing.

#include <gtest/gtest.h>

#include <filesystem>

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

// The events of a profile run over the host below `base` with the given
// columns, the tables read as `sizes` says.
std::vector<std::string> walkEvents(const std::string& base, const std::vector<ColumnSpec>& asked,
                                    const xbase::Session::ReadSizes& sizes) {
    EngineSession session;
    session.engine().setReadSizes(sizes);
    ColumnList columns;
    for (const ColumnSpec& column : asked) columns.push_back(makeColumn(column));
    Recorder sink;
    ReportWalk walk(session, base, columns, true, sink);
    ReportStart start;
    start.profile = "MAIN";
    start.columns = asked;
    walkReport(walk, start);
    EXPECT_EQ(session.engine().openTables(), 0u);
    return sink.events;
}

// Record by record, so that every entry goes through the columns one at a
// time; and the ways of reading that give the columns many at once: the
// usual sizes, and windows of a few records each.
const xbase::Session::ReadSizes kOneByOne{.wholeBytes = 0, .windowBytes = 1};
const xbase::Session::ReadSizes kManyAtOnce[] = {{}, {.wholeBytes = 0, .windowBytes = 700}};

// Whether every way of reading gives the events of the one-by-one reading.
void expectSameEvents(const std::string& base, const std::vector<ColumnSpec>& asked) {
    const std::vector<std::string> oneByOne = walkEvents(base, asked, kOneByOne);
    for (const auto& sizes : kManyAtOnce)
        EXPECT_EQ(walkEvents(base, asked, sizes), oneByOne) << "window of " << sizes.windowBytes << " bytes";
}

// Every column kind, in several orders, with thresholds that let invalid
// dates through (0), that are passed by some dates (1 January 1995, 29
// February 2024, 1 January 2025, the first day of all) and by none.
std::vector<ColumnSpec> everyColumn(std::uint32_t since) {
    std::vector<ColumnSpec> all;
    for (const ColumnFacts& facts : kColumns) all.push_back({facts.kind, facts.dated ? since : 0u});
    return all;
}
const std::vector<std::vector<ColumnSpec>> kColumnSets = {
    everyColumn(728294),
    everyColumn(739252),
    {{ColumnKind::newFiles, 738945}, {ColumnKind::kbytes}},
    {{ColumnKind::kbytes}, {ColumnKind::newFiles, 0}, {ColumnKind::files}, {ColumnKind::newFiles, 4000000}},
    {{ColumnKind::newFiles, 738945}, {ColumnKind::newFiles, 739252}, {ColumnKind::newFiles, 1}, {ColumnKind::kbytes}},
};

// Rows of a directory table cycling through each field's shapes at its own
// pace, so that the shapes meet in many combinations.
std::vector<std::string> cycledRows(const std::vector<std::vector<std::string>>& shapes, std::size_t rows) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string row;
        for (std::size_t f = 0; f < shapes.size(); ++f) row += shapes[f][(r * (f + 1) + r / 7) % shapes[f].size()];
        out.push_back(row);
    }
    return out;
}

TEST(WalkEvents, EntriesTakenManyAtOnceCountAsOneByOne) {
    using fixtures::Dbf;
    const std::vector<std::string> types = {"01",
                                            "11",
                                            " 1",
                                            "10",
                                            "1 ",
                                            std::string("\0"
                                                        "1",
                                                        2),
                                            "00",
                                            "02"};
    const std::vector<std::string> dates = {"20250101", "20241231", "        ",           "20251340",
                                            "00991231", "2025 101", std::string(8, '\0'), "20240229",
                                            "20230229", "19950101", "1995010x",           "99991231"};
    const std::vector<std::string> sizes = {"         100", "            ",  "        25.9",        "          -7",
                                            "000000000042", "        1 2 ",  std::string(12, '\0'), "99999999999 ",
                                            "  +5        ", "     \t   300", "1234567890123",       "         0x1"};
    auto table = [](std::vector<fixtures::FieldSpec> fields, std::vector<std::string> records) {
        Dbf t;
        t.fields = std::move(fields);
        t.records = std::move(records);
        t.deleted.assign(t.records.size(), false);
        for (std::size_t i = 0; i < t.deleted.size(); i += 5) t.deleted[i] = true;
        return t;
    };
    std::vector<std::pair<std::string, fixtures::Bytes>> dirs;
    const std::vector<std::string> sizes12(sizes.begin(), sizes.end() - 2);
    dirs.push_back({"SHAPES01", table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 12}},
                                      cycledRows({types, dates, sizes12}, 300))
                                    .bytes()});
    // The fields in another order, SIZE wider than sixteen characters.
    std::vector<std::string> wide;
    for (const std::string& s : sizes) wide.push_back(fixtures::pad(std::string(8, ' ') + s, 20));
    wide.push_back("99999999999999999999");  // beyond 64 bits
    wide.push_back("-9999999999999999999");
    dirs.push_back({"SHAPES02", table({{"SIZE", 'N', 20}, {"DATE", 'D', 8}, {"NAME", 'C', 3}, {"ENTRYTYPE", 'C', 2}},
                                      cycledRows({wide, dates, {"abc"}, types}, 200))
                                    .bytes()});
    // A date too narrow for eight digits, a logical SIZE.
    dirs.push_back(
        {"NARROW03", table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 6}, {"SIZE", 'L', 1}},
                           cycledRows({types, {"202501", "      ", "199512"}, {"Y", "n", "T", "t", "?", " "}}, 100))
                         .bytes()});
    // Visual FoxPro's binary integer SIZE.
    {
        Dbf t = table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'I', 4}},
                      cycledRows({types,
                                  dates,
                                  {std::string("\x10\0\0\0", 4), std::string("\xff\xff\xff\xff", 4),
                                   std::string("\0\0\0\x01", 4)}},
                                 90));
        t.version = 0x30;
        t.visualFox = true;
        dirs.push_back({"BINARY04", t.bytes()});
    }
    // Tables whose columns fail at their first counted entry, or never.
    dirs.push_back(
        {"NODATE05", table({{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 12}}, cycledRows({types, sizes12}, 40)).bytes()});
    dirs.push_back({"CDATE006", table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'C', 8}, {"SIZE", 'N', 12}},
                                      cycledRows({types, dates, sizes12}, 40))
                                    .bytes()});
    dirs.push_back(
        {"NOSIZE07", table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}}, cycledRows({types, dates}, 40)).bytes()});
    dirs.push_back({"NOTYPE08", table({{"ENTRYTYPE", 'C', 1}, {"DATE", 'D', 8}, {"SIZE", 'N', 12}},
                                      cycledRows({{"1", " "}, dates, sizes12}, 40))
                                    .bytes()});
    dirs.push_back({"NOROWS09", table({{"DATE", 'D', 8}}, {}).bytes()});
    // SIZE of every width the sums take side by side, each its own loop.
    for (int width = 1; width <= 16; ++width) {
        std::vector<std::string> numbers;
        for (const char* digits : {"7", "98765432109876543", "5", ""}) {
            const std::string cut = std::string(digits).substr(0, static_cast<std::size_t>(width));
            numbers.push_back(std::string(static_cast<std::size_t>(width) - cut.size(), ' ') + cut);
        }
        numbers.push_back(std::string(static_cast<std::size_t>(width) - 1, ' ') + "x");
        char name[9];
        std::snprintf(name, sizeof name, "WIDTHS%02d", width);
        dirs.push_back(
            {name, table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', static_cast<std::uint8_t>(width)}},
                         cycledRows({types, dates, numbers}, 60))
                       .bytes()});
    }
    // SIZE near the start of the record, behind bytes of every kind, so
    // that the first entries of a window have fewer than sixteen bytes in
    // front of the field's end; long runs of nines, more than a byte per
    // place holds, broken now and then by another shape.
    for (const int width : {1, 3, 9, 16}) {
        const auto w = static_cast<std::size_t>(width);
        std::vector<std::string> rows;
        for (int r = 0; r < 500; ++r) {
            std::string size(w, '9');
            if (r == 170) size.back() = 'x';
            if (r == 260 && w > 2) size[1] = ' ';  // a blank after a digit
            if (r == 300) size = std::string(w, ' ');
            if (r == 301) size = std::string(w - 1, ' ') + "7";
            rows.push_back(std::string("\xff- ", 3) + size + (r % 4 == 3 ? "10" : "01") +
                           dates[static_cast<std::size_t>(r % 2)]);
        }
        char name[9];
        std::snprintf(name, sizeof name, "NINES%03d", width);
        dirs.push_back({name, table({{"NAME", 'C', 3},
                                     {"SIZE", 'N', static_cast<std::uint8_t>(width)},
                                     {"ENTRYTYPE", 'C', 2},
                                     {"DATE", 'D', 8}},
                                    rows)
                                  .bytes()});
    }
    {
        Dbf t = table({{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 12}},
                      cycledRows({types, dates, sizes12}, 50));
        t.recordCountOverride = 80;  // more than the file holds
        dirs.push_back({"CUTOFF10", t.bytes()});
    }
    // Whatever the shared corpus holds, each as a directory table.
    if (const std::string corpus = fixtures::corpusDirectory(); !corpus.empty()) {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            if (entry.path().extension() != ".dbf") continue;
            dirs.push_back({"CORP" + std::to_string(1000 + n++), fixtures::readFile(entry.path().string())});
        }
    }

    fixtures::TempDir dir;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [name, bytes] : dirs) {
        rows.push_back({name, "Dir " + name});
        dir.write("DIRFILES/" + name.substr(7, 1) + "/" + name + ".DBF", bytes);
    }
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"All", "AREA1"}}).bytes());
    dir.write("AREAS/AREA1.DBF", host::area(rows).bytes());

    for (const auto& asked : kColumnSets) expectSameEvents(dir.str() + "/", asked);

    // The usual and the failing host the other tests share.
    for (auto write : {host::writeUsualHost, host::writeFailingHost}) {
        fixtures::TempDir other;
        write(other);
        for (const auto& asked : kColumnSets) expectSameEvents(other.str() + "/", asked);
    }
}

}  // namespace
