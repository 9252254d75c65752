#include "base/count.h"

#include <array>
#include <cstdint>

namespace {

// "00" to "99", two digits written at once.
constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace

char* writeCountText(Count value, char* end) {
    // The magnitude in an unsigned type, so that the most negative count has
    // one too.
    typedef UnsignedCount Magnitude;
    Magnitude magnitude = value < 0 ? Magnitude{0} - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
    char* first = end;
    // The digits beyond 64 bits first; the rest in 64 bits, two at a time,
    // where a division by a constant is a multiplication.
    while (magnitude > UINT64_MAX) {
        *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    }
    auto low = static_cast<std::uint64_t>(magnitude);
    while (low >= 100) {
        const std::size_t pair = static_cast<std::size_t>(low % 100) * 2;
        low /= 100;
        *--first = kPairs[pair + 1];
        *--first = kPairs[pair];
    }
    if (low >= 10) {
        *--first = kPairs[static_cast<std::size_t>(low) * 2 + 1];
        *--first = kPairs[static_cast<std::size_t>(low) * 2];
    } else {
        *--first = static_cast<char>('0' + static_cast<int>(low));
    }
    if (value < 0) *--first = '-';
    return first;
}

void appendCountText(std::string& out, Count value) {
    char text[kCountTextMax];
    char* const end = text + sizeof text;
    const char* first = writeCountText(value, end);
    out.append(first, static_cast<std::size_t>(end - first));
}

std::string countText(Count value) {
    std::string out;
    appendCountText(out, value);
    return out;
}
