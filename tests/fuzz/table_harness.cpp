#include "tests/fuzz/table_harness.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "report/columns.h"
#include "table/database.h"
#include "tests/support/memfs.h"
#include "xbase/names.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) throw std::logic_error(what);
}

// Reads one field of the current record every way the program can. The
// failures that are promised for every record are tried on the first only:
// `full` asks for them.
void readField(DataField& field, bool full, std::uint64_t& sink) {
    const std::string text = field.text();
    check(text.size() <= 256 && text.size() <= field.len(), "text longer than the field");
    check(text.find('\0') == std::string::npos, "text holds a zero byte");
    sink += text.size() + static_cast<std::uint64_t>(field.asLong()) + static_cast<std::uint64_t>(field.asInt());
    const double d = field.asDouble();
    sink += d == d ? 1u : 0u;
    sink += field.isTrue() ? 1u : 0u;
    const std::size_t width = field.len();
    if (full) {
        for (std::size_t i = 0; i < width; ++i) sink += static_cast<unsigned char>(field.charAt(i));
    } else if (width > 0) {
        sink += std::uint64_t{static_cast<unsigned char>(field.charAt(0))} +
                static_cast<unsigned char>(field.charAt(width - 1));
    }
    std::string out;
    field.toString(out, Strip::both);
    check(field.type() != 'D' || out.size() == 8, "a date's text is not MM/DD/YY");
    sink += out.size() + static_cast<std::uint64_t>(field.decimalPlaces());
    if (field.type() == 'D') {
        CalDate date;
        field.toDate(date);
        check(date.dayNumber() == 0 || (date.year() >= 1 && date.year() <= 9999), "date out of the calendar");
        sink += date.dayNumber();
    } else if (full) {
        try {
            CalDate date;
            field.toDate(date);
            throw std::logic_error("toDate converted a field that is no date");
        } catch (const MessageError&) {
        }
    }
    if (full) {
        try {
            (void)field.charAt(field.len());
            throw std::logic_error("charAt past the end of the field did not fail");
        } catch (const DataError&) {
        }
    }
    if (field.isMemo()) {
        MemoField memo(field);
        try {
            const std::string value = memo.text();
            check(value.size() <= memo.len(), "memo text longer than the memo");
            sink += value.size() + static_cast<std::uint64_t>(memo.asLong());
        } catch (const DataError&) {
        }
    }
}

// Every record, every field; on the first record each field is also looked
// up by name through the handle. A file that holds fewer records than its
// header counts fails at the first one missing, however it is read: the
// walk ends there, and the record it ended at goes into the sum.
void walk(DataBase& table, std::uint64_t& sink) {
    std::uint32_t rows = 0;
    try {
        for (table.open(); !table.eof(); table.skip(1)) {
            ++rows;
            check(rows <= table.recCount(), "more rows than the table counts");
            check(table.recNo() == rows, "record numbers out of order");
            for (int i = 1; i <= table.fieldCount(); ++i) {
                DataField byNumber = table.fieldAt(i);
                readField(byNumber, rows == 1, sink);
                if (rows != 1) continue;
                try {
                    const DataField byName = table.field(byNumber.name());
                    check(byName.bound(), "a found field is unbound");
                    DataField copy(byName);  // looked up again by name
                    check(copy.sameField(byName), "a copy is bound to another field");
                } catch (const DataError&) {
                }
            }
        }
    } catch (const DataError& e) {
        check(e.text().ends_with(" cannot be read.") && rows < table.recCount(),
              "a walk failed short of a missing record");
        sink += 1000003u * (rows + 1u);
        return;
    }
    check(rows == table.recCount(), "fewer rows than the table counts");
}

// A few writes of each kind on the first record and on an appended one.
void write(DataBase& table, const std::string& text, long number) {
    auto writeRecord = [&] {
        for (int i = 1; i <= table.fieldCount(); ++i) {
            DataField field = table.fieldAt(i);
            try {
                const std::size_t width = field.len();
                switch (i % 4) {
                case 0:
                    field.assign(text);
                    break;
                case 1:
                    field.assignNumber(static_cast<double>(number) / 7.0);
                    break;
                case 2:
                    field.assignInteger(number, -1, (number & 1) != 0);
                    break;
                case 3:
                    field.assignFrom(table.fieldAt(1));
                    break;
                }
                check(field.len() == width, "a write changed a field's width");
                if (field.isMemo()) MemoField(field).assignRaw(text.c_str());
            } catch (const DataError&) {
            }
        }
    };
    try {
        table.open();
        if (!table.eof()) writeRecord();
        const std::uint32_t before = table.recCount();
        table.appendBlank();
        check(table.recCount() == before + 1 && table.recNo() == before + 1, "appendBlank did not append");
        writeRecord();
        table.skip(-1);
    } catch (const DataError&) {
    }
}

