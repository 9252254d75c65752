#include "report/columns.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/caldate.h"
#include "base/errors.h"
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

void StatColumn::printCount(std::string& line, std::string_view label, int width) const {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, count_).ptr;
    const auto length = static_cast<int>(end - digits);
    line.append(label);
    if (length < width) line.append(static_cast<std::size_t>(width - length), ' ');
    line.append(digits, end);
}

namespace {

// Days before today as "-n" gives them: white space, an optional sign, then
// digits up to the first other character; no digits give 0.
std::int64_t dayOffset(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
    return negative ? -value : value;
}

}  // namespace

NewFilesColumn::NewFilesColumn(std::string_view text) {
    if (const auto date = CalDate::parse(text)) {
        sinceDay_ = date->dayNumber();
        return;
    }
    if (!text.empty() && text[0] == '-') {
        // A threshold before the first day is the first day, so every dated
        // entry counts.
        const std::int64_t day = static_cast<std::int64_t>(CalDate::today().dayNumber()) - dayOffset(text.substr(1));
        sinceDay_ =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(day, 1, std::numeric_limits<std::uint32_t>::max()));
        return;
    }
    throw MessageError("Invalid date: " + std::string(text));
}

void NewFilesColumn::tally(DataBase& table) {
    CalDate date;
    date_.of(table).toDate(date);
    if (sinceDay_ <= date.dayNumber()) ++count_;
}

void KBytesColumn::tally(DataBase& table) {
    const DataField& size = size_.of(table);
    count_ += size.type() == 'L' ? (size.isTrue() ? 1 : 0) : size.asLong();
}
