#pragma once
// The command line as a plain value, made by a pure function: what to report,
// the columns with their kinds and thresholds, whether directories are shown,
// the report's format and encoding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/columnfacts.h"
#include "report/reportformats.h"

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
    bool list = false;     // --list: the host's profiles and areas
    ReportFormat format = ReportFormat::text;
    std::optional<int> codepage;
    TextEncoding encoding = TextEncoding::byOutput;
    // --output=FILE, -o FILE: the report (or the list) goes to FILE, which
    // is replaced only when the run ends with status 0.
    std::optional<std::string> output;
    // --base=DIR: the host's tables lie below DIR for this run; the settings
    // table and the home are neither read nor made.
    std::optional<std::string> base;
    // A mistake on the command line (an argument that is no switch or
    // option, a bad value, a report without a profile or an area), as the
    // whole message for standard error: the program stops with status 2
    // before it reads or writes anything.
    std::optional<std::string> usageError;
    // The first date a /N: switch could not read, as its message ("Invalid
    // date: " and the text). It stops the run when the run starts, after the
    // settings are read.
    std::optional<std::string> failure;
};

// Reads the arguments after the program name against one table of switches
// and options. Arguments that start with "--" are long options; "-h" and
// "/?" ask for help; every other argument is upper-cased and tested against
// the DOS switches in order; the first test that holds decides, and what
// follows a switch is not looked at. An argument that is none of them is a
// usage error. `today` is the day number "-n" counts back from.
CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today);
CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today);
