#include "base/count.h"

void appendCountText(std::string& out, Count value) {
    // The magnitude in an unsigned type, so that the most negative count has
    // one too.
    __extension__ typedef unsigned __int128 Magnitude;
    Magnitude magnitude = value < 0 ? Magnitude{0} - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
    char digits[40];  // 2^127 has 39 digits
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    out.append(first, digits + sizeof digits);
}

std::string countText(Count value) {
    std::string out;
    appendCountText(out, value);
    return out;
}
