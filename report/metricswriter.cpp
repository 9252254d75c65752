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

std::string& OpenMetricsWriter::LineSpool::line() {
    dropUnfinished();
    lineAt_ = lines_.size();
    unfinished_ = true;
    lines_.append(headerSize(), '\0');
    return lines_;
}

void OpenMetricsWriter::LineSpool::keep(const std::vector<Section>& sections, ColumnCounts counts) {
    unfinished_ = false;
    if (sections_ == 0) {
        lines_.resize(lineAt_);
        return;
    }
    const auto labels = static_cast<std::uint32_t>(lines_.size() - lineAt_ - headerSize());
    std::memcpy(lines_.data() + lineAt_, &labels, kLabelsSize);
    for (std::size_t i = 0; i < sections_; ++i) {
        const std::size_t column = sections[i].column;
        char figure[kCountTextMax];
        const char* first = writeCountText(column < counts.size() ? counts[column] : 0, figure + sizeof figure);
        const auto size = static_cast<std::size_t>(figure + sizeof figure - first);
        lines_[lineAt_ + kLabelsSize + i] = static_cast<char>(size);
        lines_.append(first, size);
    }
    if (lines_.size() > keptInMemory_) spill();
}

void OpenMetricsWriter::LineSpool::spill() {
    if (file_ < 0) {
        int error = 0;
        file_ = openScratchFile(directory_, error);
        if (file_ < 0) throwSpoolFailure(error);
    }
    // At the end of what was kept whole: a write that failed part way
    // before is written over.
    if (const int error = writeAllAt(file_, lines_, fileSize_); error != 0) throwSpoolFailure(error);
    fileSize_ += lines_.size();
    lines_.clear();
}

void OpenMetricsWriter::LineSpool::Bytes::grow(std::size_t wanted, std::size_t kept) {
    if (wanted <= size) return;
    auto room = std::make_unique_for_overwrite<char[]>(wanted);
    if (kept != 0) std::memcpy(room.get(), data.get(), kept);
    data = std::move(room);
    size = wanted;
}

const char* OpenMetricsWriter::LineSpool::copyLines(const char* at, const char* end, std::size_t i,
                                                    const Section& section, ReportStream& out) {
    const std::size_t header = headerSize();
    while (static_cast<std::size_t>(end - at) >= header) {
        std::uint32_t labels;
        std::memcpy(&labels, at, kLabelsSize);
        const auto* sizes = reinterpret_cast<const unsigned char*>(at + kLabelsSize);
        std::size_t before = 0;
        for (std::size_t k = 0; k < i; ++k) before += sizes[k];
        std::size_t whole = header + labels + before;
        for (std::size_t k = i; k < sections_; ++k) whole += sizes[k];
        if (static_cast<std::size_t>(end - at) < whole) break;
        const std::size_t figure = sizes[i];
        const std::size_t size = section.head.size() + labels + section.tail.size() + figure + 1;
        if (text_.size - made_ < size) {
            out.write(std::string_view(text_.data.get(), made_));
            made_ = 0;
            text_.grow(size, 0);
        }
        char* to = text_.data.get() + made_;
        std::memcpy(to, section.head.data(), section.head.size());
        to += section.head.size();
        std::memcpy(to, at + header, labels);
        to += labels;
        std::memcpy(to, section.tail.data(), section.tail.size());
        to += section.tail.size();
        std::memcpy(to, at + header + labels + before, figure);
        to[figure] = '\n';
        made_ += size;
        at += whole;
    }
    return at;
}

void OpenMetricsWriter::LineSpool::copyOut(std::size_t i, const Section& section, ReportStream& out) {
    // The series are made in a buffer of two blocks, written when the next
    // line does not fit: pieces of more than a block, which the report
    // stream writes without copying them.
    text_.grow(2 * kCopyBlock, 0);
    made_ = 0;
    dropUnfinished();
    if (fileSize_ > 0) {
        // The file is read a block at a time; a line a block's end cuts is
        // moved to the start to be read on, and a block too small for one
        // line grows to twice its size.
        block_.grow(kCopyBlock, 0);
        char* block = block_.data.get();
        std::size_t held = 0;
        for (std::uint64_t at = 0; at < fileSize_;) {
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size - held, fileSize_ - at));
            const long long n = readAt(file_, block + held, wanted, at);
            if (n <= 0) throwSpoolFailure(n < 0 ? errno : EIO);
            at += static_cast<std::uint64_t>(n);
            held += static_cast<std::size_t>(n);
            const char* rest = copyLines(block, block + held, i, section, out);
            held -= static_cast<std::size_t>(rest - block);
            std::memmove(block, rest, held);
            if (held == block_.size) {
                block_.grow(2 * block_.size, held);
                block = block_.data.get();
            }
        }
        // The file ends with a whole line.
        if (held != 0) throwSpoolFailure(EIO);
    }
    copyLines(lines_.data(), lines_.data() + lines_.size(), i, section, out);
    out.write(std::string_view(text_.data.get(), made_));
}

std::string& OpenMetricsWriter::startLine(Level level, bool inArea) {
    std::string& out = lines_.line();
    out.append(kLevelNames[level].line);
    if (inArea && !area_.empty()) out.append(1, ',').append(area_);
    return out;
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
    // The labels are appended after the level's, so each begins with a comma.
    std::string& out = startLine(directoryLevel, true);
    numberLabel(out, "directory_number", directory.number);
    label(out, "directory", texts_.view(directory.name, directory.codePage, scratch_));
    label(out, "directory_description", texts_.view(directory.description, directory.codePage, scratch_));
    lines_.keep(sections_, counts);
}

void OpenMetricsWriter::areaTotal(ColumnCounts counts) {
    startLine(areaLevel, true);
    lines_.keep(sections_, counts);
}

void OpenMetricsWriter::grandTotal(ColumnCounts counts) {
    startLine(profileLevel, false);
    lines_.keep(sections_, counts);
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
        lines_.copyOut(i, sections_[i], out_);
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
