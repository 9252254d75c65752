// The process on POSIX: signals and the standard descriptors.

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

#include "app/failureecho.h"
#include "app/process.h"
#include "app/standardfds.h"
#include "table/outputfile.h"
#include "ui/stopsignals.h"

namespace {

// A stop signal during a report run: every temporary and lock file the run
// made goes (the --output temporary, a first start's settings table), the
// stop is said on standard error as the configuration run says it, and the
// signal ends the program as it would have, which the shell tells as 128 plus
// the signal. A report run holds nothing else that a stop must put back; the
// handler does it all itself, so that a run blocked in a write (a reader that
// stopped reading) stops as promptly as one that is counting. The lines are
// made before the handler is set: a handler may only write them.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::string stopLines[std::size(kStopSignals)];

extern "C" void endReportRun(int signal) {
    removeUnplacedFiles();
    // Said only where it can be said at once: a run stopped while a pipe of
    // standard error nobody reads is full must not wait in its handler.
    pollfd error{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    const bool writable = ::poll(&error, 1, 0) == 1 && (error.revents & POLLOUT) != 0;
    for (std::size_t i = 0; writable && i < std::size(kStopSignals); ++i) {
        if (kStopSignals[i] != signal) continue;
        const ssize_t written = ::write(STDERR_FILENO, stopLines[i].data(), stopLines[i].size());
        (void)written;  // nothing is left to tell a failure to
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

// Sets endReportRun for the stop signals a report run may get; one the
// program was started with ignored (nohup) stays ignored.
void endReportRunOnStop() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        stopLines[i] = errorLine(StopRequested(kStopSignals[i]).text());
    struct sigaction action {};
    action.sa_handler = endReportRun;
    sigfillset(&action.sa_mask);
    for (const int stop : kStopSignals) {
        struct sigaction before {};
        if (sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(stop, &action, nullptr);
    }
}

void prepareProcess() noexcept {
    guardStandardDescriptors();
    // A report piped into a reader that goes away is a failed write; the run
    // still ends in order (a settings table made at this start is stored),
    // then quietly with the status of a program that SIGPIPE ended.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> commandArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int readerGoneStatus() { return 128 + SIGPIPE; }

void failWritesPastSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

void withStopsHeld(const std::function<void()>& work) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&stops, stop);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    work();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
