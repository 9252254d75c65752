// The command line as a value: the switch rules, one row per quirk.

#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "base/caldate.h"
#include "report/codepage.h"
#include "tests/support/tempdir.h"

namespace {

std::string columnsOf(const CommandLine& line) {
    std::string out;
    // The letter of its switch, and a dated column's day.
    for (const ColumnSpec& c : line.columns) {
        out += columnFacts(c.kind).dosSwitch.substr(1, 1);
        if (columnFacts(c.kind).dated) out += std::to_string(c.sinceDay);
    }
    return out;
}

std::string encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::byOutput:
        return "";
    case TextEncoding::stored:
        return "stored";
    case TextEncoding::utf8:
        return "utf-8";
    }
    return "?";
}

TEST(CommandLineParse, SwitchRules) {
    constexpr std::uint32_t today = 730000;
    const auto jan95 = std::to_string(CalDate(1, 1, 1995).dayNumber());
    // Columns without a profile or an area would report nothing.
    const std::string unnamed =
        "tavstat: name a profile (/P:name) or an area (/A:name) to report on; try 'tavstat --help'.";
    struct Case {
        std::vector<std::string_view> args;
        std::string profile, area, columns;
        bool showDirectories;
        std::string error;
    };
    const Case cases[] = {
        {{}, "", "", "", true, ""},
        {{"/P:main", "/F", "/D", "/N:1/1/95", "/B"}, "MAIN", "", "FDN" + jan95 + "B", true, ""},
        {{"/P:ONE", "/P:two"}, "TWO", "", "", true, ""},           // the last /P: wins
        {{"/A:files", "/P:main"}, "MAIN", "FILES", "", true, ""},  // both kept; the run prefers the profile
        {{"/b", "/f", "/F"}, "", "", "BFF", true, unnamed},        // order and repeats kept
        {{"/FILES", "/DL", "/BYTES", "/D:", "/A:X"}, "", "X", "FDBD", true, ""},  // prefix tests
        {{"/NDIR", "/nd", "/F"}, "", "", "F", false, unnamed},
        {{"/ND"}, "", "", "", false, unnamed},
        {{"/P:X/F"}, "X/F", "", "", true, ""},  // the rest of a name switch is the name
        // Switches in one word, each with its '/', are read one by one.
        {{"/F/D/B", "/A:X"}, "", "X", "FDB", true, ""},
        {{"/nd/f/a:x/d"}, "", "X/D", "F", false, ""},  // a value takes the rest of the word
        {{"/FILES/DLS/N:1/1/95", "/A:X"}, "", "X", "FDN" + jan95, true, ""},
        {{"/F/", "/A:X"}, "", "X", "F", true, ""},  // a '/' with nothing after it starts no switch
        // Letters of column switches glued to a switch are refused.
        {{"/A:X", "/FD"}, "", "X", "", true, "tavstat: '/FD' is not an option; write /F /D"},
        {{"/A:X", "/bf"}, "", "X", "", true, "tavstat: '/bf' is not an option; write /b /f"},
        {{"/A:X", "/FDB"}, "", "X", "", true, "tavstat: '/FDB' is not an option; write /F /D /B"},
        {{"/A:X", "/FF"}, "", "X", "", true, "tavstat: '/FF' is not an option; write /F /F"},
        {{"/A:X", "/NDF"}, "", "X", "", true, "tavstat: '/NDF' is not an option; write /ND /F"},
        {{"/A:X", "/B/FD"}, "", "X", "B", true, "tavstat: '/FD' is not an option; write /F /D"},
        {{"/DB:", "/BYTE", "/A:X"}, "", "X", "DB", true, ""},  // other letters: the prefix rule
        {{"/N:-7", "/a:x"}, "", "X", "N" + std::to_string(today - 7), true, ""},
        {{"/n:dec 31 97"}, "", "", "N" + std::to_string(CalDate(31, 12, 1997).dayNumber()), true, unnamed},
        {{"/N:2025-01-31", "/N:1/1/25", "/A:X"},
         "",
         "X",
         "N" + std::to_string(CalDate(31, 1, 2025).dayNumber()) + "N" + std::to_string(CalDate(1, 1, 2025).dayNumber()),
         true,
         ""},
        {{"/F", "--help"}, "", "", "F", true, ""},  // help is asked for, not a report
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args, today);
        const std::string args = testing::PrintToString(c.args);
        EXPECT_EQ(line.hasArguments, !c.args.empty()) << args;
        EXPECT_EQ(line.profile, c.profile) << args;
        EXPECT_EQ(line.area, c.area) << args;
        EXPECT_EQ(columnsOf(line), c.columns) << args;
        EXPECT_EQ(line.showDirectories, c.showDirectories) << args;
        EXPECT_EQ(line.usageError.value_or(""), c.error) << args;
        EXPECT_FALSE(line.failure) << args;
    }
}

