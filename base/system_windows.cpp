// The Windows answers of base/system.h: the C run-time's descriptors, wide
// Win32 calls at the edge, UTF-8 inside.

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/system.h"
#include "base/wintext.h"

namespace {

// The console a descriptor writes to, or null when it writes elsewhere.
HANDLE consoleOf(int fd) {
    // GetConsoleMode succeeds only on a console handle, so it serves as the test: a handle to a
    // file or pipe fails it and gives null. A descriptor that is not open gives
    // INVALID_HANDLE_VALUE.
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
    if (HANDLE console = consoleOf(fd)) {
        // Unicode, so that the console's code page does not matter.
        const std::wstring wide = wideFromUtf8(bytes);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            // Each WriteConsoleW call takes at most 8192 UTF-16 units. `written` counts units, so
            // `done` advances through the wide string, not through the UTF-8 bytes. A call that
            // writes nothing is taken as EIO, so the loop cannot spin.
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) == 0 || written == 0) return EIO;
            done += written;
        }
        return 0;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // _write takes an unsigned count, so a large buffer goes out in pieces of at most 1 GiB
        // (1u << 30).
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        const int n = _write(fd, bytes.data() + done, chunk);
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool isTerminal(int fd) { return consoleOf(fd) != nullptr; }

bool terminalIsUtf8() { return true; }

bool sameFile(int a, int b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    const auto ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
    const auto hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
    if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE) return false;
    if (ha == hb) return true;
    // Two handles of one console are the same screen.
    if (consoleOf(a) != nullptr && consoleOf(b) != nullptr) return true;
    // The volume serial number and the two halves of the file index together identify a file, as
    // device and inode do on POSIX.
    return GetFileInformationByHandle(ha, &first) != 0 && GetFileInformationByHandle(hb, &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

std::string currentDirectory() {
    // Called without a buffer, it returns the size needed including the terminating null. The
    // second call returns the length without the null, so a result of `needed` or more means the
    // directory changed between the calls, and an empty result is given.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD got = GetCurrentDirectoryW(needed, buffer.data());
    if (got == 0 || got >= needed) return {};
    buffer.resize(got);
    // Inside the program every separator is '/', which Windows takes too.
    std::string directory = utf8FromWide(buffer);
    for (char& c : directory)
        if (c == '\\') c = '/';
    return directory;
}

bool isReaderGone(int error) { return error == EPIPE; }

int openScratchFile(const std::string& directory, int& error) {
    // The buffer holds MAX_PATH characters plus the terminating null. A longer directory is
    // refused with ENAMETOOLONG.
    wchar_t folder[MAX_PATH + 1];
    if (!directory.empty()) {
        const std::wstring wide = wideFromUtf8(directory);
        if (wide.size() > MAX_PATH) {
            error = ENAMETOOLONG;
            return -1;
        }
        std::copy(wide.begin(), wide.end(), folder);
        folder[wide.size()] = L'\0';
    } else {
        // GetTempPathW returns the length it wrote, or the size it needs when the buffer is too
        // small, hence the check against MAX_PATH.
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH) {
            error = ENOENT;
            return -1;
        }
    }
    wchar_t path[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW makes a unique name with the "tav" prefix and creates
    // the empty file, so the file already exists when _wsopen_s opens it.
    if (GetTempFileNameW(folder, L"tav", 0, path) == 0) {
        // The system's reason (a folder that is not there is no denial).
        error = errnoFromWin32(GetLastError());
        return -1;
    }
    // Deleted by the system when its last handle closes.
    int fd = -1;
    // _O_TEMPORARY, _SH_DENYRW and _O_NOINHERIT add the following: other openers are kept out, and
    // child processes do not inherit the descriptor. If the open fails, the file GetTempFileNameW
    // made is deleted here.
    error = _wsopen_s(&fd, path, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT, _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error != 0) {
        DeleteFileW(path);
        return -1;
    }
    return fd;
}

long long readAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
    // Seeks and then reads, so unlike pread on POSIX this moves the descriptor's file position.
    // The count is held to 1 GiB because _read takes an unsigned count.
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}

int writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return errno;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        const int n = _write(fd, bytes.data() + done, chunk);
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int createFile(const std::string& path) {
    int fd = -1;
    // _SH_DENYNO lets other processes open the file meanwhile, and _O_BINARY writes line ends
    // exactly as given.
    const errno_t error = _wsopen_s(&fd, wideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

int closeFile(int fd) { return _close(fd) == 0 ? 0 : errno; }
