#include "app/statapp.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "app/failureecho.h"
#include "app/hostlist.h"
#include "base/errors.h"
#include "report/codepage.h"
#include "report/reportformats.h"

StatApplication::StatApplication(ReportStream& report, EngineSession& session, Settings settings)
    : ApplicationBase(session), report_(report), session_(session), settings_(std::move(settings)) {}

// ---------------------------------------------------------------- settings

FileError settingsFailure(const DataBase& table, const DataError& failure) {
    // A failure of another file than the table (its lock file) names that
    // file.
    if (!failure.otherFile().empty())
        return FileError(failure.text(), table.session().engine().fullPath(failure.otherFile()), failure.reason());
    std::string reason = failure.reason();
    if (reason.empty()) {
        // The engine gave no reason of the system's: what the message says
        // of the table, without its name, which the path replaces.
        reason = failure.text();
        if (reason.starts_with(table.fileName() + " ")) reason.erase(0, table.fileName().size() + 1);
    }
    return FileError(failure.text(), tableFullPath(table), std::move(reason));
}

const Settings& StatApplication::loadSettings(bool makeMissing) {
    return onSettingsTable([&]() -> const Settings& {
        // No base directory until one is stored: the host is the program's home.
        Settings loaded{.revision = settings_.revision};
        if (!missingHome().empty()) {
            // No home, so no table to read.
        } else if (!settingsTable.fileExists()) {
            if (makeMissing) createSettings(loaded);
        } else {
            // A table cut short gives the record it holds, or none, and is
            // mended by the next store.
            settingsTable.open(DataBase::Records::present);
            // Older and newer revisions are read alike; the field must be there.
            (void)settingsTable.field("REVISION").asDouble();
            settingsTable.field("TAVSETPATH").toString(loaded.basePath, Strip::both);
            settingsTable.close();
        }
        settings_ = std::move(loaded);
        return settings_;
    });
}

void StatApplication::closeSettings() {
    onSettingsTable([&] { settingsTable.close(); });
}

void StatApplication::createSettings(const Settings& initial) {
    (void)session_.engine().makeDirectory("CTL");  // it may exist already
    settingsTable.addField("REVISION", 'N', 6, 3);
    settingsTable.addField("TAVSETPATH", 'C', 45, 0);
    // Two runs may make it at once (two scheduled reports on the first
    // start): the first table stored stands, the other run's is dropped.
    settingsTable.createNew();
    try {
        settingsTable.appendBlank();
        writeSettings(initial);
    } catch (const MessageError&) {
        // No half-made settings table is left to be stored at the end.
        settingsTable.discard();
        throw;
    }
}

void StatApplication::writeSettings(const Settings& settings) {
    settingsTable.field("REVISION").assignNumber(settings.revision);
    settingsTable.field("TAVSETPATH").assign(settings.basePath);
}

// ---------------------------------------------------------------- command line

namespace {

// Whether the report's texts are converted to UTF-8: as asked, or where the
// report goes to a terminal that shows UTF-8.
bool writesUtf8(const CommandLine& commandLine, const ReportOutput& output) {
    return commandLine.encoding == TextEncoding::byOutput ? output.utf8Terminal
                                                          : commandLine.encoding == TextEncoding::utf8;
}

}  // namespace

bool StatApplication::runCommandLine(const CommandLine& commandLine, const ReportOutput& output) {
    reportIncomplete_ = false;
    if (!commandLine.hasArguments) return false;
    run_ = ReportRun(CommandLine{}, Settings{});
    if (commandLine.failure) throw MessageError(*commandLine.failure);
    if (commandLine.list) {
        reportIncomplete_ = !listHost(session_, settings_.basePath, report_,
                                      {.json = commandLine.format == ReportFormat::json,
                                       .utf8Text = writesUtf8(commandLine, output),
                                       .codePage = commandLine.codepage.value_or(437),
                                       .failureOutput = output.failureOutput,
                                       .baseNamed = baseNamed(),
                                       .missingHome = missingHome()});
        return true;
    }
    // Both named: the profile is reported, as it always was; the area is
    // said not to be.
    if (!commandLine.profile.empty() && !commandLine.area.empty())
        writeLine(output.failureOutput,
                  errorLine("only the profile " + commandLine.profile + " is reported, not the area " +
                            commandLine.area + " (/P: goes before /A:)"));
    run_ = ReportRun(commandLine, settings_);
    ReportRun& run = run_;
    const std::unique_ptr<ReportSink> writer = makeWriter(commandLine, output);
    FailureEcho failures(output.failureOutput, output.echoFailures,
                         commandLine.profile.empty() ? WalkLevel::area : WalkLevel::profile,
                         baseNamed() || !settings_.basePath.empty());
    run.walk(session_, *writer, commandLine.today, &failures);
    // A table the machine could not read (no descriptor, no memory, an I/O
    // error) leaves a report that does not tell the host as it is.
    reportIncomplete_ = failures.topLevelFailed() || failures.machineFailed();
    return true;
}

std::unique_ptr<ReportSink> StatApplication::makeWriter(const CommandLine& commandLine, const ReportOutput& output) {
    // A redirected text report keeps the stored bytes unless told otherwise.
    return reportFormat(commandLine.format)
        .makeWriter({.out = report_,
                     .codePage = commandLine.codepage.value_or(437),
                     .utf8 = writesUtf8(commandLine, output),
                     .now = static_cast<std::int64_t>(std::time(nullptr)),
                     .spoolDirectory = output.spoolDirectory});
}
