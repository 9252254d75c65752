#pragma once
// The report as OpenMetrics text, for Prometheus (node_exporter's textfile
// collector, a push gateway): one gauge family per kind of column (its
// metric in the column facts; a dated column's series labelled with the day
// it counts from), a series per directory line, area total and the
// grand total, labelled with the area and directory they belong to (and
// with the column's place where the same column is asked for twice); the
// message lines counted by the level they arose at; the time of the report;
// "# EOF". A family's series must stand together, so each line's labels and
// figures are kept as the walk goes, and the series made from them once it
// ends, a column's after another's: in memory while they are few, in an
// unnamed temporary file beyond that, so a host of any size is written in
// the same small memory.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/formats.h"
#include "report/sink.h"

class ReportStream;

class OpenMetricsWriter : public ReportSink {
public:
    // `codePage`: that of texts whose table does not say; `now`: the time of
    // the report in seconds since 1970.
    // `keptInMemory`: how many bytes of lines are kept in memory before
    // they go to the temporary file, which is made in `spoolDirectory` (the
    // run's TMPDIR, which `main` reads; /tmp when empty).
    static constexpr std::size_t kKeptInMemory = 1 << 18;
    OpenMetricsWriter(ReportStream& out, int codePage, std::int64_t now, std::size_t keptInMemory = kKeptInMemory,
                      std::string spoolDirectory = {})
        : out_(out), texts_(codePage), now_(now), lines_(keptInMemory, std::move(spoolDirectory)) {}

    void begin(const ReportStart& start) override;
    void areaRowBegins() override { area_.clear(); }
    void areaBegins(const AreaHeading& area) override;
    void directory(const DirectoryHeading& directory, ColumnCounts counts) override;
    void areaTotal(ColumnCounts counts) override;
    void grandTotal(ColumnCounts counts) override;
    void message(std::string_view text, const MessagePlace& place) override;
    void end() override;

private:
    // The levels of the report's lines and of the tables a message can
    // come from: a directory, an area, the profile (whose line is the grand
    // total).
    enum Level : std::size_t { directoryLevel, areaLevel, profileLevel, levelCount };

    // One section of the report: a column's series, in the order the
    // families come and, within a family, the columns.
    struct Section {
        std::size_t column;
        std::string head;  // the family's name and the brace
        std::string tail;  // the column's own labels (since, column), the brace and a blank
    };

    // The finished lines, kept until the walk ends and then written out once
    // for each section. A line is kept once for all of them: the labels its
    // series share and each section's figure as text. In memory while the
    // lines are few; past `keptInMemory` bytes, what is held goes to an
    // unnamed temporary file (made in the spool directory), which is read
    // back in blocks once for each section.
    class LineSpool {
    public:
        LineSpool(std::size_t keptInMemory, std::string directory)
            : keptInMemory_(keptInMemory), directory_(std::move(directory)) {}
        ~LineSpool();
        LineSpool(const LineSpool&) = delete;
        LineSpool& operator=(const LineSpool&) = delete;
        // The lines to come have a figure for each of `sections`. Room is
        // given for what may be kept at once, so that the lines are never
        // copied to a larger buffer as they come: room never written takes
        // no memory.
        void resize(std::size_t sections) {
            sections_ = sections;
            lines_.reserve((keptInMemory_ < kMostRoom ? keptInMemory_ : kMostRoom) + kLineRoom);
        }
        // A line is kept in two steps: its labels appended to what `line`
        // gives, then its figures by `keep`, which moves what is held to the
        // temporary file when it is too much.
        std::string& line();
        void keep(const std::vector<Section>& sections, ColumnCounts counts);
        // Writes the section's series, head + labels + tail + figure, one
        // for each kept line in the order they came.
        void copyOut(std::size_t i, const Section& section, ReportStream& out);

    private:
        // A kept line: the size of its labels (4 bytes; they are made of a
        // few table fields), the size of each section's figure (a byte
        // each), the labels, the figures.
        static constexpr std::size_t kLabelsSize = 4;
        std::size_t headerSize() const { return kLabelsSize + sections_; }
        // Makes the series of section i of the whole lines in [at, end),
        // writing them to `out` as text_ fills; gives where the first line
        // not whole there starts.
        const char* copyLines(const char* at, const char* end, std::size_t i, const Section& section,
                              ReportStream& out);
        void spill();
        // Forgets a line whose labels were begun but whose figures never
        // came (a failure while its labels were made).
        void dropUnfinished() {
            if (unfinished_) lines_.resize(lineAt_);
            unfinished_ = false;
        }
        // A line or two past what is kept, before keep moves them.
        static constexpr std::size_t kLineRoom = 4096;
        static constexpr std::size_t kMostRoom = std::size_t{1} << 20;
        std::size_t keptInMemory_;
        std::string directory_;
        std::size_t sections_ = 0;
        std::string lines_;        // the lines after those in the file
        std::size_t lineAt_ = 0;   // where the line being kept starts in lines_
        bool unfinished_ = false;  // lineAt_ starts a line whose figures are yet to come
        int file_ = -1;
        std::uint64_t fileSize_ = 0;
        // Room that is not cleared when it is made or grown.
        struct Bytes {
            std::unique_ptr<char[]> data;
            std::size_t size = 0;
            // Gives room for at least `wanted` bytes, keeping the first `kept`.
            void grow(std::size_t wanted, std::size_t kept);
        };
        Bytes text_;  // series being written out: the first made_ bytes
        std::size_t made_ = 0;
        Bytes block_;  // what is read of the file
    };

    void label(std::string& out, std::string_view name, std::string_view utf8);
    static void numberLabel(std::string& out, std::string_view name, std::int64_t value);
    // Starts a kept line of the level: the level's label, then those of the
    // area (where `inArea`); the line's own labels are appended to what it
    // gives, then the spool keeps its figures.
    std::string& startLine(Level level, bool inArea);

    ReportStream& out_;
    TableTexts texts_;
    std::int64_t now_;
    std::vector<ColumnSpec> columns_;
    std::vector<Section> sections_;
    std::string area_;     // the labels of the area being walked
    std::string scratch_;  // a text of a table made UTF-8, where it is not ASCII
    LineSpool lines_;
    std::array<std::int64_t, levelCount> messages_{};
};
