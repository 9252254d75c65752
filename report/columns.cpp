#include "report/columns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/caldate.h"
#include "base/errors.h"
#include "table/database.h"
#include "table/fieldscan.h"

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

// Each column's label as the text report prints it, three blanks before it
// and a colon after it, made once from the facts: one append per column of
// every line.
struct PrintedLabel {
    std::array<char, 32> text{};
    std::size_t size = 0;
};

constexpr auto kPrintedLabels = [] {
    std::array<PrintedLabel, std::size(kColumns)> labels{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        PrintedLabel& label = labels[i];
        for (const char c : std::string_view("   ")) label.text[label.size++] = c;
        for (const char c : kColumns[i].label) label.text[label.size++] = c;
        label.text[label.size++] = ':';
    }
    return labels;
}();

}  // namespace

void appendColumnText(std::string& line, ColumnKind kind, Count count) {
    const auto k = static_cast<std::size_t>(kind);
    const PrintedLabel& label = kPrintedLabels[k];
    // The label, then the figure right-aligned in its width, made in place
    // and added in one go.
    constexpr int kMostWidth = 16;
    static_assert(std::ranges::all_of(kColumns, [](const ColumnFacts& c) { return c.width <= kMostWidth; }));
    char text[sizeof label.text + kMostWidth + kCountTextMax];
    char* const end = text + sizeof text;
    char* first = writeCountText(count, end);
    while (end - first < kColumns[k].width) *--first = ' ';
    first -= label.size;
    std::memcpy(first, label.text.data(), label.size);
    line.append(first, static_cast<std::size_t>(end - first));
}

NewFilesColumn::NewFilesColumn(std::uint32_t sinceDay) : sinceDay_(sinceDay), sinceOrder8_(eightDigitOrder(sinceDay)) {}

std::uint64_t NewFilesColumn::eightDigitOrder(std::uint32_t day) {
    const CalDate since(day);
    if (!since.valid() || since.year() < 100 || since.year() > CalDate::kMaxYear) return 0;
    char text[9];
    std::snprintf(text, sizeof text, "%04d%02d%02d", since.year(), since.month(), since.day());
    return fieldscan::dateOrder(text);
}

void NewFilesColumn::tally(DataBase& table) {
    CalDate date;
    date_.of(table).toDate(date);
    if (sinceDay_ <= date.dayNumber()) ++count_;
}

std::optional<DataError> NewFilesColumn::fieldFailure(DataBase& table) {
    try {
        date_.of(table).requireDate();
    } catch (const DataError& e) {
        return e;
    }
    return std::nullopt;
}

bool NewFilesColumn::takesWindows(DataBase& table) {
    if (!table.hasField("DATE")) return false;
    const DataField& field = date_.of(table);
    // Any other type fails at its first entry, which tally reports.
    if (field.type() != 'D') return false;
    dateOffset_ = field.offset();
    eightWide_ = field.len() >= 8;
    return true;
}

bool NewFilesColumn::readsNew(const EntryWindow& window, std::size_t i, const char* date) {
    CalDate day;
    if (!eightWide_ || !fieldscan::eightDigitDate(date, day)) date_.of(window.table(i)).toDate(day);
    return sinceDay_ <= day.dayNumber();
}

bool NewFilesColumn::readsNewAt(DataBase& table, std::uint32_t recNo, const char* date) {
    CalDate day;
    if (!eightWide_ || !fieldscan::eightDigitDate(date, day)) {
        table.goToHeld(recNo);
        date_.of(table).toDate(day);
    }
    return sinceDay_ <= day.dayNumber();
}

void NewFilesColumn::tallyWindow(const EntryWindow& window) {
    std::int64_t n = 0;
    const auto isNew = [&](std::size_t i, const char* p) { return readsNew(window, i, p) ? 1 : 0; };
    const auto dates = window.fieldPlaces(dateOffset_);
    const std::size_t size = window.size();
    if (const std::uint64_t since = eightWide_ ? sinceOrder8_ : 0; since != 0) {
        for (std::size_t i = 0; i < size; ++i) {
            // Eight digits ordered before the threshold are an earlier day
            // or no calendar day: not new either way (the threshold is a
            // day).
            if (!fieldscan::earlierDate(dates[i], since)) n += isNew(i, dates[i]);
        }
    } else {
        for (std::size_t i = 0; i < size; ++i) n += isNew(i, dates[i]);
    }
    count_ += n;
}

std::optional<DataError> KBytesColumn::fieldFailure(DataBase& table) {
    try {
        (void)size_.of(table);
    } catch (const DataError& e) {
        return e;
    }
    return std::nullopt;
}

bool KBytesColumn::takesWindows(DataBase& table) {
    if (!table.hasField("SIZE")) return false;
    const DataField& field = size_.of(table);
    sizeOffset_ = field.offset();
    sizeLength_ = field.len();
    sizeKind_ = field.type() == 'L'          ? SizeKind::logical
                : field.storesBinaryNumber() ? SizeKind::other
                                             : SizeKind::digits;
    return true;
}

