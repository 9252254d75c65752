// File access failures during a report run and while the settings table is
// made: one run per failing operation, each checked against the clean run.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <vector>

#include "app/failureecho.h"
#include "app/statapp.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "report/metricswriter.h"
#include "report/stream.h"
#include "table/database.h"
#include "tests/support/fixtures.h"
#include "tests/support/memfs.h"

namespace {

using fixtures::TempDir;
using testfs::FaultyFileSystem;
using testfs::MemoryFileSystem;
using testfs::Op;

// Profile MAIN: an area with two directories, one of them without DATE (a
// failure in the middle of its walk), and an area with one directory. Every
// table is there, so every injected failure shows.
std::vector<std::pair<std::string, fixtures::Bytes>> hostTree() {
    fixtures::Dbf nodate;
    nodate.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 4}};
    nodate.records = {"01   3"};
    return {
        {"CTL/PROFILES/MAIN.DBF", host::profile({{"First", "AREA1"}, {"Second", "AREA2"}}).bytes()},
        {"AREAS/AREA1.DBF", host::area({{"FILES001", "Uploads"}, {"NODATE01", "Broken"}}).bytes()},
        {"AREAS/AREA2.DBF", host::area({{"ABCDEFGH", "Games"}}).bytes()},
        {"DIRFILES/1/FILES001.DBF",
         host::directory({{"01", "19950101", "100"}, {"10", "19941231", "25"}, {"01", "19941231", "7"}}).bytes()},
        {"DIRFILES/1/NODATE01.DBF", nodate.bytes()},
        {"DIRFILES/H/ABCDEFGH.DBF", host::directory({{"01", "19950102", "3000"}}).bytes()},
    };
}

const char* const kCommand[] = {"tavstat", "/P:MAIN", "/F", "/D", "/N:1/1/95", "/B"};
const char* const kList[] = {"tavstat", "--list"};

// The report of the command line over the host below `base`; checks that
// every table was closed. Only the profile table failing to close after a
// failure of its own goes on to the program (which ends with status 1); its
// message is added as the last line here. The lines written to standard
// error go to `errors`, if given.
std::string reportRun(xbase::FileSystem& fs, const std::string& base, std::string* errors = nullptr,
                      std::span<const char* const> command = kCommand) {
    EngineSession session(fs);
    ReportStream out;
    StatApplication app(out, session, {.basePath = base});
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> standardError(std::tmpfile(), std::fclose);
    EXPECT_NE(standardError, nullptr);
    try {
        app.runCommandLine(
            parseCommandLine(static_cast<int>(command.size()), command.data(), CalDate::today().dayNumber()),
            {.failureOutput = errors != nullptr && standardError ? fileno(standardError.get()) : -1});
    } catch (const MessageError& e) {
        EXPECT_NE(e.text().find("CTL\\PROFILES\\MAIN.DBF cannot be closed."), std::string::npos) << e.text();
        EXPECT_GE(out.text().size(), 2u);
        out.line(e.text());
    }
    EXPECT_EQ(session.engine().openTables(), 0u) << "a walker left its table open";
    if (errors != nullptr && standardError) {
        errors->clear();
        std::rewind(standardError.get());
        for (int c; (c = std::fgetc(standardError.get())) != EOF;) *errors += static_cast<char>(c);
    }
    return out.text();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> areaHeaders(const std::string& report) {
    std::vector<std::string> out;
    for (const std::string& line : lines(report))
        if (line.rfind("AREA #", 0) == 0) out.push_back(line);
    return out;
}

// Runs the report once per failing operation of each of the kinds `ops`, up
// to one more than the clean run made (counts), failing once and from then
// on. A run in which nothing failed must give the clean report; every other
// report goes to `check` with whether the failure persisted.
void forEachFault(FaultyFileSystem& fs, const std::string& base, const std::vector<Op>& ops, const std::size_t* counts,
                  const std::string& clean, const std::function<void()>& afterRun,
                  const std::function<void(const std::string&, bool, const std::string&)>& check,
                  std::span<const char* const> command = kCommand) {
    for (Op op : ops)
        for (bool persistent : {false, true})
            for (std::size_t n = 1; n <= counts[static_cast<std::size_t>(op)] + 1; ++n) {
                SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n) +
                             (persistent ? " on" : " once"));
                fs.arm(op, n, persistent);
                std::string errors;
                const std::string report = reportRun(fs, base, &errors, command);
                EXPECT_EQ(fs.openFiles(), 0u) << "a file was left open";
                afterRun();
                if (fs.failures() == 0)
                    EXPECT_EQ(report, clean);
                else
                    check(report, persistent, errors);
            }
}

