// Requests to stop on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, the console window closed, the user logging off, the system
// shutting down) through SetConsoleCtrlHandler, noted as the signals they
// stand for on POSIX (INT for the keys, HUP for a console that goes away),
// so that the same cleanup runs and the same words are said.

#include <windows.h>

#include <atomic>
#include <string>

#include "ui/stopsignals.h"

namespace {

// The POSIX numbers the events are said as (Windows has no HUP).
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

// Written by the handler, which runs on a thread of its own, read by the
// key loop: the process's only state of the stops.
std::atomic<int> caught{0};
std::atomic<bool> watching{false};
std::atomic<bool> holding{false};
// Set when the screen has given the console back after a stop: a console
// that is being closed waits for it, as the system ends the program when
// the handler returns.
HANDLE cleanedUp = nullptr;

BOOL WINAPI noteStopEvent(DWORD event) {
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signal = kInterrupt;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal = kHangUp;
        break;
    default:
        return FALSE;
    }
    if (!watching && !holding) return FALSE;
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    if (signal == kHangUp && cleanedUp != nullptr) WaitForSingleObject(cleanedUp, 4000);
    return TRUE;
}

std::string signalName(int signal) {
    switch (signal) {
    case kTerminate:
        return "SIGTERM";
    case kHangUp:
        return "SIGHUP";
    case kInterrupt:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signal);
    }
}

void installHandler() {
    static const bool installed = [] {
        cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return SetConsoleCtrlHandler(noteStopEvent, TRUE) != 0;
    }();
    (void)installed;
}

}  // namespace

StopRequested::StopRequested(int signal) : MessageError("Stopped by " + signalName(signal) + "."), signal_(signal) {}

StopSignals::StopSignals() {
    installHandler();
    if (cleanedUp != nullptr) ResetEvent(cleanedUp);
    // A stop noted while held back is kept: the key loop throws it.
    if (!holding) caught = 0;
    watching = true;
}

StopSignals::~StopSignals() {
    watching = false;
    holding = false;
    caught = 0;
    if (cleanedUp != nullptr) SetEvent(cleanedUp);
}

void holdStopSignals() {
    installHandler();
    holding = true;
}

int StopSignals::wakeDescriptor() const { return -1; }

void throwIfStopRequested() {
    if (watching && caught != 0) throw StopRequested(caught);
}
