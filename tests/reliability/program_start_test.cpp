// The real program's first start when the run fails: exit status 1, the
// message on standard error, and the settings table stored whole or not at
// all, never left under its temporary name. And the program started with
// standard descriptors closed, as schedulers and daemons start it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace {

using fixtures::TempDir;

// What stands where the settings table's lock file goes: a directory, a
// link, a FIFO.
void lockIsDirectory(const TempDir& dir) { std::filesystem::create_directories(dir.path() / "CTL/._GSET.DBF.tavlock"); }
void lockIsLink(const TempDir& dir) {
    std::filesystem::create_directories(dir.path() / "CTL");
    std::filesystem::create_symlink(dir.write("elsewhere", std::string()), dir.path() / "CTL/._GSET.DBF.tavlock");
}
void lockIsFifo(const TempDir& dir) {
    std::filesystem::create_directories(dir.path() / "CTL");
    ASSERT_EQ(mkfifo((dir.str() + "/CTL/._GSET.DBF.tavlock").c_str(), 0600), 0);
}

TEST(ProgramStart, AFailedFirstStartLeavesNoTemporary) {
    struct Case {
        std::vector<std::string> args;
        const char* blocker;  // a file put where the directory CTL goes
        void (*prepare)(const TempDir&);
        // What standard error says; "$" stands for the home's path.
        std::string message;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {{"/N:XYZ", "/A:X", "/F"}, nullptr, nullptr, "Invalid date: XYZ (", {"CTL/_GSET.DBF"}},
        {{"/A:X", "/F"}, "CTL", nullptr, "/CTL/_GSET.DBF: Not a directory", {"CTL"}},
        // A lock file that cannot be taken fails the store, naming it.
        {{"/A:X", "/F"}, nullptr, lockIsDirectory, "tavstat: $/CTL/._GSET.DBF.tavlock: Is a directory\n", {}},
        {{"/A:X", "/F"},
         nullptr,
         lockIsLink,
         "tavstat: $/CTL/._GSET.DBF.tavlock: Too many levels of symbolic links\n",
         {"elsewhere"}},
        {{"/A:X", "/F"}, nullptr, lockIsFifo, "tavstat: $/CTL/._GSET.DBF.tavlock: Not a regular file\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.message);
        TempDir dir;
        if (c.blocker != nullptr) dir.write(c.blocker, std::string("not a directory"));
        if (c.prepare != nullptr) c.prepare(dir);
        std::filesystem::create_symlink(TAVSTAT_EXE, dir.path() / "tavstat");
        TempDir elsewhere;  // the start directory, which the program gives back
        fixtures::Command command;
        command.argv = {(dir.path() / "tavstat").string()};
        command.argv.insert(command.argv.end(), c.args.begin(), c.args.end());
        command.workingDirectory = elsewhere.path();
        command.setEnvironment = {{"TAVSTAT_HOME", dir.str()}};
        const fixtures::Outcome r = fixtures::run(command);
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        if (const std::size_t home = message.find('$'); home != std::string::npos) message.replace(home, 1, dir.str());
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.insert(std::filesystem::relative(entry.path(), dir.path()).string());
        EXPECT_EQ(files, c.files);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing is written in the start directory";
    }
}

// Runs the program of `dir` from "/" with the descriptors in `closed`
// closed.
fixtures::Outcome runClosed(const TempDir& dir, const std::vector<std::string>& args, const std::vector<int>& closed) {
    fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE, args);
    command.closedDescriptors = closed;
    return fixtures::run(command);
}

// A settings table's bytes without the date of its last change.
fixtures::Bytes undated(fixtures::Bytes table) {
    if (table.size() >= 4) std::fill(table.begin() + 1, table.begin() + 4, std::uint8_t{0});
    return table;
}

