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

// A figure in seven bits a byte, the low bits first, the high bit set on
// every byte but the last; the sign folded into the lowest bit first, so
// that a small figure of either sign takes few bytes.
__extension__ typedef unsigned __int128 Unsigned128;
constexpr std::size_t kMaxFigureBytes = (128 + 6) / 7;

void appendFigure(std::string& out, Count value) {
    auto folded = (static_cast<Unsigned128>(value) << 1) ^ static_cast<Unsigned128>(value >> 127);
    while (folded >= 0x80) {
        out += static_cast<char>(static_cast<unsigned char>(folded) | 0x80);
        folded >>= 7;
    }
    out += static_cast<char>(folded);
}

// Reads a figure from `at` on, no further than `end`; false when it does
// not end there.
bool readFigure(const char*& at, const char* end, Count& value) {
    // The first nine bytes into 64 bits (63 bits of figure), the rest, for
    // the rare figure beyond, into 128.
    std::uint64_t low = 0;
    std::size_t i = 0;
    for (; i < 9 && at < end; ++i) {
        const auto byte = static_cast<unsigned char>(*at++);
        low |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            value = static_cast<Count>(low >> 1) ^ -static_cast<Count>(low & 1);
            return true;
        }
    }
    Unsigned128 folded = low;
    for (; i < kMaxFigureBytes && at < end; ++i) {
        const auto byte = static_cast<unsigned char>(*at++);
        folded |= static_cast<Unsigned128>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            value = static_cast<Count>(folded >> 1) ^ -static_cast<Count>(folded & 1);
            return true;
        }
    }
    return false;
}

// How much of the temporary file is read at a time.
constexpr std::size_t kSpoolBlock = 1 << 16;
// More than any record has: the store was not read back as it was written.
constexpr std::uint32_t kMaxRecord = 1 << 24;
constexpr std::size_t kMaxFigures = 1 << 10;

enum class Record : char { area, series };

constexpr std::string_view kLevelLabels[] = {"level=\"directory\"", "level=\"area\"", "level=\"grand\""};

