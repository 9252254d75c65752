// Micro-benchmarks of the work a report run does for every entry of a
// directory table: the field look-up by name, the ENTRYTYPE test, the DATE
// and SIZE conversions, one column line, the columns taking entries one at a
// time and a window at a time, and a whole directory walk.
//
// The tables are made with the program's own engine in a temporary
// directory that is removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/reportrun.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "report/columns.h"
#include "report/stream.h"
#include "report/textwriter.h"
#include "report/walkers.h"
#include "table/database.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 1000;

// A directory table of kEntries rows in the host's layout, below a fresh
// temporary directory: DIRFILES/3/D0000003.DBF.
class SampleHost {
public:
    SampleHost() {
        // No dot in the path: a table name is completed with ".DBF" only
        // when the whole path holds none, as on a host.
        char pattern[] = "/tmp/tavbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw MessageError("No temporary directory could be made.");
        root_ = pattern;
        fs::create_directories(root_ / "DIRFILES" / "3");
        DataBase table((root_ / "DIRFILES" / "3" / "D0000003.DBF").string(), session_);
        table.addField("FILENAME", 'C', 12, 0);
        table.addField("ENTRYTYPE", 'C', 2, 0);
        table.addField("DATE", 'D', 8, 0);
        table.addField("SIZE", 'N', 10, 0);
        table.addField("DLCOUNT", 'N', 6, 0);
        table.create();
        // Rows as mixed as a real library's, so that no branch of the
        // per-entry path is predicted better than it would be there: most
        // entries counted, a few blank dates and sizes, sizes of one to six
        // digits, dates spread over thirty years.
        std::uint64_t seed = 0x9E3779B97F4A7C15ull;
        auto below = [&seed](std::uint64_t n) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return (seed >> 33) % n;
        };
        for (int i = 0; i < kEntries; ++i) {
            table.appendBlank();
            table.field("FILENAME").assign("FILE" + std::to_string(i) + ".ZIP");
            table.field("ENTRYTYPE").assign(below(100) < 85 ? "01" : "00");
            if (below(30) != 0) {
                const CalDate day(static_cast<std::uint32_t>(CalDate(1, 1, 1995).dayNumber() + below(30 * 365)));
                char date[9];
                std::snprintf(date, sizeof date, "%04d%02d%02d", day.year(), day.month(), day.day());
                table.field("DATE").assignRaw(date);
            }
            static constexpr std::uint64_t kLimits[] = {10, 100, 1000, 10000, 100000, 1000000};
            if (below(50) != 0) table.field("SIZE").assignInteger(static_cast<long>(1 + below(kLimits[below(6)])));
            table.field("DLCOUNT").assignInteger(i % 50);
        }
        table.close();
    }
    ~SampleHost() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    SampleHost(const SampleHost&) = delete;
    SampleHost& operator=(const SampleHost&) = delete;

    std::string basePath() const { return root_.string() + "/"; }
    std::string directoryTable() const { return (root_ / "DIRFILES" / "3" / "D0000003.DBF").string(); }
    EngineSession& session() { return session_; }

private:
    fs::path root_;
    EngineSession session_;
};

SampleHost& host() {
    static SampleHost instance;
    return instance;
}

// The sample directory table, open for the life of one benchmark.
class OpenTable {
public:
    OpenTable() : table_(host().directoryTable(), host().session()) { table_.open(); }
    ~OpenTable() {
        try {
            table_.close();
        } catch (const MessageError&) {
        }
    }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;
    DataBase& operator*() { return table_; }
    DataBase* operator->() { return &table_; }

    // The next row, back to the first after the last.
    void next() {
        if (!table_.skip(1)) table_.open();
    }

private:
    DataBase table_;
};

// Report output that goes nowhere, as a redirected report to /dev/null.
class NullReport {
public:
    NullReport() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)), stream_(fd_) {}
    ~NullReport() {
        stream_.flush();
        if (fd_ >= 0) ::close(fd_);
    }
    NullReport(const NullReport&) = delete;
    NullReport& operator=(const NullReport&) = delete;
    ReportStream& stream() { return stream_; }

