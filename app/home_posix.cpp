// Finding the program's home on POSIX.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/home.h"
#include "base/errors.h"
#include "base/text.h"

// The first directory of the search path holding an executable of that name
// is where the shell found a program named without a directory.
std::string programDirectory(std::string_view programPath, const char* searchPath) {
    // Backslashes become slashes first, so a path given in DOS form splits at its directory too:
    // "bin\tavstat" gives "bin".
    std::string path(programPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
        // Everything from the last slash on is cut; "/tavstat" leaves an empty string, which
        // stands for the root and is returned as "/".
        path.erase(slash);
        return path.empty() ? "/" : path;
    }
    // A bare name with no PATH to search, or no name at all, leaves the directory unknown.
    if (path.empty() || searchPath == nullptr) return {};
    std::string_view directories = searchPath;
    while (true) {
        const std::size_t colon = directories.find(':');
        std::string directory(directories.substr(0, colon));
        if (directory.empty()) directory = ".";  // an empty entry is the current directory
        const std::string candidate = directory + "/" + path;
        struct stat status {};
        // The file must be a regular file this user may execute; a directory or a non-executable
        // file of that name is passed over and the search goes on.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return directory;
        // The last entry has been tried with no match.
        if (colon == std::string_view::npos) return {};
        directories.remove_prefix(colon + 1);
    }
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool holdsControlDirectory(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    // The loop stops at the first match, and closedir below runs whichever way it ends.
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() == 3 && upperAscii(name[0]) == 'C' && upperAscii(name[1]) == 'T' &&
            upperAscii(name[2]) == 'L' && isDirectory(directory + "/" + std::string(name))) {
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

bool isSystemProgramDirectory(const std::string& directory) {
    // realpath resolves links first, so where /bin is a link to /usr/bin the resolved "/usr/bin"
    // still matches the list.
    char* real = realpath(directory.c_str(), nullptr);
    // A directory that cannot be resolved is not treated as a system one.
    if (real == nullptr) return false;
    const std::string resolved = real;
    std::free(real);
    for (const char* system : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
                               "/usr/games", "/usr/local/games"})
        if (resolved == system) return true;
    return false;
}

namespace {

// Makes a directory of the user's own, mode 0700, unless it exists.
void makePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return;
    // errno is kept before isDirectory, whose stat may overwrite it.
    const int error = errno;
    // An existing directory is accepted; an existing file of that name is not, and its EEXIST
    // reason is thrown.
    if (error == EEXIST && isDirectory(path)) return;
    throw FileError("The settings directory " + path + " cannot be made: " + std::strerror(error) + ".", path,
                    std::string(std::strerror(error)) + " (the settings directory cannot be made)");
}

}  // namespace

int notDirectoryError(const std::string& path) {
    struct stat status {};
    // A failing stat gives its own error, such as ENOENT; a path that exists but is no directory
    // gives ENOTDIR.
    return stat(path.c_str(), &status) != 0 ? errno : ENOTDIR;
}

std::string userSettingsHome(const ApplicationBase::HomeSearch& search) {
    // XDG_CONFIG_HOME and HOME count only when they are absolute paths: a
    // relative one would put the settings below wherever the run starts.
    std::string configHome;
    if (search.configHome != nullptr && search.configHome[0] == '/') {
        configHome = search.configHome;
    } else if (search.userHome != nullptr && search.userHome[0] == '/') {
        configHome = std::string(search.userHome) + "/.config";
    } else {
        throw MessageError("No home for the settings table: HOME (or XDG_CONFIG_HOME) is not set to an absolute path.");
    }
    // With HOME=/home/u and no XDG_CONFIG_HOME this is "/home/u/.config/tavstat".
    return configHome + "/tavstat";
}

void makeSettingsHome(const std::string& home) {
    // mkdir makes one level only, so the directory above is made first; one that already exists
    // keeps its own mode.
    makePrivateDirectory(home.substr(0, home.rfind('/')));
    makePrivateDirectory(home);
}

int resolveDirectory(const std::string& directory, std::string& resolved) {
    char* real = realpath(directory.c_str(), nullptr);
    // errno is what realpath left, for instance ENOENT or EACCES.
    if (real == nullptr) return errno;
    resolved = real;
    std::free(real);
    return 0;
}
