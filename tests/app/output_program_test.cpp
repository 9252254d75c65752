// The real program writing its report into a file it names (--output) and
// reading a host it is given for one run (--base), as cron and systemd run
// it: the file is replaced whole or not at all, and the host needs no home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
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

// What a path is, as lstat sees it, with the bytes of a file and the target
// of a link: whether a refused run left it exactly as it was.
std::string stateOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "none";
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_ino) +
                        " " + std::to_string(st.st_rdev);
    if (S_ISREG(st.st_mode)) state += " " + fixtures::readText(path);
    if (S_ISLNK(st.st_mode)) state += " -> " + std::filesystem::read_symlink(path).string();
    return state;
}

// --output replaces a report and nothing else. Whatever is not a report's is
// refused with "tavstat: PATH: reason" and status 1 and left exactly as it
// was: refused before the host is read (standard error holds that one line),
// or, for a file the run read, just before the rename. A report replaced
// keeps its permission bits without set-user-ID, set-group-ID and sticky,
// and becomes the running user's; "-" is standard output.
TEST(OutputFile, ReplacesAReportAndNothingElse) {
    TempDir home;
    writeHost(home, 2);
    const std::string report = fixtures::run(fixtures::programIn(home.path(), TAVSTAT_EXE, {"/A:UP", "/F"})).out;
    ASSERT_FALSE(report.empty());
    ASSERT_TRUE(std::filesystem::exists(home.path() / "CTL/_GSET.DBF"));  // made by the first run, read by the next
    const bool root = ::geteuid() == 0;
    const std::string directory =
        "Has the name of a table's file (.DBF, .DBT, .FPT, .CDX, .SMT), "
        "which a report never replaces";
    const std::string workFile = "Is a table's lock or temporary file, which a report never replaces";
    const std::string read = "Is a file this run read, which its report never replaces";
    struct Case {
        std::string name;
        // Makes the target in `out`; its path ("-": standard output). Empty:
        // the case cannot be made here (the reason in `skip`).
        std::function<std::string(const TempDir& out, std::string& skip)> make;
        std::string reason;  // empty: the report replaces the target
        mode_t modeAfter = 0;
        bool asOtherUser = false;  // run by an unprivileged user
    };
    const Case cases[] = {
        {"a character device",
         [](const TempDir& out, std::string& skip) {
             const std::string path = out.str() + "/null";
             if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) skip = "mknod needs root";
             return path;
         },
         "Is a character device, not a regular file"},
        {"a FIFO",
         [](const TempDir& out, std::string&) {
             const std::string path = out.str() + "/fifo";
             ::mkfifo(path.c_str(), 0644);
             return path;
         },
         "Is a FIFO, not a regular file"},
        {"a link to a set-user-ID file",
         [](const TempDir& out, std::string&) {
             const std::string program = out.write("program", std::string("#!/bin/sh\n"));
             ::chmod(program.c_str(), 04755);
             std::filesystem::create_symlink(program, out.path() / "r2.txt");
             return out.str() + "/r2.txt";
         },
         "Is a symbolic link, not a regular file"},
        {"a file the user may not write",
         [](const TempDir& out, std::string&) {
             const std::string path = out.write("report.txt", std::string("yesterday's report\n"));
             ::chmod(path.c_str(), 0444);
             return path;
         },
         "Permission denied", 0, true},
        {"a host table", [&](const TempDir&, std::string&) { return home.str() + "/AREAS/UP.DBF"; }, directory},
        {"a table's name in another case, not there yet",
         [](const TempDir& out, std::string&) { return out.str() + "/report.fpt"; }, directory},
        {"the settings table", [&](const TempDir&, std::string&) { return home.str() + "/CTL/_GSET.DBF"; }, directory},
        {"the settings table's lock",
         [&](const TempDir&, std::string&) { return home.str() + "/CTL/._GSET.DBF.tavlock"; }, workFile},
        {"a second name of a host table the run reads",
         [&](const TempDir& out, std::string&) {
             std::filesystem::create_hard_link(home.path() / "AREAS/UP.DBF", out.path() / "report.txt");
             return out.str() + "/report.txt";
         },
         read},
        {"a second name of the settings table",
         [&](const TempDir& out, std::string&) {
             std::filesystem::create_hard_link(home.path() / "CTL/_GSET.DBF", out.path() / "settings.txt");
             return out.str() + "/settings.txt";
         },
         read},
        {"standard output", [](const TempDir&, std::string&) { return std::string("-"); }, ""},
        {"a new file", [](const TempDir& out, std::string&) { return out.str() + "/report.txt"; }, "", 0},
        {"an existing report with set-ID bits, another user's",
         [root](const TempDir& out, std::string&) {
             const std::string path = out.write("report.txt", std::string("yesterday's report\n"));
             if (root && ::chown(path.c_str(), 65534, 65534) != 0) return std::string();
             ::chmod(path.c_str(), 06754);
             return path;
         },
         "", 0754},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        std::string skip;
        const std::string target = c.make(out, skip);
        const char* missing = "root";  // what a skip lacks: a device is made by root only
        std::vector<std::string> prefix;
        if (c.asOtherUser && root) {
            if (!skips::haveProgram("setpriv")) {
                skip = "root may write any file, and setpriv(1) is missing";
                missing = "setpriv";
            }
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            // The other user reaches the host and may make files beside the
            // target: only the target's own permissions refuse it.
            ::chmod(home.str().c_str(), 0755);
            ::chmod(out.str().c_str(), 0777);
        }
        if (!skip.empty() || target.empty()) {
            skips::skipPart(missing, "case \"" + c.name + "\": " + skip);
            continue;
        }
        const std::string before = stateOf(target);
        const auto hostBefore = fixtures::snapshot(home.str() + "/AREAS");
        fixtures::Command command = fixtures::programIn(home.path(), TAVSTAT_EXE, {"/A:UP", "/F", "-o", target});
        if (!prefix.empty()) {
            command.argv = prefix;
            for (const std::string& arg : {std::string(TAVSTAT_EXE), "--base=" + home.str(), std::string("/A:UP"),
                                           std::string("/F"), std::string("-o"), target})
                command.argv.push_back(arg);
        }
        command.workingDirectory = out.path();  // where a file named "-" would be made
        const Outcome r = fixtures::run(command);
        EXPECT_TRUE(hostBefore == fixtures::snapshot(home.str() + "/AREAS"));
        if (!c.reason.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "tavstat: " + target + ": " + c.reason + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(stateOf(target), before);
        } else if (target == "-") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, report);
            EXPECT_FALSE(std::filesystem::exists(out.path() / "-"));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(fixtures::readText(target), report);
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            if (c.modeAfter != 0) {
                EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
            }
        }
        // Nothing is left beside the target, whatever happened.
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tavtmp-"), std::string::npos) << entry.path();
        ::chmod(home.str().c_str(), 0700);
    }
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

