#pragma once
// The report as the bulletin text it has always been: the only place that
// knows its lines.

#include <string>
#include <vector>

#include "report/sink.h"

class ReportStream;

class TextReportWriter : public ReportSink {
public:
    explicit TextReportWriter(ReportStream& out) : out_(out) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override;
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override {}

private:
    // A line of figures: the prefix, then every column's text in order.
    void figures(std::string_view prefix, ColumnCounts counts);

    ReportStream& out_;
    std::vector<ColumnKind> kinds_;
    std::string line_;
};