// The walk of the table as it stands, read a few records at a time instead
// of whole; nothing when it does not open.
std::uint64_t walkedInWindows(xbase::FileSystem& fs) {
    EngineSession session(fs);
    session.engine().setReadSizes({0, 100});
    DataBase table("T", session);
    std::uint64_t sink = 0;
    try {
        table.open();
    } catch (const DataError&) {
        return sink;
    }
    walk(table, sink);
    table.close();
    return sink;
}

// The walk of the table opened a second time in one session, which takes
// the fields its first opening left there; nothing when it does not open.
std::uint64_t walkedAgain(xbase::FileSystem& fs) {
    EngineSession session(fs);
    DataBase table("T", session);
    std::uint64_t first = 0, again = 0;
    try {
        table.open();
        walk(table, first);
        table.close();
        walk(table, again);
        table.close();
    } catch (const DataError&) {
        return 0;
    }
    check(first == again, "a table opened again in its session reads otherwise");
    return again;
}

// The columns the check counts with: every column of the registry, a dated
// one from three days.
ColumnList countedColumns() {
    ColumnList columns;
    for (const ColumnFacts& facts : kColumns) {
        if (!facts.dated) {
            columns.push_back(makeColumn({facts.kind}));
            continue;
        }
        for (const std::uint32_t since : {1u, 728294u, 739252u}) columns.push_back(makeColumn({facts.kind, since}));
    }
    return columns;
}

// The counts of the columns over the held records, and whether a column
// failed: taken all at once as a report takes a window, or one by one.
std::vector<Count> countHeld(ColumnList& columns, DataBase& table, const DataBase::HeldRecords& held, bool atOnce) {
    std::vector<Count> counts;
    for (auto& column : columns) {
        try {
            if (atOnce) {
                std::vector<std::uint32_t> all(held.count);
                std::iota(all.begin(), all.end(), 0u);
                column->tallyWindow(EntryWindow(table, held, all.data(), all.size()));
            } else {
                for (std::uint32_t i = 0; i < held.count; ++i) {
                    table.goToHeld(held.firstRecNo + i);
                    column->tally(table);
                }
            }
            counts.push_back(column->count());
        } catch (const DataError&) {
            counts.push_back(-1);  // no count is negative here: the sizes are read as digits
        } catch (const MessageError&) {
            counts.push_back(-2);
        }
    }
    return counts;
}

// The counts of the columns a directory's walk takes in one pass over a
// window (entries, one New Files column, one KBytes column) over the held
// records: as the walk takes a window, or entry by entry as it takes a
// record it does not hold. A failure gives one negative count.
std::vector<Count> countEntries(DataBase& table, const DataBase::HeldRecords& held, std::uint32_t since, bool atOnce) {
    ColumnList columns;
    columns.push_back(makeColumn({ColumnKind::files}));
    columns.push_back(makeColumn({ColumnKind::newFiles, since}));
    columns.push_back(makeColumn({ColumnKind::kbytes}));
    std::vector<Count> counts;
    try {
        for (auto& column : columns)
            if (column->lookUpField(table)) return {-3};
        const DataField& type = table.field("ENTRYTYPE");
        if (atOnce) {
            if (!takeWindows(columns, table)) return {-3};
            std::vector<std::uint32_t> scratch;
            tallyHeld(columns, table, held, type.offset(), scratch);
        } else {
            for (std::uint32_t i = 0; i < held.count; ++i) {
                table.goToHeld(held.firstRecNo + i);
                if (type.charAt(1) == '1') tallyEntry(columns, table);
            }
        }
    } catch (const DataError&) {
        return {-1};
    } catch (const MessageError&) {
        return {-2};
    }
    readCounts(columns, counts);
    return counts;
}