void KBytesColumn::tallyWindow(const EntryWindow& window) {
    Count sum = 0;
    switch (sizeKind_) {
    case SizeKind::logical:
        if (sizeLength_ == 0) break;
        for (std::size_t i = 0; i < window.size(); ++i) {
            const char c = window.record(i)[sizeOffset_];
            sum += c == 'Y' || c == 'y' || c == 'T' || c == 't' ? 1 : 0;
        }
        break;
    case SizeKind::digits: {
        fieldscan::DigitSums digits;
        // The loop made once for each width up to sixteen, so that the
        // width is a constant in it.
        const auto sumOf = [&](auto width) {
            const auto fields = window.fieldPlaces(sizeOffset_);
            const std::size_t size = window.size();
            const auto one = [&](std::size_t i) {
                if (!digits.add(fields[i], width)) sum += size_.of(window.table(i)).asCount();
            };
            std::size_t i = 0;
            if constexpr (!std::is_same_v<decltype(width), std::size_t>) {
                // A block at a time once sixteen bytes up to the field's
                // end lie in the window; a block with any other shape in it
                // one by one again.
                for (; i < size && window.bytesBefore(i) + sizeOffset_ + width < 16; ++i) one(i);
                while (i < size) {
                    const std::size_t n = std::min(fieldscan::DigitSums::kBlockFields, size - i);
                    const auto field = [&fields, i](std::size_t k) { return fields[i + k]; };
                    if (!digits.addBlock<decltype(width)::value>(field, n))
                        for (std::size_t k = 0; k < n; ++k) one(i + k);
                    i += n;
                }
            }
            for (; i < size; ++i) one(i);
        };
        [&]<std::size_t... widths>(std::index_sequence<widths...>) {
            if (!((sizeLength_ == widths + 1 && (sumOf(std::integral_constant<std::size_t, widths + 1>{}), true)) ||
                  ...))
                sumOf(sizeLength_);
        }
        (std::make_index_sequence<16>{});
        sum += static_cast<Count>(digits.total());
        break;
    }
    case SizeKind::other:
        for (std::size_t i = 0; i < window.size(); ++i) sum += size_.of(window.table(i)).asCount();
        break;
    }
    count_ += sum;
}

Count KBytesColumn::readSizeAt(DataBase& table, std::uint32_t recNo) {
    table.goToHeld(recNo);
    return size_.of(table).asCount();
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
    for (auto& column : columns)
        if (column->counting()) column->tally(table);
}

void StatColumn::tallyWindow(const EntryWindow& window) {
    for (std::size_t i = 0; i < window.size(); ++i) tally(window.table(i));
}

bool takeWindows(ColumnList& columns, DataBase& table) {
    return std::all_of(columns.begin(), columns.end(),
                       [&](auto& column) { return !column->counting() || column->takesWindows(table); });
}

namespace {
// How far ahead of the walk the records are asked for, in bytes.
constexpr std::size_t kPrefetchAhead = 4096;

// The counts of a window taken in one pass over its records.
struct PassCounts {
    std::uint64_t entries = 0;  // counted entries
    std::uint64_t fresh = 0;    // of them, new
    Count size = 0;             // of them, the sum of SIZE
};

// One pass over the records of a window whose SIZE holds `width` characters:
// each record's type, DATE and SIZE are read where it lies, once, a block of
// records at a time (fieldscan::EntryBlocks). A DATE that may be on or after
// the threshold is read whole, unless it is plainly a calendar day; SIZE is
// summed by digit places. A block in which any DATE or SIZE has another shape
// is read again record by record, as are the first records, while the
// sixteen bytes that end where SIZE ends do not all lie in the window.
template <std::size_t width>
PassCounts tallyOnePass(NewFilesColumn& newFiles, KBytesColumn& kbytes, DataBase& table,
                        const DataBase::HeldRecords& held, std::size_t typeOffset) {
    const char* const first = held.first;
    const std::size_t length = held.length;
    const std::uint32_t count = held.count;
    const std::uint32_t firstRecNo = held.firstRecNo;
    const std::size_t typeAt = typeOffset + 1;
    const std::size_t dateAt = newFiles.dateOffset();
    const std::size_t sizeAt = kbytes.sizeOffset();
    const std::uint64_t since = newFiles.eightDigitSince();
    fieldscan::EntryBlocks blocks(typeAt, dateAt, sizeAt, since);
    fieldscan::DigitSums& digits = blocks.sums();
    PassCounts counts;
    // Record i read alone: a DATE of eight digits ordered before the
    // threshold is no new entry, any other is read whole.
    const auto one = [&](std::uint32_t i) {
        const char* record = first + i * length;
        if (record[typeAt] != '1') return;
        ++counts.entries;
        if (!fieldscan::earlierDate(record + dateAt, since))
            counts.fresh += newFiles.readsNewAt(table, firstRecNo + i, record + dateAt) ? 1u : 0u;
        if (!digits.add(record + sizeAt, width)) counts.size += kbytes.readSizeAt(table, firstRecNo + i);
    };
    std::uint32_t i = 0;
    for (; i < count && i * length + sizeAt + width < 16; ++i) one(i);
    while (i < count) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>(fieldscan::EntryBlocks::kBlockRecords, count - i));
        const char* const block = first + i * length;
        fieldscan::EntryBlocks::Facts facts;
        if (blocks.take<width>(block, length, n, facts)) {
            counts.entries += facts.entries;
            for (std::uint32_t later = facts.later; later != 0; later &= later - 1) {
                const auto k = n - 1 - static_cast<std::uint32_t>(std::countr_zero(later));
                const char* date = block + k * length + dateAt;
                // On or after the threshold in the order of the digits, and
                // a calendar day: new.
                counts.fresh +=
                    fieldscan::plainDay(date) || newFiles.readsNewAt(table, firstRecNo + i + k, date) ? 1u : 0u;
            }
        } else {
            for (std::uint32_t k = 0; k < n; ++k) one(i + k);
        }
        i += n;
    }
    counts.size += static_cast<Count>(digits.total());
    return counts;
}