TEST(CommandLineParse, AnArgumentThatIsNoSwitchIsAUsageError) {
    // Each with a profile, so the argument alone is the mistake; the first
    // mistake is the one reported.
    for (const std::string_view wrong :
         {"MAIN", "/p", "/NEW", "/NX", "/F/X", "/F//D", "/P:", "/A:", "F", "-F", "-p", "/Q", "-7", "", "/??", "-H"}) {
        const std::vector<std::string_view> args = {"/P:MAIN", wrong, "/F", "/X"};
        const CommandLine line = parseCommandLine(args, 730000);
        EXPECT_EQ(line.usageError.value_or(""),
                  "tavstat: '" + std::string(wrong) + "' is not an option; try 'tavstat --help'.")
            << wrong;
    }
}

// The New Files switch without its date is refused with the way to write
// it, not called no option.
TEST(CommandLineParse, ADatedSwitchWithoutItsDateIsRefused) {
    const std::string colon = "' needs a colon before its date; write /N:date";
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{"/N", "1/1/2020"}, "tavstat: '/N" + colon},
        {{"/n"}, "tavstat: '/n" + colon},
        {{"/N-7"}, "tavstat: '/N-7" + colon},
        {{"/N12/31/97"}, "tavstat: '/N12/31/97" + colon},
        {{"/F/N"}, "tavstat: '/N" + colon},
        {{"/N:"}, "tavstat: '/N:' needs a date after its colon; write /N:date"},
        {{"/NX"}, "tavstat: '/NX' is not an option; try 'tavstat --help'."},
    };
    for (const auto& [words, error] : cases) {
        std::vector<std::string_view> args = {"/P:MAIN"};
        args.insert(args.end(), words.begin(), words.end());
        EXPECT_EQ(parseCommandLine(args, 730000).usageError.value_or(""), error) << testing::PrintToString(words);
    }
}

// A /N: text is the rest of its word and nothing more: a switch glued to it
// is no date, whose message names the forms that are read.
TEST(CommandLineParse, AGluedSwitchMakesTheDateInvalid) {
    for (const std::string_view date : {"/N:1/1/2025/F", "/N:-7/B", "/n:12/31/97xyz", "/N:-7x"}) {
        const CommandLine line = parseCommandLine(std::vector<std::string_view>{"/P:MAIN", date}, 730000);
        EXPECT_FALSE(line.usageError) << date;
        EXPECT_TRUE(line.columns.empty()) << date;
        std::string upper(date.substr(3));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(line.failure.value_or(""),
                  "Invalid date: " + upper +
                      " (a date is read as 12/31/97, 12-31-1997, DEC 31 97, 31 DEC 1997, 1997-12-31 or 19971231; -7 "
                      "is seven days before today)");
    }
    // The day "-n" counts back from is the run's, kept with the line.
    const CommandLine line = parseCommandLine(std::vector<std::string_view>{"/P:MAIN", "/N:-7"}, 730000);
    EXPECT_EQ(line.today, 730000u);
    EXPECT_EQ(columnsOf(line), "N729993");
}

TEST(CommandLineParse, TheFirstInvalidDateIsTheFailure) {
    const std::vector<std::string_view> args = {"/F", "/n:2/30/95", "/N:XYZ", "/P:MAIN"};
    const CommandLine line = parseCommandLine(args, 730000);
    ASSERT_TRUE(line.failure);
    EXPECT_TRUE(line.failure->starts_with("Invalid date: 2/30/95 (")) << *line.failure;
    EXPECT_EQ(line.profile, "MAIN");
}

TEST(CommandLineParse, FromArgv) {
    const char* argv[] = {"tavstat", "/p:main", nullptr};
    const CommandLine line = parseCommandLine(3, argv, 730000);
    EXPECT_EQ(line.profile, "MAIN");
    EXPECT_TRUE(line.hasArguments);
}

}  // namespace

