#pragma once
// Statistic columns. Each column keeps one running count and a stack of the
// counts of the enclosing levels: entering a level (an area, a directory)
// saves the count and starts from 0, leaving it adds the saved count back.
// So while a level is open the count is that level's figure, and after it the
// running total of the level around it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/database.h"

class StatColumn {
public:
    virtual ~StatColumn() = default;
    // Takes the current entry of the open directory table into the count.
    virtual void tally(DataBase& table) = 0;
    // Appends the column's text (label and count) to a report line.
    virtual void print(std::string& line) const = 0;

    void pushLevel();
    void popLevel();
    std::int64_t count() const { return count_; }

protected:
    // Label, then the count right-aligned in `width` places; a longer count
    // is written in full.
    void printCount(std::string& line, std::string_view label, int width) const;
    std::int64_t count_ = 0;

private:
    std::vector<std::int64_t> savedCounts_;
};

class FilesColumn : public StatColumn {
public:
    void tally(DataBase&) override { ++count_; }
    void print(std::string& line) const override { printCount(line, "   Files:", 5); }
};

// Counts exactly like the files column: one for every counted entry.
class DLsColumn : public StatColumn {
public:
    void tally(DataBase&) override { ++count_; }
    void print(std::string& line) const override { printCount(line, "   DLs:", 5); }
};

class NewFilesColumn : public StatColumn {
public:
    // A date text ("1/1/95", "DEC 31 97") or "-n" for n days before today.
    // Throws MessageError "Invalid date: " followed by the text otherwise.
    explicit NewFilesColumn(std::string_view text);
    void tally(DataBase& table) override;
    void print(std::string& line) const override { printCount(line, "   New Files:", 5); }
    std::uint32_t sinceDay() const { return sinceDay_; }

private:
    std::uint32_t sinceDay_ = 0;
    TableField date_{"DATE"};
};

class KBytesColumn : public StatColumn {
public:
    void tally(DataBase& table) override;
    void print(std::string& line) const override { printCount(line, "   KBytes:", 6); }

private:
    TableField size_{"SIZE"};
};
