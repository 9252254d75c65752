#include "report/formats.h"

#include <algorithm>

#include <cstdio>

#include "base/caldate.h"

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
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto plain = std::find_if(utf8.begin() + static_cast<std::ptrdiff_t>(i), utf8.end(),
                                        [this](char c) { return special_[static_cast<unsigned char>(c)]; });
        const auto at = static_cast<std::size_t>(plain - utf8.begin());
        out.append(utf8.substr(i, at - i));
        if ((i = at) == utf8.size()) break;
        if (isC1ControlAt(utf8, i)) {
            out += '?';
            ++i;
        } else if (const std::string_view replacement = replace_(utf8[i]); !replacement.empty()) {
            out.append(replacement);
        } else {
            appendVisible(out, utf8[i]);
        }
    }
}

std::string columnHeading(const ColumnSpec& column) {
    const ColumnFacts& facts = columnFacts(column.kind);
    std::string heading(facts.label);
    if (facts.dated) heading.append(" since ").append(isoDate(column.sinceDay));
    return heading;
}

std::string TableTexts::operator()(std::string_view stored, int codePage) {
    while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
    std::string out;
    converter_.append(out, stored, codePage);
    return out;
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
