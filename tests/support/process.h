#pragma once
// Runs a program as a child process, its arguments as a list (no shell),
// and gives back its standard output, standard error and exit status.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

struct Command {
    // argv[0] is the program: a path, or a name looked up on the child's
    // PATH; the child sees it as given.
    std::vector<std::string> argv;
    // Where the child starts; empty: the test's own working directory.
    std::filesystem::path workingDirectory;
    // Variables added to (or replaced in) the test's environment, and
    // variables taken out of it.
    std::map<std::string, std::string> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    // Standard input's text; none: standard input is /dev/null.
    std::optional<std::string> input;
    // Standard descriptors (0, 1, 2) closed in the child before the program
    // starts, as a scheduler or a daemon may start it.
    std::vector<int> closedDescriptors;
    // Where standard output goes instead of being captured (a file, or a
    // device such as /dev/full); empty: captured.
    std::filesystem::path outputFile;
    // A child still running then is killed with its process group, and the
    // test fails saying so.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct Outcome {
    int status = -1;  // the exit status; -1 when the child did not exit
    int signal = 0;   // the signal that ended the child, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
    bool exited() const { return status >= 0; }
};

// Runs the command to its end. A program that cannot be started throws
// std::runtime_error; a child that outlives the timeout adds a test failure.
Outcome run(const Command& command);

// Shorthand: the arguments only, everything else as by default.
Outcome run(const std::vector<std::string>& argv);

// The program placed in `directory` as an operator places it beside its
// host (a link to `executable`, and a directory CTL unless the directory
// holds something of that name, made on the first call) and started from
// "/", so that the directory is the program's home and nothing is found
// relative to the test's working directory.
Command programIn(const std::filesystem::path& directory, const std::string& executable,
                  const std::vector<std::string>& args = {});

// The program as a shell or another program can start it by its path: the
// executable itself, or, where the tests run under an emulator, a script
// beside it that starts it through the emulator.
std::string startable(const std::string& executable);

// The words of a command line split at spaces (no quoting), for tables of
// cases that read better as one line.
std::vector<std::string> words(const std::string& text);

// The program's full path as the search path finds it (a name with a '/' is
// taken as it is, when executable); empty when there is none. The search
// path is the test's PATH unless given.
std::string findProgram(const std::string& name, const std::optional<std::string>& searchPath = std::nullopt);

}  // namespace fixtures
