// The Windows file system behind the engine's file interface: the wide Win32
// calls, paths in UTF-8 with '/' or '\' inside the program and in UTF-16 at
// the call. Host tables are opened so that the host software may keep them
// open, write them and replace them meanwhile.

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "base/paths.h"
#include "base/text.h"
#include "base/wintext.h"
#include "xbase/io.h"
#include "xbase/names.h"

namespace xbase {
namespace {

// Every file is shared for reading, writing and deleting: the host software
// keeps its tables open and writes them while a report reads them, and may
// replace one; a reader that denied that would stop the host.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Sets errno from the last Win32 error; false, for `return failed();`.
bool failed() {
    errno = errnoFromWin32(GetLastError());
    return false;
}

// A handle closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

// Whether the last component of a path is one of the names Windows gives its
// devices in every folder (NUL, CON, COM1, ...), with or without an
// extension: such a name is never a table and never written.
bool isDeviceName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.remove_suffix(1);
    std::string upper(name);
    for (char& c : upper) c = upperAscii(c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (upper == device) return true;
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
        upper[3] <= '9')
        return true;
    // The device namespace itself: \\.\ and \\?\GLOBALROOT.
    return path.starts_with("//./") || path.starts_with("\\\\.\\");
}

// The work files made and not yet put in place or removed, by their full
// wide names, for removeWorkFilesOnStop, which a console's control handler
// calls on a thread of its own.
std::mutex workFilesLock;
std::vector<std::wstring> workFiles;

void noteWorkFile(const std::wstring& name) {
    const std::lock_guard<std::mutex> held(workFilesLock);
    workFiles.push_back(name);
}

void forgetWorkFile(const std::wstring& name) {
    const std::lock_guard<std::mutex> held(workFilesLock);
    std::erase(workFiles, name);
}

constexpr std::string_view kUniqueLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUniqueLength = 6;

std::string uniquePart() {
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(GetCurrentProcessId())};
    std::string out(kUniqueLength, ' ');
    for (char& c : out) c = kUniqueLetters[static_cast<std::size_t>(random() % kUniqueLetters.size())];
    return out;
}

// A path with '/' for each '\', as the work files' names are made of it.
std::string slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool isTemporaryName(std::string_view name, std::string_view stem) {
    // Windows compares names without regard to letter case.
    if (name.size() != stem.size() + kUniqueLength) return false;
    for (std::size_t i = 0; i < stem.size(); ++i)
        if (upperAscii(name[i]) != upperAscii(stem[i])) return false;
    return name.substr(stem.size()).find_first_not_of(kUniqueLetters) == std::string_view::npos;
}

class WindowsLock final : public FileLock {
public:
    explicit WindowsLock(HANDLE h) : handle_(h) {}
    ~WindowsLock() override {
        OVERLAPPED at{};
        UnlockFileEx(handle_.get(), 0, 1, 0, &at);
        // Opened to be deleted on close: gone once no writer holds it open.
    }

private:
    Handle handle_;
};

class WindowsFile final : public File {
public:
    // A temporary keeps a second handle from close until it is destroyed,
    // which tells removeAbandoned that it is in use.
    WindowsFile(HANDLE h, bool temporary) : handle_(h), temporary_(temporary) {}
    ~WindowsFile() override { release(); }

    bool size(std::uint64_t& out) override {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(handle_.get(), &size) == 0) return failed();
        out = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }

    bool read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* out = static_cast<char*>(buffer);
        while (n > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            if (ReadFile(handle_.get(), out, wanted, &got, &at) == 0) {
                if (GetLastError() == ERROR_HANDLE_EOF) return false;
                return failed();
            }
            if (got == 0) return false;
            out += got;
            offset += got;
            n -= got;
        }
        return true;
    }

    bool write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        const auto* in = static_cast<const char*>(buffer);
        while (n > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD put = 0;
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            if (WriteFile(handle_.get(), in, wanted, &put, &at) == 0) return failed();
            if (put == 0) {
                errno = EIO;
                return false;
            }
            in += put;
            offset += put;
            n -= put;
        }
        return true;
    }

    bool seal(const std::string& model, Owner owner) override {
        // The new file has the folder's permissions and the process's owner,
        // as a new file there would; a read-only attribute of the old one is
        // not copied, as it could then not be replaced again. Its bytes are
        // made durable.
        (void)model, (void)owner;
        return FlushFileBuffers(handle_.get()) != 0 || failed();
    }

    bool close() override { return release(); }

