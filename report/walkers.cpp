#include "report/walkers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "report/codepage.h"
#include "table/database.h"

namespace {

// The code page of an open table's texts, as its header names it.
int codePageOf(const DataBase& table) { return table.codePage(); }

// Closes a walker's table on its failure path. When closing fails as well,
// that failure goes up to the walker above (or to the program), as any
// failure of closing does; the first failure is reported before, not lost.
void closeAfterFailure(DataBase& table, ReportSink& sink, const MessageError& first, const MessagePlace& place) {
    try {
        table.close();
    } catch (const MessageError&) {
        sink.message(first.text(), place);
        throw;
    }
}

// The directory table a DIRFILE names, below the base directory: in the
// bucket named by the eighth character of the name; a shorter name has a
// blank there, which the name completion cuts at.
std::string directoryTablePath(const std::string& name) {
    const char bucket = name.size() > 7 ? name[7] : ' ';
    return "DIRFILES\\" + std::string(1, bucket) + "\\" + name;
}

// Why a DIRFILE without an eighth character names no table, for the line
// that names the area table's row.
std::string bucketlessName(unsigned long row, const std::string& name) {
    if (name.size() > 7 && name[7] != ' ') return {};
    const std::size_t end = name.find_last_not_of(' ');
    return "row " + std::to_string(row) + ": DIRFILE \"" + name.substr(0, end == std::string::npos ? 0 : end + 1) +
           "\" has no eighth character; a DIRFILE needs eight, the eighth naming the folder below DIRFILES that "
           "holds its table";
}

// Whether ENTRYTYPE can hold a type of two characters.
bool usableEntryType(const DataField& type) { return type.type() == 'C' && type.len() >= 2; }

// Has every column look up the field it reads in a directory table just
// opened. A column whose field is missing or of a type it cannot read counts
// nothing from the table; the others count every entry, as if each were
// alone. Each failure is told once per table, where the directory's messages
// stand (before its lines), however many columns read that field.
void lookUpColumnFields(ReportWalk& walk, DataBase& table, const MessagePlace& place) {
    std::vector<std::string> told;
    for (auto& column : walk.columns()) {
        const std::optional<DataError> failure = column->lookUpField(table);
        if (!failure || std::find(told.begin(), told.end(), failure->text()) != told.end()) continue;
        told.push_back(failure->text());
        walk.failed(WalkLevel::directory, table, *failure);
        walk.sink().message(failure->text(), place);
    }
}

}  // namespace

ColumnCounts ReportWalk::counts() {
    readCounts(columns_, counts_);
    return counts_;
}

void walkReport(ReportWalk& walk, const ReportStart& start) {
    ReportStart told = start;
    told.directories = walk.showDirectories();
    walk.sink().begin(told);
    if (start.profile) {
        ProfileWalker(walk, std::string(*start.profile)).walk();
    } else if (start.area) {
        walk.sink().areaRowBegins();
        walk.sink().areaBegins(
            {.number = std::nullopt, .name = *start.area, .description = std::nullopt, .codePage = kCommandLineText});
        AreaWalker(walk, std::string(*start.area), kCommandLineText, NameFrom::Operator).walk();
    }
    walk.sink().end();
}

void ProfileWalker::walk() {
    ReportSink& sink = walk_.sink();
    DataBase table(walk_.basePath(), "CTL\\PROFILES\\" + name_, walk_.session());
    bool levelOpen = false;
    try {
        table.open();
        TableField areaDesc("AREADESC"), fileArea("FILEAREA");  // looked up once for all rows
        while (!table.eof()) {
            sink.areaRowBegins();
            const std::string description = areaDesc.of(table).text();
            // The area's heading stands before a failure to read its name.
            std::optional<std::string> area;
            std::optional<MessageError> unnamed;
            try {
                area = fileArea.of(table).text();
            } catch (const MessageError& e) {
                unnamed = e;
            }
            sink.areaBegins({.number = static_cast<std::int64_t>(table.recNo()),
                             .name = area,
                             .description = description,
                             .codePage = codePageOf(table)});
            if (unnamed) throw *unnamed;
            beginLevel(walk_.columns());
            levelOpen = true;
            AreaWalker(walk_, *area, codePageOf(table), NameFrom::Table).walk();
            endLevel(walk_.columns());
            levelOpen = false;
            table.skip(1);
        }
        table.close();
        sink.grandTotal(walk_.counts());
    } catch (const MessageError& e) {
        if (levelOpen) endLevel(walk_.columns());
        walk_.failed(WalkLevel::profile, table, e);
        closeAfterFailure(table, sink, e, {});
        sink.message(e.text(), {});
    }
}

