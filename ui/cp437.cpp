/*
 * Builds two byte-indexed tables at static initialisation and converts text between code page 437
 * and UTF-8. The glyph table joins the lower half written out here with kCp437UpperHalf, and
 * unicodeToCp437 searches a sorted copy of it. cp437ToUtf8 encodes every byte by hand into one to
 * three UTF-8 bytes. utf8ToCp437 decodes strictly and accepts non-ASCII characters only where they
 * map to a byte of 0x80 or above, so both directions carry bytes below 0x80 as plain ASCII.
 */
#include "ui/cp437.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/cp437upper.h"

const std::array<char32_t, 256> cp437ToUnicode = [] {
    // The lower half: the controls as the PC screen draws them, then ASCII
    // (with the house at 7F).
    constexpr std::array<char32_t, 128> lower = {
        0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
        0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
        0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
        0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
        0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
        0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
        0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
        0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
        0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
        0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
        0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
        0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
        0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
        0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
        0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
        0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    };
    // The lower half is copied from the literal above and the upper half from kCp437UpperHalf,
    // index for index.
    std::array<char32_t, 256> glyphs{};
    for (std::size_t i = 0; i < 128; ++i) {
        glyphs[i] = lower[i];
        glyphs[128 + i] = kCp437UpperHalf[i];
    }
    return glyphs;
}();

const std::array<char, 256> cp437LineDrawing = [] {
    struct Stand {
        char letter;
        std::string_view bytes;  // single and double lines alike
    };
    const Stand stands[] = {
        {'x', "\xB3\xBA"},              // vertical line
        {'q', "\xC4\xCD"},              // horizontal line
        {'l', "\xDA\xC9\xD5\xD6"},      // upper left corner
        {'k', "\xBF\xBB\xB8\xB7"},      // upper right corner
        {'m', "\xC0\xC8\xD4\xD3"},      // lower left corner
        {'j', "\xD9\xBC\xBE\xBD"},      // lower right corner
        {'t', "\xC3\xCC\xC6\xC7"},      // tee pointing right
        {'u', "\xB4\xB9\xB5\xB6"},      // tee pointing left
        {'w', "\xC2\xCB\xD1\xD2"},      // tee pointing down
        {'v', "\xC1\xCA\xCF\xD0"},      // tee pointing up
        {'n', "\xC5\xCE\xD8\xD7"},      // crossing
        {'a', "\xB0\xB1\xB2"},          // shades
        {'0', "\xDB\xDC\xDD\xDE\xDF"},  // blocks
        {'f', "\xF8"},                  // degree
        {'g', "\xF1"},                  // plus or minus
        {'~', "\xFE\x07\xF9\xFA"},      // bullets
    };
    std::array<char, 256> table{};
    for (const Stand& stand : stands)
        for (const char byte : stand.bytes) table[static_cast<unsigned char>(byte)] = stand.letter;
    return table;
}();

namespace {

using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 256>;

ReverseTable buildReverse() {
    ReverseTable table{};
    // Each pair holds the glyph first, so the sort orders by glyph; if two bytes ever shared a
    // glyph, the lower byte would come first and win the search.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {cp437ToUnicode[i], static_cast<std::uint8_t>(i)};
    std::sort(table.begin(), table.end());
    return table;
}

}  // namespace

std::optional<std::uint8_t> unicodeToCp437(char32_t c) {
    // Built once on the first call; later calls only search it.
    static const ReverseTable reverse = buildReverse();
    // Searching with byte 0 lands on the first pair whose glyph is not below c, so the equality
    // test below settles whether c is present.
    auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, std::uint8_t>{c, 0});
    if (it == reverse.end() || it->first != c) return std::nullopt;
    return it->second;
}

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const auto b = static_cast<std::uint8_t>(byte);
        // Bytes below 0x80 pass through as themselves, so the glyphs of the lower half are never
        // written here; only the upper half goes through the table.
        const char32_t c = b < 0x80 ? b : cp437ToUnicode[b];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {  // the glyphs all lie below U+10000
            // Three-byte form, e.g. U+2500 gives 0xE2, 0x94, 0x80.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> utf8ToCp437(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The shortest form only: no overlong forms, no surrogates, nothing
        // beyond U+10FFFF.
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF get length 0 and fail here, as does a sequence
        // cut short at the end of the input.
        if (length == 0 || i + length > bytes.size()) return std::nullopt;
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Two-byte overlong forms are already shut out by the lead range starting at 0xC2; this
        // catches the three- and four-byte ones and the surrogates.
        if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return std::nullopt;
        const std::optional<std::uint8_t> cell = unicodeToCp437(c);
        // A character whose byte lies below 0x80 is refused, so the lower-half glyphs cannot come
        // in and ASCII arrives only as single bytes, matching cp437ToUtf8.
        if (!cell || *cell < 0x80) return std::nullopt;
        out += static_cast<char>(*cell);
        i += length;
    }
    return out;
}
