/*
 * Walks a directory tree recursively and records each regular file's bytes and nanosecond
 * modification time under its path, so that two snapshots compare equal only if nothing changed.
 */
#include "tests/app/host.h"

#include <sys/stat.h>

#include <filesystem>

namespace host {

Snapshot snapshot(const std::string& directory) {
    Snapshot s;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        // is_regular_file follows links, so links to files are dropped here.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        struct stat st {};
        stat(entry.path().c_str(), &st);
        s.files[entry.path().string()] = {
            fixtures::readFile(entry.path().string()),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return s;
}

}  // namespace host
