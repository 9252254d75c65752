#pragma once
// The program's count: a 128-bit signed integer, wide enough that the sum of
// the sizes of every entry a walk can reach is exact at every level, with its
// exact decimal text.

#include <string>

__extension__ typedef __int128 Count;

// The largest magnitude an entry adds to a sum: what the widest numeric field
// (20 characters) can hold, 10^20 - 1. Overflowing the count's range with
// such entries takes more than 10^18 of them, more than any host holds.
inline constexpr Count kCountedMagnitude = Count{10'000'000'000} * Count{10'000'000'000} - 1;

// The count as a signed decimal integer, without blanks or separators.
std::string countText(Count value);
// Appends countText(value) to out.
void appendCountText(std::string& out, Count value);
