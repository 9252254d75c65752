#pragma once
// Statistic columns. Each column keeps one running count and a stack of the
// counts of the enclosing levels: entering a level (an area, a directory)
// saves the count and starts from 0, leaving it adds the saved count back.
// So while a level is open the count is that level's figure, and after it the
// running total of the level around it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/count.h"
#include "base/errors.h"
#include "report/columnfacts.h"
#include "table/database.h"

// The counted entries among the records a directory table holds in memory,
// for the columns to take all at once.
class EntryWindow {
public:
    EntryWindow(DataBase& table, const DataBase::HeldRecords& held, const std::uint32_t* counted, std::size_t size)
        : table_(table), held_(held), counted_(counted), size_(size) {}
    std::size_t size() const { return size_; }
    // The record of the i-th counted entry.
    const char* record(std::size_t i) const { return held_.record(counted_[i]); }
    // How many bytes of the window lie in front of the i-th counted entry's
    // record, there to read.
    std::size_t bytesBefore(std::size_t i) const { return counted_[i] * held_.length; }
    // Where the field at `offset` in a record lies for each counted entry:
    // a value a loop keeps in registers, where it would read the window's
    // members again after every call it cannot see into.
    struct FieldPlaces {
        const char* first;
        std::size_t length;
        const std::uint32_t* counted;
        const char* operator[](std::size_t i) const { return first + counted[i] * length; }
    };
    FieldPlaces fieldPlaces(std::size_t offset) const { return {held_.first + offset, held_.length, counted_}; }
    // The table with the i-th counted entry as its current record, for the
    // general reading of a field.
    DataBase& table(std::size_t i) const {
        table_.goToHeld(held_.firstRecNo + counted_[i]);
        return table_;
    }

private:
    DataBase& table_;
    const DataBase::HeldRecords& held_;
    const std::uint32_t* counted_;
    std::size_t size_;
};

class StatColumn {
public:
    virtual ~StatColumn() = default;
    virtual ColumnKind kind() const = 0;
    // Looks up the field the column reads in a directory table just opened,
    // before any of its entries is counted. A field that is missing, or of a
    // type the column cannot read, is the failure returned, and the column
    // then counts nothing from that table; otherwise it takes every entry
    // the walk gives it. Throws nothing.
    std::optional<DataError> lookUpField(DataBase& table) {
        std::optional<DataError> failure = fieldFailure(table);
        counting_ = !failure;
        return failure;
    }
    // Whether the column takes the entries of the open table (tallyEntry,
    // tallyHeld): false after lookUpField found its field wanting.
    bool counting() const { return counting_; }
    // Takes the current entry of the open directory table into the count.
    virtual void tally(DataBase& table) = 0;
    // Whether tallyWindow can take the entries of the open table: the field
    // the column reads is there and of a kind it reads, so that no entry can
    // fail. Asked once per opened table, before its first window; throws
    // nothing.
    virtual bool takesWindows(DataBase& table) {
        (void)table;
        return true;
    }
    // Takes every counted entry of a window into the count, as tally takes
    // them one by one.
    virtual void tallyWindow(const EntryWindow& window);

    void pushLevel();
    void popLevel();
    Count count() const { return count_; }
    // Adds what the walk counted for the column itself, in one pass over a
    // window with the other columns (tallyHeld).
    void addToCount(Count n) { count_ += n; }

protected:
    // What lookUpField finds wrong with the field the column reads; nothing
    // for a column that reads none.
    virtual std::optional<DataError> fieldFailure(DataBase& table) {
        (void)table;
        return std::nullopt;
    }

    Count count_ = 0;

private:
    std::vector<Count> savedCounts_;
    bool counting_ = true;
};

class FilesColumn : public StatColumn {
public:
    ColumnKind kind() const override { return ColumnKind::files; }
    void tally(DataBase&) override { ++count_; }
    void tallyWindow(const EntryWindow& window) override { count_ += static_cast<Count>(window.size()); }
};

// Counts exactly like the files column: one for every counted entry.
class DLsColumn : public StatColumn {
public:
    ColumnKind kind() const override { return ColumnKind::dls; }
    void tally(DataBase&) override { ++count_; }
    void tallyWindow(const EntryWindow& window) override { count_ += static_cast<Count>(window.size()); }
};

