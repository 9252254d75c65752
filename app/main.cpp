// Program entry. `main` builds the program's objects as its own locals (the
// report stream, the terminal console with the keyboard and screen drivers
// on it, the engine session, the application) and hands them to what uses
// them; nothing finds them through a global. The one process-wide state is
// the signal handlers': the stop flag (ui/stopsignals), the terminal to give
// back (ui/terminal), the work files a stop removes (xbase/posixfs) and, here,
// the lines a stopped report run writes.

#include <poll.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/failureecho.h"
#include "app/standardfds.h"
#include "app/statapp.h"
#include "app/usage.h"
#include "base/caldate.h"
#include "base/paths.h"
#include "base/version.h"
#include "table/outputfile.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/stopsignals.h"
#include "ui/terminal.h"

namespace {

// What a run uses, built by `main`.
struct Program {
    ReportStream& report;
    BiosKeyboard& keyboard;
    VideoScreen& screen;
    EngineSession& session;
    StatApplication& application;
    // The directory the run started in, read once: a relative path the user
    // gives (--output, --base, TAVSTAT_HOME, the program's own) lies there,
    // and standard error names it below it. The process never leaves it.
    std::string workingDirectory;
    // Where a writer keeps what it holds back in a file: TMPDIR (/tmp when
    // unset or empty).
    std::string spoolDirectory;
    // The file the report goes to with --output, until it is placed.
    std::optional<OutputFile> outputFile;
    // Whether a failure now is one of the program's home: finding or
    // entering it, or reading or making its settings table.
    bool inHome = false;
};

// Where a writer keeps what it holds back in a file: TMPDIR (/tmp when
// unset or empty, which the writer takes care of).
std::string spoolDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr ? tmp : "";
}

// The directory the process runs in, as the system names it; empty when it
// cannot tell.
std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The status of a run whose reader went away: what the shell shows for a
// program that SIGPIPE ended (128 + 13).
constexpr int kReaderGone = 128 + SIGPIPE;

// Whether standard output is a terminal whose locale writes UTF-8.
bool outputIsUtf8Terminal() { return ::isatty(STDOUT_FILENO) != 0 && localeIsUtf8(); }

// A failure that ends the run: on the configuration screen, when it is up,
// as it has always been shown there (the terminal is then given back), and
// on standard error as a line of the program's form.
void showFailure(VideoScreen& screen, const std::string& screenText, const std::string& line) {
    if (screen.fullScreen()) {
        screen.newLine(1);
        screen.writeTty(screenText);
        screen.forgetTeletype();  // said on standard error below, in its form
        screen.endFullScreen();
    }
    writeLine(STDERR_FILENO, line);
}

void showFailure(VideoScreen& screen, const std::exception& failure) {
    showFailure(screen, failure.what(), failureLine(failure));
}

