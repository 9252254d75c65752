#pragma once
// What is on the host: its profiles (the tables in CTL/PROFILES, with the
// number of areas each names) and its areas (the tables in AREAS, with the
// description the profiles give them and their number of directories),
// sorted by name, as text or as JSON Lines. Nothing is written to the host.
// A table the command line cannot name (its name holds a blank or a dot, a
// byte that is no text, or differs from another's only in letter case, so
// that /P: or /A: with it would open another file or none) is listed marked
// as such: "(cannot be named)" in the text, "nameable":false in JSON.

#include <string>

class EngineSession;
class ReportStream;

struct HostListForm {
    bool json = false;
    // The text form converts descriptions to UTF-8 (from `codePage` where a
    // table does not say) where the report's text would; JSON always does.
    bool utf8Text = false;
    int codePage = 437;
    // Where the failures go ("tavstat: <path>: <reason>"), -1 for nowhere.
    int failureOutput = -1;
    // Whether the host was named (a stored base directory or --base): a
    // missing directory then gets no hint to name one.
    bool baseNamed = false;
    // The program's home when it does not exist (a list makes none): there
    // is nothing to list, and its directories are said to be missing.
    std::string missingHome = {};
};

// Writes the list of the host below `basePath`; false when its profile or
// area directory cannot be listed at all, or a table could not be counted
// for a reason of the machine's (descriptors, memory, an I/O error).
bool listHost(EngineSession& session, const std::string& basePath, ReportStream& out, const HostListForm& form);
