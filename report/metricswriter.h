#pragma once
// The report as OpenMetrics text, for Prometheus (node_exporter's textfile
// collector, a push gateway): one gauge family per kind of column
// (tavstat_files, tavstat_dls, tavstat_new_files with the day it counts
// from, tavstat_kbytes), a series per directory line, area total and the
// grand total, labelled with the area and directory they belong to (and
// with the column's place where the same column is asked for twice); the
// message lines counted by the level they arose at; the time of the report;
// "# EOF". A family's series must stand together, so the figures are kept
// until the walk ends and written then: in memory while they are few, in an
// unnamed temporary file beyond that, so a host of any size is written in
// the same small memory.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/formats.h"
#include "report/sink.h"

class ReportStream;

class OpenMetricsWriter : public ReportSink {
public:
    // `codePage`: that of texts whose table does not say; `now`: the time of
    // the report in seconds since 1970.
    // `keptInMemory`: how many bytes of series are kept in memory before
    // they go to the temporary file.
    OpenMetricsWriter(ReportStream& out, int codePage, std::int64_t now, std::size_t keptInMemory = 1 << 18)
        : out_(out), texts_(codePage), now_(now), series_(keptInMemory) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override { area_.clear(); }
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override;

private:
    // What a line of the report stands for, its first label.
    enum class SeriesLevel : std::uint8_t { directory, area, grand };
    // One line of the report: its labels, ready to be written (the level's,
    // then the area's where it has them, then its own), and the figure of
    // the column being written (0 where the line has none).
    struct Series {
        SeriesLevel level = SeriesLevel::directory;
        std::string_view area;  // valid while the series is visited, like own
        std::string_view own;
        Count figure = 0;
    };
    // The series in the order they came, read back once per column. Kept
    // short, as a large host's go through the temporary file once per
    // column: an area's labels once for all its lines, the level as a byte,
    // each figure in as few bytes as its size needs.
    class SeriesStore {
    public:
        explicit SeriesStore(std::size_t keptInMemory) : keptInMemory_(keptInMemory) {}
        // `area`: null for a line outside any area, else not empty.
        void add(SeriesLevel level, const std::string* area, std::string_view own, ColumnCounts counts);
        // Visits every series with its figure of the given column.
        void forEach(std::size_t column, const std::function<void(const Series&)>& visit);

    private:
        struct CloseFile {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        void spill();
        std::size_t keptInMemory_;
        // Records, each its length and then its kind: an area's labels, or a
        // series (level, whether in the area last given, own labels,
        // figures).
        std::string pending_;
        std::string lastArea_;  // the area of the last area record; empty: none yet
        std::unique_ptr<std::FILE, CloseFile> file_;
    };
    enum Level : std::size_t { directoryLevel, areaLevel, profileLevel };

    void label(std::string& out, std::string_view name, std::string_view utf8);
    void keep(SeriesLevel level, bool inArea, ColumnCounts counts);

    ReportStream& out_;
    TableTexts texts_;
    std::int64_t now_;
    std::vector<ColumnSpec> columns_;
    std::string area_;    // the labels of the area being walked
    std::string labels_;  // the own labels of the line being kept, made again for each
    SeriesStore series_;
    std::array<std::int64_t, 3> messages_{};
};