// Whether the walk went on to the end: the grand total closes the report.
bool walkedToTheEnd(const std::string& report) {
    const auto all = lines(report);
    return all.size() >= 2 && all[all.size() - 2] == "GRAND" && all.back().rfind("TOTAL ", 0) == 0;
}

// Every failing file operation, each checked against the clean report.
// Returns how many runs had a failure.
std::size_t everyFault(FaultyFileSystem& fs, const std::string& base, const std::function<void()>& afterRun) {
    fs.arm(Op::Open, 0, false);
    const std::string clean = reportRun(fs, base);
    std::size_t counts[testfs::kOpCount] = {};
    for (Op op : testfs::kAllOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
    EXPECT_EQ(counts[static_cast<std::size_t>(Op::Write)] + counts[static_cast<std::size_t>(Op::Rename)] +
                  counts[static_cast<std::size_t>(Op::Remove)] + counts[static_cast<std::size_t>(Op::MakeDirectory)],
              0u)
        << "a report run changes nothing";
    EXPECT_GT(counts[static_cast<std::size_t>(Op::Open)], 5u);
    EXPECT_EQ(occurrences(clean, " cannot be "), 0u) << clean;
    const std::string profileFailed = "CTL\\PROFILES\\MAIN.DBF cannot be";
    std::size_t faulty = 0;
    forEachFault(fs, base, {std::begin(testfs::kAllOps), std::end(testfs::kAllOps)}, counts, clean, afterRun,
                 [&](const std::string& report, bool persistent, const std::string&) {
                     ++faulty;
                     // Every failure is a message line of its own.
                     EXPECT_GT(occurrences(report, " cannot be "), 0u) << report;
                     if (report.find(profileFailed) != std::string::npos) return;
                     EXPECT_TRUE(walkedToTheEnd(report)) << report;
                     if (!persistent) {
                         EXPECT_EQ(areaHeaders(report), areaHeaders(clean)) << report;
                     }
                     // A table that failed to close after a failure of its
                     // own still reports that first failure.
                     if (report.find(" cannot be opened.") == std::string::npos) {
                         for (const std::string& line : lines(clean)) {
                             if (line.find(": Invalid Field.") != std::string::npos) {
                                 EXPECT_NE(report.find(line), std::string::npos) << report;
                             }
                         }
                     }
                 });
    return faulty;
}

TEST(Faults, ReportRunInMemory) {
    MemoryFileSystem memory;
    for (const auto& [path, bytes] : hostTree()) memory.put("/host/" + path, bytes);
    FaultyFileSystem fs(memory);
    const std::size_t faulty = everyFault(fs, "/host/", [&] { EXPECT_EQ(memory.openFiles(), 0u); });
    EXPECT_GT(faulty, 20u);
}

// A table the machine could not open or read (the storage answered EIO)
// fails the run, as no missing or damaged table does: the clean run, one of
// whose directories lacks a field, and a run with a directory table missing
// have status 0; every run in which an open or a read failed has status 1.
TEST(Faults, AFailureOfTheMachineFailsTheRun) {
    MemoryFileSystem memory;
    for (const auto& [path, bytes] : hostTree()) memory.put("/host/" + path, bytes);
    FaultyFileSystem fs(memory);
    MemoryFileSystem missing;
    for (const auto& [path, bytes] : hostTree())
        if (path != "DIRFILES/H/ABCDEFGH.DBF") missing.put("/host/" + path, bytes);
    // The report, and the list of the host's tables.
    for (const std::span<const char* const> command :
         {std::span<const char* const>(kCommand), std::span<const char* const>(kList)}) {
        SCOPED_TRACE(command[1]);
        const auto failsTheRun = [&](xbase::FileSystem& used) {
            EngineSession session(used);
            ReportStream out;
            StatApplication app(out, session, {.basePath = "/host/"});
            try {
                app.runCommandLine(
                    parseCommandLine(static_cast<int>(command.size()), command.data(), CalDate::today().dayNumber()),
                    {.failureOutput = -1});
            } catch (const MessageError&) {
                return true;  // the program ends with status 1
            }
            return app.reportIncomplete();
        };
        fs.arm(Op::Open, 0, false);
        EXPECT_FALSE(failsTheRun(fs));
        std::size_t counts[testfs::kOpCount] = {};
        for (Op op : testfs::kAllOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
        std::size_t failed = 0;
        for (Op op : {Op::Open, Op::Read}) {
            for (std::size_t n = 1; n <= counts[static_cast<std::size_t>(op)]; ++n) {
                SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n));
                fs.arm(op, n, false);
                const bool fails = failsTheRun(fs);
                if (fs.failures() == 0) continue;
                ++failed;
                EXPECT_TRUE(fails);
            }
        }
        EXPECT_GT(failed, command.size() == std::size(kList) ? 1u : 5u);
        // A missing table is a fact of the host, not a failure of the run.
        EXPECT_FALSE(failsTheRun(missing));
    }
}

