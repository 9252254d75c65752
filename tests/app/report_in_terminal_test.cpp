// The real program's text report on a terminal, which script(1) gives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