// Whether a directory table's window counts in one pass as its entries one
// by one, at thresholds before and after the year 2000: every byte of the
// types, dates and sizes that the pass reads many at a time.
void checkOnePass(DataBase& table, const DataBase::HeldRecords& held) {
    try {
        if (!table.hasField("ENTRYTYPE")) return;
        const DataField& type = table.field("ENTRYTYPE");
        if (type.type() != 'C' || type.len() < 2) return;
    } catch (const DataError&) {
        return;
    }
    // 1995-03-15, 2025-01-01, and the first day of the year 100.
    for (const std::uint32_t since : {728367u, 739252u, 36160u}) {
        const std::vector<Count> atOnce = countEntries(table, held, since, true);
        if (atOnce == std::vector<Count>{-3}) return;
        check(atOnce == countEntries(table, held, since, false),
              "a window counted in one pass counts otherwise than its entries one by one");
    }
}

// Whether the columns count the fields they read fast (many characters at
// once, many entries at once) as they do through the field accessor, when
// they say they can take the table a window at a time: asked, and given
// windows of more than one record, as the walk asks and gives them.
void checkColumns(xbase::FileSystem& fs) {
    EngineSession session(fs);
    DataBase table("T", session);
    ColumnList atOnce = countedColumns(), oneByOne = countedColumns();
    DataBase::HeldRecords held;
    try {
        table.open();
        held = table.heldRecords();
        if (held.count < 2 || !takeWindows(atOnce, table)) return;
    } catch (const DataError&) {
        return;
    }
    check(countHeld(atOnce, table, held, true) == countHeld(oneByOne, table, held, false),
          "a column counts a window otherwise than one by one");
    checkOnePass(table, held);
}

std::uint64_t run(const std::vector<std::uint8_t>& dbf, const std::vector<std::uint8_t>* memo, const char* memoName) {
    testfs::MemoryFileSystem fs(1u << 20);
    fs.put("T.DBF", dbf);
    if (memo != nullptr) fs.put(memoName, *memo);
    std::uint64_t sink = 0;
    std::string text(reinterpret_cast<const char*>(dbf.data()), std::min<std::size_t>(dbf.size(), 40));
    unsigned long hash = 0;
    for (std::uint8_t b : dbf) hash = hash * 31 + b;
    const long number = static_cast<long>(hash);
    {
        EngineSession session(fs);
        DataBase table("T", session);
        try {
            table.open();
        } catch (const DataError&) {
            check(session.engine().openTables() == 0, "a failed open left a table open");
            check(fs.openFiles() == 0, "a failed open left a file open");
            return sink;
        }
        walk(table, sink);
        check(walkedInWindows(fs) == sink, "a table read a window at a time reads otherwise");
        check(walkedAgain(fs) == sink, "a table opened again reads otherwise");
        checkColumns(fs);
        const std::uint32_t rows = table.recCount();
        const bool writable = !table.hasProductionIndex();
        write(table, text, number);
        bool closed = true;
        try {
            table.close();
        } catch (const DataError&) {
            closed = false;
        }
        check(session.engine().openTables() == 0 && fs.openFiles() == 0, "close left something open");
        for (const std::string& file : fs.files())
            check(!xbase::isWorkFileName(file), "a temporary file was left behind");
        if (closed && writable) {
            // What the engine wrote it reads back, with the appended record.
            try {
                table.open();
            } catch (const DataError&) {
                throw std::logic_error("a table written by the engine cannot be opened again");
            }
            check(table.recCount() >= rows, "records were lost by writing");
            walk(table, sink);
            table.close();
        }
    }
    check(fs.openFiles() == 0, "the session left a file open");
    return sink;
}

}  // namespace

int fuzzTable(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find(kMemoMark);
    const std::size_t tableEnd = mark == std::string_view::npos ? size : mark;
    const std::vector<std::uint8_t> dbf(data, data + tableEnd);
    (void)run(dbf, nullptr, nullptr);
    if (mark != std::string_view::npos && mark + kMemoMark.size() < size) {
        const std::size_t at = mark + kMemoMark.size();
        const char* name = (data[at] & 1) != 0 ? "T.DBT" : "T.FPT";
        const std::vector<std::uint8_t> memo(data + at + 1, data + size);
        (void)run(dbf, &memo, name);
    }
    return 0;
}
