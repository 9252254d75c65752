#pragma once
// The report as one self-contained HTML page (UTF-8, no external files, no
// scripts): per area a table of its directories and the area's total, the
// grand total, and at the end a bar chart per column comparing the areas'
// totals. Written as the walk goes; only the areas' totals are kept, for the
// chart.

#include <cstdint>
#include <optional>
#include <string>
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
    struct AreaTotal {
        std::string label;
        std::vector<Count> counts;
    };

    // Writes what is composed so far and starts afresh.
    void emit();
    void text(std::string_view utf8);  // escaped
    void countCells(ColumnCounts counts);
    void tableHead(bool directoryColumns);
    void openTable();
    void closeArea();
    void chart();

    ReportStream& out_;
    TableTexts texts_;
    std::vector<ColumnSpec> columns_;
    std::string html_;  // the piece being made
    bool areaOpen_ = false;
    bool tableOpen_ = false;
    std::string areaLabel_;
    std::vector<AreaTotal> totals_;
};
