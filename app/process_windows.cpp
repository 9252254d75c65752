// The process on Windows: binary standard streams, the wide command line and
// environment, and the console's control events in place of signals.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <mutex>

#include "app/process.h"
#include "base/wintext.h"

namespace {

// The --output temporary a control event removes (its wide name, made before
// the handler may need it), and the lock that holds the events back while
// the file is being put in place. The handler runs on a thread of its own;
// this is the only state it finds.
std::recursive_mutex stopLock;
std::wstring temporaryToRemove;
bool watching = false;

BOOL WINAPI removeTemporaryAndStop(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        const std::lock_guard<std::recursive_mutex> held(stopLock);
        if (!temporaryToRemove.empty()) DeleteFileW(temporaryToRemove.c_str());
        temporaryToRemove.clear();
        return FALSE;  // the system's own handler ends the program
    }
    default:
        return FALSE;
    }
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

void removeOnStop(const char* path) {
    const std::lock_guard<std::recursive_mutex> held(stopLock);
    temporaryToRemove = path != nullptr ? wideFromUtf8(path) : std::wstring();
    if (path != nullptr && !watching) watching = SetConsoleCtrlHandler(removeTemporaryAndStop, TRUE) != 0;
}

void withStopsHeld(const std::function<void()>& work) {
    // A control event waits for the lock, then finds nothing to remove.
    const std::lock_guard<std::recursive_mutex> held(stopLock);
    work();
}
