#include "app/appbase.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

ApplicationBase::ApplicationBase(EngineSession& session) : settingsTable("CTL\\_GSET.DBF", session) {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return;  // nothing recorded, nothing restored
        buffer.resize(buffer.size() * 2);
    }
    startDirectory_ = buffer.data();
}

ApplicationBase::~ApplicationBase() {
    if (startDirectory_) (void)chdir(startDirectory_->c_str());
}

void ApplicationBase::startInDirectory(std::string_view programPath) {
    std::string path(programPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.erase(slash);
    (void)chdir(path.c_str());  // "/tavstat" leaves "", which enters nothing
}
