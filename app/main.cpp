// Program entry. `main` builds the program's objects as its own locals (the
// report stream, the terminal console with the keyboard and screen drivers
// on it, the engine session, the application) and hands them to what uses
// them; nothing finds them through a global. The one process-wide state is
// the signal handlers': the stop flag (ui/stopsignals), the terminal to give
// back (ui/terminal), the work files a stop removes (xbase/posixfs) and, here,
// the lines a stopped report run writes.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/failureecho.h"
#include "app/process.h"
#include "app/statapp.h"
#include "app/usage.h"
#include "base/caldate.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/version.h"
#include "report/lineend.h"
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

// Where a writer keeps what it holds back in a file: TMPDIR (the system's
// folder of temporary files when unset or empty, which the writer takes care of).
std::string spoolDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr ? tmp : "";
}

// Whether standard output is a terminal whose locale writes UTF-8.
bool outputIsUtf8Terminal() { return isTerminal(STDOUT_FILENO) && localeIsUtf8(); }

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
    if (report.readerGone()) return readerGoneStatus();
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
        const std::optional<std::string> tavstatHome = environmentValue("TAVSTAT_HOME");
        const std::optional<std::string> configHome = environmentValue("XDG_CONFIG_HOME");
        const std::optional<std::string> userHome = environmentValue("HOME");
        const std::optional<std::string> searchPath = environmentValue("PATH");
        const auto text = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
        application.startInHome(programPath, {.tavstatHome = text(tavstatHome),
                                              .configHome = text(configHome),
                                              .userHome = text(userHome),
                                              .searchPath = text(searchPath),
                                              .workingDirectory = program.workingDirectory,
                                              .makeHome = !commandLine.list});
        // A list only reads: it makes no home and no settings table.
        application.loadSettings(!commandLine.list);
        program.inHome = false;
    }
    const ReportOutput output = findReportOutput(program);
    if (!program.outputFile && isTerminal(STDOUT_FILENO))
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
    if (!report.flush() && report.readerGone()) return readerGoneStatus();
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

// Opens the --output file's temporary and sends the report there.
void startOutputFile(Program& program, const std::string& target) {
    std::optional<OutputFile>& outputFile = program.outputFile;
    // Made absolute, as standard error names it.
    outputFile.emplace(joinPath(program.workingDirectory, target), program.session.engine().givenFileSystem());
    program.report.sendTo([&outputFile](std::string_view bytes) { return outputFile->append(bytes); });
    // A file-size limit ends the write with a failure, not the program.
    failWritesPastSizeLimit();
}

// Puts the --output file in place after a run that ended with status 0,
// else removes it; the status.
int finishOutputFile(Program& program, int status) {
    std::optional<OutputFile>& outputFile = program.outputFile;
    if (!outputFile) return status;
    program.report.sendTo(nullptr);
    withStopsHeld([&] {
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
    });
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    // The command line is read first (as UTF-8); nothing of it touches the
    // disk.
    std::vector<std::string> arguments = commandArguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = words.data();
    const CommandLine commandLine = parseCommandLine(argc, argv, CalDate::today().dayNumber());
    if (commandLine.usageError) {
        writeLine(STDERR_FILENO, *commandLine.usageError + "\n");
        return 2;
    }
    // Help and version read nothing, make nothing and stay where they are.
    ReportStream report(STDOUT_FILENO);
    report.setTextLineEnd(textReportLineEnd());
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
    const bool outputToFile = commandLine.output && *commandLine.output != "-";
    // Only a report put in a file is checked against the files the run
    // read; a report to standard output keeps no list of them, which would
    // grow with every table (some 58 bytes each).
    session.engine().setNoteFilesRead(outputToFile);
    if (outputToFile) {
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
