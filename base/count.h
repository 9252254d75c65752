#pragma once
// The program's count: a 128-bit signed integer, wide enough that the sum of
// the sizes of every entry a walk can reach is exact at every level, with its
// exact decimal text.

#include <cstddef>
#include <string>

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Count;
// A count's magnitude, and what is worked out on the way to a count.
__extension__ typedef unsigned __int128 UnsignedCount;
#else
#include "base/wideint.h"
// Machines whose compiler has no 128-bit integer (32-bit ARM) count in a
// class of the same range and arithmetic.
typedef WideInt<true> Count;
typedef WideInt<false> UnsignedCount;
#endif

// The largest magnitude an entry adds to a sum: what the widest numeric field
// (20 characters) can hold, 10^20 - 1. Overflowing the count's range with
// such entries takes more than 10^18 of them, more than any host holds.
inline constexpr Count kCountedMagnitude = Count{10'000'000'000} * Count{10'000'000'000} - 1;

// The count as a signed decimal integer, without blanks or separators.
std::string countText(Count value);
// The most characters countText gives: a minus and the 39 digits of 2^127.
inline constexpr std::size_t kCountTextSize = 40;
// Writes countText(value) into the kCountTextSize characters before `end`,
// right-aligned, and gives where it starts.
char* placeCountText(char* end, Count value);
// Appends countText(value) to out.
void appendCountText(std::string& out, Count value);
