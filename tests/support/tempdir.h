#pragma once
// A fresh directory for each test, and reading back what was written there.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory below the system's temporary directory, named for the
// running test, removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file below the directory, making its parent directories.
    std::string write(const std::string& relative, const Bytes& bytes) const;
    std::string write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

Bytes readFile(const std::string& path);
std::string readText(const std::string& path);

// Every file below a directory with its bytes and modification time.
struct Snapshot {
    std::map<std::string, std::pair<Bytes, long long>> files;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const std::string& directory);

}  // namespace fixtures
