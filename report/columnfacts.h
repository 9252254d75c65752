#pragma once
// What a report column is, apart from its counting (columns.h): one row of
// facts per kind of column, read by every layer that names a column: the
// command line (its switch), the usage text, the text report (its label and
// places), the csv, json, html and OpenMetrics writers (its label, its json
// kind, its metric family). A new column is a row here, its kind, and its
// counting code in columns.cpp. The writers and the command line need only
// this, not the tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/count.h"

// The kinds of column, in the order of the table below. A report has its
// columns in the order of its switches, and a kind may come more than once.
enum class ColumnKind { files, dls, newFiles, kbytes };

struct ColumnFacts {
    ColumnKind kind;
    // The DOS switch that asks for the column; a dated column's switch takes
    // the date after it ("/N:date").
    std::string_view dosSwitch;
    // Whether the column counts from a day (ColumnSpec::sinceDay): the
    // writers name the day with the column.
    bool dated;
    // The column's label ("New Files"): the text report prints it with three
    // blanks before it and a colon after it, then the count.
    std::string_view label;
    // The places the text report gives the count; a longer count is written
    // in full.
    int width;
    // The column's kind as the json report names it.
    std::string_view jsonKind;
    // The OpenMetrics gauge family of its figures, and the family's help.
    std::string_view metric;
    std::string_view metricHelp;
    // What the usage text says the column holds, after "a <label> column: ".
    std::string_view usage;
};

// One row per kind, in the order of ColumnKind, which is also the order the
// usage lists the switches in, the command line tests them in, and the
// OpenMetrics report writes the families in.
inline constexpr ColumnFacts kColumns[] = {
    {ColumnKind::files, "/F", false, "Files", 5, "files", "tavstat_files",
     "Files counted per directory, per area and for all areas.", "the entries counted"},
    {ColumnKind::dls, "/D", false, "DLs", 5, "dls", "tavstat_dls",
     "Entries counted once each, as tavstat_files; no download counter is read.", "counts the entries like Files"},
    {ColumnKind::newFiles, "/N:", true, "New Files", 5, "new", "tavstat_new_files",
     "Files dated on or after the day in the since label.", "entries dated on or after the date"},
    {ColumnKind::kbytes, "/B", false, "KBytes", 6, "kbytes", "tavstat_kbytes",
     "Sum of the files' sizes as the host stores them.", "the sum of the SIZE field"},
};

static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kColumns); ++i)
            if (kColumns[i].kind != static_cast<ColumnKind>(i)) return false;
        return true;
    }(),
    "kColumns holds one row per ColumnKind, in its order");

constexpr const ColumnFacts& columnFacts(ColumnKind kind) { return kColumns[static_cast<std::size_t>(kind)]; }

// A column as the command line asks for it: its kind and, for a dated
// column, the day number from which on an entry counts.
struct ColumnSpec {
    ColumnKind kind = ColumnKind::files;
    std::uint32_t sinceDay = 0;
    friend bool operator==(const ColumnSpec&, const ColumnSpec&) = default;
};

// Appends a column's text to a report line: three blanks, the label, a
// colon, then the count right-aligned in the column's places; a longer count
// is written in full.
void appendColumnText(std::string& line, ColumnKind kind, Count count);
