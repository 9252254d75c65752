#include "base/count.h"

#include <cstdint>

char* placeCountText(char* end, Count value) {
    // The magnitude in an unsigned type, so that the most negative count has
    // one too.
    typedef UnsignedCount Magnitude;
    Magnitude magnitude = value < 0 ? Magnitude{0} - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
    char* first = end;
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
    if (value < 0) *--first = '-';
    return first;
}

void appendCountText(std::string& out, Count value) {
    char text[kCountTextSize];
    char* const end = text + sizeof text;
    const char* first = placeCountText(end, value);
    out.append(first, static_cast<std::size_t>(end - first));
}

std::string countText(Count value) {
    std::string out;
    appendCountText(out, value);
    return out;
}
