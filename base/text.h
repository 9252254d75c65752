#pragma once
// Small text rules shared by every layer: ASCII letter case and the digits
// that lead a text. Plain inline functions; no locale is consulted, so the
// results are the same whatever the environment says.

#include <cstddef>
#include <string_view>

// 'a' to 'z' become 'A' to 'Z'; every other byte stays as it is.
constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// The run of decimal digits in `text` from `at` on, as a number; `at` is left
// at the first character that is no digit. A value above `cap` gives `cap`.
// No digits give 0.
template <class Unsigned>
constexpr Unsigned leadingDigits(std::string_view text, std::size_t& at, Unsigned cap) {
    // Up to `safe` another digit cannot pass the cap: one comparison a digit.
    const bool checkAll = cap < 9;
    const Unsigned safe = checkAll ? Unsigned{0} : static_cast<Unsigned>((cap - 9) / 10);
    Unsigned value = 0;
    for (; at < text.size(); ++at) {
        const auto digit = static_cast<unsigned char>(static_cast<unsigned char>(text[at]) - '0');
        if (digit > 9) break;
        if (!checkAll && value <= safe)
            value = static_cast<Unsigned>(value * 10u + digit);
        else
            value = digit > cap || value > (cap - digit) / 10 ? cap : static_cast<Unsigned>(value * 10u + digit);
    }
    return value;
}