namespace {

TEST(CommandLineParse, LongOptions) {
    std::string kFormats;  // every format, as the message lists them
    for (const ReportFormatEntry& format : kReportFormats)
        kFormats += (kFormats.empty() ? "" : ", ") + std::string(format.name);
    std::string kPages;  // every code page, as the message lists them
    for (const int page : convertibleCodePages()) kPages += (kPages.empty() ? "" : ", ") + std::to_string(page);
    struct Case {
        std::vector<std::string_view> args;
        std::string format;
        std::optional<int> codepage;
        std::string encoding;
        bool help, version;
        std::string error;
    };
    const Case cases[] = {
        {{"/P:MAIN", "--format=json"}, "json", {}, "", false, false, ""},
        {{"--format", "CSV", "/F"}, "csv", {}, "", false, false, ""},  // letter case ignored
        {{"--format=Html", "--encoding=UTF8"}, "html", {}, "utf-8", false, false, ""},
        {{"--codepage=866", "--encoding=utf-8"}, "text", 866, "utf-8", false, false, ""},
        {{"--codepage", "1252", "--encoding", "Stored"}, "text", 1252, "stored", false, false, ""},
        {{"--format=xml", "--format=csv"},
         "csv",
         {},
         "",
         false,
         false,
         "tavstat: unknown report format 'xml' (" + kFormats + ")."},
        {{"--format="}, "text", {}, "", false, false, "tavstat: unknown report format '' (" + kFormats + ")."},
        {{"--codepage=8x6"}, "text", {}, "", false, false, "tavstat: unknown code page '8x6' (" + kPages + ")."},
        {{"--codepage=1200"}, "text", {}, "", false, false, "tavstat: unknown code page '1200' (" + kPages + ")."},
        {{"--codepage="}, "text", {}, "", false, false, "tavstat: unknown code page '' (" + kPages + ")."},
        {{"--encoding=latin1"}, "text", {}, "", false, false, "tavstat: unknown encoding 'latin1' (stored, utf-8)."},
        {{"--encoding=stored", "--format=json"},
         "json",
         {},
         "stored",
         false,
         false,
         "tavstat: --encoding=stored applies to the text format only."},
        {{"--help"}, "text", {}, "", true, false, ""},
        {{"-h"}, "text", {}, "", true, false, ""},
        {{"/?"}, "text", {}, "", true, false, ""},
        {{"--version"}, "text", {}, "", false, true, ""},
        {{"--x", "--y"}, "text", {}, "", false, false, "tavstat: unknown option '--x'; try 'tavstat --help'."},
        {{"--"}, "text", {}, "", false, false, "tavstat: unknown option '--'; try 'tavstat --help'."},
        {{"--HELP"}, "text", {}, "", false, false, "tavstat: unknown option '--HELP'; try 'tavstat --help'."},
        {{"--format"}, "text", {}, "", false, false, "tavstat: option '--format' needs a value; try 'tavstat --help'."},
        {{"--help=yes"},
         "text",
         {},
         "",
         false,
         false,
         "tavstat: option '--help' takes no value; try 'tavstat --help'."},
    };
    for (const Case& c : cases) {
        // Each with a profile, as a report needs one.
        std::vector<std::string_view> withProfile = {"/P:X"};
        withProfile.insert(withProfile.end(), c.args.begin(), c.args.end());
        const CommandLine line = parseCommandLine(withProfile, 730000);
        const std::string args = testing::PrintToString(c.args);
        EXPECT_EQ(formatName(line.format), c.format) << args;
        EXPECT_EQ(line.codepage, c.codepage) << args;
        EXPECT_EQ(encodingName(line.encoding), c.encoding) << args;
        EXPECT_EQ(line.help, c.help) << args;
        EXPECT_EQ(line.version, c.version) << args;
        EXPECT_EQ(line.usageError.value_or(""), c.error) << args;
    }
    // A long option is never a DOS switch, and the switches around it keep their rules.
    const std::vector<std::string_view> mixed = {"--format=text", "/f", "--codepage", "850", "/P:main"};
    const CommandLine line = parseCommandLine(mixed, 730000);
    EXPECT_EQ(line.profile, "MAIN");
    EXPECT_EQ(line.columns.size(), 1u);
    EXPECT_EQ(line.codepage, 850);
}

TEST(CommandLineParse, ListAndWhatGoesWithIt) {
    const std::string unnamed =
        "tavstat: name a profile (/P:name) or an area (/A:name) to report on; try 'tavstat --help'.";
    struct Case {
        std::vector<std::string_view> args;
        bool list;
        std::string error;
    };
    const Case cases[] = {
        {{"--list"}, true, ""},
        {{"--list", "--format=json", "--codepage=850"}, true, ""},
        {{"--list", "--encoding=utf-8"}, true, ""},
        {{"--list", "--format=csv"}, true, "tavstat: --list is written as text or json."},
        {{"--list", "/P:MAIN"}, true, "tavstat: --list takes no report switches; try 'tavstat --help'."},
        {{"/F", "--list"}, true, "tavstat: --list takes no report switches; try 'tavstat --help'."},
        {{"--format=json"}, false, unnamed},
        {{"--codepage=850"}, false, unnamed},
        {{"--list", "--version"}, true, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args, 730000);
        const std::string args = testing::PrintToString(c.args);
        EXPECT_EQ(line.list, c.list) << args;
        EXPECT_EQ(line.usageError.value_or(""), c.error) << args;
    }
}

// Where the report goes and which host it reads: a value each, taken as
// given (any bytes), with a report or the list only.
TEST(CommandLineParse, OutputAndBase) {
    const std::string alone =
        "tavstat: --output and --base go with a report (/P:name or /A:name) or --list; try 'tavstat --help'.";
    struct Case {
        std::vector<std::string_view> args;
        std::string output, base, error;
    };
    const Case cases[] = {
        {{"/P:MAIN", "--output=/srv/bbs/new.txt"}, "/srv/bbs/new.txt", "", ""},
        {{"/P:MAIN", "--output", "a b\\c"}, "a b\\c", "", ""},
        {{"/A:X", "-o", "-"}, "-", "", ""},
        {{"/A:X", "-o/tmp/r"}, "/tmp/r", "", ""},
        {{"--list", "--base=/srv/bulletin-board/hosts/mainboard/data/tav-setup", "-o", "l"},
         "l",
         "/srv/bulletin-board/hosts/mainboard/data/tav-setup",
         ""},
        {{"/P:M", "--base", "/srv/bbs/"}, "", "/srv/bbs/", ""},
        {{"/P:M", "-o"}, "", "", "tavstat: option '-o' needs a file name; try 'tavstat --help'."},
        {{"/P:M", "--output="}, "", "", "tavstat: --output needs a file name; try 'tavstat --help'."},
        {{"/P:M", "--base="}, "", "", "tavstat: --base needs a directory; try 'tavstat --help'."},
        {{"--base=/srv/bbs"}, "", "/srv/bbs", alone},
        {{"-o", "x"}, "x", "", alone},
        {{"-O", "x"}, "", "", "tavstat: '-O' is not an option; try 'tavstat --help'."},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args, 730000);
        const std::string args = testing::PrintToString(c.args);
        EXPECT_EQ(line.output.value_or(""), c.output) << args;
        EXPECT_EQ(line.base.value_or(""), c.base) << args;
        EXPECT_EQ(line.usageError.value_or(""), c.error) << args;
    }
}

