// Paths on POSIX: one root, '/'.

#include "base/paths.h"

std::size_t pathRootLength(std::string_view path) { return path.starts_with('/') ? 1 : 0; }
