#pragma once
// The statistics application: the settings, the command line and the
// columns of a report run, and the configuration screen. The column
// operations (levels, a column line, tallying an entry) are kept here as the
// application's interface; a run's walk drives the columns through
// `ReportWalk` and the functions of report/columns.h.

#include <memory>
#include <string>
#include <vector>

#include "app/appbase.h"
#include "app/cmdline.h"
#include "report/columns.h"
#include "report/sink.h"
#include "report/stream.h"

class StatApplication : public ApplicationBase {
public:
    StatApplication(ReportStream& report, EngineSession& session);
    ~StatApplication() override = default;

    float settingsRevision = 1.0f;
    std::string basePath;
    std::vector<std::unique_ptr<StatColumn>> columns;
    bool showDirectories = true;
    // Whether standard output is a terminal that shows UTF-8: the text report
    // then converts the tables' texts unless told otherwise.
    bool utf8Terminal = false;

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
};
