#include "ui/stopsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read by the key loop. A signal handler can reach
// nothing it is not given through a global: this flag, the wake pipe and the
// handlers put back are, with the terminal's last-resort restore
// (ui/terminal.cpp), the work files a stop removes and the mapped windows
// whose pages a SIGBUS handler replaces (xbase/posixfs.cpp), and the lines a
// stopped report run writes (app/main.cpp), the process's only global state.
volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t wakeWrite = -1;

extern "C" void noteStopSignal(int signal) {
    const int savedErrno = errno;
    if (caught == 0) caught = signal;
    if (wakeWrite >= 0) {
        const char byte = 1;
        const ssize_t written = write(wakeWrite, &byte, 1);  // a full pipe is awake already
        (void)written;
    }
    errno = savedErrno;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signal);
    }
}

struct sigaction previous[std::size(stopSignals)];
int wakePipe[2] = {-1, -1};

}  // namespace

StopRequested::StopRequested(int signal) : MessageError("Stopped by " + signalName(signal) + "."), signal_(signal) {}

StopSignals::StopSignals() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw MessageError(std::string("The stop signals cannot be watched: ") + std::strerror(errno) + ".");
    caught = 0;
    wakeWrite = wakePipe[1];
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocking call returns to its loop
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &action, &previous[i]);
    // A stop held back before the screen started is noted now.
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : stopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &previous[i], nullptr);
    wakeWrite = -1;
    caught = 0;
    close(wakePipe[0]);
    close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

void holdStopSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : stopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

int StopSignals::wakeDescriptor() const { return wakePipe[0]; }

void throwIfStopRequested() {
    if (caught != 0) throw StopRequested(caught);
}