void AreaWalker::walk() {
    ReportSink& sink = walk_.sink();
    DataBase table(walk_.basePath(), "AREAS\\" + name_, walk_.session());
    bool levelOpen = false;
    std::optional<std::string> directory;  // the one being walked
    try {
        if (from_ == NameFrom::Table)
            table.openBelow(name_);
        else
            table.open();
        TableField dirFile("DIRFILE"), dirDesc("DIRDESC");  // looked up once for all rows
        while (!table.eof()) {
            beginLevel(walk_.columns());
            levelOpen = true;
            directory = dirFile.of(table).text();
            DirectoryWalker(walk_, name_, *directory, codePageOf(table), {&table, table.recNo()}).walk();
            if (walk_.showDirectories()) {
                const std::string description = dirDesc.of(table).text();
                sink.directory({.area = name_,
                                .number = static_cast<std::int64_t>(table.recNo()),
                                .name = *directory,
                                .description = description,
                                .codePage = codePageOf(table)},
                               walk_.counts());
            }
            // The counts of this directory reach the area's.
            endLevel(walk_.columns());
            levelOpen = false;
            directory.reset();
            table.skip(1);
        }
        table.close();
        sink.areaTotal(walk_.counts());
    } catch (const MessageError& e) {
        if (levelOpen) endLevel(walk_.columns());
        // The message holds the directory's name while one is walked, else
        // the area's.
        const int codePage = table.isOpen() ? codePageOf(table) : 0;
        const MessagePlace place{.area = name_,
                                 .directory = directory,
                                 .codePage = codePage,
                                 .nameCodePage = directory ? codePage : nameCodePage_};
        walk_.failed(WalkLevel::area, table, e);
        closeAfterFailure(table, sink, e, place);
        sink.message(e.text(), place);
    }
}

void DirectoryWalker::walk() {
    DataBase table(walk_.basePath(), directoryTablePath(name_), walk_.session());
    ColumnList& columns = walk_.columns();
    const MessagePlace place{.area = area_, .directory = name_, .codePage = codePage_, .nameCodePage = codePage_};
    try {
        table.openBelow(name_);
        // A name without the eighth character names no table of its own; the
        // one its completion finds is counted, as it always was, and the line
        // beside the report's names the row to mend.
        if (namedAt_.table != nullptr) {
            if (const std::string bucketless = bucketlessName(namedAt_.number, name_); !bucketless.empty())
                walk_.noticed(*namedAt_.table, bucketless + "; DIRFILES/.DBF is counted in its place");
        }
        lookUpColumnFields(walk_, table, place);
        // ENTRYTYPE is looked up at the first row (a table without rows needs
        // none) and kept for the rows after it.
        TableField entryType("ENTRYTYPE");
        if (!table.eof()) {
            // One that cannot hold a type of two characters counts as it
            // always has; standard error says what is there.
            if (const DataField& type = entryType.of(table); !usableEntryType(type))
                walk_.noticed(table,
                              type.described() + "; a character field of two characters or more (C 2) is needed");
        }
        // Whether the columns take this table's entries a window at a time:
        // asked at the first window of records held in memory.
        std::optional<bool> windows;
        while (!table.eof()) {
            const DataField& type = entryType.of(table);
            // Counted are the entries whose type has '1' in second place; a
            // type field too narrow to have one counts nothing.
            if (type.len() < 2) {
                table.skip(1);
                continue;
            }
            const DataBase::HeldRecords held = table.heldRecords();
            if (held.count > 1) {
                if (!windows) windows = takeWindows(columns, table);
                if (*windows) {
                    tallyHeld(columns, table, held, type.offset(), walk_.scratch());
                    table.goToHeld(held.firstRecNo + held.count - 1);
                    table.skip(1);
                    continue;
                }
            }
            if (type.charAt(1) == '1') tallyEntry(columns, table);
            table.skip(1);
        }
        table.close();
    } catch (const MessageError& e) {
        // A name without the eighth character cannot name a table: the line
        // beside the report's names the row to mend.
        const std::string bucketless =
            namedAt_.table != nullptr && !table.isOpen() ? bucketlessName(namedAt_.number, name_) : std::string();
        if (!bucketless.empty())
            walk_.failed(WalkLevel::directory, *namedAt_.table, DataError(e.text(), bucketless));
        else
            walk_.failed(WalkLevel::directory, table, e);
        closeAfterFailure(table, walk_.sink(), e, place);
        walk_.sink().message(e.text(), place);
    }
}
