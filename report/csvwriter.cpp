#include "report/csvwriter.h"

#include <algorithm>

#include "base/count.h"
#include "report/stream.h"

namespace {

// Records end in CR LF, as RFC 4180 has them.
constexpr std::string_view kRecordEnd = "\r\n";

}  // namespace

void CsvReportWriter::appendCell(std::string& out, std::string_view stored) const {
    // On a terminal a line end inside a cell would end the record's line on
    // the screen: it is shown as its picture, as the other controls are.
    std::string shown;
    std::string_view text = stored;
    if (const std::optional<TerminalCharset> terminal = out_.terminal()) {
        appendForTerminal(shown, stored, *terminal, false);
        text = shown;
    }
    // Looked for in one pass (find_first_of would look through the four
    // characters at every character of the text).
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void CsvReportWriter::cell(std::string_view stored) {
    if (cells_++ > 0) line_ += ',';
    appendCell(line_, stored);
}

void CsvReportWriter::areaCells() {
    if (cells_ > 0) line_ += ',';
    line_.append(area_ ? std::string_view(*area_) : ",,");
    cells_ += 3;
}

void CsvReportWriter::counts(ColumnCounts values) {
    // A count is digits, perhaps after a minus: nothing to quote or show
    // otherwise.
    for (std::size_t i = 0; i < columns_; ++i) {
        if (cells_++ > 0) line_ += ',';
        if (i < values.size()) appendCountText(line_, values[i]);
    }
}

void CsvReportWriter::finish(std::string_view message) {
    cell(message);
    line_.append(kRecordEnd);
    out_.write(line_);
    line_.clear();
    cells_ = 0;
}

void CsvReportWriter::begin(const ReportStart& start) {
    columns_ = start.columns.size();
    for (const std::string_view name :
         {"type", "area number", "area", "area description", "directory number", "directory", "directory description"})
        cell(name);
    for (const ColumnSpec& column : start.columns) cell(columnHeading(column));
    finish("message");
}

void CsvReportWriter::areaBegins(const AreaHeading& area) {
    // Its three cells are the same in every row of the area: made once.
    area_.emplace();
    appendCell(*area_, area.number ? std::to_string(*area.number) : "");
    *area_ += ',';
    appendCell(*area_, area.name ? texts_(*area.name, area.codePage) : "");
    *area_ += ',';
    appendCell(*area_, area.description ? texts_(*area.description, area.codePage) : "");
}

void CsvReportWriter::directory(const DirectoryHeading& directory, ColumnCounts values) {
    cell("directory");
    areaCells();
    cell(std::to_string(directory.number));
    cell(texts_.view(directory.name, directory.codePage, scratch_));
    cell(texts_.view(directory.description, directory.codePage, scratch_));
    counts(values);
    finish("");
}

void CsvReportWriter::areaTotal(ColumnCounts values) {
    cell("area total");
    areaCells();
    for (int i = 0; i < 3; ++i) cell("");
    counts(values);
    finish("");
    area_.reset();
}

void CsvReportWriter::grandTotal(ColumnCounts values) {
    cell("grand total");
    for (int i = 0; i < 6; ++i) cell("");
    counts(values);
    finish("");
}

void CsvReportWriter::message(std::string_view text, const MessagePlace& place) {
    cell("message");
    areaCells();
    cell("");
    cell(place.directory ? texts_(*place.directory, place.codePage) : "");
    cell("");
    counts({});
    finish(texts_.message(text, place));
}
