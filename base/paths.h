#pragma once
// Paths joined as strings, the way the program names files on standard error.

#include <cstddef>
#include <string>
#include <string_view>

// How many leading characters of a path (its separators already '/') name
// the root it starts from: 0 for a relative path; 1 for "/x" on POSIX; on
// Windows also a drive ("C:/", 3) and a share ("//server/share/").
// paths_posix.cpp, paths_windows.cpp.
std::size_t pathRootLength(std::string_view path);
inline bool isAbsolutePath(std::string_view path) { return pathRootLength(path) > 0; }

// `path` below `directory`: an absolute path as it is; a relative one after
// the directory and one '/', without a leading "./". An empty directory
// leaves the path as it is.
inline std::string joinPath(std::string_view directory, std::string_view path) {
    if (directory.empty() || isAbsolutePath(path)) return std::string(path);
    if (path.starts_with("./")) path.remove_prefix(2);
    std::string joined(directory);
    if (!joined.ends_with('/')) joined += '/';
    joined += path;
    return joined;
}
