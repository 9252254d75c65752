// The POSIX file system behind the engine's file interface.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "xbase/io.h"
#include "xbase/names.h"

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

// openat, again when a signal interrupts it, and placed above the standard
// descriptors. `dir` is the directory a relative path is looked up from
// (AT_FDCWD: the current one).
int openDescriptor(int dir, const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return aboveStandard(fd);
}

// How a directory is held to look paths up from: only for that, where the
// system can say so.
#ifdef O_PATH
constexpr int kLookUpOnly = O_PATH;
#else
constexpr int kLookUpOnly = O_RDONLY;
#endif

// Why a file of that status is not opened.
std::string notRegular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
}

// The permissions a new file gets: those asked for less the process's mask.
// The mask can only be read by setting it; it is read once, at the first
// store, in a program that has no other thread then.
mode_t newFileMode() {
    static const mode_t mask = [] {
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    return static_cast<mode_t>(0666 & ~mask);
}

// The directory a path lies in, as a name open takes.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the entries of the directory durable: a rename is not, until then.
// A file system that cannot do that for a directory says EINVAL.
bool syncDirectory(int dir, const std::string& path) {
    const int fd = openDescriptor(dir, directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

constexpr std::string_view kUniqueLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUniqueLength = 6;

// A source of temporary names that no two writers are likely to share.
std::mt19937_64 newNameSource() {
    return std::mt19937_64{std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           static_cast<std::uint64_t>(getpid())};
}

// Six characters no two writers are likely to draw alike; O_EXCL decides.
std::string uniquePart(std::mt19937_64& random) {
    std::string out(kUniqueLength, ' ');
    for (char& c : out) c = kUniqueLetters[static_cast<std::size_t>(random() % kUniqueLetters.size())];
    return out;
}

// Whether a name in the directory of `target` is one of its temporaries, as
// createTemporary names them: the stem and mark, then exactly a unique part.
bool isTemporaryName(std::string_view name, std::string_view stem) {
    return name.size() == stem.size() + kUniqueLength && name.starts_with(stem) &&
           name.substr(stem.size()).find_first_not_of(kUniqueLetters) == std::string_view::npos;
}

// The work files (temporaries and lock files) made and not yet put in place
// or removed, for removeWorkFilesOnStop, which a signal handler calls: each
// slot is published whole through an atomic pointer, so the handler finds a
// slot empty or holding a whole entry. The program is single-threaded; the
// handler interrupts it between two instructions, never in two places.
struct WorkFile {
    int dir;
    std::string path;
};
// More than a run ever holds at once (the --output temporary, a table's and
// its memo file's temporaries, a lock); past that a file is not removed on a
// stop, and removeAbandoned finds it later.
constexpr std::size_t kWorkSlots = 32;
std::atomic<WorkFile*> workFiles[kWorkSlots];

void noteWorkFile(int dir, const std::string& path) {
    auto* entry = new WorkFile{dir, path};
    for (std::atomic<WorkFile*>& slot : workFiles) {
        WorkFile* none = nullptr;
        if (slot.compare_exchange_strong(none, entry)) return;
    }
    delete entry;
}

void forgetWorkFile(int dir, const std::string& path) {
    for (std::atomic<WorkFile*>& slot : workFiles) {
        WorkFile* entry = slot.load();
        if (entry != nullptr && entry->dir == dir && entry->path == path) {
            delete slot.exchange(nullptr);
            return;
        }
    }
}

// Every signal held back while it lives: a file made is noted before a stop
// can come.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// flock, again when a signal interrupts it.
int lockDescriptor(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

class PosixLock final : public FileLock {
public:
    PosixLock(int dir, int fd, std::string path) : dir_(dir), fd_(fd), path_(std::move(path)) {
        noteWorkFile(dir_, path_);
    }
    ~PosixLock() override {
        // No longer removed on a stop before it is removed here: once the
        // name is gone, another writer may make a lock file of that name.
        forgetWorkFile(dir_, path_);
        // Removed while still held: whoever waits on it finds it gone and
        // takes the lock file made next.
        unlinkat(dir_, path_.c_str(), 0);
        ::close(fd_);
    }

private:
    int dir_;
    int fd_;
    std::string path_;
};

// Mapped views of files, guarded against a file cut short under them. A
// page of a mapping past the end of its file faults (SIGBUS) when it is
// touched: the fault handler finds the view it lies in, puts zero pages in
// place of the view's pages from there on, marks the view and returns, so
// that the reading goes on over zeros and the engine, asking the view when
// it leaves it, fails the table's read. A fault at any other address goes to
// the handler that was there before, or ends the process as it would have.
// The views are kept in a fixed table the handler only reads; the program
// has one thread, so a view is entered before it is touched and removed
// after its last use.
namespace mapguard {

struct Slot {
    std::atomic<std::uintptr_t> begin{0};  // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> lost{0};
};
constexpr std::size_t kSlots = 16;
Slot slots[kSlots];
struct sigaction previous {};
bool installed = false;
std::uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = slot.end.load(std::memory_order_relaxed);
        if (begin == 0 || at < begin || at >= end) continue;
        const std::uintptr_t from = at & ~(pageSize - 1);
        // Zero pages in place of the view's from the one that faulted on.
        // mmap is a plain system call here; it sets errno, which is kept.
        const int saved = errno;
        void* zeros =
            mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        errno = saved;
        slot.lost.store(1, std::memory_order_relaxed);
        if (zeros != MAP_FAILED) return;
        break;  // no way to go on: the fault is the process's end
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    // Taken again by the default action when the instruction repeats.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

// Installs the handler at the first view; false when it cannot be.
bool install() {
    if (installed) return true;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    pageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous) != 0) return false;
    installed = true;
    return true;
}

Slot* enter(std::uintptr_t begin, std::uintptr_t end) {
    for (Slot& slot : slots) {
        if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
        slot.lost.store(0, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
        slot.begin.store(begin, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return &slot;
    }
    return nullptr;
}

void leave(Slot& slot) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.begin.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace mapguard

class PosixView final : public FileView {
public:
    PosixView(void* mapping, std::size_t length, std::size_t skip, mapguard::Slot& slot)
        : mapping_(mapping), length_(length), skip_(skip), slot_(slot) {}
    ~PosixView() override {
        mapguard::leave(slot_);
        munmap(mapping_, length_);
    }
    PosixView(const PosixView&) = delete;
    PosixView& operator=(const PosixView&) = delete;

    const std::uint8_t* data() const override { return static_cast<const std::uint8_t*>(mapping_) + skip_; }
    bool lost() const override {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return slot_.lost.load(std::memory_order_relaxed) != 0;
    }

private:
    void* mapping_;
    std::size_t length_;
    std::size_t skip_;
    mapguard::Slot& slot_;
};

// Maps n bytes of the file from offset, read-only, its pages entered into
// the process's page tables at once (cheaper than a fault per page, where
// the system can). Null when it cannot be mapped or guarded.
std::unique_ptr<FileView> mapView(int fd, std::uint64_t offset, std::size_t n) {
    if (n == 0 || !mapguard::install()) return nullptr;
    const std::uint64_t from = offset & ~static_cast<std::uint64_t>(mapguard::pageSize - 1);
    const auto skip = static_cast<std::size_t>(offset - from);
    if (n > SIZE_MAX - skip || from > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return nullptr;
    const std::size_t length = n + skip;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* mapping = mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(from));
    if (mapping == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    mapguard::Slot* slot = mapguard::enter(begin, begin + length);
    if (slot == nullptr) {
        munmap(mapping, length);
        return nullptr;
    }
    return std::make_unique<PosixView>(mapping, length, skip, *slot);
}

class PosixFile final : public File {
public:
    // `size` is the file's size when it was opened: it answers the first
    // question (the engine's, just after opening), unless the file is
    // written first; later questions ask the system, as another program may
    // have changed the file since. A temporary keeps the lock on it
    // (createTemporary) from close until it is destroyed, through a second
    // descriptor of the same open file.
    // `dir`: the directory the model of `seal` is looked up from.
    PosixFile(int dir, int fd, std::uint64_t size, bool temporary = false)
        : dir_(dir), fd_(fd), size_(size), sizeKnown_(true), temporary_(temporary) {}
    // The same, with the file's identity as the open descriptor's state gave
    // it: a descriptor's file stays the same file, so it is not asked again.
    PosixFile(int dir, int fd, const struct stat& st) : PosixFile(dir, fd, static_cast<std::uint64_t>(st.st_size)) {
        identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        identityKnown_ = true;
    }
    ~PosixFile() override {
        release();
        if (held_ >= 0) ::close(held_);
    }

    bool size(std::uint64_t& out) override {
        if (!sizeKnown_) {
            struct stat st {};
            if (fstat(fd_, &st) != 0) return false;
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        out = size_;
        sizeKnown_ = false;
        return true;
    }

    bool read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* out = static_cast<char*>(buffer);
        while (n > 0) {
            const ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) override {
        if (fd_ < 0) return nullptr;
        return mapView(fd_, offset, n);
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

    bool seal(const std::string& model, Owner owner) override {
        struct stat st {};
        mode_t mode = newFileMode();
        // The model is the name itself: a symbolic link there is no model,
        // or the file would take the mode and owner of whatever it points
        // to. Set-user-ID, set-group-ID and sticky are never carried over.
        if (fstatat(dir_, model.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            // Only a process allowed to give files away may keep the owner;
            // for any other the file stays its own, as a new one would.
            if (owner == Owner::Model && fchown(fd_, st.st_uid, st.st_gid) != 0)
                (void)!fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
            mode = st.st_mode & 0777;
        }
        if (fchmod(fd_, mode) != 0) return false;
        int rc;
        do {
            rc = fsync(fd_);
        } while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

    bool identity(FileIdentity& out) override {
        if (identityKnown_ && fd_ >= 0) {
            out = identity_;
            return true;
        }
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
        out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        return true;
    }

    bool close() override { return release(); }

private:
    bool release() {
        if (fd_ < 0) return true;
        if (temporary_) held_ = fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

    int dir_;
    int fd_;
    std::uint64_t size_;
    bool sizeKnown_;
    bool temporary_;
    int held_ = -1;
    FileIdentity identity_;
    bool identityKnown_ = false;
};

// A directory's stamp from its state, with the time now on the clock its
// change times come from.
bool stampOf(const struct stat& st, DirectoryStamp& out, std::int64_t& now) {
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

// Opens a regular file, never a device, a FIFO or a socket: the
// descriptor and the file's state once open, or -1 with the reason in `why`.
int openRegular(int dir, const std::string& path, int flags, struct stat& st, std::string& why) {
    // Only regular files are tables. A device, a FIFO or a socket is never
    // opened at all: opening a terminal line alone can hang up a modem, and
    // a FIFO waits for a writer. So the type is looked at before the open
    // and again on what was opened, in case the name was changed in
    // between; the open itself neither blocks nor takes a controlling
    // terminal.
    if (fstatat(dir, path.c_str(), &st, 0) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = notRegular(st);
        return -1;
    }
    const int fd = openDescriptor(dir, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = notRegular(st);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the directory at `path`, looked up from `dir`, to look paths up from;
// a path longer than the system takes whole is opened in parts, each the
// longest run of whole directories that fits. The descriptor, or -1 with
// errno set; also when the directory cannot be searched.
int openDirectory(int dir, const std::string& path) {
    constexpr int kFlags = kLookUpOnly | O_DIRECTORY | O_CLOEXEC;
    Descriptor held(-1);
    std::string_view rest = path;
    while (rest.size() >= PATH_MAX) {
        // A first name too long for the system is left to fail as a whole.
        const std::size_t fits = rest.rfind('/', PATH_MAX - 1);
        if (fits == 0 || fits == std::string_view::npos) break;
        const std::string part(rest.substr(0, fits));
        rest.remove_prefix(fits + 1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
        Descriptor next(openDescriptor(held.get() >= 0 ? held.get() : dir, part.c_str(), kFlags));
        if (next.get() < 0) return -1;
        held = std::move(next);
    }
    if (rest.empty() && held.get() >= 0) rest = ".";
    const std::string last(rest);
    Descriptor fd(openDescriptor(held.get() >= 0 ? held.get() : dir, last.c_str(), kFlags));
    if (fd.get() < 0) return -1;
    // Searching it is what every look-up below it does.
    if (faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) return -1;
    return fd.release();
}

class PosixFileSystem final : public FileSystem {
    static constexpr std::chrono::seconds kLockWait{30};

    // Renames without replacing: false with errno EEXIST when `to` exists.
    bool placeNew(const std::string& from, const std::string& to) const {
#ifdef RENAME_NOREPLACE
        if (renameat2(dir_, from.c_str(), dir_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
#endif
        // A file system without that rename: a second name made only where
        // none is, then the first one removed.
        if (linkat(dir_, from.c_str(), dir_, to.c_str(), 0) == 0) {
            forgetWorkFile(dir_, from);
            (void)unlinkat(dir_, from.c_str(), 0);
            return true;
        }
        if (errno != EPERM && errno != EOPNOTSUPP) return false;
        // Not even hard links (FAT): the writers of this program take the
        // table's lock before they place a file, so a look then a rename
        // is enough among them.
        struct stat st {};
        if (fstatat(dir_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        if (errno != ENOENT) return false;
        return renameat(dir_, from.c_str(), dir_, to.c_str()) == 0;
    }

public:
    // The current directory's file system.
    PosixFileSystem() = default;
    // The file system below the directory of the descriptor, which it owns.
    explicit PosixFileSystem(int directory) : dir_(directory), owned_(directory) {}
    ~PosixFileSystem() override {
        // The descriptor goes; a work file noted below it would be looked up
        // from whatever takes its number next. The current directory's notes
        // stay: another file system of it may have made them.
        if (dir_ == AT_FDCWD) return;
        for (std::atomic<WorkFile*>& slot : workFiles) {
            WorkFile* entry = slot.load();
            if (entry != nullptr && entry->dir == dir_) delete slot.exchange(nullptr);
        }
    }
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    std::unique_ptr<FileSystem> below(const std::string& directory) override {
        const int fd = openDirectory(dir_, directory);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixFileSystem>(fd);
    }

    std::unique_ptr<File> openFile(const std::string& path, OpenMode mode, std::string& why) override {
        struct stat st {};
        const int fd = openRegular(dir_, path, mode == OpenMode::Read ? O_RDONLY : O_RDWR, st, why);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixFile>(dir_, fd, st);
    }

    std::unique_ptr<File> createTemporary(const std::string& target, std::string& path) override {
        // As mkstemp: a name tried that exists (or is a link) is never
        // opened; another is drawn. The writer holds a lock on its temporary
        // for as long as it has it open, which tells removeAbandoned that it
        // is in use. A temporary removed between its making and that lock
        // (by a writer that took it for abandoned) is left, and another made.
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = temporaryFileName(target, uniquePart(random_));
            Descriptor fd(-1);
            {
                const SignalsHeld held;
                fd = Descriptor(openDescriptor(dir_, path.c_str(),
                                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
                if (fd.get() >= 0) noteWorkFile(dir_, path);
            }
            if (fd.get() < 0) {
                if (errno != EEXIST) break;
                continue;
            }
            struct stat st {};
            if (lockDescriptor(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &st) != 0) {
                const int error = errno;
                forgetWorkFile(dir_, path);
                (void)unlinkat(dir_, path.c_str(), 0);
                errno = error;
                break;
            }
            if (st.st_nlink == 0) {
                forgetWorkFile(dir_, path);
                continue;
            }
            return std::make_unique<PosixFile>(dir_, fd.release(), 0, true);
        }
        path.clear();
        return nullptr;
    }

    std::unique_ptr<FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                   std::string& why) override {
        // The lock file may be left by a writer that was killed; whoever
        // holds it removes it when done. Read-only is enough to lock it, so
        // writers of other users share it where the directory lets them.
        const std::string path = lockFileName(target);
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            Descriptor fd(openDescriptor(dir_, path.c_str(),
                                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                         newFileMode()));
            if (fd.get() < 0) {
                why = std::strerror(errno);
                return nullptr;
            }
            struct stat held {};
            if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
                why = notRegular(held);
                return nullptr;
            }
            // Polled rather than waited for, so that a writer that never lets
            // go costs a failed store, not a run that never ends, and so that
            // the caller may give up between two tries.
            int rc;
            while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
                   std::chrono::steady_clock::now() < until) {
                if (waiting) waiting();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (rc != 0) {
                why = errno == EWOULDBLOCK
                          ? "Held by another writer for " + std::to_string(kLockWait.count()) + " seconds"
                          : std::strerror(errno);
                return nullptr;
            }
            // Taken: but the holder before may have removed this file and
            // another writer made a new one meanwhile.
            struct stat now {};
            if (fstatat(dir_, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
                now.st_ino == held.st_ino)
                return std::make_unique<PosixLock>(dir_, fd.release(), path);
        }
    }

    void removeAbandoned(const std::string& target) override {
        const std::string stemPath = temporaryFileName(target, "");
        const std::size_t slash = stemPath.rfind('/');
        const std::string directory = slash == std::string::npos ? std::string() : stemPath.substr(0, slash + 1);
        const std::string_view stem = std::string_view(stemPath).substr(directory.size());
        std::vector<std::string> found;
        if (!listEach(directory.empty() ? "." : directory, [&](std::string_view name) {
                if (isTemporaryName(name, stem)) found.emplace_back(name);
            }))
            return;
        for (const std::string& name : found) {
            // A temporary whose lock can be taken is held by no writer. It is
            // removed only while that lock is held, and only if the name
            // still leads to the file locked.
            const std::string path = directory + name;
            Descriptor fd(
                openDescriptor(dir_, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat locked {
            }, named{};
            if (fd.get() < 0 || fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode) ||
                lockDescriptor(fd.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            if (fstatat(dir_, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
                named.st_ino == locked.st_ino)
                (void)unlinkat(dir_, path.c_str(), 0);
        }
    }

    bool mayWrite(const std::string& path, std::string& why) override {
        if (faccessat(dir_, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT) return true;
        why = std::strerror(errno);
        return false;
    }

    EntryKind kind(const std::string& path) override {
        struct stat st {};
        // Only a name that is certainly not there is None: a file that cannot
        // be looked at (no permission, an I/O error) must not pass for missing,
        // or a new table would be made over it.
        if (fstatat(dir_, path.c_str(), &st, 0) != 0)
            return errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
        return EntryKind::Other;
    }

    bool list(const std::string& directory, std::vector<std::string>& names) override {
        return listThroughEach(directory, names);
    }

    bool listEach(const std::string& directory, const std::function<void(std::string_view)>& each) override {
        // Opened here rather than by opendir, so that the descriptor is
        // placed like every other.
        const int fd =
            openDescriptor(dir_, directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
        if (dir == nullptr) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        // The end of a listing and a failure to read it both give null; only
        // errno tells them apart. A listing cut short is no listing: a name
        // left out could make another one look unique.
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (entry == nullptr) {
                // The reason of a failed read outlasts closing the listing.
                const int error = errno;
                dir.reset();
                errno = error;
                return error == 0;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") each(name);
        }
    }

    bool stamp(const std::string& directory, DirectoryStamp& out, std::int64_t& now) override {
        struct stat st {};
        if (fstatat(dir_, directory.empty() ? "." : directory.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return false;
        return stampOf(st, out, now);
    }

    EntryKind kindStamped(const std::string& path, DirectoryStamp& out, std::int64_t& now, bool& stamped) override {
        stamped = false;
        struct stat st {};
        // The same answer as kind(), from the same one look.
        if (fstatat(dir_, path.c_str(), &st, 0) != 0)
            return errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        if (!S_ISDIR(st.st_mode)) return EntryKind::Other;
        stamped = stampOf(st, out, now);
        return EntryKind::Directory;
    }

    bool makeDirectory(const std::string& path) override { return mkdirat(dir_, path.c_str(), 0777) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        if (renameat(dir_, from.c_str(), dir_, to.c_str()) != 0) return false;
        forgetWorkFile(dir_, from);
        return syncDirectory(dir_, to);
    }

    Placed renameNew(const std::string& from, const std::string& to) override {
        if (!placeNew(from, to)) return errno == EEXIST ? Placed::Taken : Placed::Failed;
        forgetWorkFile(dir_, from);
        return syncDirectory(dir_, to) ? Placed::Done : Placed::Failed;
    }

    bool remove(const std::string& path) override {
        const bool removed = unlinkat(dir_, path.c_str(), 0) == 0;
        const int error = errno;
        forgetWorkFile(dir_, path);
        errno = error;
        return removed;
    }

    bool mayReplace(const std::string& path, bool& existing, FileIdentity& identity, std::string& why) override {
        existing = false;
        identity = {};
        struct stat st {};
        if (fstatat(dir_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            why = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = S_ISDIR(st.st_mode)    ? std::strerror(EISDIR)
                  : S_ISLNK(st.st_mode)  ? "Is a symbolic link, not a regular file"
                  : S_ISCHR(st.st_mode)  ? "Is a character device, not a regular file"
                  : S_ISBLK(st.st_mode)  ? "Is a block device, not a regular file"
                  : S_ISFIFO(st.st_mode) ? "Is a FIFO, not a regular file"
                  : S_ISSOCK(st.st_mode) ? "Is a socket, not a regular file"
                                         : "Not a regular file";
            return false;
        }
        existing = true;
        identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        return mayWrite(path, why);
    }

private:
    // Where relative paths are looked up from.
    int dir_ = AT_FDCWD;
    Descriptor owned_{-1};
    // Where the names of its temporaries come from.
    std::mt19937_64 random_ = newNameSource();
};

}  // namespace

std::unique_ptr<FileSystem> newSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

void removeWorkFilesOnStop() noexcept {
    for (std::atomic<WorkFile*>& slot : workFiles)
        if (const WorkFile* entry = slot.load()) (void)unlinkat(entry->dir, entry->path.c_str(), 0);
}

}  // namespace xbase
