#include "base/count.h"

#include <cstdint>

void appendCountText(std::string& out, Count value) {
    // The magnitude in an unsigned type, so that the most negative count has
    // one too.
    typedef UnsignedCount Magnitude;
    Magnitude magnitude = value < 0 ? Magnitude{0} - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
    char digits[40];  // 2^127 has 39 digits
    char* first = digits + sizeof digits;
    // The digits beyond 64 bits first; the rest in 64 bits, where a division
    // by ten is a multiplication.
    while (magnitude > UINT64_MAX) {
        *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    }
    auto low = static_cast<std::uint64_t>(magnitude);
    do {
        *--first = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    } while (low != 0);
    if (value < 0) out += '-';
    out.append(first, digits + sizeof digits);
}

std::string countText(Count value) {
    std::string out;
    appendCountText(out, value);
    return out;
}
