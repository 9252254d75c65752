#pragma once
// What a report column is, apart from its counting (columns.h): its kind,
// how the command line asks for it, its label and the text of its figure.
// The writers and the command line need only this, not the tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/count.h"

// The kinds of column, in the order of nothing: a report has its columns in
// the order of its switches, and a kind may come more than once.
enum class ColumnKind { files, dls, newFiles, kbytes };

// A column as the command line asks for it: its kind and, for new files,
// the day number from which on an entry is new.
struct ColumnSpec {
    ColumnKind kind = ColumnKind::files;
    std::uint32_t sinceDay = 0;
    friend bool operator==(const ColumnSpec&, const ColumnSpec&) = default;
};

// The column's label as the text report prints it, without its leading
// blanks and colon ("Files", "DLs", "New Files", "KBytes").
std::string_view columnName(ColumnKind kind);

// Appends a column's text to a report line: blanks, the label, a colon, then
// the count right-aligned in the column's places; a longer count is written
// in full.
void appendColumnText(std::string& line, ColumnKind kind, Count count);

// The day from which on an entry is new, from the text of a /N: switch: a
// date ("1/1/95", "DEC 31 97"), or "-n" for n days before `today`. A
// threshold before the first day is the first day, so every dated entry
// counts. Nothing when the text is neither.
std::optional<std::uint32_t> newFilesThreshold(std::string_view text, std::uint32_t today);
// The message for a /N: text that is no date: "Invalid date: " and the text.
std::string invalidDateMessage(std::string_view text);
