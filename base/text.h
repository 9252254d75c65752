#pragma once
// Small text rules shared by every layer: ASCII letter case and the number
// that leads a text. Plain inline functions; no locale is consulted, so the
// results are the same whatever the environment says.

#include <cstddef>
#include <string_view>

// 'a' to 'z' become 'A' to 'Z'; every other byte stays as it is.
constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
// 'A' to 'Z' become 'a' to 'z'; every other byte stays as it is.
constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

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

// White space as the C library has it in its "C" locale: blank, tab, line
// feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A whole number as it leads a text: its sign and its magnitude.
template <class Unsigned>
struct LeadingInteger {
    bool negative = false;
    Unsigned magnitude = 0;
};

// The whole number in `text` from `at` on as number fields, dates' day counts
// and entry fields write it: white space, an optional sign ('+' or '-'), then
// the run of digits read by leadingDigits (held at `cap`; no digits give 0).
// `at` is left at the first character after the digits.
template <class Unsigned>
constexpr LeadingInteger<Unsigned> leadingInteger(std::string_view text, std::size_t& at, Unsigned cap) {
    while (at < text.size() && isAsciiSpace(text[at])) ++at;
    LeadingInteger<Unsigned> number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number.negative = text[at++] == '-';
    number.magnitude = leadingDigits(text, at, cap);
    return number;
}
