#pragma once
// The report as OpenMetrics text, for Prometheus (node_exporter's textfile
// collector, a push gateway): one gauge family per kind of column (its
// metric in the column facts; a dated column's series labelled with the day
// it counts from), a series per directory line, area total and the
// grand total, labelled with the area and directory they belong to (and
// with the column's place where the same column is asked for twice); the
// message lines counted by the level they arose at; the time of the report;
// "# EOF". A family's series must stand together, so each column's lines are
// made as the walk goes and kept until it ends, then copied out in order: in
// memory while they are few, in an unnamed temporary file beyond that, so a
// host of any size is written in the same small memory.

#include <array>
#include <cstdint>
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

    // Finished lines, kept in sections that are copied out whole, one after
    // another, at the end: in memory while they are few; past `keptInMemory`
    // bytes in all, what each section holds goes to an unnamed temporary
    // file (made in the spool directory), which keeps where each piece lies.
    class LineSpool {
    public:
        LineSpool(std::size_t keptInMemory, std::string directory)
            : keptInMemory_(keptInMemory), directory_(std::move(directory)) {}
        ~LineSpool();
        LineSpool(const LineSpool&) = delete;
        LineSpool& operator=(const LineSpool&) = delete;
        // Each section is given room for what may be kept at once, so that
        // its lines are never copied to a larger buffer as they come: room
        // never written takes no memory.
        void resize(std::size_t sections) {
            sections_.resize(sections);
            const std::size_t room = (keptInMemory_ < kMostRoom ? keptInMemory_ : kMostRoom) + kLineRoom;
            for (Section& section : sections_) section.lines.reserve(room);
        }
        // The end of a section, for lines to be appended to; `settle` after.
        std::string& section(std::size_t i) { return sections_[i].lines; }
        // Moves the sections to the temporary file when they hold too much.
        void settle();
        // Writes a section's lines in the order they came, and forgets them.
        void copyOut(std::size_t i, ReportStream& out);

    private:
        struct Piece {
            std::uint64_t at;
            std::size_t size;
        };
        struct Section {
            std::string lines;          // the lines after those in the file
            std::vector<Piece> pieces;  // the section's lines in the file
        };
        void spill();
        // A line or two past what is kept, before settle moves them.
        static constexpr std::size_t kLineRoom = 4096;
        static constexpr std::size_t kMostRoom = std::size_t{1} << 20;
        std::size_t keptInMemory_;
        std::string directory_;
        std::vector<Section> sections_;
        int file_ = -1;
        std::uint64_t fileSize_ = 0;
    };

    // One section of the report: a column's series, in the order the
    // families come and, within a family, the columns.
    struct Section {
        std::size_t column;
        std::string head;  // the family's name and the brace
        std::string tail;  // the column's own labels (since, column), the brace and a blank
    };

    void label(std::string& out, std::string_view name, std::string_view utf8);
    static void numberLabel(std::string& out, std::string_view name, std::int64_t value);
    // Appends a line of the level to every section: the level's label, then
    // those of the area (where `inArea`), then labels_.
    void keep(Level level, bool inArea, ColumnCounts counts);

    ReportStream& out_;
    TableTexts texts_;
    std::int64_t now_;
    std::vector<ColumnSpec> columns_;
    std::vector<Section> sections_;
    std::string area_;     // the labels of the area being walked
    std::string labels_;   // the own labels of the line being kept, made again for each
    std::string joined_;   // the level's, the area's and the own labels of that line
    std::string scratch_;  // a text of a table made UTF-8, where it is not ASCII
    LineSpool lines_;
    std::array<std::int64_t, levelCount> messages_{};
};
