#include "app/statapp.h"

#include <cstring>
#include <ctime>

#include "app/failureecho.h"
#include "app/hostlist.h"
#include "base/caldate.h"
#include "base/errors.h"
#include "report/codepage.h"
#include "report/csvwriter.h"
#include "report/htmlwriter.h"
#include "report/jsonwriter.h"
#include "report/metricswriter.h"
#include "report/textwriter.h"

StatApplication::StatApplication(ReportStream& report, EngineSession& session)
    : ApplicationBase(session), report_(report), session_(session) {}

// ---------------------------------------------------------------- settings

void StatApplication::loadSettings() {
    if (!settingsTable.fileExists()) {
        createSettings();
        return;
    }
    settingsTable.open();
    // Older and newer revisions are read alike; the field must be there.
    (void)settingsTable.field("REVISION").asDouble();
    settingsTable.field("TAVSETPATH").toString(basePath, Strip::both);
    settingsTable.close();
}

void StatApplication::createSettings() {
    (void)session_.engine().makeDirectory("CTL");  // it may exist already
    settingsTable.addField("REVISION", 'N', 6, 3);
    settingsTable.addField("TAVSETPATH", 'C', 45, 0);
    // Two runs may make it at once (two scheduled reports on the first
    // start): the first table stored stands, the other run's is dropped.
    settingsTable.createNew();
    try {
        settingsTable.appendBlank();
        writeSettings();
    } catch (const MessageError&) {
        // No half-made settings table is left to be stored at the end.
        settingsTable.discard();
        throw;
    }
}

void StatApplication::writeSettings() {
    settingsTable.field("REVISION").assignNumber(settingsRevision);
    settingsTable.field("TAVSETPATH").assign(basePath);
}

// ---------------------------------------------------------------- command line

bool StatApplication::runCommandLine(int argc, const char* const* argv) {
    return runCommandLine(parseCommandLine(argc, argv, CalDate::today().dayNumber()));
}

bool StatApplication::runCommandLine(const CommandLine& commandLine) {
    if (!commandLine.hasArguments) return false;
    run_ = ReportRun(CommandLine{}, {});
    if (commandLine.failure) throw MessageError(*commandLine.failure);
    if (commandLine.list) {
        const bool utf8 =
            commandLine.encoding == TextEncoding::byOutput ? utf8Terminal : commandLine.encoding == TextEncoding::utf8;
        reportIncomplete_ = !listHost(session_, basePath, report_,
                                      {.json = commandLine.format == ReportFormat::json,
                                       .utf8Text = utf8,
                                       .codePage = commandLine.codepage.value_or(437),
                                       .failureOutput = failureOutput});
        return true;
    }
    ReportRun& run = prepareRun(commandLine);
    const std::unique_ptr<ReportSink> writer = makeWriter(commandLine);
    FailureEcho failures(failureOutput, echoFailures,
                         commandLine.profile.empty() ? WalkLevel::area : WalkLevel::profile, !basePath.empty());
    run.walk(session_, *writer, CalDate::today().dayNumber(), &failures);
    reportIncomplete_ = failures.topLevelFailed();
    return true;
}

ReportRun& StatApplication::prepareRun(const CommandLine& commandLine) {
    run_ = ReportRun(commandLine, basePath);
    return run_;
}

std::unique_ptr<ReportSink> StatApplication::makeWriter(const CommandLine& commandLine) {
    const int codePage = commandLine.codepage.value_or(437);
    switch (commandLine.format) {
    case ReportFormat::csv:
        return std::make_unique<CsvReportWriter>(report_, codePage);
    case ReportFormat::json:
        return std::make_unique<JsonReportWriter>(report_, codePage);
    case ReportFormat::html:
        return std::make_unique<HtmlReportWriter>(report_, codePage);
    case ReportFormat::openmetrics:
        return std::make_unique<OpenMetricsWriter>(report_, codePage, static_cast<std::int64_t>(std::time(nullptr)));
    case ReportFormat::text:
        break;
    }
    // The text report converts its texts where asked, or where it goes to a
    // terminal that shows UTF-8; a redirected report keeps the stored bytes.
    const bool utf8 =
        commandLine.encoding == TextEncoding::byOutput ? utf8Terminal : commandLine.encoding == TextEncoding::utf8;
    if (!utf8) return std::make_unique<TextReportWriter>(report_);
    return std::make_unique<TextReportWriter>(report_, codePage);
}

// ---------------------------------------------------------------- columns

void StatApplication::beginLevel() { ::beginLevel(run_.columns()); }

void StatApplication::endLevel() { ::endLevel(run_.columns()); }

void StatApplication::printColumns(std::string_view prefix) {
    std::string line(prefix);
    for (const auto& column : run_.columns()) column->print(line);
    report_.line(line);
}

void StatApplication::tallyEntry(DataBase& table) { ::tallyEntry(run_.columns(), table); }