// The scripts name the columns and the formats in lists of their own: the
// cross build's comparison (tools/cross.sh), the benchmark (bench/run.sh)
// and the Python reader of the reports (tests/app/reread_report.py). A
// column or format added to the tables and not to them fails here.
TEST(CommandLineWords, TheScriptsNameWhatTheTablesHold) {
    const auto script = [](const std::string& path) {
        return fixtures::readText(std::string(TAV_SOURCE_DIR) + "/" + path);
    };
    // The words of the line that starts with `start` (after it, up to `end`).
    const auto listed = [](const std::string& text, const std::string& start, const std::string& end) {
        std::vector<std::string> words;
        const std::size_t at = text.find("\n" + start);
        if (at == std::string::npos) return words;
        const std::size_t from = at + 1 + start.size();
        std::istringstream list(text.substr(from, text.find(end, from) - from));
        for (std::string word; list >> word;) words.push_back(word);
        return words;
    };
    std::vector<std::string> formats, others, switches;
    for (const ReportFormatEntry& format : kReportFormats) formats.emplace_back(format.name);
    others.assign(formats.begin() + 1, formats.end());  // measured against the first, the text report
    for (const ColumnFacts& column : kColumns) switches.emplace_back(column.dosSwitch);
    // A switch as a script writes it: a dated one with its date.
    const auto switchesOf = [](std::vector<std::string> words) {
        std::vector<std::string> found;
        for (std::string& word : words) {
            if (!word.starts_with("/") || word.starts_with("/P:")) continue;
            if (word.starts_with("/N:")) word = "/N:";
            found.push_back(word);
        }
        return found;
    };

    const std::string cross = script("tools/cross.sh");
    EXPECT_EQ(listed(cross, "formats=(", ")"), formats) << "tools/cross.sh";
    EXPECT_EQ(switchesOf(listed(cross, "    $run \"$host/tavstat\" \"/P:$profile\"", "\"--format")), switches)
        << "tools/cross.sh";

    const std::string bench = script("bench/run.sh");
    EXPECT_EQ(switchesOf(listed(bench, "switches=(", ")")), switches) << "bench/run.sh";
    for (const std::string over : {"single", "ten-upper"}) {
        const std::size_t at = bench.find("\"" + over + "|--format=$format\"");
        ASSERT_NE(at, std::string::npos) << "bench/run.sh: " << over;
        const std::size_t line = bench.rfind("\nfor format in ", at);
        EXPECT_EQ(listed(bench.substr(line), "for format in ", ";"), others) << "bench/run.sh: " << over;
    }

    // reread_report.py's tables: a Python dict of texts to texts or numbers.
    const std::string reread = script("tests/app/reread_report.py");
    const auto dict = [&](const std::string& name) {
        std::string entries;
        const std::size_t at = reread.find("\n" + name + " = {");
        if (at == std::string::npos) return entries;
        const std::size_t from = reread.find('{', at) + 1;
        return reread.substr(from, reread.find('}', from) - from);
    };
    std::string widths, labels, families;
    for (const ColumnFacts& column : kColumns) {
        const std::string label(column.label), kind(column.jsonKind), metric(column.metric);
        const std::string separator = widths.empty() ? "" : ", ";
        widths += separator + "\"" + label + "\": " + std::to_string(column.width);
        labels += separator + "\"" + kind + "\": \"" + label + "\"";
        families += separator + "\"" + kind + "\": \"" + metric + "\"";
    }
    EXPECT_EQ(dict("WIDTHS"), widths) << "tests/app/reread_report.py";
    EXPECT_EQ(dict("KIND_LABELS"), labels) << "tests/app/reread_report.py";
    EXPECT_EQ(dict("FAMILIES"), families) << "tests/app/reread_report.py";
}

