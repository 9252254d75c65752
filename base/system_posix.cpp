// The POSIX answers of base/system.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/system.h"

int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero bytes while data is left never makes progress, so it ends as
        // EIO instead of being tried again. An interrupted call (EINTR) on the line above is
        // retried without counting anything.
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool isTerminal(int fd) { return fd >= 0 && ::isatty(fd) != 0; }

// Switches LC_CTYPE to the environment's locale ("") just long enough to read its character set,
// then puts back the locale that was set before, so the rest of the program keeps its own. The old
// name is copied into `previous` first because the next setlocale call may overwrite the string it
// returned.
bool terminalIsUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

// Device and inode together identify a file. If either fstat fails, the answer is false.
bool sameFile(int a, int b) {
    struct stat first {
    }, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles: 4096, 8192,
    // and so on. It gives up with an empty result once the size passes 1 MiB (1u << 20), or at
    // once on any other error.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool isReaderGone(int error) { return error == EPIPE; }

int openScratchFile(const std::string& directory, int& error) {
    std::string path = (directory.empty() ? std::string("/tmp") : directory) + "/tavstat-XXXXXX";
    // mkostemp replaces the six X's with a unique name and creates the file exclusively. O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::unlink(path.c_str());  // gone when closed
    return fd;
}

long long readAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
    ssize_t got;
    do {
        got = ::pread(fd, buffer, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

int writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Each pwrite goes to offset + done, so a short write carries on where it stopped, and the
        // descriptor's own file position is never used or moved.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int createFile(const std::string& path) {
    int fd;
    do {
        // Mode 0644 gives the owner read and write and everyone else read, less whatever the umask
        // takes away.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int closeFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }
