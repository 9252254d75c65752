// The POSIX file system behind the engine's file interface.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "xbase/io.h"

namespace xbase {
namespace {

// The descriptors below 3 are standard input, output and error, even when
// the program was started with one of them closed: a table opened on
// descriptor 1 would receive whatever is written to standard output. Every
// descriptor the engine keeps is moved above them. -1 stays -1; on failure
// the descriptor is closed and -1 returned.
int aboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

class PosixFile final : public File {
public:
    // `size` is the file's size when it was opened: it stands until the
    // file is first written.
    PosixFile(int fd, std::uint64_t size) : fd_(fd), size_(size), sizeKnown_(true) {}
    ~PosixFile() override { release(); }

    bool size(std::uint64_t& out) override {
        if (!sizeKnown_) {
            struct stat st {};
            if (fstat(fd_, &st) != 0) return false;
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        out = size_;
        return true;
    }

    bool read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* out = static_cast<char*>(buffer);
        while (n > 0) {
            ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        sizeKnown_ = false;
        const auto* in = static_cast<const char*>(buffer);
        while (n > 0) {
            ssize_t put = pwrite(fd_, in, n, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            in += put;
            offset += static_cast<std::uint64_t>(put);
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }

    bool close() override { return release(); }

private:
    bool release() {
        if (fd_ < 0) return true;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

    int fd_;
    std::uint64_t size_;
    bool sizeKnown_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
        // Not blocking: opening a FIFO that stands where a table should
        // would otherwise wait for a writer for ever. (A regular file, the
        // only kind taken below, reads and writes the same either way.)
        int flags = O_CLOEXEC | O_NONBLOCK;
        switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateTruncate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        fd = aboveStandard(fd);
        if (fd < 0) return nullptr;
        // Only regular files are tables; a directory opens fine on POSIX.
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd, static_cast<std::uint64_t>(st.st_size));
    }

    EntryKind kind(const std::string& path) override {
        struct stat st {};
        // Only a name that is certainly not there is None: a file that cannot
        // be looked at (no permission, an I/O error) must not pass for missing,
        // or a new table would be made over it.
        if (stat(path.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
        return EntryKind::Other;
    }

    bool list(const std::string& directory, std::vector<std::string>& names) override {
        names.clear();
        // Opened here rather than by opendir, so that the descriptor is
        // placed like every other.
        int fd;
        do {
            fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        fd = aboveStandard(fd);
        if (fd < 0) return false;
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return false;
        }
        // The end of a listing and a failure to read it both give null; only
        // errno tells them apart. A listing cut short is no listing: a name
        // left out could make another one look unique.
        bool complete = true;
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                complete = errno == 0;
                break;
            }
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        closedir(dir);
        if (!complete) names.clear();
        return complete;
    }

    bool stamp(const std::string& directory, DirectoryStamp& out, std::int64_t& now) override {
        struct stat st {};
        if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        timespec clock{};
        if (clock_gettime(CLOCK_REALTIME, &clock) != 0) return false;
        auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
        out.device = static_cast<std::uint64_t>(st.st_dev);
        out.inode = static_cast<std::uint64_t>(st.st_ino);
        out.changed = ns(st.st_ctim);
        out.modified = ns(st.st_mtim);
        now = ns(clock);
        return true;
    }

    bool makeDirectory(const std::string& path) override { return mkdir(path.c_str(), 0777) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    bool remove(const std::string& path) override { return unlink(path.c_str()) == 0; }
};

}  // namespace

FileSystem& systemFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace xbase
