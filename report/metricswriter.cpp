#include "report/metricswriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/system.h"
#include "report/codepage.h"
#include "report/stream.h"

using namespace std::string_view_literals;

namespace {

// How each level is named: the label of its lines (the profile's line is
// the grand total) and of the messages of its tables.
struct LevelNames {
    std::string_view line;
    std::string_view messages;
};
constexpr LevelNames kLevelNames[] = {
    {"level=\"directory\"", "directory"}, {"level=\"area\"", "area"}, {"level=\"grand\"", "profile"}};

// How much of the temporary file is read at a time.
constexpr std::size_t kCopyBlock = 1 << 16;

[[noreturn]] void throwSpoolFailure(int error) {
    throw MessageError(std::string("The report's figures cannot be kept in a temporary file: ") +
                       std::strerror(error != 0 ? error : EIO));
}

}  // namespace

// A label value as the format asks: backslash, double quote and line feed
// escaped; the text is UTF-8. Other control characters are shown as their
// pictures (a C1 control as '?'), so that a file read on a terminal never
// makes it obey a stored escape sequence.
void OpenMetricsWriter::label(std::string& out, std::string_view name, std::string_view utf8) {
    if (!out.empty()) out += ',';
    out.append(name).append("=\""sv);
    static constexpr TextEscaper kLabel("\\\"", [](char c) -> std::string_view {
        switch (c) {
        case '\\':
            return "\\\\";
        case '"':
            return "\\\"";
        case '\n':
            return "\\n";
        default:
            return {};
        }
    });
    kLabel.append(out, utf8);
    out += '"';
}

// A label whose value is a number, as std::to_string writes it: nothing
// in it to escape.
void OpenMetricsWriter::numberLabel(std::string& out, std::string_view name, std::int64_t value) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    if (!out.empty()) out += ',';
    out.append(name).append("=\""sv).append(text, static_cast<std::size_t>(end - text)) += '"';
}

OpenMetricsWriter::LineSpool::~LineSpool() {
    if (file_ >= 0) (void)closeFile(file_);
}

void OpenMetricsWriter::LineSpool::settle() {
    std::size_t held = 0;
    for (const Section& section : sections_) held += section.lines.size();
    if (held > keptInMemory_) spill();
}

void OpenMetricsWriter::LineSpool::spill() {
    if (file_ < 0) {
        int error = 0;
        file_ = openScratchFile(directory_, error);
        if (file_ < 0) throwSpoolFailure(error);
    }
    for (Section& section : sections_) {
        if (section.lines.empty()) continue;
        if (const int error = writeAll(file_, section.lines); error != 0) throwSpoolFailure(error);
        const std::size_t done = section.lines.size();
        section.pieces.push_back({fileSize_, done});
        fileSize_ += done;
        section.lines.clear();
    }
}

void OpenMetricsWriter::LineSpool::copyOut(std::size_t i, ReportStream& out) {
    Section& section = sections_[i];
    if (!section.pieces.empty()) {
        std::string block(kCopyBlock, '\0');
        for (const Piece& piece : section.pieces) {
            for (std::size_t done = 0; done < piece.size;) {
                const std::size_t wanted = std::min(piece.size - done, block.size());
                const long long n = readAt(file_, block.data(), wanted, piece.at + done);
                if (n <= 0) throwSpoolFailure(n < 0 ? errno : EIO);
                out.write(std::string_view(block.data(), static_cast<std::size_t>(n)));
                done += static_cast<std::size_t>(n);
            }
        }
    }
    out.write(section.lines);
    section = Section();
}

void OpenMetricsWriter::keep(Level level, bool inArea, ColumnCounts counts) {
    // The labels every series of the line shares, joined once.
    joined_.assign(kLevelNames[level].line);
    if (inArea && !area_.empty()) joined_.append(1, ',').append(area_);
    if (!labels_.empty()) joined_.append(1, ',').append(labels_);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        std::string& out = lines_.section(i);
        // The figure and the line's end, made before they are added.
        char figure[kCountTextMax + 1];
        figure[kCountTextMax] = '\n';
        const char* first =
            writeCountText(section.column < counts.size() ? counts[section.column] : 0, figure + kCountTextMax);
        out.append(section.head).append(joined_).append(section.tail);
        out.append(first, static_cast<std::size_t>(figure + sizeof figure - first));
    }
    lines_.settle();
}

void OpenMetricsWriter::begin(const ReportStart& start) {
    columns_.assign(start.columns.begin(), start.columns.end());
    sections_.clear();
    for (const ColumnFacts& family : kColumns) {
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            if (columns_[column].kind != family.kind) continue;
            // A column asked for twice has a series of its own for each
            // time, told apart by its place among the columns (a failure in
            // a column between them leaves their figures different).
            std::string tail;
            if (family.dated) tail = ",since=\"" + isoDate(columns_[column].sinceDay) + "\"";
            if (std::count(columns_.begin(), columns_.end(), columns_[column]) > 1)
                tail += ",column=\"" + std::to_string(column + 1) + "\"";
            tail += "} ";
            sections_.push_back({column, std::string(family.metric) + "{", std::move(tail)});
        }
    }
    lines_.resize(sections_.size());
}

void OpenMetricsWriter::areaBegins(const AreaHeading& area) {
    area_.clear();
    if (area.number) numberLabel(area_, "area_number", *area.number);
    if (area.name) label(area_, "area", texts_.view(*area.name, area.codePage, scratch_));
    if (area.description) label(area_, "area_description", texts_.view(*area.description, area.codePage, scratch_));
}

void OpenMetricsWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    labels_.clear();
    numberLabel(labels_, "directory_number", directory.number);
    label(labels_, "directory", texts_.view(directory.name, directory.codePage, scratch_));
    label(labels_, "directory_description", texts_.view(directory.description, directory.codePage, scratch_));
    keep(directoryLevel, true, counts);
}

void OpenMetricsWriter::areaTotal(ColumnCounts counts) {
    labels_.clear();
    keep(areaLevel, true, counts);
}

void OpenMetricsWriter::grandTotal(ColumnCounts counts) {
    labels_.clear();
    keep(profileLevel, false, counts);
}

void OpenMetricsWriter::message(std::string_view, const MessagePlace& place) {
    ++messages_[place.directory ? directoryLevel : place.area ? areaLevel : profileLevel];
}

void OpenMetricsWriter::end() {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const ColumnKind kind = columns_[sections_[i].column].kind;
        if (i == 0 || columns_[sections_[i - 1].column].kind != kind) {
            const ColumnFacts& family = columnFacts(kind);
            std::string text;
            text.append("# TYPE ").append(family.metric).append(" gauge\n");
            text.append("# HELP ").append(family.metric).append(" ").append(family.metricHelp).append("\n");
            out_.write(text);
        }
        lines_.copyOut(i, out_);
    }
    std::string text =
        "# TYPE tavstat_messages gauge\n"
        "# HELP tavstat_messages Message lines of the report, by the level of the table that failed.\n";
    for (std::size_t level = 0; level < levelCount; ++level) {
        text.append("tavstat_messages{level=\"").append(kLevelNames[level].messages).append("\"} ");
        text.append(std::to_string(messages_[level])).append("\n");
    }
    text +=
        "# TYPE tavstat_report_timestamp_seconds gauge\n"
        "# HELP tavstat_report_timestamp_seconds When the report was made, in seconds since 1970.\n";
    text.append("tavstat_report_timestamp_seconds ").append(std::to_string(now_)).append("\n# EOF\n");
    out_.write(text);
}
