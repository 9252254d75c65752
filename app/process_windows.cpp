// The process on Windows: binary standard streams, the wide command line and
// environment, and the console's control events in place of signals.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <mutex>

#include "app/failureecho.h"
#include "app/process.h"
#include "base/system.h"
#include "base/wintext.h"
#include "table/outputfile.h"
#include "ui/stopsignals.h"

namespace {

// The lines a stopped report run writes, made before the handler is set,
// and the lock that holds the events back while the --output file is being
// put in place. The handler runs on a thread of its own; this is the only
// state it finds.
std::recursive_mutex stopLock;
std::string interruptLine;
std::string hangUpLine;

// Ctrl+C and Ctrl+Break are INT, a console that goes away is HUP, as a
// terminal's would be on POSIX.
BOOL WINAPI endReportRun(DWORD event) {
    const std::string* line = nullptr;
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        line = &interruptLine;
        signal = 2;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        line = &hangUpLine;
        signal = 1;
        break;
    default:
        return FALSE;
    }
    const std::lock_guard<std::recursive_mutex> held(stopLock);
    removeUnplacedFiles();
    (void)writeAll(2, *line);
    ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace

void prepareProcess() noexcept {
    // The report's bytes as the program writes them: the C library adds no
    // CR to a line end (the text report writes its own CR LF).
    for (const int fd : {0, 1, 2}) (void)_setmode(fd, _O_BINARY);
}

std::vector<std::string> commandArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> environmentValue(const char* name) {
    const std::wstring wideName = wideFromUtf8(name);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    value.resize(got < needed ? got : 0);
    return utf8FromWide(value);
}

// A pipe whose reader went away: as on POSIX, so that scripts see one status.
int readerGoneStatus() { return 128 + 13; }

void endReportRunOnStop() {
    interruptLine = errorLine(StopRequested(2).text());
    hangUpLine = errorLine(StopRequested(1).text());
    SetConsoleCtrlHandler(endReportRun, TRUE);
}

// Windows has no limit of a file's size that ends a program.
void failWritesPastSizeLimit() {}

void withStopsHeld(const std::function<void()>& work) {
    // A control event waits for the lock, then finds nothing to remove.
    const std::lock_guard<std::recursive_mutex> held(stopLock);
    work();
}