// A report run stopped by TERM, HUP or INT during a first start, its report
// blocked on a reader that does not read: the settings table's temporary
// (and the --output file's) goes, nothing of the run is left in the home or
// beside the file, standard error says the stop where it can take the line,
// and the shell sees 128 plus the signal.
TEST(OutputFile, AStoppedFirstStartLeavesNothingBehind) {
    TAV_REQUIRE_PROGRAM("bash");
    const std::string script = R"sh(
        set -m  # the run in its own group, where INT is not ignored
        ctl="$(dirname "$0")/CTL"
        pipe="$1/pipe" && mkfifo "$pipe" && exec 3<>"$pipe"
        if [ -n "$OUTPUT" ]; then
            "$0" /A:UP /F --output="$1/report.txt" 2>"$pipe" &
        else
            "$0" /A:UP /F >"$pipe" 2>"$1/err" &
        fi
        pid=$!
        until ls -a "$ctl" | grep -q tavtmp; do sleep 0.01; done
        sleep 0.2
        kill -"$SIGNAL" $pid
        wait $pid
        echo "status $?"
        rm "$pipe"
    )sh";
    struct Case {
        std::string signal;
        bool output;
        std::string status;
    };
    for (const Case& c :
         {Case{"TERM", false, "status 143\n"}, Case{"HUP", true, "status 129\n"}, Case{"INT", false, "status 130\n"}}) {
        SCOPED_TRACE(c.signal + (c.output ? " with --output" : ""));
        TempDir home;
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < 3000; ++i) rows.push_back({"MISSING" + std::to_string(i % 10), "Gone"});
        home.write("AREAS/UP.DBF", host::area(rows).bytes());
        TempDir out;
        if (c.output) out.write("report.txt", std::string("yesterday's report\n"));
        fixtures::Command command = fixtures::programIn(home.path(), TAVSTAT_EXE);
        command.argv = {"bash", "-c", script, command.argv.front(), out.str()};
        command.setEnvironment["SIGNAL"] = c.signal;
        if (c.output) command.setEnvironment["OUTPUT"] = "1";
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.out, c.status);
        std::vector<std::string> inHome;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / "CTL"))
            inHome.push_back(entry.path().filename().string());
        EXPECT_EQ(inHome, std::vector<std::string>{}) << "left in the home";
        if (c.output) {
            EXPECT_EQ(fixtures::readText(out.str() + "/report.txt"), "yesterday's report\n");
            EXPECT_EQ(leftIn(out, {"report.txt"}), std::vector<std::string>{});
        } else {
            const std::string err = fixtures::readText(out.str() + "/err");
            const std::string said = "tavstat: Stopped by SIG" + c.signal + ".\n";
            EXPECT_TRUE(err.ends_with(said)) << err.substr(err.size() > 200 ? err.size() - 200 : 0);
        }
    }
}

