// The test runner for child processes: what goes in, what comes back.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

using fixtures::Command;
using fixtures::Outcome;

// Checks the child-process runner from the outside. Each test builds a Command, passes it to
// fixtures::run, and compares the Outcome: status, signal, timeout flag, and the captured output
// and error. The shell helper wraps a script as sh -c with "sh" as $0, so words appended to argv
// arrive as $1 onward. The cases cover arguments, standard input, working directory, environment
// changes, output sent to a file, a killing signal, a timeout the runner reports as a nonfatal
// failure, and programs that cannot start, which must throw.
Command program(const std::vector<std::string>& argv) {
    Command command;
    command.argv = argv;
    return command;
}

// The trailing "sh" fills $0, so words appended to argv later become $1, $2 and so on, which is
// what "$@" in the scripts expands.
Command shell(const std::string& script) { return program({"sh", "-c", script, "sh"}); }

TEST(ChildProcess, PassesArgumentsInputDirectoryAndEnvironment) {
    fixtures::TempDir dir;
    struct Case {
        const char* name;
        Command command;
        int status;
        std::string out;
        std::string err;
    };
    Command withArguments = shell("printf '%s|' \"$@\"; echo; echo oops >&2; exit 3");
    // Each argument must arrive unchanged: the blank, the single quotes and $HOME are not read
    // again by a shell. The empty string still counts and gives the empty field before the last |
    // in "a b|'c'|$HOME||".
    withArguments.argv.insert(withArguments.argv.end(), {"a b", "'c'", "$HOME", ""});
    Command withInput = shell("cat; echo; cat");  // the second reads end of file
    // 200000 bytes is more than a pipe usually holds, so input and output have to move at the same
    // time for the child to finish.
    withInput.input = std::string(200000, 'x');
    Command inDirectory = shell("pwd");
    inDirectory.workingDirectory = dir.path();
    Command withEnvironment = shell("echo \"${TAV_ADDED-unset}|${HOME-unset}\"");
    withEnvironment.setEnvironment = {{"TAV_ADDED", "a value; $x"}};
    // HOME is removed, so ${HOME-unset} expands to "unset". The added value is printed as given,
    // with its semicolon and $x not interpreted.
    withEnvironment.unsetEnvironment = {"HOME"};
    Command toFile = shell("echo into the file");
    toFile.outputFile = dir.path() / "out";
    const Case cases[] = {
        {"arguments", withArguments, 3, "a b|'c'|$HOME||\n", "oops\n"},
        {"input", withInput, 0, std::string(200000, 'x') + "\n", ""},
        {"directory", inDirectory, 0, dir.str() + "\n", ""},
        {"environment", withEnvironment, 0, "a value; $x|unset\n", ""},
        {"output file", toFile, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = fixtures::run(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.exited());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Output sent to the file never reaches r.out, which is why that case expects an empty string.
    // The file itself is checked here, after the loop.
    EXPECT_EQ(fixtures::readText(dir.str() + "/out"), "into the file\n");
}

TEST(ChildProcess, ReportsAKillingSignal) {
    const Outcome r = fixtures::run(shell("echo before; kill -TERM $$"));
    EXPECT_FALSE(r.exited());
    // 15 is SIGTERM. The shell kills itself, so nothing after the kill runs, but "before" was
    // already written.
    EXPECT_EQ(r.signal, 15);
    EXPECT_EQ(r.out, "before\n");
}

TEST(ChildProcess, AHungChildIsKilledAndFailsTheTest) {
    // exec replaces the shell with sleep, so the process that is killed is the one holding the
    // pipes. "started" is still expected because output written before the kill is kept.
    Command command = shell("echo started; exec sleep 600");
    command.timeout = std::chrono::milliseconds(300);
    Outcome r;
    // run reports the timeout through a nonfatal gtest failure. EXPECT_NONFATAL_FAILURE catches it
    // and matches its message, so this test itself passes.
    EXPECT_NONFATAL_FAILURE(r = fixtures::run(command), "did not end within 300 ms and was killed");
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited());
    EXPECT_EQ(r.out, "started\n");
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
    fixtures::TempDir dir;
    dir.write("not-executable", std::string("#!/bin/sh\n"));
    Command inMissingDirectory = shell("true");
    inMissingDirectory.workingDirectory = dir.path() / "missing";
    for (const Command& command :
         {program({"tav-no-such-program"}), program({dir.str() + "/not-executable"}), inMissingDirectory}) {
        SCOPED_TRACE(command.argv.front());
        EXPECT_THROW(fixtures::run(command), std::runtime_error);
    }
    // findProgram gives an empty string when nothing is found, otherwise a path, which for sh is
    // absolute here.
    EXPECT_EQ(fixtures::findProgram("tav-no-such-program"), "");
    EXPECT_EQ(fixtures::findProgram("sh").front(), '/');
}

}  // namespace