private:
    int fd_;
    ReportStream stream_;
};

void fieldLookup(benchmark::State& state) {
    OpenTable table;
    for (auto _ : state) benchmark::DoNotOptimize(table->field("DATE"));
}
BENCHMARK(fieldLookup);

void entryTypeTest(benchmark::State& state) {
    OpenTable table;
    long counted = 0;
    TableField entryType("ENTRYTYPE");  // as the walk keeps it
    for (auto _ : state) {
        const DataField& type = entryType.of(*table);
        if (type.len() >= 2 && type.charAt(1) == '1') ++counted;
        table.next();
    }
    benchmark::DoNotOptimize(counted);
}
BENCHMARK(entryTypeTest);

void dateConversion(benchmark::State& state) {
    OpenTable table;
    const DataField date = table->field("DATE");
    std::uint32_t sum = 0;
    for (auto _ : state) {
        CalDate day;
        date.toDate(day);
        sum += day.dayNumber();
        table.next();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(dateConversion);

void sizeConversion(benchmark::State& state) {
    OpenTable table;
    const DataField size = table->field("SIZE");
    long sum = 0;
    for (auto _ : state) {
        sum += size.asLong();
        table.next();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(sizeConversion);

// A run with the columns of /F /D /N:1/1/2025 /B, in that order, over the
// sample host.
ReportRun allColumns() {
    const char* const args[] = {"tavstat", "/F", "/D", "/N:1/1/2025", "/B"};
    return ReportRun(parseCommandLine(5, args, CalDate::today().dayNumber()), {.basePath = host().basePath()});
}

// One column line with the four columns /F /D /N: /B, as the text report
// writes it.
void columnLine(benchmark::State& state) {
    NullReport report;
    const ReportRun run = allColumns();
    std::vector<Count> counts;
    readCounts(run.columns(), counts);
    std::string line;
    for (auto _ : state) {
        line.assign("      ");
        for (std::size_t i = 0; i < counts.size(); ++i) appendColumnText(line, run.columns()[i]->kind(), counts[i]);
        report.stream().line(line);
    }
}
BENCHMARK(columnLine);

// Every column takes one entry: the whole per-entry work of the columns.
void tallyEntry(benchmark::State& state) {
    ReportRun run = allColumns();
    OpenTable table;
    for (auto _ : state) {
        tallyEntry(run.columns(), *table);
        table.next();
    }
}
BENCHMARK(tallyEntry);

// The columns take a window of entries at once, as the walk gives them a
// table's records held in memory (here the sample's 1,000 rows, read
// whole): the selection of the counted entries and every column's pass over
// them. Reported per entry.
void windowTally(benchmark::State& state) {
    ReportRun run = allColumns();
    ColumnList& columns = run.columns();
    OpenTable table;
    const DataBase::HeldRecords held = table->heldRecords();
    if (held.count < 2 || !takeWindows(columns, *table)) {
        state.SkipWithError("the sample table is not held in memory whole");
        return;
    }
    const std::size_t typeOffset = table->field("ENTRYTYPE").offset();
    std::vector<std::uint32_t> scratch;
    for (auto _ : state) tallyHeld(columns, *table, held, typeOffset, scratch);
    if (columns[0]->count() == 0) state.SkipWithError("the sample window counted nothing");
    state.SetItemsProcessed(state.iterations() * held.count);
}
BENCHMARK(windowTally);

// A whole directory: open, every entry tested and tallied, close. Reported
// per entry.
void directoryWalk(benchmark::State& state) {
    NullReport report;
    ReportRun run = allColumns();
    TextReportWriter writer(report.stream());
    ReportWalk walk(host().session(), run.basePath(), run.columns(), run.showDirectories(), writer);
    for (auto _ : state) {
        beginLevel(run.columns());
        DirectoryWalker(walk, "A0000000", "D0000003").walk();
        endLevel(run.columns());
    }
    if (run.columns()[0]->count() == 0) state.SkipWithError("the sample directory counted nothing");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(directoryWalk);

}  // namespace

BENCHMARK_MAIN();