// The version in the form GNU programs give it: name and version, the
// copyright, the licence.
std::string_view versionText() {
    return "tavstat " TAVSTAT_VERSION
           "\n"
           "Copyright (C) 2026 The TAV Stat authors.\n"
           "License MIT (Expat): <https://opensource.org/license/mit>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// The usage text or the version on standard output; the exit status. No
// screen is up yet.
int showHelpOrVersion(ReportStream& report, const CommandLine& commandLine) {
    if (commandLine.help)
        report.write(usageText());
    else
        report.write(versionText());
    if (report.flush()) return 0;
    if (report.readerGone()) return kReaderGone;
    writeLine(STDERR_FILENO, failureLine("standard output", report.errorText()));
    return 1;
}

// Where a report run writes besides the report, as standard output and
// standard error are now. A terminal that shows the report shows its
// message lines once.
ReportOutput findReportOutput(const Program& program) {
    if (program.outputFile)
        return {.utf8Terminal = false,
                .failureOutput = STDERR_FILENO,
                .echoFailures = true,
                .spoolDirectory = program.spoolDirectory};
    return {.utf8Terminal = outputIsUtf8Terminal(),
            .failureOutput = STDERR_FILENO,
            .echoFailures = !sameFile(STDOUT_FILENO, STDERR_FILENO),
            .spoolDirectory = program.spoolDirectory};
}

// The run from the program's home on: the settings, then the report the
// command line asks for or the configuration screen. The status it ends
// with, before the report is flushed.
int runInHome(Program& program, const char* programPath, const CommandLine& commandLine) {
    StatApplication& application = program.application;
    if (commandLine.base) {
        // The host named for this run: no home, no settings table.
        application.startInBase(*commandLine.base, program.workingDirectory);
    } else {
        program.inHome = true;
        application.startInHome(programPath, {.tavstatHome = std::getenv("TAVSTAT_HOME"),
                                              .configHome = std::getenv("XDG_CONFIG_HOME"),
                                              .userHome = std::getenv("HOME"),
                                              .searchPath = std::getenv("PATH"),
                                              .workingDirectory = program.workingDirectory,
                                              .makeHome = !commandLine.list});
        // A list only reads: it makes no home and no settings table.
        application.loadSettings(!commandLine.list);
        program.inHome = false;
    }
    const ReportOutput output = findReportOutput(program);
    if (!program.outputFile && ::isatty(STDOUT_FILENO) != 0)
        program.report.guardTerminal(output.utf8Terminal ? TerminalCharset::utf8 : TerminalCharset::bytes);
    if (!application.runCommandLine(commandLine, output)) {
        application.showTitle(program.screen);
        application.configure(program.screen, program.keyboard);
        throwIfStopRequested();  // a stop that came after the last key
    }
    // Storing a new settings table can fail; that is reported here, not lost.
    // A table made at this start that cannot be stored is the home's failure.
    program.inHome = application.settingsHandle().isOpen();
    application.closeSettings();
    program.inHome = false;
    // A report without the profile or area it was asked for reported nothing.
    return application.reportIncomplete() ? 1 : 0;
}

// `runInHome` with every failure shown as a message; the status.
int runShowingFailures(Program& program, const char* programPath, const CommandLine& commandLine) {
    StatApplication& application = program.application;
    try {
        return runInHome(program, programPath, commandLine);
    } catch (const StopRequested& e) {
        // Stopped from outside (SIGTERM, SIGHUP, SIGINT): nothing more is
        // stored, and a settings table made at this start is not made. A
        // store is abandoned up to the moment its table is put in place; one
        // that came before the stop is said so.
        application.settingsHandle().discard();
        std::string text = e.text();
        if (application.pathStored())
            text += " The path was stored.";
        else if (program.session.engine().tablesStored() == 0)
            text += " Nothing was stored.";
        showFailure(program.screen, text, errorLine(text));
        return 128 + e.signal();
    } catch (const std::exception& e) {
        // A settings table made at this start is still open. It is stored
        // now, so that a failure to store it is not lost.
        try {
            application.closeSettings();
        } catch (const std::exception&) {
            // The first failure is the one reported.
        }
        showFailure(program.screen, e);
        // A home that cannot be used has two ways round it.
        if (program.inHome) writeLine(STDERR_FILENO, homeHint());
        return 1;
    }
}

// Flushes the report; the run's status, or the status of a report that could
// not be written whole.
int flushReport(Program& program, int status) {
    ReportStream& report = program.report;
    const std::optional<OutputFile>& outputFile = program.outputFile;
    if (!report.flush() && report.readerGone()) return kReaderGone;
    if (report.failed()) {
        if (outputFile) {
            writeLine(STDERR_FILENO, failureLine(outputFile->target(), report.errorText()));
        } else {
            showFailure(program.screen, "The report could not be written: " + report.errorText() + ".",
                        failureLine("standard output", report.errorText() + " (the report could not be written)"));
        }
        return 1;
    }
    return status;
}

// A stop signal during a report run: every temporary and lock file the run
// made goes (the --output temporary, a first start's settings table), the
// stop is said on standard error as the configuration run says it, and the
// signal ends the program as it would have, which the shell tells as 128 plus
// the signal. A report run holds nothing else that a stop must put back; the
// handler does it all itself, so that a run blocked in a write (a reader that
// stopped reading) stops as promptly as one that is counting. The lines are
// made before the handler is set: a handler may only write them.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::string stopLines[std::size(kStopSignals)];

extern "C" void endReportRun(int signal) {
    removeUnplacedFiles();
    // Said only where it can be said at once: a run stopped while a pipe of
    // standard error nobody reads is full must not wait in its handler.
    pollfd error{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    const bool writable = ::poll(&error, 1, 0) == 1 && (error.revents & POLLOUT) != 0;
    for (std::size_t i = 0; writable && i < std::size(kStopSignals); ++i) {
        if (kStopSignals[i] != signal) continue;
        const ssize_t written = ::write(STDERR_FILENO, stopLines[i].data(), stopLines[i].size());
        (void)written;  // nothing is left to tell a failure to
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Sets endReportRun for the stop signals a report run may get; one the
// program was started with ignored (nohup) stays ignored.
void endReportRunOnStop() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        stopLines[i] = errorLine(StopRequested(kStopSignals[i]).text());
    struct sigaction action {};
    action.sa_handler = endReportRun;
    sigfillset(&action.sa_mask);
    for (const int stop : kStopSignals) {
        struct sigaction before {};
        if (sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(stop, &action, nullptr);
    }
}

// Opens the --output file's temporary and sends the report there.
void startOutputFile(Program& program, const std::string& target) {
    std::optional<OutputFile>& outputFile = program.outputFile;
    // Made absolute, as standard error names it.
    outputFile.emplace(joinPath(program.workingDirectory, target), program.session.engine().givenFileSystem());
    program.report.sendTo([&outputFile](std::string_view bytes) { return outputFile->append(bytes); });
    // A file-size limit ends the write with EFBIG instead of the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Puts the --output file in place after a run that ended with status 0,
// else removes it; the status.
int finishOutputFile(Program& program, int status) {
    std::optional<OutputFile>& outputFile = program.outputFile;
    if (!outputFile) return status;
    program.report.sendTo(nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&stops, stop);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    try {
        if (status == 0) {
            // Never over a file the run read (a host table, the settings).
            outputFile->place(program.session.engine().filesRead());
        } else {
            outputFile->discard();
        }
    } catch (const std::exception& e) {
        showFailure(program.screen, e);
        status = 1;
    }
    outputFile.reset();
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
    ReportStream report(STDOUT_FILENO);
    if (commandLine.help || commandLine.version) return showHelpOrVersion(report, commandLine);
    // The environment is read here, once, and handed on as values: TERM to
    // the console, TMPDIR to the report's writers, the homes below.
    TerminalConsole console(std::getenv("TERM"));
    console.setScreenName("The configuration screen");  // the program's only full screen
    BiosKeyboard keyboard(console);
    VideoScreen screen(console);
    EngineSession session;
    StatApplication application(report, session);
    Program program{.report = report,
                    .keyboard = keyboard,
                    .screen = screen,
                    .session = session,
                    .application = application,
                    .workingDirectory = currentDirectory(),
                    .spoolDirectory = spoolDirectory(),
                    .outputFile = std::nullopt};
    // A configuration run is stopped by signal only through the screen, which
    // restores the terminal and stores nothing; a report run by its handler.
    if (!commandLine.hasArguments)
        holdStopSignals();
    else
        endReportRunOnStop();
    // A store waiting for its table's lock, or about to put it in place,
    // gives up when a stop has come.
    session.engine().setStopCheck(throwIfStopRequested);
    // "-" is standard output, as for most programs that take a file.
    if (commandLine.output && *commandLine.output != "-") {
        try {
            startOutputFile(program, *commandLine.output);
        } catch (const std::exception& e) {
            showFailure(screen, e);
            return 1;
        }
    }
    return finishOutputFile(program,
                            flushReport(program, runShowingFailures(program, argc > 0 ? argv[0] : "", commandLine)));
}
