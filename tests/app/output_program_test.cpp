// The real program writing its report into a file it names (--output) and
// reading a host it is given for one run (--base), as cron and systemd run
// it: the file is replaced whole or not at all, and the host needs no home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using fixtures::Outcome;
using fixtures::TempDir;

// The names in a directory other than `keep`: what a run left behind.
std::vector<std::string> leftIn(const TempDir& dir, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
}

// A host of one area with `directories` directories, each with one entry.
void writeHost(const TempDir& host, int directories) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < directories; ++i) rows.push_back({"FILES001", "Directory " + std::to_string(i)});
    host.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}}).bytes());
    host.write("AREAS/UP.DBF", host::area(rows).bytes());
    host.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}}).bytes());
}

// Runs the program through bash, so that the case can set the umask or a
// limit first: `script` gets the program as $0 and the file as $1.
Outcome shell(const TempDir& home, const std::string& script, const std::string& file) {
    fixtures::Command command = fixtures::programIn(home.path(), TAVSTAT_EXE);
    command.argv = {"bash", "-c", script, command.argv.front(), file};
    command.timeout = std::chrono::minutes(5);  // many runs, slow under the sanitizers
    return fixtures::run(command);
}

// The file is replaced by a run that ends with status 0 and only by one;
// standard output stays empty; a new file gets 0666 less the umask, an
// existing one keeps its permissions; nothing is left beside it.
TEST(OutputFile, ReplacedOnlyByARunThatSucceeds) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir home;
    writeHost(home, 2);
    TempDir out;
    const std::string file = out.str() + "/report.txt";
    const std::string report = fixtures::run(fixtures::programIn(home.path(), TAVSTAT_EXE, {"/A:UP", "/F"})).out;
    ASSERT_FALSE(report.empty());
    const std::string list = fixtures::run(fixtures::programIn(home.path(), TAVSTAT_EXE, {"--list"})).out;

    struct Case {
        std::string name;
        std::string before;  // the file's text before the run; "-": no file
        int mode;            // its permissions before the run
        std::string script;
        int status;
        std::string after;  // the file's text after the run
        int modeAfter;
    };
    const Case cases[] = {
        {"new file", "-", 0, "umask 027; exec \"$0\" /A:UP /F --output=\"$1\"", 0, report, 0640},
        {"short option", "old", 0604, "umask 077; exec \"$0\" /A:UP /F -o \"$1\"", 0, report, 0604},
        {"glued short option", "old", 0604, "exec \"$0\" /A:UP /F -o\"$1\"", 0, report, 0604},
        {"the list", "old", 0600, "exec \"$0\" --list --output \"$1\"", 0, list, 0600},
        {"missing area", "old", 0644, "exec \"$0\" /A:GONE --output=\"$1\"", 1, "old", 0644},
        {"bad date", "old", 0644, "exec \"$0\" /A:UP /N:xyz --output=\"$1\"", 1, "old", 0644},
        {"missing area, no file", "-", 0, "exec \"$0\" /A:GONE --output=\"$1\"", 1, "-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.before != "-") {
            out.write("report.txt", c.before);
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.mode)), 0);
        }
        const Outcome r = shell(home, c.script, file);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.after == "-") {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(fixtures::readText(file), c.after);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.modeAfter));
        }
        EXPECT_EQ(leftIn(out, {"report.txt"}), std::vector<std::string>{});
    }

    // Where the file cannot be made, the run stops before it reads the host.
    const std::string noDirectory = out.str() + "/none/report.txt";
    const Outcome missing = shell(home, "exec \"$0\" /A:UP /F --output=\"$1\"", noDirectory);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tavstat: " + noDirectory + ": No such file or directory\n");
    const Outcome directory = shell(home, "exec \"$0\" /A:UP /F --output=\"$1\"", out.str());
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err, "tavstat: " + out.str() + ": Is a directory\n");
    // A relative name is taken from where the program was started.
    const Outcome relative = shell(home, "cd \"$1\" && \"$0\" /A:UP /F -o report.txt", out.str());
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(fixtures::readText(file), report);
}

