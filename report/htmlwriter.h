#pragma once
// The report as one self-contained HTML page (UTF-8, no external files, no
// scripts) that reads on a desktop, a phone and paper, in a light and a dark
// theme: per area a table of its directories and the area's total (with /ND
// one table of all areas, a row each), the grand total, and at the end a bar
// chart per column comparing the areas' totals. Written as the walk goes;
// only the areas' totals are kept, for the chart, and with /ND the messages
// of the area whose row is not yet written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/formats.h"
#include "report/sink.h"

class ReportStream;

class HtmlReportWriter : public ReportSink {
public:
    // `codePage`: that of texts whose table does not say.
    HtmlReportWriter(ReportStream& out, int codePage) : out_(out), texts_(codePage) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override;
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override;

private:
    // An area as the chart and the grand total show it: its description and
    // its table's name; no counts when a failure ended it before its total.
    struct AreaTotal {
        std::string description;
        std::string name;
        std::optional<std::vector<Count>> counts;
    };
    // An area of the summary table (/ND) whose row waits for its total.
    struct PendingArea {
        std::optional<std::int64_t> number;
        std::string name;
        std::string description;
        std::vector<std::string> messages;  // as UTF-8, in the order they came
    };

    // Writes what is composed so far and starts afresh.
    void emit();
    void text(std::string_view utf8);                           // escaped
    void name(std::string_view utf8, bool wordsApart = false);  // escaped, broken only after a separator
    void countCells(ColumnCounts counts);
    void columnHeads();
    void openTable();
    void closeArea();
    void messageRow(std::string_view utf8, std::string_view rowClass);
    void messageLine(std::string_view utf8);
    // Messages of a directory wait for its row, which follows them, and are
    // shown in it; any other event writes them as rows of their own first.
    void flushDirectoryMessages();
    void notCountedRows();
    // The summary table of the areas (/ND).
    void openSummary();
    void writeAreaRow(const PendingArea& area, std::optional<ColumnCounts> counts);
    void closeSummaryArea();
    void closeSummary();
    void chart();
    void chartDrawing(std::size_t column, bool paper);  // one column's bars, for the screen or for paper

    ReportStream& out_;
    TableTexts texts_;
    std::vector<ColumnSpec> columns_;
    std::vector<std::string> headings_;   // each column's, as columnHeading gives it
    std::vector<std::string> cellHeads_;  // each column's count cell up to its figure
    std::string scratch_;                 // a text of a table made UTF-8, where it is not ASCII
    bool summary_ = false;                // /ND: one table of the areas
    std::string html_;                    // the piece being made
    bool areaOpen_ = false;
    bool tableOpen_ = false;
    bool summaryOpen_ = false;
    std::optional<PendingArea> pending_;
    int sections_ = 0;  // numbers the areas' headings, for the tables that name them
    std::vector<AreaTotal> totals_;
    std::vector<std::string> directoryMessages_;  // as UTF-8
};
