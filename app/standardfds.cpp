#include "app/standardfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A descriptor open for reading only, on the lowest free number (the caller
// asks for the lowest closed standard one, so those below it are open); -1
// when nothing can be opened.
int openReadOnly() {
    for (const char* path : {"/dev/null", "/"}) {
        int fd;
        do {
            fd = open(path, O_RDONLY);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
    }
    return -1;
}

}  // namespace

void guardStandardDescriptors() noexcept {
    // In order: each open takes the lowest free number, which is the closed
    // one looked at, as the ones below it are open by then.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (isOpen(fd)) continue;
        const int got = openReadOnly();
        if (got < 0) return;
        if (got != fd) {  // not expected; put it in place all the same
            (void)dup2(got, fd);
            (void)close(got);
        }
    }
}
