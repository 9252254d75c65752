#include "report/formats.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/caldate.h"

namespace {

// A field's text without the blanks that fill it up: eight looked at a step.
std::string_view withoutTrailingBlanks(std::string_view text) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020u;
    for (std::uint64_t word = 0; text.size() >= sizeof word; text.remove_suffix(sizeof word)) {
        std::memcpy(&word, text.data() + text.size() - sizeof word, sizeof word);
        if (word != kBlanks) break;
    }
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string isoDate(std::uint32_t dayNumber) {
    const CalDate date(dayNumber);
    const int year = date.year(), month = date.month(), day = date.day();
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) {
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        return text;
    }
    // The digits placed by hand, as printf places them: cheaper, and a page
    // names the threshold in every directory's table.
    std::string text = "0000-00-00";
    const auto place = [&text](std::size_t end, int value) {
        for (std::size_t i = end; value != 0; value /= 10) text[--i] = static_cast<char>('0' + value % 10);
    };
    place(4, year);
    place(7, month);
    place(10, day);
    return text;
}

void TextEscaper::append(std::string& out, std::string_view utf8) const {
    const std::size_t size = utf8.size();
    const auto special = [&](std::size_t at) { return special_[static_cast<unsigned char>(utf8[at])]; };
    std::size_t run = 0;
    for (std::size_t i = 0;;) {
        // The run of characters shown as they are: four looked at a step.
        while (i + 4 <= size && !special(i) && !special(i + 1) && !special(i + 2) && !special(i + 3)) i += 4;
        while (i < size && !special(i)) ++i;
        out.append(utf8.substr(run, i - run));
        if (i == size) break;
        if (isC1ControlAt(utf8, i)) {
            out += '?';
            ++i;
        } else if (const std::string_view replacement = replace_(utf8[i]); !replacement.empty()) {
            out.append(replacement);
        } else {
            appendVisible(out, utf8[i]);
        }
        run = ++i;
    }
}

void appendHundredths(std::string& out, double value) {
    // A double of 0 or more is mantissa * 2^-shift, its mantissa an integer
    // of 53 bits (the hidden one set, where the exponent is not 0).
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>(bits >> 52);  // the exponent with the sign above it
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;
    if (bits != 0 && (shift < 1 || shift > 63)) {
        // What 64 bits work out exactly below is 0 and the doubles from
        // 2^-11 up to 2^52; any other (below zero, -0, not finite, tinier or
        // larger) is written by to_chars itself, with room for the longest.
        char number[320];
        const auto written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 2);
        out.append(number, static_cast<std::size_t>(written.ptr - number));
        return;
    }
    // Its hundredths: value * 100 = mantissa * 100 / 2^shift, where
    // mantissa * 100 is below 2^60; what the shift drops decides the rounding.
    std::uint64_t hundredths = 0;
    if (bits != 0) {
        const std::uint64_t scaled = mantissa * 100;
        hundredths = scaled >> shift;
        const std::uint64_t dropped = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (dropped > half || (dropped == half && hundredths % 2 != 0)) ++hundredths;
    }
    // The digits from the last: two decimals, the point, the whole part.
    char text[24];
    char* first = text + sizeof text;
    for (int place = 0; place < 2; ++place, hundredths /= 10) *--first = static_cast<char>('0' + hundredths % 10);
    *--first = '.';
    do {
        *--first = static_cast<char>('0' + hundredths % 10);
        hundredths /= 10;
    } while (hundredths != 0);
    out.append(first, static_cast<std::size_t>(text + sizeof text - first));
}

std::string columnHeading(const ColumnSpec& column) {
    const ColumnFacts& facts = columnFacts(column.kind);
    std::string heading(facts.label);
    if (facts.dated) heading.append(" since ").append(isoDate(column.sinceDay));
    return heading;
}

std::string TableTexts::operator()(std::string_view stored, int codePage) {
    std::string out;
    converter_.append(out, withoutTrailingBlanks(stored), codePage);
    return out;
}

std::string_view TableTexts::view(std::string_view stored, int codePage, std::string& scratch) {
    return converter_.view(withoutTrailingBlanks(stored), codePage, scratch);
}

std::string TableTexts::message(std::string_view text, int codePage) {
    std::string out;
    converter_.appendComposed(out, text, codePage);
    return out;
}

std::string TableTexts::message(std::string_view text, const MessagePlace& place) {
    if (!place.nameCodePage) return message(text, place.codePage);
    std::string out;
    converter_.append(out, text, *place.nameCodePage);
    return out;
}

std::string TableTexts::message(std::string_view text) {
    std::string out;
    appendValidUtf8(out, text);
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Every control character is escaped, DEL and the C1 controls (U+0080
    // to U+009F) too, so that none reaches a terminal the lines are shown on.
    const auto escape = [&](unsigned byte) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    // The characters looked at one by one; runs of all others are copied
    // whole. 0xC2 may start a C1 control.
    static constexpr std::array<bool, 256> kSpecial = [] {
        std::array<bool, 256> special{};
        for (std::size_t c = 0; c < 0x20; ++c) special[c] = true;
        for (const char c : {'"', '\\', '\x7F', '\xC2'}) special[static_cast<unsigned char>(c)] = true;
        return special;
    }();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t run = i;
        while (i < text.size() && !kSpecial[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text.substr(run, i - run));
        if (i == text.size()) break;
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (isC1ControlAt(text, i)) {
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += c;
        }
    }
    out += '"';
}
