#include "report/columns.h"

#include <algorithm>
#include <limits>

#include "base/caldate.h"
#include "base/errors.h"
#include "base/text.h"
#include "table/database.h"

void StatColumn::pushLevel() {
    savedCounts_.push_back(count_);
    count_ = 0;
}

void StatColumn::popLevel() {
    if (savedCounts_.empty()) return;
    count_ += savedCounts_.back();
    savedCounts_.pop_back();
}

namespace {

struct ColumnText {
    std::string_view label;  // as printed, with its leading blanks and colon
    int width;               // places of the count
};

ColumnText columnText(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::files:
        return {"   Files:", 5};
    case ColumnKind::dls:
        return {"   DLs:", 5};
    case ColumnKind::newFiles:
        return {"   New Files:", 5};
    case ColumnKind::kbytes:
        return {"   KBytes:", 6};
    }
    return {"", 0};
}

}  // namespace

std::string_view columnName(ColumnKind kind) {
    std::string_view label = columnText(kind).label;
    label.remove_prefix(label.find_first_not_of(' '));
    label.remove_suffix(1);  // the colon
    return label;
}

void appendColumnText(std::string& line, ColumnKind kind, Count count) {
    const ColumnText text = columnText(kind);
    line.append(text.label);
    const std::size_t start = line.size();
    appendCountText(line, count);
    const auto length = static_cast<int>(line.size() - start);
    if (length < text.width) line.insert(start, static_cast<std::size_t>(text.width - length), ' ');
}

namespace {

// Days before today as "-n" gives them: white space, an optional sign, then
// digits up to the first other character; no digits give 0.
std::int64_t dayOffset(std::string_view text) {
    std::size_t i = 0;
    const auto [negative, magnitude] = leadingInteger(text, i, std::uint64_t{1} << 40);
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

}  // namespace

std::optional<std::uint32_t> newFilesThreshold(std::string_view text, std::uint32_t today) {
    if (const auto date = CalDate::parse(text)) return date->dayNumber();
    if (!text.empty() && text[0] == '-') {
        const std::int64_t day = static_cast<std::int64_t>(today) - dayOffset(text.substr(1));
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(day, 1, std::numeric_limits<std::uint32_t>::max()));
    }
    return std::nullopt;
}

std::string invalidDateMessage(std::string_view text) { return "Invalid date: " + std::string(text); }

NewFilesColumn::NewFilesColumn(std::string_view text) {
    const auto day = newFilesThreshold(text, CalDate::today().dayNumber());
    if (!day) throw MessageError(invalidDateMessage(text));
    sinceDay_ = *day;
}

void NewFilesColumn::tally(DataBase& table) {
    CalDate date;
    date_.of(table).toDate(date);
    if (sinceDay_ <= date.dayNumber()) ++count_;
}

void KBytesColumn::tally(DataBase& table) {
    const DataField& size = size_.of(table);
    count_ += size.type() == 'L' ? (size.isTrue() ? 1 : 0) : size.asCount();
}

std::unique_ptr<StatColumn> makeColumn(const ColumnSpec& asked) {
    switch (asked.kind) {
    case ColumnKind::files:
        return std::make_unique<FilesColumn>();
    case ColumnKind::dls:
        return std::make_unique<DLsColumn>();
    case ColumnKind::newFiles:
        return std::make_unique<NewFilesColumn>(asked.sinceDay);
    case ColumnKind::kbytes:
        return std::make_unique<KBytesColumn>();
    }
    throw MessageError("Unknown column.");
}

void beginLevel(ColumnList& columns) {
    for (auto& column : columns) column->pushLevel();
}

void endLevel(ColumnList& columns) {
    for (auto& column : columns) column->popLevel();
}

void tallyEntry(ColumnList& columns, DataBase& table) {
    for (auto& column : columns) column->tally(table);
}

void readCounts(const ColumnList& columns, std::vector<Count>& counts) {
    counts.clear();
    for (const auto& column : columns) counts.push_back(column->count());
}
