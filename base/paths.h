#pragma once
// Paths joined as strings, the way the program names files on standard error.

#include <string>
#include <string_view>

// `path` below `directory`: an absolute path as it is; a relative one after
// the directory and one '/', without a leading "./". An empty directory
// leaves the path as it is.
inline std::string joinPath(std::string_view directory, std::string_view path) {
    if (directory.empty() || path.starts_with('/')) return std::string(path);
    if (path.starts_with("./")) path.remove_prefix(2);
    std::string joined(directory);
    if (!joined.ends_with('/')) joined += '/';
    joined += path;
    return joined;
}
