#pragma once
// The report as the bulletin text it has always been: the only place that
// knows its lines.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/codepage.h"
#include "report/sink.h"

class ReportStream;

class TextReportWriter : public ReportSink {
public:
    // The texts of the tables as stored: the bulletin, byte for byte.
    // On a terminal their control characters are shown as the stream shows
    // them, line ends too, so that a text cannot break a line.
    explicit TextReportWriter(ReportStream& out);
    // The texts of the tables converted to UTF-8, `codePage` being that of
    // texts whose table does not say; messages as UTF-8 too.
    TextReportWriter(ReportStream& out, int codePage) : out_(out), utf8_(std::make_unique<Utf8Converter>(codePage)) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override;
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override {}

private:
    // Writes a line of the report with the system's line end.
    void endLine(std::string_view text);
    // A line of figures: the prefix, then every column's text in order.
    void figures(std::string_view prefix, ColumnCounts counts);

    // Appends a text of a table in `codePage`, converted when asked to.
    void appendText(std::string_view text, int codePage);

    ReportStream& out_;
    std::unique_ptr<Utf8Converter> utf8_;
    std::optional<TerminalCharset> terminal_;  // of the stored texts
    std::vector<ColumnKind> kinds_;
    std::string line_;
};