// A report that does not fit under the file-size limit: the write fails,
// the run ends with status 1 and the file stays as it was.
TEST(OutputFile, AFullDiskLeavesTheFileAsItWas) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir home;
    writeHost(home, 3000);  // a report of about 120 KiB
    TempDir out;
    const std::string file = out.write("report.txt", std::string("yesterday's report\n"));
    const Outcome r = shell(home, "ulimit -f 64; exec \"$0\" /A:UP /F --output=\"$1\"", file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavstat: " + file + ": File too large\n");
    EXPECT_EQ(fixtures::readText(file), "yesterday's report\n");
    EXPECT_EQ(leftIn(out, {"report.txt"}), std::vector<std::string>{});
}

// A run stopped half-way (its standard error a pipe nobody reads, so that it
// cannot end by itself): the file stays as it was; a run stopped by TERM,
// HUP or INT removes its temporary, one killed outright cannot.
TEST(OutputFile, AKilledRunLeavesTheFileAsItWas) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir home;
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({"MISSING" + std::to_string(i % 10), "Gone"});
    home.write("AREAS/UP.DBF", host::area(rows).bytes());
    const std::string script = R"sh(
        err="$(dirname "$0")/err" && mkfifo "$err" && exec 3<>"$err"
        "$0" /A:UP /F --output="$1" 2>"$err" &
        pid=$!
        until ls -a "$(dirname "$1")" | grep -q tavtmp; do sleep 0.01; done
        sleep 0.2
        kill -"$SIGNAL" $pid
        wait $pid
        echo "status $?"
        rm "$err"
    )sh";
    struct Case {
        std::string signal;
        std::string status;
        std::size_t left;  // files left beside the report
    };
    for (const Case& c :
         {Case{"TERM", "status 143\n", 0}, Case{"HUP", "status 129\n", 0}, Case{"KILL", "status 137\n", 1}}) {
        SCOPED_TRACE(c.signal);
        TempDir out;
        const std::string file = out.write("report.txt", std::string("yesterday's report\n"));
        fixtures::Command command = fixtures::programIn(home.path(), TAVSTAT_EXE);
        command.argv = {"bash", "-c", script, command.argv.front(), file};
        command.setEnvironment["SIGNAL"] = c.signal;
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.out, c.status);
        EXPECT_EQ(fixtures::readText(file), "yesterday's report\n");
        const std::vector<std::string> left = leftIn(out, {"report.txt"});
        EXPECT_EQ(left.size(), c.left);
        for (const std::string& name : left) EXPECT_EQ(name.rfind(".report.txt.tavtmp-", 0), 0u) << name;
    }
}

// A reader that reads the file again and again while runs replace it finds
// one whole report or the other, never a part of one.
TEST(OutputFile, AReaderNeverSeesAPartialFile) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir home;
    writeHost(home, 3000);  // reports larger than a write of the stream
    TempDir out;
    const std::string file = out.str() + "/report.txt";
    // Each read takes a copy first: two reads of the file could see two runs.
    const std::string script = R"sh(
        "$0" /A:UP /F -o "$1" && cp "$1" "$1.short"
        "$0" /A:UP /F /B -o "$1" && cp "$1" "$1.long"
        ( for i in $(seq 10); do "$0" /A:UP /F -o "$1"; "$0" /A:UP /F /B -o "$1"; done ) &
        writer=$!
        reads=0; partial=0
        while kill -0 $writer 2>/dev/null; do
            cp "$1" "$1.snap"; cmp -s "$1.snap" "$1.short" || cmp -s "$1.snap" "$1.long" || partial=$((partial + 1))
            reads=$((reads + 1))
        done
        wait $writer
        echo "partial $partial"
        [ $reads -gt 10 ] && echo "read often"
    )sh";
    const Outcome r = shell(home, script, file);
    EXPECT_EQ(r.out, "partial 0\nread often\n");
    EXPECT_EQ(r.err, "");
}

