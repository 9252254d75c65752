// Program entry. The static objects are built in this order and destroyed in
// the reverse one: the report stream, the keyboard and screen drivers, the
// engine session, the application.

#include <unistd.h>

#include <langinfo.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/cmdline.h"
#include "app/failureecho.h"
#include "app/standardfds.h"
#include "app/statapp.h"
#include "app/usage.h"
#include "base/caldate.h"
#include "base/version.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/stopsignals.h"
#include "ui/terminal.h"

namespace {

ReportStream report(STDOUT_FILENO);
BiosKeyboard keyboard;
VideoScreen screen;
EngineSession session;
StatApplication application(report, session);

// The status of a run whose reader went away: what the shell shows for a
// program that SIGPIPE ended (128 + 13).
constexpr int kReaderGone = 128 + SIGPIPE;

// Whether standard output is a terminal whose locale writes UTF-8.
bool outputIsUtf8Terminal() { return ::isatty(STDOUT_FILENO) != 0 && localeIsUtf8(); }

// A failure that ends the run: on the configuration screen, when it is up,
// as it has always been shown there (the terminal is then given back), and
// on standard error as a line of the program's form.
void showFailure(const std::string& screenText, const std::string& line) {
    if (screen.fullScreen()) {
        screen.newLine(1);
        screen.writeTty(screenText);
        screen.forgetTeletype();  // said on standard error below, in its form
        screen.endFullScreen();
    }
    writeLine(STDERR_FILENO, line);
}

void showFailure(const std::exception& failure) { showFailure(failure.what(), failureLine(failure)); }

// The usage text or the version on standard output; the exit status.
int showHelpOrVersion(const CommandLine& commandLine) {
    if (commandLine.help)
        report.write(usageText());
    else
        report.line("tavstat " TAVSTAT_VERSION);
    if (report.flush()) return 0;
    if (report.readerGone()) return kReaderGone;
    showFailure("Standard output could not be written: " + report.errorText() + ".",
                failureLine("standard output", report.errorText()));
    return 1;
}

// Where a report run writes besides the report, as standard output and
// standard error are now. A terminal that shows the report shows its
// message lines once.
ReportOutput findReportOutput() {
    return {.utf8Terminal = outputIsUtf8Terminal(),
            .failureOutput = STDERR_FILENO,
            .echoFailures = !sameFile(STDOUT_FILENO, STDERR_FILENO)};
}

// The run from the program's home on: the settings, then the report the
// command line asks for or the configuration screen. The status it ends
// with, before the report is flushed.
int runInHome(const char* programPath, const CommandLine& commandLine) {
    application.startInHome(programPath, {.tavstatHome = std::getenv("TAVSTAT_HOME"),
                                          .configHome = std::getenv("XDG_CONFIG_HOME"),
                                          .userHome = std::getenv("HOME"),
                                          .searchPath = std::getenv("PATH")});
    application.loadSettings();
    const ReportOutput output = findReportOutput();
    if (::isatty(STDOUT_FILENO) != 0)
        report.guardTerminal(output.utf8Terminal ? TerminalCharset::utf8 : TerminalCharset::bytes);
    if (!application.runCommandLine(commandLine, output)) {
        application.showTitle();
        application.configure();
        throwIfStopRequested();  // a stop that came after the last key
    }
    // Storing a new settings table can fail; that is reported here, not lost.
    application.closeSettings();
    // A report without the profile or area it was asked for reported nothing.
    return application.reportIncomplete() ? 1 : 0;
}

// `runInHome` with every failure shown as a message; the status.
int runShowingFailures(const char* programPath, const CommandLine& commandLine) {
    try {
        return runInHome(programPath, commandLine);
    } catch (const StopRequested& e) {
        // Stopped from outside (SIGTERM, SIGHUP, SIGINT): nothing is stored,
        // and a settings table made at this start is not made.
        application.settingsHandle().discard();
        const std::string text = e.text() + " Nothing was stored.";
        showFailure(text, errorLine(text));
        return 128 + e.signal();
    } catch (const std::exception& e) {
        // A settings table made at this start is still open. It is stored
        // now, while the program's directory is current: at exit the start
        // directory is current again, and its relative name would miss.
        try {
            application.closeSettings();
        } catch (const std::exception&) {
            // The first failure is the one reported.
        }
        showFailure(e);
        return 1;
    }
}

// Flushes the report; the run's status, or the status of a report that could
// not be written whole.
int flushReport(int status) {
    if (!report.flush() && report.readerGone()) return kReaderGone;
    if (report.failed()) {
        showFailure("The report could not be written: " + report.errorText() + ".",
                    failureLine("standard output", report.errorText() + " (the report could not be written)"));
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    guardStandardDescriptors();
    // A report piped into a reader that goes away is a failed write; the run
    // still ends in order (a settings table made at this start is stored),
    // then quietly with the status of a program that SIGPIPE ended.
    std::signal(SIGPIPE, SIG_IGN);
    // The command line is read first; nothing of it touches the disk.
    const CommandLine commandLine = parseCommandLine(argc, argv, CalDate::today().dayNumber());
    if (commandLine.usageError) {
        writeLine(STDERR_FILENO, *commandLine.usageError + "\n");
        return 2;
    }
    // Help and version read nothing, make nothing and stay where they are.
    if (commandLine.help || commandLine.version) return showHelpOrVersion(commandLine);
    terminalConsole().setScreenName("The configuration screen");  // the program's only full screen
    // A configuration run is stopped by signal only through the screen, which
    // restores the terminal and stores nothing.
    if (!commandLine.hasArguments) holdStopSignals();
    return flushReport(runShowingFailures(argc > 0 ? argv[0] : "", commandLine));
}