class NewFilesColumn : public StatColumn {
public:
    // Entries dated on or after the day with this day number.
    explicit NewFilesColumn(std::uint32_t sinceDay);
    ColumnKind kind() const override { return ColumnKind::newFiles; }
    void tally(DataBase& table) override;
    bool takesWindows(DataBase& table) override;
    void tallyWindow(const EntryWindow& window) override;
    std::uint32_t sinceDay() const { return sinceDay_; }
    // Of the table whose windows are taken: the threshold as
    // fieldscan::dateOrder orders an eight-digit DATE when DATE holds eight
    // characters or more and the threshold is such a day (else 0), and where
    // DATE lies in a record.
    std::uint64_t eightDigitSince() const { return eightWide_ ? sinceOrder8_ : 0; }
    std::size_t dateOffset() const { return dateOffset_; }
    // Whether the held record `recNo`, whose DATE is at `date`, is new: read
    // whole. Out of line, so that the loop that seldom needs it keeps its
    // values in registers.
    [[gnu::noinline]] bool readsNewAt(DataBase& table, std::uint32_t recNo, const char* date);

protected:
    std::optional<DataError> fieldFailure(DataBase& table) override;

private:
    // Whether the i-th entry of the window, whose DATE is at `date`, is new:
    // read whole. Out of line, so that the loop that seldom needs it keeps
    // its values in registers.
    [[gnu::noinline]] bool readsNew(const EntryWindow& window, std::size_t i, const char* date);

    // The threshold as an eight-digit field would hold it, as
    // fieldscan::dateOrder orders it, when it is a day of the years 100 to
    // 9999; else 0. Worked out once, not per table.
    static std::uint64_t eightDigitOrder(std::uint32_t day);

    std::uint32_t sinceDay_ = 0;
    std::uint64_t sinceOrder8_ = 0;
    TableField date_{"DATE"};
    // Of the table whose windows are taken: where DATE lies in a record,
    // and whether it is wide enough for eight digits.
    std::size_t dateOffset_ = 0;
    bool eightWide_ = false;
};

class KBytesColumn : public StatColumn {
public:
    ColumnKind kind() const override { return ColumnKind::kbytes; }
    void tally(DataBase& table) override;
    bool takesWindows(DataBase& table) override;
    void tallyWindow(const EntryWindow& window) override;
    // Of the table whose windows are taken: SIZE's width when it holds text
    // of 1 to 16 characters that the digit sums can take (else 0), and where
    // it lies in a record.
    std::size_t digitsWidth() const {
        return sizeKind_ == SizeKind::digits && sizeLength_ >= 1 && sizeLength_ <= 16 ? sizeLength_ : 0;
    }
    std::size_t sizeOffset() const { return sizeOffset_; }
    // SIZE of the held record `recNo`, read the general way.
    [[gnu::noinline]] Count readSizeAt(DataBase& table, std::uint32_t recNo);

protected:
    std::optional<DataError> fieldFailure(DataBase& table) override;

private:
    TableField size_{"SIZE"};
    // Of the table whose windows are taken: where SIZE lies in a record,
    // and how it is read.
    enum class SizeKind { digits, logical, other };
    std::size_t sizeOffset_ = 0;
    std::size_t sizeLength_ = 0;
    SizeKind sizeKind_ = SizeKind::other;
};

using ColumnList = std::vector<std::unique_ptr<StatColumn>>;

// The column the command line asks for.
std::unique_ptr<StatColumn> makeColumn(const ColumnSpec& asked);

// What the walk does with all columns at once: open and close a level, take
// an entry into every count, and read the counts in column order.
void beginLevel(ColumnList& columns);
void endLevel(ColumnList& columns);
// The columns that count from the open table (counting) take its current
// entry.
void tallyEntry(ColumnList& columns, DataBase& table);
// Whether every column that counts from the open table takes its entries a
// window at a time.
bool takeWindows(ColumnList& columns, DataBase& table);
// The entries of the records the table holds from its current one on
// (DataBase::heldRecords) whose type field, at `typeOffset` and at least two
// characters wide, has '1' in second place, into every column that counts
// from the table. `scratch`
// keeps its memory from one window to the next.
void tallyHeld(ColumnList& columns, DataBase& table, const DataBase::HeldRecords& held, std::size_t typeOffset,
               std::vector<std::uint32_t>& scratch);
void readCounts(const ColumnList& columns, std::vector<Count>& counts);
