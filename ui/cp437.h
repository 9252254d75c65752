#pragma once
// Code page 437, the character set of the PC text screen, and Unicode.

#include <array>
#include <cstdint>
#include <optional>

// The glyph of every byte as the PC screen shows it (byte 0 is U+0000 and is
// shown as a blank).
extern const std::array<char32_t, 256> cp437ToUnicode;

// The byte that shows the character, or nothing when code page 437 lacks it.
std::optional<std::uint8_t> unicodeToCp437(char32_t c);
