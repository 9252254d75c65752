#include "app/appbase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/failureecho.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"

ApplicationBase::ApplicationBase(EngineSession& session) : settingsTable("CTL\\_GSET.DBF", session) {}

ApplicationBase::~ApplicationBase() = default;

namespace {

// The directory of the program file: that of the path as given, or, for a
// name without one, the first directory of the search path holding an
// executable of that name (as the shell found it). Empty when unknown.
std::string programDirectory(std::string_view programPath, const char* searchPath) {
    std::string path(programPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
        path.erase(slash);
        return path.empty() ? "/" : path;
    }
    if (path.empty() || searchPath == nullptr) return {};
    std::string_view directories = searchPath;
    while (true) {
        const std::size_t colon = directories.find(':');
        std::string directory(directories.substr(0, colon));
        if (directory.empty()) directory = ".";  // an empty entry is the current directory
        const std::string candidate = directory + "/" + path;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return directory;
        if (colon == std::string_view::npos) return {};
        directories.remove_prefix(colon + 1);
    }
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the directory holds a directory CTL, in any letter case (a host
// copied from DOS may have it in lower case).
bool holdsControlDirectory(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return false;
    bool found = false;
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

// The system's directories of programs, which hold no one's settings.
bool isSystemProgramDirectory(const std::string& directory) {
    char* real = realpath(directory.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string resolved = real;
    std::free(real);
    for (const char* system : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
                               "/usr/games", "/usr/local/games"})
        if (resolved == system) return true;
    return false;
}

// Makes a directory of the user's own, mode 0700, unless it exists.
void makePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return;
    const int error = errno;
    if (error == EEXIST && isDirectory(path)) return;
    throw FileError("The settings directory " + path + " cannot be made: " + std::strerror(error) + ".", path,
                    std::string(std::strerror(error)) + " (the settings directory cannot be made)");
}

// Makes `directory` the session's, resolved to an absolute path without
// symbolic links, "." or ".." as the system finds it (a path too long for
// that is taken as written, below `workingDirectory` when relative): 0, or
// the system's error number.
int useDirectory(EngineSession& session, const std::string& directory, const std::string& workingDirectory) {
    std::string resolved;
    if (char* real = realpath(directory.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    } else if (errno == ENAMETOOLONG) {
        resolved = joinPath(workingDirectory, directory);
    } else {
        return errno;
    }
    return session.engine().setDirectory(resolved) ? 0 : errno;
}

}  // namespace

void ApplicationBase::takeDirectory(const std::string& directory, const std::string& named,
                                    const std::string& workingDirectory) {
    const int error = useDirectory(settingsTable.session(), directory, workingDirectory);
    if (error == 0) return;
    const std::string reason = std::strerror(error);
    throw FileError(named + " cannot be entered: " + reason + ".", joinPath(workingDirectory, directory),
                    reason + " (the home cannot be entered)");
}

void ApplicationBase::startInHome(std::string_view programPath, const HomeSearch& search) {
    if (search.tavstatHome != nullptr && *search.tavstatHome != '\0') {
        const std::string home = search.tavstatHome;
        const std::string named = "TAVSTAT_HOME=" + home;
        if (!isDirectory(home)) {
            struct stat status {};
            const int error = stat(home.c_str(), &status) != 0 ? errno : ENOTDIR;
            throw FileError(named + " is not an existing directory.", joinPath(search.workingDirectory, home),
                            std::string(std::strerror(error)) + " (TAVSTAT_HOME)");
        }
        takeDirectory(home, named, search.workingDirectory);
        return;
    }
    const std::string programHome = programDirectory(programPath, search.searchPath);
    if (!programHome.empty() && holdsControlDirectory(programHome) && !isSystemProgramDirectory(programHome)) {
        takeDirectory(programHome, programHome, search.workingDirectory);
        return;
    }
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
    const std::string home = configHome + "/tavstat";
    if (!search.makeHome && !isDirectory(home)) {
        missingHome_ = home;
        return;
    }
    makePrivateDirectory(configHome);
    makePrivateDirectory(home);
    takeDirectory(home, home, search.workingDirectory);
}

void ApplicationBase::startInBase(const std::string& base, const std::string& workingDirectory) {
    if (const int error = useDirectory(settingsTable.session(), base, workingDirectory); error != 0) {
        const std::string path = joinPath(workingDirectory, base);
        throw FileError(path + ": " + std::strerror(error), path, std::strerror(error));
    }
    baseNamed_ = true;
}
