#pragma once
// Code page 437, the character set of the PC text screen, and Unicode.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The glyph of every byte as the PC screen shows it (byte 0 is U+0000 and is
// shown as a blank).
extern const std::array<char32_t, 256> cp437ToUnicode;

// For a terminal that cannot show the Unicode glyphs: the character of the
// DEC line-drawing set (the letter terminfo's acsc gives it, 'q' for the
// horizontal line) that stands in for the byte's frame, shade, block or sign;
// 0 where none does.
extern const std::array<char, 256> cp437LineDrawing;

// The byte that shows the character, or nothing when code page 437 lacks it.
std::optional<std::uint8_t> unicodeToCp437(char32_t c);

// Text of the screen's characters as UTF-8: ASCII bytes as they are, every
// other byte as the UTF-8 of its glyph.
std::string cp437ToUtf8(std::string_view text);

// UTF-8 as the screen's characters, ASCII as it is; nothing when the bytes
// are not UTF-8 or hold a character that code page 437 lacks.
std::optional<std::string> utf8ToCp437(std::string_view bytes);
