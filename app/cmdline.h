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
    // The last /P: and /A: given, upper-cased; a profile is reported before
    // an area.
    std::string profile;
    std::string area;
    std::vector<ColumnSpec> columns;
    bool showDirectories = true;
    // The first date a /N: switch could not read, as its message ("Invalid
    // date: " and the text). It stops the run when the run starts, after the
    // settings are read.
    std::optional<std::string> failure;
};

// Reads the arguments after the program name. Each is upper-cased and tested
// against the switches in order; the first test that holds decides, and what
// follows a switch is not looked at; anything else is ignored. `today` is the
// day number "-n" counts back from.
CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today);
CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today);
