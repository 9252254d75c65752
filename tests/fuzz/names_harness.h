#pragma once
// One input of the name fuzzer: lines, of which the last is a table name
// as a table would give it (DOS separators, any letter case) and the others
// the entries made in a fresh temporary directory first (a line ending in
// '/' is a directory). The name is resolved below that directory with the
// POSIX file system, as the engine resolves it; the answer must name the
// same path ignoring letter case, and whatever it finds must be there. A
// broken promise is thrown as std::logic_error.

#include <cstddef>
#include <cstdint>

int fuzzNames(const std::uint8_t* data, std::size_t size);
