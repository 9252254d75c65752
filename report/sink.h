#pragma once
// The seam between the walk over the host's tables and the form of the
// report. The walk knows no report text: it tells a sink what it finds, in
// the order it finds it, and each report format is a sink of its own.
//
// The events of one run:
//   begin
//   for each area: areaRowBegins, areaBegins, (directory)*, areaTotal
//   grandTotal (profile runs)
//   end
// with a message wherever a table or field failed; a failure ends the level
// it arose in (a directory, an area, the profile), and the walk goes on with
// the next row above it. A directory table without the field a column reads
// is the exception: its message comes before the directory's entries are
// counted, that column counts none of them, and the others count them all.
// A run that is stopped by a failure outside the walk gets no end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/count.h"
#include "report/codepage.h"
#include "report/columnfacts.h"

// The code page of a text typed on the command line rather than read from a
// table: the one Windows gives UTF-8.
constexpr int kCommandLineText = Utf8Converter::kUtf8;

// What a run reports: a profile with all its areas, or a single area.
struct ReportStart {
    std::optional<std::string_view> profile;  // the name as given, upper-cased
    std::optional<std::string_view> area;     // the single area of an area run
    std::span<const ColumnSpec> columns;      // in command-line order
    std::uint32_t today = 0;                  // day number of the run's local date
    bool directories = true;                  // directory lines are shown (no /ND)
};

// One area of the report. In a profile run it is a row of the profile
// table; in an area run the named area, with no number and no description.
struct AreaHeading {
    std::optional<std::int64_t> number;           // the profile row's record number
    std::optional<std::string_view> name;         // FILEAREA, or the area run's name; none when unreadable
    std::optional<std::string_view> description;  // AREADESC as stored
    // The code page of the table the name and description came from: see
    // DirectoryHeading::codePage; kCommandLineText for the area run's name.
    int codePage = 0;
};

// One directory of an area: a row of the area table.
struct DirectoryHeading {
    std::string_view area;         // the area's name
    std::int64_t number = 0;       // the area row's record number
    std::string_view name;         // DIRFILE as stored
    std::string_view description;  // DIRDESC as stored
    // The code page of the area table, as its language-driver byte names it
    // (DataBase::codePage); 0 when it names none.
    int codePage = 0;
};

// Where a message arose: the area and directory being walked, when known.
struct MessagePlace {
    std::optional<std::string_view> area;
    std::optional<std::string_view> directory;
    // The code page of the area table that named the directory; 0 when it
    // names none, or when that table is not open. A message line that is no
    // UTF-8 as a whole is read in it (0: the code page given for tables that
    // name none).
    int codePage = 0;
    // When the message holds a name read from a table (DIRFILE, FILEAREA):
    // the code page of that table (0: it names none; kCommandLineText for a
    // name typed on the command line). The whole line is then read in it,
    // also when its bytes happen to form UTF-8.
    std::optional<int> nameCodePage;
};

// The figures of one line: one count per column, in column order.
using ColumnCounts = std::span<const Count>;

class ReportSink {
public:
    virtual ~ReportSink() = default;

    virtual void begin(const ReportStart& start) = 0;
    // A row of the profile table (or the area of an area run) is about to be
    // read; a failure reading it follows as a message.
    virtual void areaRowBegins() = 0;
    virtual void areaBegins(const AreaHeading& area) = 0;
    // A directory's figures; only when directories are shown.
    virtual void directory(const DirectoryHeading& directory, ColumnCounts counts) = 0;
    virtual void areaTotal(ColumnCounts counts) = 0;
    virtual void grandTotal(ColumnCounts counts) = 0;
    // A failure inside the walk, as its complete message text.
    virtual void message(std::string_view text, const MessagePlace& place) = 0;
    // The run is complete.
    virtual void end() = 0;
};
