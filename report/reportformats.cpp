/*
 * Makes each format's writer from WriterSettings and finds formats in the kReportFormats registry,
 * whose rows point at these makers. Only the text writer can keep the stored bytes. formatNames
 * joins the names a predicate picks, for the usage text.
 */
#include "report/reportformats.h"

#include "report/csvwriter.h"
#include "report/htmlwriter.h"
#include "report/jsonwriter.h"
#include "report/metricswriter.h"
#include "report/textwriter.h"

namespace writers {

std::unique_ptr<ReportSink> text(const WriterSettings& settings) {
    // Without utf8 the stored bytes are written, so the code page is not passed.
    if (!settings.utf8) return std::make_unique<TextReportWriter>(settings.out);
    return std::make_unique<TextReportWriter>(settings.out, settings.codePage);
}

std::unique_ptr<ReportSink> csv(const WriterSettings& settings) {
    return std::make_unique<CsvReportWriter>(settings.out, settings.codePage);
}

std::unique_ptr<ReportSink> json(const WriterSettings& settings) {
    return std::make_unique<JsonReportWriter>(settings.out, settings.codePage);
}

std::unique_ptr<ReportSink> html(const WriterSettings& settings) {
    return std::make_unique<HtmlReportWriter>(settings.out, settings.codePage);
}

std::unique_ptr<ReportSink> openMetrics(const WriterSettings& settings) {
    return std::make_unique<OpenMetricsWriter>(settings.out, settings.codePage, settings.now,
                                               OpenMetricsWriter::kKeptInMemory, std::string(settings.spoolDirectory));
}

}  // namespace writers

const ReportFormatEntry& reportFormat(ReportFormat format) {
    for (const ReportFormatEntry& entry : kReportFormats)
        if (entry.format == format) return entry;
    // A format with no row gets the first, the default.
    return kReportFormats[0];
}

std::string formatNames(bool (*pick)(const ReportFormatEntry&), std::string_view lastSeparator) {
    std::string names;
    std::size_t left = 0;
    // Counting the picked entries first tells each name how many follow. For a, b and c, left is
    // 2, 1 and 0 after each, so "a" gets ", ", "b" gets lastSeparator and "c" nothing. With none
    // picked the result is an empty text.
    for (const ReportFormatEntry& entry : kReportFormats) left += pick(entry) ? 1u : 0u;
    for (const ReportFormatEntry& entry : kReportFormats) {
        if (!pick(entry)) continue;
        names.append(entry.name);
        if (--left > 1)
            names += ", ";
        else if (left == 1)
            names += lastSeparator;
    }
    return names;
}
