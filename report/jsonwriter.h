#pragma once
// The report as JSON Lines: one object per line, each with its "type", from
// "begin" to "end", written as the walk goes.

#include <optional>
#include <string>

#include "report/formats.h"
#include "report/sink.h"

class ReportStream;

class JsonReportWriter : public ReportSink {
public:
    // `codePage`: that of texts whose table does not say.
    JsonReportWriter(ReportStream& out, int codePage) : out_(out), texts_(codePage) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override { area_.reset(); }
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override;

private:
    void member(std::string_view name);
    void string(std::string_view text);
    void optionalString(const std::optional<std::string>& text);
    void counts(ColumnCounts counts);
    void finish();

    ReportStream& out_;
    TableTexts texts_;
    std::string scratch_;  // a text of a table made UTF-8, where it is not ASCII
    std::string line_;
    std::optional<std::string> area_;  // the current area's name, as UTF-8
};
