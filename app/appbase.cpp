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
#include "base/text.h"

ApplicationBase::ApplicationBase(EngineSession& session) : settingsTable("CTL\\_GSET.DBF", session) {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return;  // nothing recorded, nothing restored
        buffer.resize(buffer.size() * 2);
    }
    startDirectory_ = buffer.data();
}

ApplicationBase::~ApplicationBase() {
    // A directory that cannot be entered again leaves the process where it is.
    if (startDirectory_ && chdir(startDirectory_->c_str()) != 0) return;
}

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
    throw FileError("The settings directory " + path + " cannot be made: " + std::strerror(error) + ".",
                    absolutePath(path), std::string(std::strerror(error)) + " (the settings directory cannot be made)");
}

void enter(const std::string& directory, const std::string& named) {
    if (chdir(directory.c_str()) == 0) return;
    const std::string reason = std::strerror(errno);
    throw FileError(named + " cannot be entered: " + reason + ".", absolutePath(directory),
                    reason + " (the home cannot be entered)");
}

}  // namespace

void ApplicationBase::startInHome(std::string_view programPath, const HomeSearch& search) {
    if (search.tavstatHome != nullptr && *search.tavstatHome != '\0') {
        const std::string home = search.tavstatHome;
        const std::string named = "TAVSTAT_HOME=" + home;
        if (!isDirectory(home)) {
            struct stat status {};
            const int error = stat(home.c_str(), &status) != 0 ? errno : ENOTDIR;
            throw FileError(named + " is not an existing directory.", absolutePath(home),
                            std::string(std::strerror(error)) + " (TAVSTAT_HOME)");
        }
        enter(home, named);
        return;
    }
    const std::string programHome = programDirectory(programPath, search.searchPath);
    if (!programHome.empty() && holdsControlDirectory(programHome) && !isSystemProgramDirectory(programHome)) {
        enter(programHome, programHome);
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
        throw MessageError("No home for the settings table: set TAVSTAT_HOME (or HOME).");
    }
    makePrivateDirectory(configHome);
    const std::string home = configHome + "/tavstat";
    makePrivateDirectory(home);
    enter(home, home);
}

void ApplicationBase::startInBase(const std::string& base) {
    if (chdir(base.c_str()) != 0) {
        int error = errno;
        if (error == ENAMETOOLONG) {
            // Entered a directory at a time; from where the run started
            // again should one of them fail.
            const int start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (start < 0)
                throw FileError(base + ": " + std::strerror(errno), absolutePath(base), std::strerror(errno));
            error = 0;
            std::size_t at = 0;
            if (base[0] == '/' && chdir("/") != 0) error = errno;
            while (error == 0 && at < base.size()) {
                const std::size_t slash = std::min(base.find('/', at), base.size());
                const std::string part = base.substr(at, slash - at);
                if (!part.empty() && chdir(part.c_str()) != 0) error = errno;
                at = slash + 1;
            }
            if (error != 0) (void)!fchdir(start);
            close(start);
        }
        if (error != 0) {
            const std::string path = absolutePath(base);
            throw FileError(path + ": " + std::strerror(error), path, std::strerror(error));
        }
    }
    baseNamed_ = true;
}