// Takes the window in one pass when the columns that count are those it
// knows: entries, at most one New Files column with an eight-digit DATE and
// a threshold of the years 100 to 9999, and one KBytes column whose SIZE
// holds 1 to 16 characters of text. False, taking nothing, otherwise.
bool tallyInOnePass(ColumnList& columns, DataBase& table, const DataBase::HeldRecords& held, std::size_t typeOffset) {
    NewFilesColumn* newFiles = nullptr;
    KBytesColumn* kbytes = nullptr;
    for (auto& column : columns) {
        if (!column->counting()) continue;
        switch (column->kind()) {
        case ColumnKind::files:
        case ColumnKind::dls:
            break;
        case ColumnKind::newFiles:
            if (newFiles != nullptr) return false;
            newFiles = dynamic_cast<NewFilesColumn*>(column.get());
            if (newFiles == nullptr || newFiles->eightDigitSince() == 0) return false;
            break;
        case ColumnKind::kbytes:
            if (kbytes != nullptr) return false;
            kbytes = dynamic_cast<KBytesColumn*>(column.get());
            if (kbytes == nullptr || kbytes->digitsWidth() == 0) return false;
            break;
        }
    }
    if (newFiles == nullptr || kbytes == nullptr) return false;
    PassCounts counts;
    [&]<std::size_t... widths>(std::index_sequence<widths...>) {
        (void)((kbytes->digitsWidth() == widths + 1 &&
                (counts = tallyOnePass<widths + 1>(*newFiles, *kbytes, table, held, typeOffset), true)) ||
               ...);
    }
    (std::make_index_sequence<16>{});
    for (auto& column : columns) {
        if (!column->counting()) continue;
        switch (column->kind()) {
        case ColumnKind::files:
        case ColumnKind::dls:
            column->addToCount(static_cast<Count>(counts.entries));
            break;
        case ColumnKind::newFiles:
            column->addToCount(static_cast<Count>(counts.fresh));
            break;
        case ColumnKind::kbytes:
            column->addToCount(counts.size);
            break;
        }
    }
    return true;
}

}  // namespace

void tallyHeld(ColumnList& columns, DataBase& table, const DataBase::HeldRecords& held, std::size_t typeOffset,
               std::vector<std::uint32_t>& scratch) {
    if (tallyInOnePass(columns, table, held, typeOffset)) return;
    if (scratch.size() < held.count) scratch.resize(held.count);
    // Every record's number is written, and the count moves on past the
    // counted ones only: no branch on the data. The bounds are copied, as
    // the numbers written could otherwise be them.
    std::uint32_t* counted = scratch.data();
    const char* type = held.first + typeOffset + 1;
    const std::uint32_t count = held.count;
    const std::size_t length = held.length;
    std::size_t n = 0;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < count; ++i, type += length) {
        // The records are first touched here: a window mapped where the
        // system's cache holds the file is asked for a few pages ahead, as
        // the processor's own prefetching stops at the end of each page.
        __builtin_prefetch(type + kPrefetchAhead);
        counted[n] = i;
        n += *type == '1' ? 1 : 0;
    }
    if (n == 0) return;
    const EntryWindow window(table, held, counted, n);
    for (auto& column : columns)
        if (column->counting()) column->tallyWindow(window);
}

void readCounts(const ColumnList& columns, std::vector<Count>& counts) {
    counts.clear();
    for (const auto& column : columns) counts.push_back(column->count());
}
