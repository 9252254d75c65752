// Program entry. `main` builds the program's objects as its own locals (the
// report stream, the terminal console with the keyboard and screen drivers
// on it, the engine session, the application) and hands them to what uses
// them; nothing finds them through a global. The one process-wide state is
// the signal handlers': the stop flag (ui/stopsignals), the terminal to give
// back (ui/terminal) and, here, the --output temporary a stop removes.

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
    // The file the report goes to with --output, until it is placed.
    std::optional<OutputFile> outputFile;
    // Whether a failure now is one of the program's home: finding or
    // entering it, or reading or making its settings table.
    bool inHome = false;
};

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
ReportOutput findReportOutput(const std::optional<OutputFile>& outputFile) {
    if (outputFile) return {.utf8Terminal = false, .failureOutput = STDERR_FILENO, .echoFailures = true};
    return {.utf8Terminal = outputIsUtf8Terminal(),
            .failureOutput = STDERR_FILENO,
            .echoFailures = !sameFile(STDOUT_FILENO, STDERR_FILENO)};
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
                                              .workingDirectory = program.workingDirectory});
        application.loadSettings();
        program.inHome = false;
    }
    const ReportOutput output = findReportOutput(program.outputFile);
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

// A stop signal during a report into --output: the temporary goes, then the
// signal ends the program as it would have. The handler's state, which only a
// handler may find through a global.
const char* volatile temporaryToRemove = nullptr;

extern "C" void removeTemporaryAndStop(int signal) {
    if (const char* path = temporaryToRemove) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Opens the --output file's temporary and sends the report there.
void startOutputFile(Program& program, const std::string& target) {
    std::optional<OutputFile>& outputFile = program.outputFile;
    // Made absolute, as standard error names it.
    outputFile.emplace(joinPath(program.workingDirectory, target));
    program.report.sendTo([&outputFile](std::string_view bytes) { return outputFile->append(bytes); });
    temporaryToRemove = outputFile->temporaryPath().c_str();
    for (const int stop : {SIGTERM, SIGHUP, SIGINT})
        if (std::signal(stop, removeTemporaryAndStop) == SIG_IGN) std::signal(stop, SIG_IGN);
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
    temporaryToRemove = nullptr;
    try {
        if (status == 0) {
            outputFile->place();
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
    TerminalConsole console;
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
                    .outputFile = std::nullopt};
    // A configuration run is stopped by signal only through the screen, which
    // restores the terminal and stores nothing.
    if (!commandLine.hasArguments) holdStopSignals();
    // A store waiting for its table's lock, or about to put it in place,
    // gives up when a stop has come.
    session.engine().setStopCheck(throwIfStopRequested);
    if (commandLine.output) {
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
