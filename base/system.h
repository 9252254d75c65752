#pragma once
// What the program asks of the operating system about its standard streams
// and its place, where POSIX and Windows answer differently. One backend a
// system: system_posix.cpp, system_windows.cpp (chosen by the build).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes all of `bytes` to the descriptor: 0, or the system's error number
// (errno's kind) of the failure. A Windows console is sent the UTF-8 text as
// Unicode; everything else gets the bytes as they are.
int writeAll(int fd, std::string_view bytes);

// Whether the descriptor is a terminal (a console window on Windows).
bool isTerminal(int fd);

// Whether a terminal is sent UTF-8: the locale's character set on POSIX;
// always on Windows, whose console is written in Unicode.
bool terminalIsUtf8();

// Whether the two descriptors lead to the same file.
bool sameFile(int a, int b);

// The directory the process runs in, as the system names it; empty when it
// cannot tell.
std::string currentDirectory();

// The error number of a writer whose reader went away (EPIPE).
bool isReaderGone(int error);

// A file of the program's own for scratch data in `directory`, or where it is
// empty in the system's folder of temporary files (/tmp on POSIX, the user's
// temporary folder on Windows), gone when closed: its descriptor, or -1 with
// the error number in `error`.
int openScratchFile(const std::string& directory, int& error);

// Reads up to n bytes at `offset` of the file on the descriptor: how many,
// 0 at the end, -1 on failure with errno set.
long long readAt(int fd, void* buffer, std::size_t n, std::uint64_t offset);
// Writes all of `bytes` at `offset` of the file on the descriptor: 0, or
// the error number. A write that failed part way is written over by the
// next one at the same offset.
int writeAllAt(int fd, std::string_view bytes, std::uint64_t offset);

// Creates (or empties) the file at the path (UTF-8) for writing, readable by
// all: its descriptor, or -1 with errno set.
int createFile(const std::string& path);

// Closes a descriptor: 0, or the error number.
int closeFile(int fd);