// A host named for one run, below a long path with a blank, a backslash and
// a byte that is no UTF-8, read by a user without a home: no settings table
// is read or made; the report is the one the host gives as a home.
TEST(BaseOption, AHostNamedForOneRun) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir top;
    const std::string base = top.str() + "/bulletin board\\hosts/main\xE9/data/tav-setup-of-the-main-board";
    std::filesystem::create_directories(base);
    TempDir asHome;
    writeHost(asHome, 2);
    std::filesystem::copy(asHome.path(), base, std::filesystem::copy_options::recursive);
    const std::string expected =
        fixtures::run(fixtures::programIn(asHome.path(), TAVSTAT_EXE, {"/P:MAIN", "/F", "/B"})).out;
    const auto before = fixtures::snapshot(top.str());

    fixtures::Command command;
    command.argv = {TAVSTAT_EXE, "/P:MAIN", "/F", "/B", "--base=" + base};
    command.workingDirectory = "/";
    command.unsetEnvironment = {"HOME", "TAVSTAT_HOME", "XDG_CONFIG_HOME"};
    const Outcome r = fixtures::run(command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);

    command.argv = {TAVSTAT_EXE, "--base", base, "--list", "--format=json"};
    const Outcome list = fixtures::run(command);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "{\"type\":\"profile\",\"name\":\"MAIN\",\"areas\":1}\n"
              "{\"type\":\"area\",\"name\":\"UP\",\"directories\":2,\"description\":\"Uploads\"}\n");
    EXPECT_TRUE(before == fixtures::snapshot(top.str()));

    // A base that is no directory stops the run, with its full path.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string file = top.write("file", std::string("x"));
    const Case failures[] = {
        {{"/P:MAIN", "--base=" + top.str() + "/none"}, "tavstat: " + top.str() + "/none: No such file or directory\n"},
        {{"--list", "--base=" + file}, "tavstat: " + file + ": Not a directory\n"},
    };
    for (const Case& c : failures) {
        command.argv = {TAVSTAT_EXE};
        command.argv.insert(command.argv.end(), c.args.begin(), c.args.end());
        const Outcome failed = fixtures::run(command);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, c.err);
    }
    // A table missing below a named base gets no hint to store one.
    command.argv = {TAVSTAT_EXE, "/P:NONE", "--base=" + base};
    const Outcome none = fixtures::run(command);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tavstat: " + base + "/CTL/PROFILES/NONE.DBF: No such file or directory\n");
}

// A base path longer than the system takes whole is entered in parts.
TEST(BaseOption, AHostBelowAPathLongerThanTheSystemTakesWhole) {
    TAV_REQUIRE_PROGRAM("bash");
    TempDir top;
    TempDir asHome;
    writeHost(asHome, 2);
    const std::string expected =
        fixtures::run(fixtures::programIn(asHome.path(), TAVSTAT_EXE, {"/P:MAIN", "/F", "/B"})).out;
    const std::string deep = R"sh(
        cd "$1" && long="$PWD" && part=$(printf 'd%.0s' $(seq 200))
        for i in $(seq 24); do mkdir "$part" && cd "$part" && long="$long/$part"; done
        cp -r "$2"/. .
        cd / && exec "$0" --base="$long" /P:MAIN /F /B
    )sh";
    fixtures::Command deepRun;
    deepRun.argv = {"bash", "-c", deep, fixtures::startable(TAVSTAT_EXE), top.str(), asHome.str()};
    deepRun.unsetEnvironment = {"HOME"};
    const Outcome longPath = fixtures::run(deepRun);
    EXPECT_EQ(longPath.status, 0) << longPath.err;
    EXPECT_EQ(longPath.out, expected);
}

}  // namespace