// The bash completion and the manual are written by hand: their words are
// those of the tables the program reads its switches, columns, formats and
// encodings from. A column or format added to a table and not to them fails
// here.
TEST(CommandLineWords, TheCompletionAndTheManualNameWhatTheTablesHold) {
    const std::string completion = fixtures::readText(std::string(TAV_SOURCE_DIR) + "/doc/tavstat.bash-completion");
    // The words of the first list after `where` in the completion script.
    const auto offered = [&](const std::string& where) {
        std::vector<std::string> words;
        const std::size_t at = completion.find(where);
        if (at == std::string::npos) return words;
        const std::size_t from = completion.find("offered=(", at);
        if (from == std::string::npos) return words;
        std::istringstream list(completion.substr(from + 9, completion.find(')', from) - from - 9));
        for (std::string word; list >> word;) words.push_back(word);
        return words;
    };
    std::vector<std::string> formats, encodings, codePages;
    std::vector<std::string> switches = {"/P:", "/A:", "/ND"};
    for (const ReportFormatEntry& format : kReportFormats) formats.emplace_back(format.name);
    for (const TextEncodingName& encoding : kTextEncodings) encodings.emplace_back(encoding.name);
    for (const int codePage : convertibleCodePages()) codePages.push_back(std::to_string(codePage));
    for (const ColumnFacts& column : kColumns) switches.emplace_back(column.dosSwitch);
    switches.emplace_back("/?");
    const struct {
        std::string where;
        const std::vector<std::string>& words;
    } lists[] = {
        {"--format)", formats},
        {"--encoding)", encodings},
        {"--codepage)", codePages},
        {"/* | '')", switches},
    };
    for (const auto& list : lists) EXPECT_EQ(offered(list.where), list.words) << list.where;

    const std::string manual = fixtures::readText(std::string(TAV_SOURCE_DIR) + "/doc/tavstat.1.in");
    const auto bold = [&](std::string_view word) {
        return manual.find("\n.B " + std::string(word) + "\n") != std::string::npos ||
               manual.find("\n.BR " + std::string(word) + " ") != std::string::npos;
    };
    for (const ReportFormatEntry& format : kReportFormats) EXPECT_TRUE(bold(format.name)) << format.name;
    for (const ColumnFacts& column : kColumns) {
        EXPECT_TRUE(bold(column.metric)) << column.metric;
        EXPECT_NE(manual.find("\nA " + std::string(column.label) + " column"), std::string::npos) << column.label;
        EXPECT_TRUE(bold(column.dosSwitch) ||
                    manual.find("\n.BI " + std::string(column.dosSwitch) + " date\n") != std::string::npos)
            << column.dosSwitch;
    }
}

}  // namespace