// The same on disk: the host's files keep their bytes and modification
// times whatever fails.
TEST(Faults, ReportRunLeavesTheHostUntouched) {
    TempDir dir;
    for (const auto& [path, bytes] : hostTree()) dir.write(path, bytes);
    const fixtures::Snapshot before = fixtures::snapshot(dir.str());
    const auto systemFs = xbase::newSystemFileSystem();
    FaultyFileSystem fs(*systemFs);
    everyFault(fs, dir.str() + "/", [&] {});
    EXPECT_TRUE(before == fixtures::snapshot(dir.str()));
}

// Failures of the name look-ups themselves (a file or directory that cannot
// be looked at, a directory that cannot be listed or stamped), on a host whose
// names differ in letter case from the ones the tables give, so that names
// are matched: in the last name only, and in a directory on the way. Each
// such failure may leave a table unfound, which is then a message line; the
// rest of the report is the clean one.
// Returns how many runs left a table unfound.
std::size_t everyLookUpFault(FaultyFileSystem& fs, const std::string& base, const std::function<void()>& afterRun) {
    fs.arm(Op::Open, 0, false);
    std::string cleanErrors;
    const std::string clean = reportRun(fs, base, &cleanErrors);
    EXPECT_EQ(occurrences(clean, " cannot be "), 0u) << clean;
    const auto cleanErrorLines = lines(cleanErrors);
    const std::set<std::string> knownErrors(cleanErrorLines.begin(), cleanErrorLines.end());
    std::size_t counts[testfs::kOpCount] = {};
    for (Op op : testfs::kLookUpOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
    EXPECT_GT(counts[static_cast<std::size_t>(Op::Kind)], 0u);
    const auto cleanLines = lines(clean);
    const std::set<std::string> known(cleanLines.begin(), cleanLines.end());
    std::size_t unfound = 0;
    forEachFault(fs, base, {std::begin(testfs::kLookUpOps), std::end(testfs::kLookUpOps)}, counts, clean, afterRun,
                 [&](const std::string& report, bool, const std::string& errors) {
                     if (report.find(" cannot be opened.") != std::string::npos) ++unfound;
                     // Each table left unfound has its line, which gives the
                     // failed look-up's reason, not that of a call after it.
                     std::size_t newLines = 0;
                     for (const std::string& line : lines(errors)) {
                         if (knownErrors.count(line) != 0) continue;
                         ++newLines;
                         EXPECT_TRUE(line.starts_with("tavstat: " + base) && line.ends_with(": Input/output error"))
                             << line;
                     }
                     EXPECT_EQ(newLines, occurrences(report, " cannot be opened.")) << errors;
                     if (report.find("CTL\\PROFILES\\MAIN.DBF cannot be opened.") != std::string::npos) {
                         EXPECT_EQ(report, "\nCTL\\PROFILES\\MAIN.DBF cannot be opened.\n");
                         return;
                     }
                     EXPECT_TRUE(walkedToTheEnd(report)) << report;
                     EXPECT_EQ(areaHeaders(report), areaHeaders(clean)) << report;
                     // What differs: tables not found, and the counts
                     // without them.
                     for (const std::string& line : lines(report)) {
                         if (known.count(line) != 0) continue;
                         EXPECT_TRUE(line.find(" cannot be opened.") != std::string::npos ||
                                     line.rfind("      ", 0) == 0 || line.rfind("TOTAL ", 0) == 0)
                             << line << "\n"
                             << report;
                     }
                 });
    return unfound;
}

std::vector<std::pair<std::string, fixtures::Bytes>> lettersChanged() {
    auto tree = hostTree();
    for (auto& [path, bytes] : tree) {
        if (path == "AREAS/AREA1.DBF") path = "AREAS/area1.dbf";
        if (path == "DIRFILES/1/FILES001.DBF") path = "dirfiles/1/Files001.DBF";
        if (path == "DIRFILES/1/NODATE01.DBF") path = "dirfiles/1/NODATE01.DBF";
        if (path == "DIRFILES/H/ABCDEFGH.DBF") path = "dirfiles/h/abcdefgh.dbf";
    }
    return tree;
}

// The host's list (--list) under the same failures, on a host whose
// folders too differ in letter case: a folder not found or not listed is
// "(cannot be listed)", a table not read "(cannot be read)". Each has its
// line on standard error, with the failed look-up's reason. Returns how
// many runs listed less than the clean run.
std::size_t everyListLookUpFault(FaultyFileSystem& fs, const std::string& base) {
    fs.arm(Op::Open, 0, false);
    std::string cleanErrors;
    const std::string clean = reportRun(fs, base, &cleanErrors, kList);
    EXPECT_EQ(cleanErrors, "");
    EXPECT_EQ(occurrences(clean, "(cannot be "), 0u) << clean;
    std::size_t counts[testfs::kOpCount] = {};
    for (Op op : testfs::kLookUpOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
    std::size_t less = 0;
    forEachFault(
        fs, base, {std::begin(testfs::kLookUpOps), std::end(testfs::kLookUpOps)}, counts, clean, [] {},
        [&](const std::string& list, bool, const std::string& errors) {
            if (list != clean) ++less;
            EXPECT_EQ(lines(errors).size(), occurrences(list, "(cannot be ")) << list << errors;
            for (const std::string& line : lines(errors)) {
                EXPECT_TRUE(line.starts_with("tavstat: " + base) && line.ends_with(": Input/output error")) << line;
            }
        },
        kList);
    return less;
}

std::vector<std::pair<std::string, fixtures::Bytes>> foldersChanged() {
    auto tree = lettersChanged();
    for (auto& [path, bytes] : tree) {
        if (path.starts_with("AREAS/")) path.replace(0, 5, "areas");
        if (path.starts_with("CTL/PROFILES/")) path.replace(0, 12, "ctl/Profiles");
    }
    return tree;
}

TEST(Faults, NameLookUpsInMemory) {
    MemoryFileSystem memory;
    for (const auto& [path, bytes] : lettersChanged()) memory.put("/host/" + path, bytes);
    FaultyFileSystem fs(memory);
    EXPECT_GT(everyLookUpFault(fs, "/host/", [&] { EXPECT_EQ(memory.openFiles(), 0u); }), 0u);
    MemoryFileSystem folders;
    for (const auto& [path, bytes] : foldersChanged()) folders.put("/host/" + path, bytes);
    FaultyFileSystem listed(folders);
    EXPECT_GT(everyListLookUpFault(listed, "/host/"), 0u);
}

TEST(Faults, NameLookUpsOnDisk) {
    TempDir dir;
    for (const auto& [path, bytes] : lettersChanged()) dir.write(path, bytes);
    const fixtures::Snapshot before = fixtures::snapshot(dir.str());
    const auto systemFs = xbase::newSystemFileSystem();
    FaultyFileSystem fs(*systemFs);
    EXPECT_GT(everyLookUpFault(fs, dir.str() + "/", [&] {}), 0u);
    EXPECT_TRUE(before == fixtures::snapshot(dir.str()));
    TempDir folders;
    for (const auto& [path, bytes] : foldersChanged()) folders.write(path, bytes);
    EXPECT_GT(everyListLookUpFault(fs, folders.str() + "/"), 0u);
}

// A dBase III memo file holding "one" in block 1 and "two" in block 2.
fixtures::Bytes memoFile() {
    fixtures::Bytes bytes(512, 0);
    bytes[0] = 3;  // the next free block
    for (const char* text : {"one", "two"}) {
        fixtures::Bytes block(text, text + 3);
        block.resize(512, 0x1A);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

// A table read a window of records at a time reads its first window when
// it is opened; a failure there is a failed open like any other, never an
// engine failure that escapes the open. A read that fails later, in the
// walk, fails there as "cannot be read." with the records before it read.
// A memo file that cannot be read at open fails each memo read as "cannot
// be opened.", one whose text cannot be read that read. Every failure
// gives the system's reason, which its line on standard error shows beside
// the full path of the file that failed: the table's or its memo file's.
TEST(Faults, ReadingATableInWindows) {
    fixtures::Dbf memoTable;
    memoTable.version = 0x83;
    memoTable.fields = {{"NOTES", 'M', 10}};
    memoTable.records = {"         1", "         2", "         1"};
    struct Case {
        const char* table;
        fixtures::Bytes bytes;
        const char* memo;  // nullptr: no memo field
        std::size_t failedWalks;
    };
    const Case cases[] = {
        {"/host/T.DBF", hostTree()[3].second, nullptr, 2},  // a directory table of three rows
        {"/host/M.DBF", memoTable.bytes(), "/host/M.DBT", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        MemoryFileSystem memory;
        memory.put(c.table, c.bytes);
        if (c.memo) memory.put(c.memo, memoFile());
        FaultyFileSystem fs(memory);
        std::size_t failedOpens = 0;
        std::size_t failedWalks = 0;
        std::size_t failedMemos = 0;
        for (std::size_t n = 1; n <= 12; ++n) {
            SCOPED_TRACE(n);
            fs.arm(Op::Read, n, false);
            EngineSession session(fs);
            session.engine().setReadSizes({0, 1});
            DataBase table(c.table, session);
            std::size_t rows = 0;
            std::string texts;
            try {
                table.open();
                for (; !table.eof(); table.skip(1)) {
                    if (c.memo) texts += MemoField(table.field("NOTES")).text();
                    ++rows;
                }
                table.close();
                EXPECT_EQ(rows, 3u);
                if (c.memo) {
                    EXPECT_EQ(texts, "onetwoone");
                }
                EXPECT_EQ(fs.failures(), 0u) << "a failure was not reported";
            } catch (const DataError& e) {
                if (table.isOpen()) table.discard();
                std::string failed = c.table;
                if (e.text() == std::string(c.table) + " cannot be opened.") {
                    ++failedOpens;
                } else if (c.memo && (e.text() == std::string(c.memo) + " cannot be read." ||
                                      e.text() == std::string(c.memo) + " cannot be opened.")) {
                    ++failedMemos;
                    failed = c.memo;
                } else {
                    ++failedWalks;
                    EXPECT_EQ(e.text(), std::string(c.table) + " cannot be read.");
                    EXPECT_GT(rows, 0u);
                    EXPECT_LT(rows, 3u);
                }
                EXPECT_EQ(failureLine(failurePath(table, e), failureReason(e)),
                          "tavstat: " + failed + ": Input/output error\n");
            }
            EXPECT_EQ(fs.openFiles(), 0u);
            EXPECT_EQ(session.engine().openTables(), 0u);
        }
        EXPECT_GT(failedOpens, 0u);
        EXPECT_EQ(failedWalks, c.failedWalks);
        if (c.memo) {
            EXPECT_GE(failedMemos, 3u);  // the header's size, its read, a text
        }
    }
}

// Every file below a directory, relative to it.
std::set<std::string> filesBelow(const std::string& directory) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file()) out.insert(std::filesystem::relative(entry.path(), directory).string());
    return out;
}

// The first start of the program: the settings table is made in the
// program's directory and stored. Returns the failure's message, if any,
// and gives its line on standard error in `line`.
std::string firstStart(FaultyFileSystem& fs, const TempDir& dir, std::string* line = nullptr) {
    std::string message;
    EngineSession session(fs);
    ReportStream out;
    StatApplication app(out, session);
    app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
    try {
        app.loadSettings();
        app.closeSettings();
    } catch (const MessageError& e) {
        message = e.text();
        if (line) *line = failureLine(e);
    }
    EXPECT_EQ(session.engine().openTables(), 0u);
    EXPECT_EQ(fs.openFiles(), 0u);
    return message;
}

// OpenMetrics keeps its lines in a temporary file past a few KiB. A write
// to it stopped part way (here by the file-size limit, as by a full disk)
// fails that line's directory; once the file may grow again, the next write
// goes where the whole lines end, over the part written, and every line
// comes out once, whole, in its place.
TEST(Faults, AMetricsSpoolWrittenPartWayIsWrittenOver) {
    const TempDir dir;
    const ColumnSpec columns[] = {{ColumnKind::files, 0}, {ColumnKind::kbytes, 0}};
    // The report of 400 directories; `limit` (none when 0) is the largest
    // file the process may write while the first 250 are kept.
    const auto report = [&](rlim_t limit, int& failures) {
        ReportStream out;
        OpenMetricsWriter writer(out, 437, 1, 4096, dir.str());
        writer.begin(ReportStart{std::string_view("P"), std::nullopt, columns, 1, true});
        writer.areaBegins(AreaHeading{1, std::string_view("A"), std::string_view("Area"), 0});
        rlimit before{};
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        for (std::int64_t number = 1; number <= 400; ++number) {
            if (limit != 0 && (number == 1 || number == 250)) {
                rlimit now = before;
                if (number == 1) now.rlim_cur = limit;
                EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &now), 0);
            }
            const Count counts[] = {number, number * 1000};
            try {
                writer.directory(DirectoryHeading{"A", number, "D" + std::to_string(number), "Directory", 0}, counts);
            } catch (const MessageError&) {
                ++failures;
            }
        }
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        const Count total[] = {400, 400000};
        writer.areaTotal(total);
        writer.grandTotal(total);
        writer.end();
        return out.text();
    };
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    int none = 0, failures = 0;
    const std::string whole = report(0, none);
    const std::string cut = report(10000, failures);
    std::signal(SIGXFSZ, ignored);
    EXPECT_EQ(none, 0);
    EXPECT_GT(failures, 0);
    EXPECT_EQ(cut, whole);
}

TEST(Faults, SettingsCreationSucceedsOrLeavesNothing) {
    const auto systemFs = xbase::newSystemFileSystem();
    FaultyFileSystem fs(*systemFs);
    fixtures::Bytes stored;
    // Every kind of operation, the look-ups among them: a first start looks
    // for the table (and its folder) before it makes them.
    std::vector<Op> ops(std::begin(testfs::kAllOps), std::end(testfs::kAllOps));
    ops.insert(ops.end(), std::begin(testfs::kLookUpOps), std::end(testfs::kLookUpOps));
    std::size_t counts[testfs::kOpCount] = {};
    {
        TempDir dir;
        fs.arm(Op::Open, 0, false);
        ASSERT_EQ(firstStart(fs, dir), "");
        ASSERT_EQ(filesBelow(dir.str()), std::set<std::string>{"CTL/_GSET.DBF"});
        stored = fixtures::readFile(dir.str() + "/CTL/_GSET.DBF");
        for (Op op : ops) counts[static_cast<std::size_t>(op)] = fs.count(op);
    }
    std::size_t failed = 0;
    for (Op op : ops)
        for (bool persistent : {false, true})
            for (std::size_t n = 1; n <= counts[static_cast<std::size_t>(op)] + 1; ++n) {
                SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n) +
                             (persistent ? " on" : " once"));
                TempDir dir;
                fs.arm(op, n, persistent);
                std::string line;
                const std::string message = firstStart(fs, dir, &line);
                // A failed look-up may be looked up again (a listing whose
                // stamp cannot be read is listed anew): a table made whole
                // is then right. A failed write, read or open never is.
                const bool lookUp = std::find(std::begin(testfs::kLookUpOps), std::end(testfs::kLookUpOps), op) !=
                                    std::end(testfs::kLookUpOps);
                if (message.empty()) {
                    if (!lookUp) {
                        EXPECT_EQ(fs.failures(), 0u) << "a failure was not reported";
                    }
                    EXPECT_EQ(filesBelow(dir.str()), std::set<std::string>{"CTL/_GSET.DBF"});
                    EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), stored);
                    continue;
                }
                ++failed;
                // A look-up that fails leaves it unknown whether the table is
                // there: it is not taken for missing, so it "cannot be opened".
                EXPECT_TRUE(
                    message == "CTL\\_GSET.DBF cannot be created." || message == "CTL\\_GSET.DBF cannot be written." ||
                    message == "CTL\\_GSET.DBF cannot be read." || message == "CTL\\_GSET.DBF cannot be closed." ||
                    (lookUp && message == "CTL\\_GSET.DBF cannot be opened."))
                    << message;
                // Its line on standard error names the file and gives the
                // system's reason for the call that failed (a directory not
                // made: the next call's; a look-up that left the table or
                // its folder undecided: the look-up's).
                const std::string reason = std::strerror(op == Op::Write           ? ENOSPC
                                                         : op == Op::MakeDirectory ? ENOENT
                                                                                   : EIO);
                const std::string table = "tavstat: " + dir.str() + "/CTL/_GSET.DBF: " + reason + "\n";
                const std::string lock = "tavstat: " + dir.str() + "/CTL/._GSET.DBF.tavlock: " + reason + "\n";
                EXPECT_TRUE(line == table || (op == Op::Open && line == lock)) << line;
                EXPECT_EQ(filesBelow(dir.str()), std::set<std::string>{})
                    << "a half-made table or a temporary was left";
            }
    EXPECT_GT(failed, 8u);
}

