#pragma once
// What `main` asks of the operating system for the process itself: its
// standard streams at the start, its command line and environment, and the
// removal of the --output temporary when the run is stopped from outside.
// One backend a system: process_posix.cpp, process_windows.cpp.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Readies the standard streams before anything is written (POSIX: the
// closed ones get something harmless, a vanished reader is a failed write,
// not a signal; Windows: bytes go out as written, no line ends added).
void prepareProcess() noexcept;

// The command line's arguments as UTF-8, the program's path first (Windows
// reads the wide command line, so that no name is lost to a code page).
std::vector<std::string> commandArguments(int argc, char** argv);

// An environment variable as UTF-8; none when it is unset.
std::optional<std::string> environmentValue(const char* name);

// The exit status of a run whose reader went away: what the shell shows for
// a program that SIGPIPE ended on POSIX.
int readerGoneStatus();

// From now on a stop from outside (POSIX: TERM, HUP, INT; Windows: Ctrl+C,
// Ctrl+Break, the console closed) ends a report run at once: every
// temporary and lock file the run made goes, the stop is said on standard
// error as the configuration run says it, and the program ends as the stop
// would have ended it.
void endReportRunOnStop();

// A write past a file-size limit fails (EFBIG) instead of ending the program.
void failWritesPastSizeLimit();

// Runs `work` with stops from outside held back until it is done.
void withStopsHeld(const std::function<void()>& work);
