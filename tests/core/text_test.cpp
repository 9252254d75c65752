// The small text rules every layer uses: ASCII upper case and leading digits.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/count.h"
#include "base/text.h"

namespace {

// Each value goes through both countText and appendCountText. Starting the output as "x" shows
// that append keeps the text already there.
TEST(Count, ExactDecimalText) {
    // Shifting 1 by 127 sets the top bit only, and its complement is the largest value, 2^127 - 1.
    // Then -max - 1 is the smallest value, which has no positive counterpart.
    const Count max = ~(Count{1} << 127);
    const std::pair<Count, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {-99, "-99"},
        {100, "100"},
        {12345, "12345"},
        {1000000, "1000000"},
        {Count{9223372036854775807} * 2, "18446744073709551614"},
        {kCountedMagnitude, "99999999999999999999"},
        {-kCountedMagnitude, "-99999999999999999999"},
        {max, "170141183460469231731687303715884105727"},
        {-max - 1, "-170141183460469231731687303715884105728"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(countText(value), text);
        std::string out = "x";
        appendCountText(out, value);
        EXPECT_EQ(out, std::string("x") + text);
    }
}

// '`' and '{' sit just outside a-z, and bytes from 0x80 up are not letters, so only a-z may
// change.
TEST(Text, UpperCasesAsciiLettersOnly) {
    std::string out;
    for (char c : std::string("azAZ09_\x81\xE1 `{")) out += upperAscii(c);
    EXPECT_EQ(out, std::string("AZAZ09_\x81\xE1 `{"));
}

TEST(Text, ReadsLeadingDigitsUpToACap) {
    struct Case {
        const char* text;
        std::size_t from;
        std::uint64_t cap;
        std::uint64_t value;
        std::size_t end;  // where reading stopped
    };
    // Each case gives the text, start offset, cap, expected value and expected end. Reading stops
    // at the first non-digit. A value over the cap gives the cap but still reads every digit
    // ("101" with cap 100 gives 100, end 3). Leading zeros never overflow: 24 digits still read as
    // 7.
    const Case cases[] = {
        {"", 0, 100, 0, 0},
        {"x12", 0, 100, 0, 0},
        {"12x3", 0, 100, 12, 2},
        {"  42", 2, 100, 42, 4},
        {"100", 0, 100, 100, 3},
        {"101", 0, 100, 100, 3},
        {"99999999999999999999999", 0, 1000000, 1000000, 23},
        {"000000000000000000000007", 0, 10, 7, 24},
        {"7", 0, 5, 5, 1},
        {"4294967295", 0, UINT32_MAX, UINT32_MAX, 10},
        {"4294967296", 0, UINT32_MAX, UINT32_MAX, 10},
        {"9223372036854775808", 0, 9223372036854775808u, 9223372036854775808u, 19},
        {"9223372036854775807", 0, 9223372036854775808u, 9223372036854775807u, 19},
        {"18446744073709551615", 0, UINT64_MAX, UINT64_MAX, 20},
        {"18446744073709551616", 0, UINT64_MAX, UINT64_MAX, 20},
    };
    for (const Case& c : cases) {
        std::size_t at = c.from;
        EXPECT_EQ(leadingDigits<std::uint64_t>(c.text, at, c.cap), c.value) << c.text;
        EXPECT_EQ(at, c.end) << c.text;
    }
    std::size_t at = 0;
    // With a 32-bit result, 4294967299 is 4 over UINT32_MAX. The cap must come back, not the value
    // wrapped to 3.
    EXPECT_EQ(leadingDigits<std::uint32_t>("4294967299", at, UINT32_MAX), UINT32_MAX) << "no wrap in 32 bits";
}

}  // namespace
