#include "report/codepage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/cp437upper.h"
#include "base/errors.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The last is UTF-8 itself, as Windows numbers it: such texts are only checked.
constexpr std::array<int, 24> kCodePages = {437,  737,  850,  852,  857,  860,  861,  863,
                                            865,  866,  874,  932,  936,  949,  950,  1250,
                                            1251, 1252, 1253, 1254, 1255, 1256, 1257, Utf8Converter::kUtf8};

bool isAscii(std::string_view text) {
    // Eight bytes at a time: one of 0x80 or above has its top bit set.
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if ((word & 0x8080808080808080u) != 0) return false;
    }
    for (; left > 0; ++at, --left)
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    return true;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8Sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return n;
}

// The code point of the valid UTF-8 sequence of `n` bytes at the start of `s`.
char32_t decodeUtf8(std::string_view s, std::size_t n) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    if (n == 1) return byte(0);
    char32_t c = byte(0) & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

// The characters of general category Cf (format) as Unicode 15.1 has them:
// invisible, and some of them (the bidirectional embeddings, overrides,
// isolates and marks) reorder the text shown after them.
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Code page 437 is converted here, by its own table: the texts of most hosts
// are in it, and this spares every report the loading of the system's
// converter module for it (tens of system calls and its relocations).

void appendCp437(std::string& out, std::string_view text) {
    // Runs of ASCII copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        const char16_t u = kCp437UpperHalf[byte - 0x80];
        char bytes[3];
        std::size_t n = 0;
        if (u < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (u >> 6));
        } else {
            bytes[n++] = static_cast<char>(0xE0 | (u >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
        out.append(bytes, n);
    }
    out.append(text.substr(run));
}

}  // namespace

bool isFormatCharacter(char32_t c) {
    const auto after = std::upper_bound(kFormatCharacters.begin(), kFormatCharacters.end(), c,
                                        [](char32_t value, const auto& range) { return value < range.first; });
    return after != kFormatCharacters.begin() && c <= std::prev(after)->second;
}

std::span<const int> convertibleCodePages() { return kCodePages; }

bool isConvertibleCodePage(int codePage) { return std::binary_search(kCodePages.begin(), kCodePages.end(), codePage); }

std::string convertibleCodePageList() {
    std::string list;
    for (const int codePage : kCodePages) {
        if (!list.empty()) list += ", ";
        list += std::to_string(codePage);
    }
    return list;
}

void appendVisible(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
        out += "\xE2\x90";
        out += static_cast<char>(0x80 + byte);
    } else if (byte == 0x7F) {
        out += "\xE2\x90\xA1";
    } else {
        out += c;
    }
}

bool isC1ControlAt(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '\xC2' && static_cast<unsigned char>(text[at + 1]) < 0xA0 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80;
}

void makeVisible(std::string& text, std::size_t from) {
    const auto control = [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7F' || c == '\xC2';  // C2: perhaps a C1 control
    };
    if (std::none_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), control)) return;
    std::string visible(text, 0, from);
    for (std::size_t i = from; i < text.size(); ++i) {
        if (isC1ControlAt(text, i)) {
            visible += '?';
            ++i;
        } else {
            appendVisible(visible, text[i]);
        }
    }
    text = std::move(visible);
}

void appendForTerminal(std::string& out, std::string_view text, TerminalCharset charset, bool keepLineEnds) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (keepLineEnds && lineEnd) {
            out += c;
        } else if (charset == TerminalCharset::bytes) {
            out += byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0) ? '?' : c;
        } else if (byte < 0x80) {
            appendVisible(out, c);
        } else if (const std::size_t n = utf8Sequence(text.substr(i)); n == 0) {
            // A byte of no UTF-8 character (a C1 control of a code page, a
            // sequence cut off) would be read by the terminal as it likes.
            out += kReplacement;
        } else {
            // A C1 control, or a format character that would reorder or
            // hide what follows it, is shown as '?'.
            if (isC1ControlAt(text, i) || (n > 1 && isFormatCharacter(decodeUtf8(text.substr(i), n))))
                out += '?';
            else
                out.append(text.substr(i, n));
            i += n - 1;
        }
    }
}

std::size_t unfinishedTail(std::string_view text, TerminalCharset charset) {
    if (text.empty()) return 0;
    if (text.back() == '\r') return 1;  // perhaps the first half of a line end
    if (charset == TerminalCharset::bytes) return 0;
    // A lead byte among the last three with fewer continuation bytes after
    // it than its sequence needs.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (byte < 0x80) return 0;
        if (byte < 0xC0) continue;  // a continuation byte
        const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return back < needs ? back : 0;
    }
    return 0;
}

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = utf8Sequence(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

void appendValidUtf8(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = utf8Sequence(text);
        if (n == 0) {
            out += kReplacement;
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
}

void Utf8Converter::append(std::string& out, std::string_view text, int codePage) {
    if (isAscii(text)) {
        out.append(text);
        return;
    }
    appendNonAscii(out, text, codePage);
}

std::string_view Utf8Converter::view(std::string_view text, int codePage, std::string& scratch) {
    if (isAscii(text)) return text;
    scratch.clear();
    appendNonAscii(scratch, text, codePage);
    return scratch;
}

void Utf8Converter::appendNonAscii(std::string& out, std::string_view text, int codePage) {
    const int stored = codePage != 0 ? codePage : fallback_;
    if (stored == kUtf8) {
        appendValidUtf8(out, text);
        return;
    }
    if (stored == 437) {
        appendCp437(out, text);
        return;
    }
    appendConverted(out, text, stored);
}

void Utf8Converter::appendComposed(std::string& out, std::string_view text, int codePage) {
    if (isValidUtf8(text)) {
        out.append(text);
        return;
    }
    append(out, text, codePage);
}
