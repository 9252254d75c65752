// The process on POSIX: signals and the standard descriptors.

#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "app/process.h"
#include "app/standardfds.h"

namespace {

// A stop signal during a report into --output: the temporary goes, then the
// signal ends the program as it would have. The handler's state, which only a
// handler may find through a global.
const char* volatile temporaryToRemove = nullptr;

extern "C" void removeTemporaryAndStop(int signal) {
    if (const char* path = temporaryToRemove) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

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

void removeOnStop(const char* path) {
    temporaryToRemove = path;
    if (path == nullptr) return;
    for (const int stop : {SIGTERM, SIGHUP, SIGINT})
        if (std::signal(stop, removeTemporaryAndStop) == SIG_IGN) std::signal(stop, SIG_IGN);
    // A file-size limit ends the write with EFBIG instead of the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

void withStopsHeld(const std::function<void()>& work) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&stops, stop);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    work();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
