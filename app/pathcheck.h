#pragma once
// The check of the configuration screen's path field: the host's base
// directory is used as a prefix of table names, so it must end in a
// separator.

#include <cstddef>
#include <functional>
#include <string>

class Entry;

// Makes a directory path usable as a prefix: trailing blanks go; a text that
// is not empty and does not end in a separator gets one, '/' when it holds a
// '/' and no '\', else '\'.
void completePath(std::string& path);

// How many bytes a text takes where it is stored.
using StoredSize = std::function<std::size_t(const std::string&)>;

// Completes the value of a text entry with completePath when the completed
// path fits the entry's width; otherwise the value keeps what was typed,
// without its trailing blanks, and the user is kept in the field (true), so
// that no path is ever stored cut.
bool pathCheck(Entry& entry);
// The same, the width counted in the bytes the path is stored as.
bool pathCheckStored(Entry& entry, const StoredSize& storedSize);
