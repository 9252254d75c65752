// Finding the program's home on Windows: the program's own folder when it
// holds CTL, as on DOS; otherwise %LOCALAPPDATA%\tavstat.

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/home.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/wintext.h"

namespace {

// The UTF-8 path is widened so that non-ASCII names reach the system whole; on failure the result
// is INVALID_FILE_ATTRIBUTES and GetLastError holds the reason.
DWORD attributesOf(const std::string& path) { return GetFileAttributesW(wideFromUtf8(path).c_str()); }

// A folder named by the system (GetWindowsDirectoryW and its kind).
std::string systemFolder(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    // Success gives the length without the terminator; a buffer too small gives the size needed
    // instead, so a value above MAX_PATH means no whole name, and the empty result is skipped by
    // the caller.
    const UINT n = get(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return utf8FromWide(std::wstring_view(buffer, n));
}

// Builds a comparison key: ASCII letters upper-cased, separators unified, trailing slashes dropped
// except a drive root, so "c:\Windows\" gives "C:/WINDOWS" and "C:\" stays "C:/".
std::string upper(std::string text) {
    for (char& c : text) c = upperAscii(c);
    for (char& c : text)
        if (c == '\\') c = '/';
    while (text.size() > 3 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string programDirectory(std::string_view programPath, const char* searchPath) {
    (void)searchPath;
    // The system knows where the program file is, however it was named.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        // A result equal to the buffer size means the name was cut short; only a shorter one is
        // whole.
        if (n < buffer.size()) {
            std::string path = utf8FromWide(std::wstring_view(buffer.data(), n));
            const std::size_t slash = path.find_last_of("/\\");
            if (slash != std::string::npos) return path.substr(0, slash);
            break;
        }
        // The buffer doubles from 261 characters, and growth stops once it is past 32768.
        if (buffer.size() > 32768) break;
        buffer.resize(buffer.size() * 2);
    }
    // When the system gives no name, the directory falls back to that of the path as given; a bare
    // name gives an empty result.
    std::string path(programPath);
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    return path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int notDirectoryError(const std::string& path) {
    // The Windows error is turned into an errno value, so callers handle the same numbers as on
    // POSIX.
    return attributesOf(path) == INVALID_FILE_ATTRIBUTES ? errnoFromWin32(GetLastError()) : ENOTDIR;
}

bool holdsControlDirectory(const std::string& directory) {
    // The file system itself finds names in any letter case.
    return isDirectory(directory + "/CTL");
}

bool isSystemProgramDirectory(const std::string& directory) {
    std::string resolved;
    if (resolveDirectory(directory, resolved) != 0) return false;
    // Both sides go through upper, so folders differing only in letter case or separators compare
    // equal.
    resolved = upper(resolved);
    // Only the Windows folder and its system folder are checked; one the system cannot give comes
    // back empty and is skipped.
    for (const std::string& system : {systemFolder(GetWindowsDirectoryW), systemFolder(GetSystemDirectoryW)})
        if (!system.empty() && upper(system) == resolved) return true;
    return false;
}

std::string userSettingsHome(const ApplicationBase::HomeSearch& search) {
    (void)search;
    // LOCALAPPDATA: the user's own folder of this machine, not roamed.
    const wchar_t* name = L"LOCALAPPDATA";
    // With no buffer the call returns the size needed, terminator included, or 0 when the variable
    // is not set.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    std::wstring value(needed, L'\0');
    const DWORD got = needed == 0 ? 0 : GetEnvironmentVariableW(name, value.data(), needed);
    // A successful second call returns fewer characters than needed; anything else leaves the
    // value empty, which is rejected just below.
    value.resize(got < needed ? got : 0);
    const std::string base = utf8FromWide(value);
    if (base.empty() || !isAbsolutePath(base))
        throw MessageError("No home for the settings table: set TAVSTAT_HOME (or LOCALAPPDATA).");
    return base + "\\tavstat";
}

void makeSettingsHome(const std::string& home) {
    // Only the last folder is made; CreateDirectoryW fails when the folder above it does not
    // exist.
    if (CreateDirectoryW(wideFromUtf8(home).c_str(), nullptr) == 0) {
        const DWORD failure = GetLastError();
        // An existing folder is accepted; a file of that name is not.
        if (failure != ERROR_ALREADY_EXISTS || !isDirectory(home)) {
            const std::string reason = std::strerror(errnoFromWin32(failure));
            throw FileError("The settings directory " + home + " cannot be made: " + reason + ".", home,
                            reason + " (the settings directory cannot be made)");
        }
    }
}

int resolveDirectory(const std::string& directory, std::string& resolved) {
    const std::wstring wide = wideFromUtf8(directory);
    // Asking with a zero size returns the length needed, terminator included.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return errnoFromWin32(GetLastError());
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // A result not below that size means the path no longer fits, as when the current directory
    // changed between the two calls.
    if (got == 0 || got >= needed) return errnoFromWin32(GetLastError());
    full.resize(got);
    // GetFullPathNameW works on the text alone, so existence and kind are checked on the disk
    // here.
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errnoFromWin32(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    // Inside the program every separator is '/', which Windows takes too.
    resolved = utf8FromWide(full);
    for (char& c : resolved)
        if (c == '\\') c = '/';
    return 0;
}
