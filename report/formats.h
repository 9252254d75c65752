#pragma once
// What the csv, json, html and OpenMetrics writers share: the texts of the
// tables as UTF-8 without their trailing blanks, the run's dates, a column's
// heading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/codepage.h"
#include "report/columnfacts.h"
#include "report/sink.h"

// A day number as "YYYY-MM-DD".
std::string isoDate(std::uint32_t dayNumber);

// A column as a heading names it: its label, and for a dated column the day
// it counts from ("New Files since 2025-01-01"), as two of them may differ.
std::string columnHeading(const ColumnSpec& column);

// `value` with two decimals as std::to_chars writes it (chars_format::fixed,
// precision 2), which is printf's "%.2f" in the C locale: the double's exact
// value rounded to the nearest hundredth, a tie to the even one.
void appendHundredths(std::string& out, double value);

// `text` (UTF-8) as a JSON string, appended to `out`: every control
// character escaped, DEL and the C1 controls too.
void appendJsonString(std::string& out, std::string_view text);

// Writes UTF-8 texts into a format that must not show some characters as
// themselves: runs of the others are copied whole; a C1 control becomes '?';
// any other control character, and the printable characters `escaped`
// names, become what `replace` gives for them, or, where that is empty, the
// character's picture (appendVisible).
class TextEscaper {
public:
    constexpr TextEscaper(std::string_view escaped, std::string_view (*replace)(char)) : replace_(replace) {
        for (std::size_t c = 0; c < 0x20; ++c) special_[c] = true;
        special_[0x7F] = true;
        special_[0xC2] = true;  // perhaps the start of a C1 control
        for (const char c : escaped) special_[static_cast<unsigned char>(c)] = true;
    }
    void append(std::string& out, std::string_view utf8) const;

private:
    std::array<bool, 256> special_{};
    std::string_view (*replace_)(char);
};

// Texts read from tables (names, descriptions), made UTF-8 without their
// trailing blanks; the code pages as the report events give them.
class TableTexts {
public:
    explicit TableTexts(int fallbackCodePage) : converter_(fallbackCodePage) {}
    std::string operator()(std::string_view stored, int codePage);
    // The same text as a view: of the stored bytes where they are ASCII,
    // else of `scratch`, which then holds the conversion.
    std::string_view view(std::string_view stored, int codePage, std::string& scratch);
    // A text of the command line as UTF-8 (its bytes are kept where they
    // are UTF-8 already).
    static std::string message(std::string_view text);
    // A message line as UTF-8: kept when it is UTF-8 as a whole, otherwise
    // read in the code page of the place it arose in (that of the table
    // whose names it holds; 0, the fallback).
    std::string message(std::string_view text, int codePage);
    // A message line of the walk, read as its place says (MessagePlace).
    std::string message(std::string_view text, const MessagePlace& place);

private:
    Utf8Converter converter_;
};
