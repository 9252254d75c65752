#include "report/textwriter.h"

#include "report/stream.h"

void TextReportWriter::begin(const ReportStart& start) {
    kinds_.clear();
    for (const ColumnSpec& column : start.columns) kinds_.push_back(column.kind);
    if (start.profile) out_.line("");
}

void TextReportWriter::areaRowBegins() { out_.line(""); }

void TextReportWriter::areaBegins(const AreaHeading& area) {
    line_.clear();
    if (area.number) {
        line_.append("AREA #").append(std::to_string(*area.number)).append(": ");
        line_.append(area.description.value_or(""));
    } else {
        line_.append("AREA: ").append(area.name.value_or(""));
    }
    out_.line(line_);
}

void TextReportWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    line_.assign("  #").append(std::to_string(directory.number)).append("  ").append(directory.description);
    out_.line(line_);
    figures("      ", counts);
}

void TextReportWriter::areaTotal(ColumnCounts counts) {
    out_.line("");
    figures("TOTAL ", counts);
}

void TextReportWriter::grandTotal(ColumnCounts counts) {
    out_.line("");
    out_.line("GRAND");
    figures("TOTAL ", counts);
}

void TextReportWriter::message(std::string_view text, const MessagePlace&) { out_.line(text); }

void TextReportWriter::figures(std::string_view prefix, ColumnCounts counts) {
    line_.assign(prefix);
    for (std::size_t i = 0; i < counts.size() && i < kinds_.size(); ++i) appendColumnText(line_, kinds_[i], counts[i]);
    out_.line(line_);
}
