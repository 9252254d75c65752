#pragma once
// The forms a report is written in, in one registry: the name --format takes,
// the writer that makes the report, and what goes with it (the encodings,
// the host's list). The command line, the usage text and the program read
// it; a new format is a row here and its writer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ReportSink;
class ReportStream;

enum class ReportFormat { text, csv, json, html, openmetrics };

// How the text report writes the tables' texts.
enum class TextEncoding {
    byOutput,  // UTF-8 on a terminal whose locale is UTF-8, the stored bytes elsewhere
    stored,    // the bytes as the tables hold them
    utf8,      // converted from the tables' code pages
};

// The names --encoding takes, in the order the usage lists them; "utf8" is
// read as "utf-8" too.
struct TextEncodingName {
    TextEncoding encoding;
    std::string_view name;
};
inline constexpr TextEncodingName kTextEncodings[] = {
    {TextEncoding::stored, "stored"},
    {TextEncoding::utf8, "utf-8"},
};

// What a writer is made with.
struct WriterSettings {
    ReportStream& out;
    int codePage;      // that of the texts whose table names none
    bool utf8;         // the texts converted to UTF-8; else (text only) as stored
    std::int64_t now;  // the time of the report, in seconds since 1970
    // Where a writer keeps what it holds back in a file of its own (the
    // run's TMPDIR, which `main` reads; /tmp when empty).
    std::string_view spoolDirectory = {};
};

struct ReportFormatEntry {
    ReportFormat format;
    std::string_view name;  // as --format takes it
    // Whether --encoding=stored is allowed: the format can carry the tables'
    // bytes as they are; the others are UTF-8 throughout.
    bool storedBytes;
    // Whether --list is written in it.
    bool lists;
    std::unique_ptr<ReportSink> (*makeWriter)(const WriterSettings& settings);
};

namespace writers {
std::unique_ptr<ReportSink> text(const WriterSettings& settings);
std::unique_ptr<ReportSink> csv(const WriterSettings& settings);
std::unique_ptr<ReportSink> json(const WriterSettings& settings);
std::unique_ptr<ReportSink> html(const WriterSettings& settings);
std::unique_ptr<ReportSink> openMetrics(const WriterSettings& settings);
}  // namespace writers

// Every format, in the order the usage lists them; the first is the default.
inline constexpr ReportFormatEntry kReportFormats[] = {
    {ReportFormat::text, "text", true, true, writers::text},
    {ReportFormat::csv, "csv", false, false, writers::csv},
    {ReportFormat::json, "json", false, true, writers::json},
    {ReportFormat::html, "html", false, false, writers::html},
    {ReportFormat::openmetrics, "openmetrics", false, false, writers::openMetrics},
};

const ReportFormatEntry& reportFormat(ReportFormat format);
inline std::string_view formatName(ReportFormat format) { return reportFormat(format).name; }

// The names of the formats `pick` takes, in the registry's order, as a text
// lists them: "a, b or c" (with `lastSeparator` " or "), or "a, b, c" (", ").
std::string formatNames(bool (*pick)(const ReportFormatEntry&), std::string_view lastSeparator);