// A table the machine cannot open (the process is out of descriptors) is a
// line of the report as a missing one is, but fails the run: standard error
// names it with the reason, the status is 1 and --output keeps yesterday's
// file. Under every limit the run either reports the host whole with status
// 0 or fails; under some, tables below the profile fail and the walk goes on.
TEST(OutputFile, ATableTheMachineCannotOpenFailsTheRun) {
    TAV_REQUIRE_PROGRAM("bash");
#ifdef TAV_SANITIZED
    // The sanitizers' runtime checks an object's dynamic type by probing its
    // memory through a pipe of its own, which the limit leaves no
    // descriptors for: every object it checks would be reported. The release
    // build runs this test.
    TAV_SKIP("sanitizer-descriptors", "the sanitizers' runtime needs descriptors that the limit takes away");
#endif
    TempDir host;
    writeHost(host, 3);
    host.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}, {"Downloads", "DOWN"}}).bytes());
    host.write("AREAS/DOWN.DBF", host::area({{"FILES001", "Same directory"}}).bytes());
    const std::vector<std::string> args = {"--base=" + host.str(), "/P:MAIN", "/F"};
    fixtures::Command whole;
    whole.argv = {TAVSTAT_EXE};
    whole.argv.insert(whole.argv.end(), args.begin(), args.end());
    const Outcome expected = fixtures::run(whole);
    ASSERT_EQ(expected.status, 0);
    ASSERT_EQ(expected.err, "");
    int walkedOn = 0;
    for (int limit = 4; limit <= 12; ++limit) {
        for (const bool output : {false, true}) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit) + (output ? " with --output" : ""));
            TempDir out;
            const std::string file = out.write("report.txt", std::string("yesterday's report\n"));
            fixtures::Command command;
            // Descriptors the test runner left open would take the low
            // numbers the limit counts: the program starts with 0, 1 and 2.
            command.argv = {
                "bash", "-c",
                R"sh(for f in /proc/$$/fd/*; do n=${f##*/}; [ "$n" -gt 2 ] && [ -L "$f" ] && eval "exec $n>&-"; done
ulimit -n "$1" && shift && exec "$0" "$@")sh",
                fixtures::startable(TAVSTAT_EXE), std::to_string(limit)};
            command.argv.insert(command.argv.end(), args.begin(), args.end());
            if (output) command.argv.push_back("--output=" + file);
            const Outcome r = fixtures::run(command);
            if (r.status == 0) {
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(output ? fixtures::readText(file) : r.out, expected.out);
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(fixtures::readText(file), "yesterday's report\n");
            EXPECT_NE(r.err, "");
            std::istringstream lines(r.err);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.starts_with("tavstat: /") && line.ends_with(": Too many open files")) << line;
            // Tables below the profile failed, and the walk went on: their
            // lines are in the report.
            if (r.err.find("/AREAS/") != std::string::npos || r.err.find("/DIRFILES/") != std::string::npos) {
                ++walkedOn;
                if (!output) {
                    EXPECT_NE(r.out.find("cannot be opened."), std::string::npos) << r.out;
                }
            }
        }
    }
    EXPECT_GT(walkedOn, 0) << "no limit let the walk go on past a table it could not open";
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
