#pragma once
// The statistics application: the settings, the report run a command line
// asks for, and the configuration screen. The settings are a value, read once
// at the start and replaced whole when the configuration screen stores new
// ones. Each report run is a `ReportRun` made fresh from the parsed command
// line and the settings, owning its columns; the application keeps the latest
// one.

#include <memory>
#include <string>
#include <vector>

#include "app/appbase.h"
#include "app/cmdline.h"
#include "app/reportrun.h"
#include "app/settings.h"
#include "base/errors.h"
#include "report/columns.h"
#include "report/sink.h"
#include "report/stream.h"

class Keyboard;
class Screen;

// Where a report run writes besides the report, as the program finds its
// standard output and standard error at the start.
struct ReportOutput {
    // Whether standard output is a terminal that shows UTF-8: the text report
    // then converts the tables' texts unless told otherwise.
    bool utf8Terminal = false;
    // Where the failures of a report's walk are written besides the report
    // (standard error), -1 for nowhere; whether each gets its line there (not
    // when that is the report's own file).
    int failureOutput = -1;
    bool echoFailures = true;
    // Where a writer keeps what it holds back in a file: TMPDIR (/tmp when
    // empty).
    std::string spoolDirectory = {};
};

// A failure of the settings table as a FileError: its full path, and the
// engine's reason, else what the message says of it.
FileError settingsFailure(const DataBase& table, const DataError& failure);

class StatApplication : public ApplicationBase {
public:
    // `settings` stand until `loadSettings` reads the stored ones.
    StatApplication(ReportStream& report, EngineSession& session, Settings settings = {});
    ~StatApplication() override = default;

    // The settings the runs use: those read at the start, or those the
    // configuration screen stored since.
    const Settings& settings() const { return settings_; }

    // Reads the host's base directory, creating the settings table on the
    // first start unless `makeMissing` is false (a run that only reads:
    // the settings are then the first start's); the settings read are the
    // application's from then on.
    const Settings& loadSettings(bool makeMissing = true);
    // Makes the settings table with one record holding `initial`; the table
    // stays open, to be stored when it is closed.
    void createSettings(const Settings& initial);
    // Writes the settings into the settings table's current record.
    void writeSettings(const Settings& settings);
    // Makes the report a parsed command line asks for, with the application's
    // settings; false exactly when it has no arguments.
    bool runCommandLine(const CommandLine& commandLine, const ReportOutput& output = {});
    // Whether the last report lacks its profile or area (the table the
    // command line named failed) or a table the machine could not read (no
    // descriptor or memory left, an I/O error).
    bool reportIncomplete() const { return reportIncomplete_; }
    // The latest run's columns and whether it shows directories; before the
    // first run, no columns.
    const ColumnList& columns() const { return run_.columns(); }
    bool showDirectories() const { return run_.showDirectories(); }
    // The desktop with the program's title, on the screen.
    void showTitle(Screen& screen);
    // The configuration screen, drawn on the screen and edited with keys
    // from the keyboard.
    void configure(Screen& screen, Keyboard& keyboard);
    // Whether the configuration screen stored the path typed: the settings
    // table holding it was put in place.
    bool pathStored() const { return pathStored_; }
    // Closes the settings table, so that a failure to store it is reported.
    void closeSettings();

    ReportStream& report() { return report_; }
    EngineSession& session() { return session_; }

private:
    // Runs `work` on the settings table; a failure of the table (not already
    // one that names its file) is thrown as a FileError with the table's
    // full path, as standard error names it.
    template <typename Work>
    decltype(auto) onSettingsTable(Work work) {
        try {
            return work();
        } catch (const FileError&) {
            throw;
        } catch (const DataError& e) {
            throw settingsFailure(settingsTable, e);
        }
    }

    // The configuration screen, its failures as they arise.
    void configureSettings(Screen& screen, Keyboard& keyboard);

    // The report writer the command line's format and encoding ask for.
    std::unique_ptr<ReportSink> makeWriter(const CommandLine& commandLine, const ReportOutput& output);

    ReportStream& report_;
    EngineSession& session_;
    Settings settings_;
    ReportRun run_{CommandLine{}, Settings{}};
    bool reportIncomplete_ = false;
    bool pathStored_ = false;
};
