#include "app/appbase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/errors.h"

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

void ApplicationBase::startInDirectory(std::string_view programPath) {
    std::string path(programPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.erase(slash);
    // "/tavstat" leaves "", which enters nothing; a directory that cannot be
    // entered leaves the run where it started, as it always did.
    if (chdir(path.c_str()) != 0) return;
}

void ApplicationBase::startInHome(const char* home, std::string_view programPath) {
    if (home == nullptr || *home == '\0') {
        startInDirectory(programPath);
        return;
    }
    const std::string named = std::string("TAVSTAT_HOME=") + home;
    struct stat status {};
    if (stat(home, &status) != 0 || !S_ISDIR(status.st_mode))
        throw MessageError(named + " is not an existing directory.");
    if (chdir(home) != 0) throw MessageError(named + " cannot be entered: " + std::strerror(errno) + ".");
}