// A settings table already there, under the name the program gives it or
// in the letter case of a host copied from DOS. Whatever look-up fails while
// it is found, it is read, or its failure reported: never taken for missing,
// so that no second, empty table is made beside it, and never changed.
TEST(Faults, SettingsLookUpsNeverMakeASecondTable) {
    fixtures::Dbf settings = settingsfile::table("/srv/bbs/");
    const fixtures::Bytes stored = settings.bytes();
    const auto systemFs = xbase::newSystemFileSystem();
    FaultyFileSystem fs(*systemFs);
    // Loads the settings as every start does; the message of its failure,
    // and its line on standard error in `line`.
    auto load = [&](const TempDir& dir, std::string& basePath, std::string& line) {
        EngineSession session(fs);
        ReportStream out;
        StatApplication app(out, session);
        app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
        std::string message;
        try {
            app.loadSettings();
            app.closeSettings();
            basePath = app.settings().basePath;
        } catch (const MessageError& e) {
            message = e.text();
            line = failureLine(e);
        }
        EXPECT_EQ(session.engine().openTables(), 0u);
        EXPECT_EQ(fs.openFiles(), 0u);
        return message;
    };
    for (const char* name : {"CTL/_GSET.DBF", "ctl/_gset.dbf"}) {
        SCOPED_TRACE(name);
        std::size_t counts[testfs::kOpCount] = {};
        {
            TempDir dir;
            dir.write(name, stored);
            fs.arm(Op::Open, 0, false);
            std::string basePath, line;
            ASSERT_EQ(load(dir, basePath, line), "");
            ASSERT_EQ(basePath, "/srv/bbs/");
            for (Op op : testfs::kLookUpOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
        }
        for (Op op : testfs::kLookUpOps)
            for (bool persistent : {false, true})
                for (std::size_t n = 1; n <= counts[static_cast<std::size_t>(op)] + 1; ++n) {
                    SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n) +
                                 (persistent ? " on" : " once"));
                    TempDir dir;
                    dir.write(name, stored);
                    fs.arm(op, n, persistent);
                    std::string basePath, line;
                    const std::string message = load(dir, basePath, line);
                    if (message.empty()) {
                        EXPECT_EQ(basePath, "/srv/bbs/");
                    } else {
                        EXPECT_EQ(message, "CTL\\_GSET.DBF cannot be opened.");
                        // The reason is the failed look-up's.
                        EXPECT_TRUE(line.starts_with("tavstat: " + dir.str() + "/") &&
                                    line.ends_with(": Input/output error\n"))
                            << line;
                    }
                    EXPECT_EQ(filesBelow(dir.str()), std::set<std::string>{name});
                    EXPECT_EQ(fixtures::readFile(dir.str() + "/" + name), stored);
                }
    }
}

}  // namespace
