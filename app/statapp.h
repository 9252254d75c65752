#pragma once
// The statistics application: the settings, the report run a command line
// asks for, and the configuration screen. Each report run is a `ReportRun`
// made fresh from the parsed command line and the base directory, owning its
// columns; the application keeps the latest one. The column operations
// (levels, a column line, tallying an entry) are kept here as the
// application's interface, on the latest run's columns; a run's walk drives
// the same columns through `ReportWalk` and the functions of report/columns.h.

#include <memory>
#include <string>
#include <vector>

#include "app/appbase.h"
#include "app/cmdline.h"
#include "app/reportrun.h"
#include "report/columns.h"
#include "report/sink.h"
#include "report/stream.h"

class StatApplication : public ApplicationBase {
public:
    StatApplication(ReportStream& report, EngineSession& session);
    ~StatApplication() override = default;

    float settingsRevision = 1.0f;
    std::string basePath;
    // Whether standard output is a terminal that shows UTF-8: the text report
    // then converts the tables' texts unless told otherwise.
    bool utf8Terminal = false;
    // Where the failures of a report's walk are written besides the report
    // (standard error), -1 for nowhere; whether each gets its line there (not
    // when that is the report's own file).
    int failureOutput = -1;
    bool echoFailures = true;

    // Reads the host's base directory, creating the settings table on the
    // first start.
    void loadSettings();
    void createSettings();
    void writeSettings();
    // Parses the switches and makes the report they ask for. False exactly
    // when there are no arguments.
    bool runCommandLine(int argc, const char* const* argv);
    // Makes the report a parsed command line asks for; false exactly when it
    // has no arguments.
    bool runCommandLine(const CommandLine& commandLine);
    // Whether the last report lacks its profile or area: the table the
    // command line named failed.
    bool reportIncomplete() const { return reportIncomplete_; }
    // Makes the run a parsed command line asks for over the base directory,
    // in place of the one before, without walking it.
    ReportRun& prepareRun(const CommandLine& commandLine);
    // The latest run's columns and whether it shows directories; before the
    // first run, no columns.
    const ColumnList& columns() const { return run_.columns(); }
    bool showDirectories() const { return run_.showDirectories(); }
    // The desktop with the program's title.
    void showTitle();
    // The configuration screen.
    void configure();
    // Closes the settings table, so that a failure to store it is reported.
    void closeSettings() { settingsTable.close(); }

    void beginLevel();
    void endLevel();
    // Writes one report line: the prefix, then every column's text in
    // command-line order.
    void printColumns(std::string_view prefix);
    void tallyEntry(DataBase& table);

    ReportStream& report() { return report_; }
    EngineSession& session() { return session_; }

private:
    // The report writer the command line's format and encoding ask for.
    std::unique_ptr<ReportSink> makeWriter(const CommandLine& commandLine);

    ReportStream& report_;
    EngineSession& session_;
    ReportRun run_{CommandLine{}, {}};
    bool reportIncomplete_ = false;
};
