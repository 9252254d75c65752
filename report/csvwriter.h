#pragma once
// The report as CSV (RFC 4180, UTF-8, a header row): one row per directory
// line, total line and message line of the text report, written as the walk
// goes.

#include <optional>
#include <string>
#include <vector>

#include "report/formats.h"
#include "report/sink.h"

class ReportStream;

class CsvReportWriter : public ReportSink {
public:
    // `codePage`: that of texts whose table does not say.
    CsvReportWriter(ReportStream& out, int codePage) : out_(out), texts_(codePage) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override { area_.reset(); }
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override {}

private:
    // Appends a cell's text, quoted where it must be.
    void appendCell(std::string& out, std::string_view stored) const;
    void cell(std::string_view text);
    void areaCells();
    void counts(ColumnCounts counts);
    void finish(std::string_view message);

    ReportStream& out_;
    TableTexts texts_;
    std::string scratch_;  // a text of a table made UTF-8, where it is not ASCII
    std::size_t columns_ = 0;
    // The area columns of the rows while an area is walked: the three cells
    // as they are written, with the commas between them.
    std::optional<std::string> area_;
    std::string line_;  // the row being made
    std::size_t cells_ = 0;
};
