#include "report/metricswriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errors.h"

#include "report/codepage.h"
#include "report/stream.h"

namespace {

struct Family {
    ColumnKind kind;
    std::string_view name;
    std::string_view help;
};

constexpr Family kFamilies[] = {
    {ColumnKind::files, "tavstat_files", "Files counted per directory, per area and for all areas."},
    {ColumnKind::dls, "tavstat_dls", "Downloads as the report counts them (one per file)."},
    {ColumnKind::newFiles, "tavstat_new_files", "Files dated on or after the day in the since label."},
    {ColumnKind::kbytes, "tavstat_kbytes", "Sum of the files' sizes as the host stores them."},
};

constexpr std::string_view kLevels[] = {"directory", "area", "profile"};

}  // namespace

// A label value as the format asks: backslash, double quote and line feed
// escaped; the text is UTF-8. Other control characters are shown as their
// pictures (a C1 control as '?'), so that a file read on a terminal never
// makes it obey a stored escape sequence.
void OpenMetricsWriter::label(std::string& out, std::string_view name, std::string_view utf8) {
    if (!out.empty()) out += ',';
    out.append(name).append("=\"");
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

namespace {

template <typename T>
void appendRaw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// How much of the temporary file is read at a time.
constexpr std::size_t kSpoolBlock = 1 << 16;
// More than any series has: the store was not read back as it was written.
constexpr std::uint64_t kMaxLabels = 1 << 24;
constexpr std::uint64_t kMaxFigures = 1 << 10;

[[noreturn]] void throwSpoolFailure() {
    throw MessageError(std::string("The report's figures cannot be kept in a temporary file: ") +
                       std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace

void OpenMetricsWriter::SeriesStore::add(std::string_view labels, ColumnCounts counts) {
    appendRaw(pending_, static_cast<std::uint64_t>(labels.size()));
    pending_.append(labels);
    appendRaw(pending_, static_cast<std::uint64_t>(counts.size()));
    for (const Count count : counts) appendRaw(pending_, count);
    if (pending_.size() > keptInMemory_) spill();
}

void OpenMetricsWriter::SeriesStore::spill() {
    if (!file_) {
        errno = 0;
        file_.reset(std::tmpfile());  // made and unlinked at once; gone when closed
        if (!file_) throwSpoolFailure();
    }
    if (std::fseek(file_.get(), 0, SEEK_END) != 0 ||
        std::fwrite(pending_.data(), 1, pending_.size(), file_.get()) != pending_.size())
        throwSpoolFailure();
    pending_.clear();
}

void OpenMetricsWriter::SeriesStore::forEach(const std::function<void(const Series&)>& visit) {
    if (file_ && !pending_.empty()) spill();
    // The file is read a block at a time into `block`, whose first `end`
    // bytes are read; `at` is where the next series starts in the bytes at
    // hand (the block's, or pending_ when nothing went to the file).
    std::vector<char> block;
    std::size_t end = 0, at = 0;
    const auto have = [&](std::size_t size) {
        if (!file_) return pending_.size() - at >= size;
        if (end - at >= size) return true;
        if (at > 0) std::memmove(block.data(), block.data() + at, end - at);
        end -= at;
        at = 0;
        const std::size_t wanted = std::max(size - end, kSpoolBlock);
        if (block.size() < end + wanted) block.resize(end + wanted);
        const std::size_t got = std::fread(block.data() + end, 1, wanted, file_.get());
        if (got != wanted && std::ferror(file_.get()) != 0) throwSpoolFailure();
        end += got;
        return end >= size;
    };
    // The bytes at hand from the next series on.
    const auto here = [&] { return (file_ ? block.data() : pending_.data()) + at; };
    if (file_ && std::fseek(file_.get(), 0, SEEK_SET) != 0) throwSpoolFailure();
    Series series;
    while (have(sizeof(std::uint64_t))) {
        // A series whole in the bytes at hand, so that its labels are shown
        // where they lie: the labels' length, the labels, the number of
        // figures, the figures.
        std::uint64_t length = 0, figures = 0;
        std::memcpy(&length, here(), sizeof length);
        if (length > kMaxLabels || !have(sizeof length + length + sizeof figures)) throwSpoolFailure();
        std::memcpy(&figures, here() + sizeof length + length, sizeof figures);
        const std::size_t whole = sizeof length + length + sizeof figures + figures * sizeof(Count);
        if (figures > kMaxFigures || !have(whole)) throwSpoolFailure();
        const char* bytes = here();
        at += whole;
        series.labels = std::string_view(bytes + sizeof length, length);
        series.counts.resize(static_cast<std::size_t>(figures));
        if (figures > 0)
            std::memcpy(series.counts.data(), bytes + sizeof length + length + sizeof figures, figures * sizeof(Count));
        visit(series);
    }
}

void OpenMetricsWriter::keep(std::string_view labels, ColumnCounts counts) { series_.add(labels, counts); }

void OpenMetricsWriter::begin(const ReportStart& start) { columns_.assign(start.columns.begin(), start.columns.end()); }

void OpenMetricsWriter::areaBegins(const AreaHeading& area) {
    area_.clear();
    if (area.number) label(area_, "area_number", std::to_string(*area.number));
    if (area.name) label(area_, "area", texts_(*area.name, area.codePage));
    if (area.description) label(area_, "area_description", texts_(*area.description, area.codePage));
}

void OpenMetricsWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    std::string& labels = labels_;
    labels.clear();
    label(labels, "level", "directory");
    if (!area_.empty()) labels.append(",").append(area_);
    label(labels, "directory_number", std::to_string(directory.number));
    label(labels, "directory", texts_(directory.name, directory.codePage));
    label(labels, "directory_description", texts_(directory.description, directory.codePage));
    keep(labels, counts);
}

void OpenMetricsWriter::areaTotal(ColumnCounts counts) {
    std::string& labels = labels_;
    labels.clear();
    label(labels, "level", "area");
    if (!area_.empty()) labels.append(",").append(area_);
    keep(labels, counts);
}

void OpenMetricsWriter::grandTotal(ColumnCounts counts) {
    std::string& labels = labels_;
    labels.clear();
    label(labels, "level", "grand");
    keep(labels, counts);
}

void OpenMetricsWriter::message(std::string_view, const MessagePlace& place) {
    ++messages_[place.directory ? directoryLevel : place.area ? areaLevel : profileLevel];
}

void OpenMetricsWriter::end() {
    std::string text;
    for (const Family& family : kFamilies) {
        bool typed = false;
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            if (columns_[column].kind != family.kind) continue;
            if (!typed) {
                text.append("# TYPE ").append(family.name).append(" gauge\n");
                text.append("# HELP ").append(family.name).append(" ").append(family.help).append("\n");
                typed = true;
            }
            // A column asked for twice has a series of its own for each
            // time, told apart by its place among the columns (a failure in
            // a column between them leaves their figures different).
            std::string more;
            if (family.kind == ColumnKind::newFiles) more = ",since=\"" + isoDate(columns_[column].sinceDay) + "\"";
            if (std::count(columns_.begin(), columns_.end(), columns_[column]) > 1)
                more += ",column=\"" + std::to_string(column + 1) + "\"";
            // Written piece by piece: a line is never put together first.
            out_.write(text);
            text.clear();
            const std::string head = std::string(family.name) + "{";
            more += "} ";
            series_.forEach([&](const Series& series) {
                out_.write(head);
                out_.write(series.labels);
                out_.write(more);
                text.clear();
                appendCountText(text, column < series.counts.size() ? series.counts[column] : 0);
                text += '\n';
                out_.write(text);
            });
            text.clear();
        }
    }
    text +=
        "# TYPE tavstat_messages gauge\n"
        "# HELP tavstat_messages Message lines of the report, by the level of the table that failed.\n";
    for (std::size_t level = 0; level < messages_.size(); ++level) {
        text.append("tavstat_messages{level=\"").append(kLevels[level]).append("\"} ");
        text.append(std::to_string(messages_[level])).append("\n");
    }
    text +=
        "# TYPE tavstat_report_timestamp_seconds gauge\n"
        "# HELP tavstat_report_timestamp_seconds When the report was made, in seconds since 1970.\n";
    text.append("tavstat_report_timestamp_seconds ").append(std::to_string(now_)).append("\n# EOF\n");
    out_.write(text);
}
