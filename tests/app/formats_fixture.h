#pragma once
// What the tests of the report formats share: a command line's report made
// in this process, read back with Python's parsers, the command lines they
// run and the hosts whose texts are hard on a format.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/statapp.h"
#include "base/caldate.h"
#include "report/columnfacts.h"
#include "report/stream.h"
#include "tests/support/fixtures.h"
#include "tests/support/skips.h"

namespace formatstest {

using fixtures::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

inline std::string runShell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The lines of a text report without trailing blanks, empty ones left out.
inline std::string meaningfulLines(const std::string& report) {
    std::istringstream in(report);
    std::string line, out;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + "\n";
    }
    return out;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override { TAV_REQUIRE_FILE(kPython, "python3"); }

    std::string run(std::vector<const char*> args) {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session, {.basePath = basePath.value_or(dir.str() + "/")});
        args.insert(args.begin(), "tavstat");
        app.runCommandLine(parseCommandLine(static_cast<int>(args.size()), args.data(), CalDate::today().dayNumber()));
        EXPECT_EQ(session.engine().openTables(), 0u);
        return out.text();
    }

    // The text report's lines that a report in `format` stands for.
    std::string reread(const std::string& format, const std::string& report) {
        const std::string path = scratch.write("report." + format, report);
        return runShell(std::string(kPython) + " " + TAV_SOURCE_DIR + "/tests/app/reread_report.py " + format + " '" +
                        path + "' 2>&1");
    }

    TempDir dir;
    TempDir scratch;
    std::optional<std::string> basePath;  // the host's, when it is not `dir`
};

// The profile run with every column of the registry, a dated one from
// 1 January 1995.
inline const std::vector<std::string> kEveryColumn = [] {
    std::vector<std::string> words = {"/P:MAIN"};
    for (const ColumnFacts& column : kColumns)
        words.push_back(std::string(column.dosSwitch) + (column.dated ? "1/1/95" : ""));
    return words;
}();

inline const std::vector<std::vector<const char*>> kRuns = {
    [] {
        std::vector<const char*> args;
        for (const std::string& word : kEveryColumn) args.push_back(word.c_str());
        return args;
    }(),
    {"/p:main", "/ND", "/B", "/F", "/F"},
    {"/P:MAIN"},
    {"/A:AREA1", "/N:-30", "/D"},
    {"/A:BADDIRS", "/ND", "/F"},
    {"/A:GONE", "/F"},
    {"/P:MISSING", "/F"},
};

// Descriptions with the characters each format must take care of, stored in
// the code page the table's language-driver byte names, or in the one given
// when the byte names none.
inline void writeTextsHost(const TempDir& dir) {
    fixtures::Dbf profile = host::profile({{"\xCF\xF0\xE8\xE2\xE5\xF2", "AREA1"}});  // 1251
    profile.languageDriver = 0xC9;
    dir.write("CTL/PROFILES/MAIN.DBF", profile.bytes());
    fixtures::Dbf area = host::area({{"FILES001", "a,\"b\"  "}, {"FILES002", "<script>"}, {"FILES003", "\x84\x94"}});
    dir.write("AREAS/AREA1.DBF", area.bytes());  // names no code page
    for (const char* name : {"DIRFILES/1/FILES001.DBF", "DIRFILES/2/FILES002.DBF", "DIRFILES/3/FILES003.DBF"})
        dir.write(name, host::directory({{"01", "19950101", "1"}}).bytes());
}

// A host whose texts are hard on a page: long words without a break,
// quotes, a backslash, a line feed, control characters, markup; a figure of
// thirteen digits.
inline void writeOddHost(const TempDir& dir) {
    fixtures::Dbf profile;
    profile.fields = {{"AREADESC", 'C', 200}, {"FILEAREA", 'C', 40}};
    profile.records = {fixtures::pad(std::string(150, 'W'), 200) + fixtures::pad("AREA1", 40),
                       fixtures::pad("Quotes \"\\\" and\nlines <b>&amp;</b>", 200) +
                           fixtures::pad("AN_AREA_NAME_OF_FORTY_CHARACTERS_LONG_XX", 40)};
    dir.write("CTL/PROFILES/MAIN.DBF", profile.bytes());
    fixtures::Dbf area;
    area.fields = {{"DIRFILE", 'C', 60}, {"DIRDESC", 'C', 200}};
    area.records = {fixtures::pad("FILES001", 60) + fixtures::pad(std::string(180, 'x'), 200),
                    fixtures::pad("DIRECTORYNAMEWITHOUTANYBREAKATALLINIT", 60) +
                        fixtures::pad("\x1B[1mbold\x07 \"q\" \\ back", 200)};
    dir.write("AREAS/AREA1.DBF", area.bytes());
    dir.write("AREAS/AN_AREA_NAME_OF_FORTY_CHARACTERS_LONG_XX.DBF", area.bytes());
    const auto entries = host::directory({{"01", "19950101", "9999999999"}, {"01", "20250101", "9999999999"}});
    dir.write("DIRFILES/1/FILES001.DBF", entries.bytes());
    dir.write("DIRFILES/T/DIRECTORYNAMEWITHOUTANYBREAKATALLINIT.DBF", entries.bytes());
}

// The OpenMetrics text of a run and the json report of the same run, the
// time of the run around it.
struct MetricsRun {
    std::string metrics;
    std::string json;
    std::int64_t before = 0, after = 0;
};

class Metrics : public Formats {
protected:
    MetricsRun both(std::vector<const char*> args) {
        MetricsRun made;
        made.before = static_cast<std::int64_t>(std::time(nullptr));
        args.push_back("--format=openmetrics");
        made.metrics = run(args);
        made.after = static_cast<std::int64_t>(std::time(nullptr));
        args.back() = "--format=json";
        made.json = run(args);
        return made;
    }

    // Every run on every host the tests know: the usual, the failing, the
    // one with texts in other code pages and the one with odd texts.
    void forEveryRun(const std::function<void(const std::string&, const MetricsRun&)>& check) {
        const std::vector<std::function<void(const TempDir&)>> hosts = {host::writeUsualHost, host::writeFailingHost,
                                                                        writeTextsHost, writeOddHost};
        std::vector<std::vector<const char*>> runs = kRuns;
        runs.push_back({"/P:MAIN", "/F", "/N:1/1/95", "/N:-30", "/N:1/1/95", "/D", "/B", "/F"});
        for (const auto& writeHost : hosts) {
            const TempDir base;
            writeHost(base);
            for (const auto& args : runs) {
                basePath = base.str() + "/";
                check(testing::PrintToString(args), both(args));
            }
        }
        basePath.reset();
    }
};

}  // namespace formatstest