[[noreturn]] void throwSpoolFailure() {
    throw MessageError(std::string("The report's figures cannot be kept in a temporary file: ") +
                       std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace

void OpenMetricsWriter::SeriesStore::add(SeriesLevel level, const std::string* area, std::string_view own,
                                         ColumnCounts counts) {
    // Each record: its length after the length, then its kind.
    const auto begin = [&](Record kind) {
        const std::size_t at = pending_.size();
        appendRaw(pending_, std::uint32_t{0});
        pending_ += static_cast<char>(kind);
        return at;
    };
    const auto finish = [&](std::size_t at) {
        const std::size_t length = pending_.size() - at - sizeof(std::uint32_t);
        if (length > kMaxRecord) throw MessageError("A line of the report is too long to be kept.");
        const auto stored = static_cast<std::uint32_t>(length);
        std::memcpy(pending_.data() + at, &stored, sizeof stored);
    };
    if (area != nullptr && *area != lastArea_) {
        const std::size_t at = begin(Record::area);
        pending_.append(*area);
        finish(at);
        lastArea_ = *area;
    }
    const std::size_t at = begin(Record::series);
    pending_ += static_cast<char>(level);
    pending_ += area != nullptr ? '\1' : '\0';
    appendRaw(pending_, static_cast<std::uint32_t>(own.size()));  // too long: refused by finish
    pending_.append(own);
    appendRaw(pending_, static_cast<std::uint32_t>(counts.size()));
    for (const Count count : counts) appendFigure(pending_, count);
    finish(at);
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

void OpenMetricsWriter::SeriesStore::forEach(std::size_t column, const std::function<void(const Series&)>& visit) {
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
    // The bytes at hand from the next record on.
    const auto here = [&] { return (file_ ? block.data() : pending_.data()) + at; };
    if (file_ && std::fseek(file_.get(), 0, SEEK_SET) != 0) throwSpoolFailure();
    Series series;
    std::string area;
    bool inArea = false;
    while (have(sizeof(std::uint32_t))) {
        // A record whole in the bytes at hand, so that its labels are shown
        // where they lie.
        std::uint32_t length = 0;
        std::memcpy(&length, here(), sizeof length);
        if (length < 1 || length > kMaxRecord || !have(sizeof length + length)) throwSpoolFailure();
        const char* bytes = here() + sizeof length;
        const char* const last = bytes + length;  // the record's end
        at += sizeof length + length;
        const auto kind = static_cast<Record>(*bytes++);
        if (kind == Record::area) {
            area.assign(bytes, last);
            inArea = true;
            continue;
        }
        std::uint32_t own = 0, figures = 0;
        if (kind != Record::series || last - bytes < static_cast<std::ptrdiff_t>(2 + sizeof own)) throwSpoolFailure();
        series.level = static_cast<SeriesLevel>(*bytes++);
        const bool withArea = *bytes++ != 0;
        if (withArea && !inArea) throwSpoolFailure();
        series.area = withArea ? std::string_view(area) : std::string_view();
        std::memcpy(&own, bytes, sizeof own);
        bytes += sizeof own;
        if (last - bytes < static_cast<std::ptrdiff_t>(own) + static_cast<std::ptrdiff_t>(sizeof figures))
            throwSpoolFailure();
        series.own = std::string_view(bytes, own);
        bytes += own;
        std::memcpy(&figures, bytes, sizeof figures);
        bytes += sizeof figures;
        if (figures > kMaxFigures) throwSpoolFailure();
        // Only the column's figure is read; those before it are stepped
        // over.
        series.figure = 0;
        for (std::size_t i = 0; i < figures; ++i) {
            if (i == column) {
                if (!readFigure(bytes, last, series.figure)) throwSpoolFailure();
            } else {
                while (bytes < last && (static_cast<unsigned char>(*bytes) & 0x80) != 0) ++bytes;
                if (bytes++ == last) throwSpoolFailure();
            }
        }
        if (bytes != last) throwSpoolFailure();
        visit(series);
    }
}

void OpenMetricsWriter::keep(SeriesLevel level, bool inArea, ColumnCounts counts) {
    series_.add(level, inArea && !area_.empty() ? &area_ : nullptr, labels_, counts);
}

void OpenMetricsWriter::begin(const ReportStart& start) { columns_.assign(start.columns.begin(), start.columns.end()); }

void OpenMetricsWriter::areaBegins(const AreaHeading& area) {
    area_.clear();
    if (area.number) label(area_, "area_number", std::to_string(*area.number));
    if (area.name) label(area_, "area", texts_(*area.name, area.codePage));
    if (area.description) label(area_, "area_description", texts_(*area.description, area.codePage));
}

void OpenMetricsWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    labels_.clear();
    label(labels_, "directory_number", std::to_string(directory.number));
    label(labels_, "directory", texts_(directory.name, directory.codePage));
    label(labels_, "directory_description", texts_(directory.description, directory.codePage));
    keep(SeriesLevel::directory, true, counts);
}

void OpenMetricsWriter::areaTotal(ColumnCounts counts) {
    labels_.clear();
    keep(SeriesLevel::area, true, counts);
}

void OpenMetricsWriter::grandTotal(ColumnCounts counts) {
    labels_.clear();
    keep(SeriesLevel::grand, false, counts);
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
            series_.forEach(column, [&](const Series& series) {
                out_.write(head);
                out_.write(kLevelLabels[static_cast<std::size_t>(series.level)]);
                if (!series.area.empty()) {
                    out_.write(",");
                    out_.write(series.area);
                }
                if (!series.own.empty()) {
                    out_.write(",");
                    out_.write(series.own);
                }
                text.assign(more);
                appendCountText(text, series.figure);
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
