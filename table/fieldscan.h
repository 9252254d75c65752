#pragma once
// Fast readings of the usual field shapes, eight characters at a time: a
// number right-aligned behind blanks, and a date of eight digits. Each
// answers only for the shape it knows and gives false otherwise, so the
// caller falls back to the general reading, which gives the same value for
// these shapes. Inline, as reading a field of every record comes to this.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/caldate.h"

namespace fieldscan {

inline constexpr bool kWordWise = std::endian::native == std::endian::little;

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::uint64_t kBlanks = 0x2020202020202020ull;

// Per byte of eight: 0x80 where the byte is a decimal digit, else 0.
inline std::uint64_t digitBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ 0x3030303030303030ull;  // a digit becomes 0 to 9
    // High bit set where x is 10 or more: no borrow crosses a byte, as every
    // byte has its high bit set before 10 is taken away.
    return ~((((x | kHighBits) - 0x0A0A0A0A0A0A0A0Aull) | x) & kHighBits) & kHighBits;
}

// Per byte of eight: 0x80 where the byte is a blank, else 0.
inline std::uint64_t blankBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ kBlanks;
    return ~((((x | kHighBits) - 0x0101010101010101ull) | x) & kHighBits) & kHighBits;
}

// Eight digit characters, the first in the lowest byte, as a number.
inline std::uint64_t eightDigits(std::uint64_t word) {
    word = ((word & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

inline std::uint64_t loadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// A field of n characters, up to sixteen, that holds blanks and then digits
// to its end (or blanks only, which read as 0).
inline bool rightAlignedDigits(const char* p, std::size_t n, long& value) {
    if constexpr (!kWordWise || sizeof(long) < 8) {
        return false;
    } else {
        if (n == 0 || n > 16) return false;
        // The field right-aligned in sixteen bytes behind blanks: first
        // (high) the leading part, then the last eight characters.
        std::uint64_t first = kBlanks, last;
        if (n >= 8) {
            last = loadWord(p + n - 8);
            if (n == 16)
                first = loadWord(p);
            else if (n > 8)
                first = (loadWord(p) << (8 * (16 - n))) | (kBlanks >> (8 * (n - 8)));
        } else {
            last = kBlanks;
            std::memcpy(reinterpret_cast<char*>(&last) + (8 - n), p, n);
        }
        // Blanks read as zeros in front of the number; then every byte must
        // be a digit, and the blanks must all come before the digits: in
        // each word a run from the lowest byte, and in the last word only
        // when the first holds nothing else.
        const std::uint64_t firstBlanks = blankBytes(first), lastBlanks = blankBytes(last);
        first += firstBlanks >> 3;
        last += lastBlanks >> 3;
        if ((digitBytes(first) & digitBytes(last)) != kHighBits) return false;
        const std::uint64_t firstRun = (firstBlanks >> 7) * 0xFF, lastRun = (lastBlanks >> 7) * 0xFF;
        if (((firstRun & (firstRun + 1)) | (lastRun & (lastRun + 1))) != 0) return false;
        if (lastBlanks != 0 && firstBlanks != kHighBits) return false;
        value = static_cast<long>(eightDigits(first) * 100000000ull + eightDigits(last));
        return true;
    }
}

// A date field whose first eight characters are digits, YYYYMMDD.
inline bool eightDigitDate(const char* p, CalDate& out) {
    if constexpr (kWordWise) {
        const std::uint64_t word = loadWord(p);
        if (digitBytes(word) != kHighBits) return false;
        // Neighbouring digits paired: the bytes 0, 2, 4 and 6 hold the
        // century, the year in it, the month and the day.
        const std::uint64_t digits = word & 0x0F0F0F0F0F0F0F0Full;
        const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
        out = CalDate(static_cast<int>(pairs >> 48), static_cast<int>((pairs >> 32) & 0xFF),
                      static_cast<int>((pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF)));
        return true;
    } else {
        unsigned d[8];
        for (int i = 0; i < 8; ++i) {
            d[i] = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
            if (d[i] > 9) return false;
        }
        out = CalDate(static_cast<int>(d[6] * 10 + d[7]), static_cast<int>(d[4] * 10 + d[5]),
                      static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]));
        return true;
    }
}

}  // namespace fieldscan