private:
    bool release() {
        if (!handle_.valid()) return true;
        if (temporary_ && !held_.valid()) {
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS) != 0)
                held_.reset(copy);
        }
        const BOOL ok = CloseHandle(handle_.release());
        return ok != 0 || failed();
    }

    Handle handle_;
    bool temporary_;
    Handle held_;
};

class WindowsFileSystem final : public FileSystem {
    static constexpr std::chrono::seconds kLockWait{30};

public:
    WindowsFileSystem() = default;
    explicit WindowsFileSystem(std::string directory) : dir_(std::move(directory)) {}

    std::unique_ptr<FileSystem> below(const std::string& directory) override {
        const std::wstring wide = at(directory);
        const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return failed(), nullptr;
        std::wstring full(needed, L'\0');
        const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
        if (got == 0 || got >= needed) return failed(), nullptr;
        full.resize(got);
        const DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return failed(), nullptr;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return nullptr;
        }
        std::string resolved = utf8FromWide(full);
        for (char& c : resolved)
            if (c == '\\') c = '/';
        return std::make_unique<WindowsFileSystem>(std::move(resolved));
    }

    std::unique_ptr<File> openFile(const std::string& path, OpenMode mode, std::string& why) override {
        // A device is never opened: opening a serial line alone can hang up
        // a modem, and the console waits for keys.
        if (isDeviceName(path)) {
            why = "Not a regular file";
            return nullptr;
        }
        const std::wstring name = at(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            failed();
            why = std::strerror(errno);
            return nullptr;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            why = std::strerror(EISDIR);
            return nullptr;
        }
        const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        Handle h(CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            failed();
            why = std::strerror(errno);
            return nullptr;
        }
        if (GetFileType(h.get()) != FILE_TYPE_DISK) {
            why = "Not a regular file";
            return nullptr;
        }
        return std::make_unique<WindowsFile>(h.release(), false);
    }

    EntryKind kind(const std::string& path) override {
        if (isDeviceName(path)) return EntryKind::Other;
        const DWORD attributes = GetFileAttributesW(at(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            // Only a name that is certainly not there is None.
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                       ? EntryKind::None
                       : EntryKind::Other;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
        return EntryKind::File;
    }

    bool list(const std::string& directory, std::vector<std::string>& names) override {
        return listThroughEach(directory, names);
    }

    bool listEach(const std::string& directory, const std::function<void(std::string_view)>& each) override {
        std::wstring pattern = at(directory.empty() ? "." : directory);
        if (!pattern.ends_with(L'\\')) pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            // A drive's root holds no "." and may hold nothing at all.
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
            return failed();
        }
        bool complete = true;
        do {
            const std::wstring_view name = found.cFileName;
            if (name != L"." && name != L"..") each(utf8FromWide(name));
        } while (FindNextFileW(search, &found) != 0);
        if (GetLastError() != ERROR_NO_MORE_FILES) complete = failed();
        FindClose(search);
        return complete;
    }

    bool makeDirectory(const std::string& path) override {
        return CreateDirectoryW(at(path).c_str(), nullptr) != 0 || failed();
    }

    std::unique_ptr<File> createTemporary(const std::string& named, std::string& path) override {
        const std::string target = slashed(named);
        if (isDeviceName(target)) {
            errno = EACCES;
            path.clear();
            return nullptr;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = temporaryFileName(target, uniquePart());
            // Shared for deleting, so that it can be renamed over the target
            // while this handle (and the one close keeps) is open; never an
            // existing name.
            Handle h(CreateFileW(at(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!h.valid()) {
                const DWORD error = GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
                failed();
                break;
            }
            noteWorkFile(at(path));
            return std::make_unique<WindowsFile>(h.release(), true);
        }
        path.clear();
        return nullptr;
    }

    std::unique_ptr<FileLock> lock(const std::string& named, const std::function<void()>& waiting,
                                   std::string& why) override {
        const std::string target = slashed(named);
        // The lock file is deleted when the last writer that opened it closes
        // it; one opening it meanwhile finds it being deleted and tries
        // again. LockFileEx is polled, so that the caller may give up between
        // two tries and a writer that never lets go costs a failed store.
        const std::wstring name = at(lockFileName(target));
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            Handle h(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
            if (!h.valid()) {
                const DWORD error = GetLastError();
                if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                    std::chrono::steady_clock::now() < until) {
                    if (waiting) waiting();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                failed();
                why = std::strerror(errno);
                return nullptr;
            }
            for (;;) {
                OVERLAPPED at{};
                if (LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0)
                    return std::make_unique<WindowsLock>(h.release());
                const DWORD error = GetLastError();
                if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
                    failed();
                    why = std::strerror(errno);
                    return nullptr;
                }
                if (std::chrono::steady_clock::now() >= until) {
                    why = "Held by another writer for " + std::to_string(kLockWait.count()) + " seconds";
                    return nullptr;
                }
                if (waiting) waiting();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    void removeAbandoned(const std::string& named) override {
        const std::string target = slashed(named);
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
            // A temporary that opens without sharing is held by no writer; it
            // goes when this handle closes.
            Handle h(CreateFileW(at(directory + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        }
    }

    bool mayWrite(const std::string& path, std::string& why) override {
        const std::wstring name = at(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
            failed();
            why = std::strerror(errno);
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            errno = EACCES;
            why = std::strerror(EACCES);
            return false;
        }
        if (isDeviceName(path) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
        // Whether the file's permissions let this user write it, asked by
        // opening it so, shared with every other opener.
        Handle h(CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
        if (!h.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
            errno = EACCES;
            why = std::strerror(EACCES);
            return false;
        }
        return true;
    }

    bool rename(const std::string& from, const std::string& to) override {
        if (isDeviceName(to)) {
            errno = EACCES;
            return false;
        }
        if (MoveFileExW(at(from).c_str(), at(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
            return failed();
        forgetWorkFile(at(from));
        return true;
    }

    Placed renameNew(const std::string& from, const std::string& to) override {
        if (MoveFileExW(at(from).c_str(), at(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
            forgetWorkFile(at(from));
            return Placed::Done;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Placed::Taken;
        failed();
        return Placed::Failed;
    }

    bool remove(const std::string& path) override {
        if (DeleteFileW(at(path).c_str()) == 0) return failed();
        forgetWorkFile(at(path));
        return true;
    }

private:
    // The wide name of a path: below the directory unless absolute (a drive,
    // a share, the current drive's root), with Windows' separator.
    std::wstring at(const std::string& path) const {
        std::string joined = path.empty() ? (dir_.empty() ? "." : dir_) : joinPath(dir_, path);
        for (char& c : joined)
            if (c == '/') c = '\\';
        std::wstring wide = wideFromUtf8(joined);
        // A path longer than MAX_PATH is taken whole with the long prefix
        // (only for a full path, which the prefix takes as written).
        if (wide.size() >= MAX_PATH && !wide.starts_with(L"\\\\?\\")) {
            if (wide.starts_with(L"\\\\"))
                wide = L"\\\\?\\UNC\\" + wide.substr(2);
            else if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\')
                wide = L"\\\\?\\" + wide;
        }
        return wide;
    }

    // Where relative paths are looked up from: empty for the current
    // directory, else an absolute path with '/'.
    std::string dir_;
};

}  // namespace

std::unique_ptr<FileSystem> newSystemFileSystem() { return std::make_unique<WindowsFileSystem>(); }

void removeWorkFilesOnStop() noexcept {
    // The lock files go by themselves: they are deleted when closed, and the
    // process ends.
    const std::lock_guard<std::mutex> held(workFilesLock);
    for (const std::wstring& name : workFiles) DeleteFileW(name.c_str());
    workFiles.clear();
}

}  // namespace xbase
