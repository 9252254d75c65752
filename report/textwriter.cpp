/*
 * Turns the walk's events into the bulletin's lines, each built in line_ and ended by the stream's
 * textLineEnd. begin keeps the column kinds that figures formats the counts with. appendText
 * writes table texts as stored (through appendForTerminal on a terminal) or converts them with
 * utf8_ and makes them visible.
 */
#include "report/textwriter.h"

#include "report/codepage.h"
#include "report/stream.h"

TextReportWriter::TextReportWriter(ReportStream& out) : out_(out), terminal_(out.terminal()) {}

void TextReportWriter::endLine(std::string_view text) {
    out_.write(text);
    out_.write(out_.textLineEnd());
}

void TextReportWriter::begin(const ReportStart& start) {
    kinds_.clear();
    for (const ColumnSpec& column : start.columns) kinds_.push_back(column.kind);
    // An area run starts with no blank line; each area's own blank line comes from areaRowBegins.
    if (start.profile) endLine("");
}

void TextReportWriter::areaRowBegins() { endLine(""); }

void TextReportWriter::areaBegins(const AreaHeading& area) {
    line_.clear();
    // A profile row shows its record number and description; an area run shows its name.
    if (area.number) {
        line_.append("AREA #").append(std::to_string(*area.number)).append(": ");
        appendText(area.description.value_or(""), area.codePage);
    } else {
        line_.append("AREA: ");
        appendText(area.name.value_or(""), area.codePage);
    }
    endLine(line_);
}

void TextReportWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    line_.assign("  #").append(std::to_string(directory.number)).append("  ");
    appendText(directory.description, directory.codePage);
    endLine(line_);
    figures("      ", counts);
}

void TextReportWriter::areaTotal(ColumnCounts counts) {
    endLine("");
    figures("TOTAL ", counts);
}

void TextReportWriter::grandTotal(ColumnCounts counts) {
    endLine("");
    endLine("GRAND");
    figures("TOTAL ", counts);
}

void TextReportWriter::message(std::string_view text, const MessagePlace& place) {
    line_.clear();
    if (utf8_ == nullptr) {
        appendText(text, 0);
    } else {
        // A name from a table makes the whole line read in that table's code page; otherwise
        // place.codePage serves for any part that is not UTF-8.
        if (place.nameCodePage)
            utf8_->append(line_, text, *place.nameCodePage);
        else
            utf8_->appendComposed(line_, text, place.codePage);
        makeVisible(line_);
    }
    endLine(line_);
}

void TextReportWriter::appendText(std::string_view text, int codePage) {
    if (utf8_ == nullptr) {
        if (terminal_)
            appendForTerminal(line_, text, *terminal_, false);
        else
            line_.append(text);
    } else {
        const std::size_t from = line_.size();
        utf8_->append(line_, text, codePage);
        // Only the appended part is made visible, leaving the heading before it as written.
        makeVisible(line_, from);
    }
}

void TextReportWriter::figures(std::string_view prefix, ColumnCounts counts) {
    line_.assign(prefix);
    for (std::size_t i = 0; i < counts.size() && i < kinds_.size(); ++i) appendColumnText(line_, kinds_[i], counts[i]);
    endLine(line_);
}
