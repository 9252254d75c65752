// The real program's text report on a terminal, which script(1) gives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/reportformats.h"
#include "tests/app/locale_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using fixtures::Outcome;
using fixtures::TempDir;
using localerun::runInLocale;

// The text report chooses its encoding by where it goes: on a terminal whose
// locale writes UTF-8 the descriptions are converted, anywhere else (and
// with --encoding=stored) they are the stored bytes. script(1) gives the
// program a terminal.
TEST(ReportProgram, TheTextReportIsUtf8OnlyOnAUtf8Terminal) {
    TAV_REQUIRE_PROGRAM("script");
    TempDir dir;
    // DIRDESC "B\x81cher": code page 437's u with diaeresis; the table names no code page.
    dir.write("AREAS/UP.DBF", host::area({{"FILES001",
                                           "B\x81"
                                           "cher"}})
                                  .bytes());
    const std::string program = fixtures::programIn(dir.path(), TAVSTAT_EXE).argv[0];
    struct Case {
        std::string locale;
        bool terminal;
        std::vector<std::string> options;
        std::string description;
    };
    const Case cases[] = {
        {"C.UTF-8",
         true,
         {},
         "B\xC3\xBC"
         "cher"},
        {"C.UTF-8", true, {"--encoding=stored"}, "B\uFFFDcher"},  // 81 is no UTF-8 character
        {"C", true, {}, "B?cher"},                                // 81 is a C1 control to a terminal of bytes
        {"C",
         true,
         {"--encoding=utf-8"},
         "B\xC3\xBC"
         "cher"},
        {"C.UTF-8",
         false,
         {},
         "B\x81"
         "cher"},
    };
    for (const Case& c : cases) {
        std::string line = program + " /A:UP /F";
        for (const std::string& option : c.options) line += " " + option;
        const Outcome r = runInLocale(line, c.locale, c.terminal);
        const std::string where = c.locale + (c.terminal ? " terminal " : " pipe ") + testing::PrintToString(c.options);
        EXPECT_EQ(r.status, 0) << where;
        EXPECT_NE(r.out.find("  #1  " + c.description), std::string::npos) << where << "\n" << r.out;
    }
}

// A format character from the host (here a right-to-left override, which
// would show the text after it reversed) in a table's name, an area's or a
// directory's description and a path on standard error reaches a terminal
// as '?' in every format and in --list; a report that goes to no terminal
// keeps its bytes.
TEST(ReportProgram, FormatCharactersFromTheHostReachNoTerminal) {
    TAV_REQUIRE_PROGRAM("script");
    const std::string rlo = "\u202E";
    TempDir dir;
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Up" + rlo + "ld", "R" + rlo + "A"}}).bytes());
    // The second directory's table is missing: standard error names its path.
    dir.write("AREAS/R" + rlo + "A.DBF",
              host::area({{"FILES001", "D" + rlo + "s"}, {"G" + rlo + "XYZ1", "x"}}).bytes());
    dir.write("DIRFILES/1/FILES001.DBF", host::directory({{"01", "20250101", "7"}}).bytes());
    const std::string program = fixtures::programIn(dir.path(), TAVSTAT_EXE).argv[0];
    const std::string report = program + " --base=" + dir.str() + " --codepage=65001 /P:MAIN /F /B /N:1/1/2020";
    const std::string list = program + " --base=" + dir.str() + " --codepage=65001 --list";
    // The report in every format, the list in those it is written in.
    std::vector<std::string> lines;
    for (const ReportFormatEntry& format : kReportFormats)
        lines.push_back(report + " --format=" + std::string(format.name));
    for (const ReportFormatEntry& format : kReportFormats)
        if (format.lists) lines.push_back(list + " --format=" + std::string(format.name));
    for (const std::string& line : lines) {
        const Outcome shown = runInLocale(line, "C.UTF-8", true);  // standard error on the terminal too
        EXPECT_EQ(shown.out.find(rlo), std::string::npos) << line << "\n" << shown.out;
        EXPECT_NE(shown.out.find('?'), std::string::npos) << line << "\n" << shown.out;
        const Outcome piped = runInLocale(line, "C.UTF-8", false);
        EXPECT_NE(piped.out.find(rlo), std::string::npos) << line << "\n" << piped.out;
        if (line.starts_with(report)) {
            EXPECT_NE(piped.err.find("/DIRFILES/1/G" + rlo + "XYZ1.DBF: "), std::string::npos) << line << "\n"
                                                                                               << piped.err;
        }
    }
    // Standard error alone on the terminal (it shows the messages the
    // report on it does not).
    const Outcome errors = runInLocale(report + " >/dev/null", "C.UTF-8", true);
    EXPECT_NE(errors.out.find("/DIRFILES/1/G?XYZ1.DBF: "), std::string::npos) << errors.out;
    EXPECT_EQ(errors.out.find(rlo), std::string::npos) << errors.out;
}

}  // namespace
