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
    // The day of the run, read once by `main`: "-n" counts back from it, and
    // the report is dated with it.
    std::uint32_t today = 0;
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
    // date: ", the text and the forms that are read). It stops the run when
    // the run starts, after the settings are read.
    std::optional<std::string> failure;
};

// The day from which on an entry is new, from the text of a /N: switch: a
// date ("1/1/95", "DEC 31 97", "1995-01-01"), or "-n" for n days before
// `today` ("--n" for n days after it). The text is that and nothing more:
// after a date's last number only blanks, the marks dates are written with
// and a month's name may follow, after a day count only blanks. Nothing
// when the text is neither, or the day lies outside the calendar (the
// years 1 to 9999).
std::optional<std::uint32_t> newFilesThreshold(std::string_view text, std::uint32_t today);
// The message for a /N: text that is no date: "Invalid date: ", the text,
// and the forms that are read.
std::string invalidDateMessage(std::string_view text);

// Reads the arguments after the program name against one table of switches
// and options. Arguments that start with "--" are long options; "-h" and
// "/?" ask for help; every other argument is upper-cased and tested against
// the DOS switches in order; the first test that holds decides, and what
// follows a switch is not looked at. An argument that is none of them is a
// usage error. `today` is the day number "-n" counts back from.
CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today);
CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today);
