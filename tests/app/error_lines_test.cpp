// Every line the real program writes on standard error, on every way a run
// fails: "tavstat: " first, then, where a file is concerned, its full path
// and the system's reason. One row a failure; a row that adds a new line
// here holds its exact text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using fixtures::TempDir;

// "$D" in a text stands for the directory of the case.
std::string placed(std::string text, const std::string& dir) {
    // Each search restarts just past the inserted directory, so a directory path that itself holds
    // "$D" is not replaced again; "$D/gone" with a directory of /tmp/t1 becomes "/tmp/t1/gone",
    // and a text without "$D" comes back unchanged.
    for (std::size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D", at + dir.size()))
        text.replace(at, 2, dir);
    return text;
}

// The settings table with its path field under another name.
fixtures::Bytes settingsWithPathFieldNamed(const std::string& name) {
    // The table is built with the usual settings fields, and the second of them (index 1) is
    // renamed. The row "settings without the path field" expects the program then to report
    // TAVSETPATH as an invalid field.
    fixtures::Dbf table = settingsfile::table();
    table.fields[1].name = name;
    return table.bytes();
}

// A report run and a configuration run (no arguments; without a terminal it
// stops once the settings are read).
const std::vector<std::vector<std::string>> kBothRuns = {{"/A:UP", "/F"}, {}};
// Only the report run, for rows whose failure a configuration run would not reach the same way,
// such as a missing area table.
const std::vector<std::vector<std::string>> kReportRun = {{"/A:UP", "/F"}};

// Each row runs once per entry in its runs, each time in a fresh directory with the row's files
// written anew. Every run is checked for the exact exit status and standard error text, and for
// the "tavstat: " start of each line.
TEST(ErrorLines, EveryLineOnStandardErrorHasTheProgramsForm) {
    // Every member has a default, so a row names only what it needs with designated initializers;
    // the exit status is 1 unless a row says otherwise.
    struct Case {
        const char* what = "";
        std::map<std::string, fixtures::Bytes> files = {};  // written below the directory first
        std::map<std::string, std::string> environment = {};
        std::vector<std::string> unset = {};              // variables taken out of the environment
        // A row with no runs would check nothing, so every row gives at least one.
        std::vector<std::vector<std::string>> runs = {};  // the arguments of each run
        int status = 1;
        std::string err = {};
        // An empty text leaves standard output captured. "/dev/full" makes every write to it fail
        // with "No space left on device".
        const char* output = "";       // where standard output goes instead of being captured
        // Relative to the case's directory; it is set to no permissions for the run and to
        // owner_all after it.
        const char* locked = nullptr;  // a file or directory made inaccessible (not to root)
    };
    // One byte that is no table. Written as "CTL", it makes CTL a file, so no settings directory
    // can be below it.
    const fixtures::Bytes text = {'x'};
    const std::string noBase =
        "tavstat: no base directory is stored; store the host's on the configuration screen (tavstat without "
        "arguments), set TAVSTAT_HOME to the host's directory, or name it for one run with --base=DIR.\n";
    // After every failure of the program's home: the two ways round it.
    const std::string noHome =
        "tavstat: the program's home cannot be used; set TAVSTAT_HOME to a directory this user can write, or name "
        "the host for one run with --base=DIR (no home is used then).\n";
    // An area of one directory, and directory tables to mend.
    const auto area = [](const char* dirfile) { return host::area({{dirfile, "Dir"}}).bytes(); };
    // Five records of 21 bytes are 105 bytes; taking 30 off the end leaves three whole records (63
    // bytes) and part of a fourth, which is the "holds 3" the row expects.
    const fixtures::Bytes cutShort = [] {
        fixtures::Bytes b = host::directory(std::vector<host::Entry>(5, {"01", "19950101", "100"})).bytes();
        b.resize(b.size() - 30);  // records of 21 bytes: three are left whole
        return b;
    }();
    // A directory table with the given fields and one record whose raw text is given, such as " 1"
    // for an N 2 field.
    const auto directory = [](std::vector<fixtures::FieldSpec> fields, std::string record) {
        fixtures::Dbf table;
        table.fields = std::move(fields);
        table.records = {std::move(record)};
        return table.bytes();
    };
    fixtures::Bytes narrowArea = area("FILES001");
    // Bytes 10 and 11 of a dBASE header hold the record length. Setting the low byte to 12, while
    // the fields reach byte 17, yields the "reaches byte 17 of a record of 12 bytes" line.
    narrowArea[10] = 12;  // records of 12 bytes, where the fields take 17
    const Case cases[] = {
        {.what = "TAVSTAT_HOME missing",
         .environment = {{"TAVSTAT_HOME", "$D/gone"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/gone: No such file or directory (TAVSTAT_HOME)\n" + noHome},
        {.what = "TAVSTAT_HOME a file",
         .files = {{"file", text}},
         .environment = {{"TAVSTAT_HOME", "$D/file"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/file: Not a directory (TAVSTAT_HOME)\n" + noHome},
        {.what = "no home at all",
         .files = {{"CTL", text}},
         .unset = {"HOME", "XDG_CONFIG_HOME"},
         .runs = kBothRuns,
         .err = "tavstat: No home for the settings table: HOME (or XDG_CONFIG_HOME) is not set to an absolute path.\n" +
                noHome},
        {.what = "HOME that does not exist",
         .files = {{"CTL", text}},
         .environment = {{"HOME", "$D/nonexistent"}},
         .unset = {"XDG_CONFIG_HOME"},
         .runs = kBothRuns,
         .err = "tavstat: $D/nonexistent/.config: No such file or directory (the settings directory cannot be made)\n" +
                noHome},
        {.what = "first start, home not writable",
         .files = {{"home/CTL/x", text}},
         .environment = {{"TAVSTAT_HOME", "$D/home"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/home/CTL/_GSET.DBF: Permission denied\n" + noHome,
         .locked = "home/CTL"},
        {.what = "--base missing (no home is used)",
         .runs = {{"--base=$D/gone", "/A:UP", "/F"}},
         .err = "tavstat: $D/gone: No such file or directory\n"},
        {.what = "configuration directory is a file",
         .files = {{"CTL", text}, {"config", text}},
         .environment = {{"XDG_CONFIG_HOME", "$D/config"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/config: File exists (the settings directory cannot be made)\n" + noHome},
        {.what = "configuration directory below a file",
         .files = {{"CTL", text}, {"config", text}},
         .environment = {{"XDG_CONFIG_HOME", "$D/config/sub"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/config/sub: Not a directory (the settings directory cannot be made)\n" + noHome},
        {.what = "first start, CTL a file",
         .files = {{"CTL", text}},
         .environment = {{"TAVSTAT_HOME", "$D"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/CTL/_GSET.DBF: Not a directory\n" + noHome},
        {.what = "settings no table",
         .files = {{"CTL/_GSET.DBF", text}},
         .runs = kBothRuns,
         .err = "tavstat: $D/CTL/_GSET.DBF: Not a table this program can read\n" + noHome},
        {.what = "settings without the path field",
         .files = {{"CTL/_GSET.DBF", settingsWithPathFieldNamed("OTHER")}},
         .runs = kBothRuns,
         .err = "tavstat: $D/CTL/_GSET.DBF: TAVSETPATH: Invalid Field.\n" + noHome},
        {.what = "invalid date",
         .runs = {{"/N:2/30/95", "/A:UP"}},
         .err = "tavstat: Invalid date: 2/30/95 (a date is read as 12/31/97, 12-31-1997, DEC 31 97, 31 DEC 1997, "
                "1997-12-31 or 19971231; -7 is seven days before today)\n"},
        {.what = "report not written",
         .files = {{"AREAS/UP.DBF", host::area({}).bytes()}},
         .runs = kReportRun,
         .err = "tavstat: standard output: No space left on device (the report could not be written)\n",
         .output = "/dev/full"},
        {.what = "version not written",
         .runs = {{"--version"}},
         .err = "tavstat: standard output: No space left on device\n",
         .output = "/dev/full"},
        {.what = "configuration without a terminal",
         .runs = {{}},
         .err = "tavstat: The configuration screen needs a terminal; standard input and output must not be "
                "redirected.\n"},
        {.what = "area missing",
         .runs = kReportRun,
         .err = "tavstat: $D/AREAS/UP.DBF: No such file or directory\n" + noBase},
        {.what = "host not listed",
         .runs = {{"--list"}},
         .err = "tavstat: $D/CTL/PROFILES: No such file or directory\n" + noBase +
                "tavstat: $D/AREAS: No such file or directory\n"},  // the hint once
        {.what = "usage",
         .runs = {{"/X"}},
         .status = 2,
         .err = "tavstat: '/X' is not an option; try 'tavstat --help'.\n"},
        {.what = "directory table cut short",
         .files = {{"AREAS/UP.DBF", area("FILES001")}, {"DIRFILES/1/FILES001.DBF", cutShort}},
         .runs = kReportRun,
         .status = 0,
         .err = "tavstat: $D/DIRFILES/1/FILES001.DBF: the header counts 5 records of 21 bytes; the file holds 3\n"},
        {.what = "area header that cannot describe its file",
         .files = {{"AREAS/UP.DBF", narrowArea}},
         .runs = kReportRun,
         .err = "tavstat: $D/AREAS/UP.DBF: field DIRDESC reaches byte 17 of a record of 12 bytes\n"},
        {.what = "ENTRYTYPE numeric",
         .files = {{"AREAS/UP.DBF", area("FILES001")},
                   {"DIRFILES/1/FILES001.DBF", directory({{"ENTRYTYPE", 'N', 2}}, " 1")}},
         .runs = kReportRun,
         .status = 0,
         .err = "tavstat: $D/DIRFILES/1/FILES001.DBF: ENTRYTYPE is a numeric field (N 2); a character field of two "
                "characters or more (C 2) is needed\n"},
        {.what = "DATE a character field",
         .files = {{"AREAS/UP.DBF", area("FILES001")},
                   {"DIRFILES/1/FILES001.DBF", directory({{"ENTRYTYPE", 'C', 2}, {"DATE", 'C', 8}}, "0119950101")}},
         .runs = {{"/A:UP", "/N:1/1/95"}},
         .status = 0,
         .err = "tavstat: $D/DIRFILES/1/FILES001.DBF: DATE is a character field (C 8); a date field (D 8) is "
                "needed\n"},
        {.what = "DIRFILE short",
         .files = {{"AREAS/UP.DBF", area("SHORT")}},
         .runs = kReportRun,
         .status = 0,
         .err = "tavstat: $D/AREAS/UP.DBF: row 1: DIRFILE \"SHORT\" has no eighth character; a DIRFILE needs eight, "
                "the eighth naming the folder below DIRFILES that holds its table\n"},
        {.what = "settings unreadable",
         .files = {{"CTL/_GSET.DBF", settingsfile::table().bytes()}},
         .runs = kBothRuns,
         .err = "tavstat: $D/CTL/_GSET.DBF: Permission denied\n" + noHome,
         .locked = "CTL/_GSET.DBF"},
        {.what = "relative HOME",
         .files = {{"CTL", text}},
         .environment = {{"HOME", "relative"}},
         .unset = {"XDG_CONFIG_HOME"},
         .runs = kBothRuns,
         .err = "tavstat: No home for the settings table: HOME (or XDG_CONFIG_HOME) is not set to an absolute path.\n" +
                noHome},
        {.what = "first start, lock file a directory",
         .files = {{"CTL/._GSET.DBF.tavlock/x", text}},
         .runs = kReportRun,
         .err = "tavstat: $D/AREAS/UP.DBF: No such file or directory\n" + noBase +
                "tavstat: $D/CTL/._GSET.DBF.tavlock: Is a directory\n" + noHome},
        {.what = "home not enterable",
         .files = {{"home/CTL/_GSET.DBF", text}},
         .environment = {{"TAVSTAT_HOME", "$D/home"}},
         .runs = kBothRuns,
         .err = "tavstat: $D/home: Permission denied (the home cannot be entered)\n" + noHome,
         .locked = "home"},
    };
    // Root is refused nothing: a row that takes a permission away runs the
    // program as an ordinary user.
    const bool root = geteuid() == 0;
    // Running as an ordinary user is possible only when the tests run as root and setpriv is
    // installed; a non-root tester is already refused by the permissions.
    const bool asUser = root && skips::haveProgram("setpriv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As root without setpriv, a locked row would not fail as expected, so it is reported as
        // skipped rather than run.
        if (c.locked != nullptr && root && !asUser) {
            skips::skipPart("setpriv", c.what + std::string(": root is refused nothing, and setpriv(1) is missing"));
            continue;
        }
        for (const std::vector<std::string>& args : c.runs) {
            SCOPED_TRACE(args.empty() ? "configuration run" : args.front());
            // A fresh directory per run, so files a configuration run may make cannot change what
            // the next run of the same row finds.
            TempDir dir;
            for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
            std::vector<std::string> arguments;
            for (const std::string& arg : args) arguments.push_back(placed(arg, dir.str()));
            fixtures::Command command = fixtures::programIn(dir.path(), TAVSTAT_EXE, arguments);
            // The row's unset variables, plus TAVSTAT_HOME, so the tester's own home never reaches
            // the program; a row that needs TAVSTAT_HOME gives it in its environment.
            command.unsetEnvironment = c.unset;
            command.unsetEnvironment.push_back("TAVSTAT_HOME");
            // HOME and XDG_CONFIG_HOME default to places inside the case's directory, so the
            // settings are looked up there and nowhere on the tester's machine.
            command.setEnvironment = {{"XDG_CONFIG_HOME", dir.str() + "/xdg"}, {"HOME", dir.str()}};
            // A variable the row unsets is dropped from these defaults too, or it would be set
            // again. For example, "no home at all" takes out both HOME and XDG_CONFIG_HOME.
            for (const std::string& name : c.unset) command.setEnvironment.erase(name);
            // Row values replace the defaults by name, with "$D" placed first.
            for (const auto& [name, value] : c.environment) command.setEnvironment[name] = placed(value, dir.str());
            command.outputFile = c.output;
            if (c.locked != nullptr && asUser) {
                // uid and gid 65534 with no supplementary groups: an unprivileged user for whom
                // the permission taken away below does hold.
                command.argv.insert(command.argv.begin(),
                                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
                // The case's directory, made by root, is opened to every user so the unprivileged
                // program can still enter it and write there.
                std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            }
            // Does nothing for rows that lock nothing.
            const auto access = [&](std::filesystem::perms perms) {
                if (c.locked != nullptr) std::filesystem::permissions(dir.path() / c.locked, perms);
            };
            // The permission is taken away only for the run itself.
            access(std::filesystem::perms::none);
            const fixtures::Outcome r = fixtures::run(command);
            // owner_all (rwx for the owner) is given back rather than the earlier mode, enough for
            // the directory and its contents to be reached and removed afterwards.
            access(std::filesystem::perms::owner_all);
            EXPECT_EQ(r.status, c.status);
            // The whole standard error text must match exactly, with the row's "$D" replaced by
            // this run's directory.
            EXPECT_EQ(r.err, placed(c.err, dir.str()));
            // Whatever a row expects, no line is without the form.
            for (std::size_t start = 0; start < r.err.size();) {
                // 9 is the length of "tavstat: ". Each line, including a last one without a
                // newline, must begin with it, and the output is shown from that line on when it
                // does not.
                EXPECT_EQ(r.err.compare(start, 9, "tavstat: "), 0) << r.err.substr(start);
                const std::size_t end = r.err.find('\n', start);
                // A last line without a newline has been checked above, and the loop ends here; an
                // empty standard error never enters the loop.
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
}

}  // namespace