// Whichever standard descriptors are closed at the start, no file of the
// program takes their place: the report is written or its failure
// reported, the settings table (made on the first start or there before)
// stays a valid table, and the host stays as it was. The report is many
// times larger than the report stream's buffer.
TEST(ProgramStart, ClosedStandardDescriptors) {
    auto makeHost = [](const TempDir& dir) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < 5000; ++i)
            rows.push_back({i % 2 == 0 ? "FILES001" : "FILES002", "Dir" + std::to_string(i)});
        dir.write("AREAS/UP.DBF", host::area(rows).bytes());
        dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
        dir.write("DIRFILES/2/FILES002.DBF", host::directory({{"01", "19941231", "7"}, {"10", "", "2"}}).bytes());
    };
    const std::vector<std::string> large = {"/A:UP", "/F", "/D", "/N:1/1/95", "/B"};
    const std::vector<std::string> failing = {"/N:xyz", "/A:UP"};

    TempDir reference;
    makeHost(reference);
    const fixtures::Outcome clean = runClosed(reference, large, {});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.err, "");
    ASSERT_GT(clean.out.size(), 300'000u);
    ASSERT_EQ(clean.out.find(" cannot be "), std::string::npos);
    const fixtures::Bytes settings = undated(fixtures::readFile(reference.str() + "/CTL/_GSET.DBF"));

    const std::string unwritten = "tavstat: standard output: Bad file descriptor (the report could not be written)\n";
    struct Case {
        std::vector<int> closed;
        std::vector<std::string> args;
        int status;
        const char* out;  // null: the clean report
        const char* err;
    };
    const Case cases[] = {
        {{1}, large, 1, "", unwritten.c_str()},
        {{1}, {"/A:UP", "/ND", "/F"}, 1, "", unwritten.c_str()},
        {{2}, large, 0, nullptr, ""},
        {{2}, failing, 1, "", ""},
        {{0}, large, 0, nullptr, ""},
        {{0, 2}, large, 0, nullptr, ""},
        {{1, 2}, large, 1, "", ""},
        {{0, 1}, large, 1, "", unwritten.c_str()},
        {{0, 1, 2}, large, 1, "", ""},
    };
    for (const Case& c : cases) {
        std::string closedText;
        for (int fd : c.closed) closedText += std::to_string(fd) + " ";
        std::string argsText;
        for (const std::string& arg : c.args) argsText += arg + " ";
        SCOPED_TRACE("closed " + closedText + "args " + argsText);
        TempDir dir;
        makeHost(dir);
        const fixtures::Snapshot before = fixtures::snapshot(dir.str());
        for (const char* start : {"first start", "later start"}) {
            SCOPED_TRACE(start);
            const fixtures::Outcome r = runClosed(dir, c.args, c.closed);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out != nullptr ? std::string(c.out) : clean.out);
            EXPECT_EQ(r.err, c.err);
            auto after = fixtures::snapshot(dir.str());
            ASSERT_EQ(after.files.count(dir.str() + "/CTL/_GSET.DBF"), 1u);
            EXPECT_EQ(undated(after.files[dir.str() + "/CTL/_GSET.DBF"].first), settings);
            after.files.erase(dir.str() + "/CTL/_GSET.DBF");
            EXPECT_TRUE(before == after) << "a host file changed, or a file was left";
        }
        // Run as usual afterwards, the program finds everything in order.
        const fixtures::Outcome later = runClosed(dir, large, {});
        EXPECT_EQ(later.status, 0);
        EXPECT_EQ(later.err, "");
        EXPECT_EQ(later.out, clean.out);
    }
}

// Two scheduled reports that start at the same minute on a host where the
// program has never run: both make the settings table. Each report is
// written and ends with status 0; one table stands, whole.
TEST(ProgramStart, TwoFirstStartsAtOnceBothReport) {
    const fixtures::Dbf settings = settingsfile::table();
    const fixtures::Bytes expected = undated(settings.bytes());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        // Enough rows that each run's walk, between making the table and
        // storing it, takes the other run's start in.
        dir.write("AREAS/UP.DBF",
                  host::area(std::vector<std::pair<std::string, std::string>>(3000, {"FILES001", "Dir"})).bytes());
        dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
        const fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE, {"/A:UP", "/F"});
        fixtures::Outcome outcomes[2];
        std::thread other([&] { outcomes[1] = fixtures::run(command); });
        outcomes[0] = fixtures::run(command);
        other.join();
        for (const fixtures::Outcome& r : outcomes) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("TOTAL"), std::string::npos) << r.out;
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "CTL"))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"_GSET.DBF"});
        EXPECT_EQ(undated(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF")), expected);
    }
}

}  // namespace
