#pragma once
// The command line as a plain value, made by a pure function: what to report,
// the columns with their kinds and thresholds, whether directories are shown.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/columns.h"

struct CommandLine {
    // Without arguments the program shows the configuration screen.
    bool hasArguments = false;
    // The last /P: and /A: given, upper-cased; when both are given only the
    // profile is reported.
    std::string profile;
    std::string area;
    std::vector<ColumnSpec> columns;
    bool showDirectories = true;
    // Long options (GNU style, "--name=value" or "--name value"; an argument
    // that starts with "--" is never a DOS switch).
    bool help = false;     // --help, -h, /?
    bool version = false;  // --version
    std::string format = "text";
    std::optional<int> codepage;
    std::string encoding;  // empty: chosen by where the report goes
    // A mistake in the long options, as the whole message for standard
    // error: the program stops with status 2 before it reads or writes
    // anything.
    std::optional<std::string> usageError;
    // The first date a /N: switch could not read, as its message ("Invalid
    // date: " and the text). It stops the run when the run starts, after the
    // settings are read.
    std::optional<std::string> failure;
};

// Reads the arguments after the program name. Arguments that start with "--"
// are long options (a mistake is a usage error); "-h" and "/?" ask for help;
// every other argument is upper-cased and tested against the switches in
// order; the first test that holds decides, and what follows a switch is not
// looked at; anything else is ignored. `today` is the day number "-n" counts
// back from.
CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today);
CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today);
