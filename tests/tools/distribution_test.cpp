// What an operator gets: the manual page (it lints clean and names the same
// options as the usage text), `cmake --install` into a prefix and the Debian
// package, each checked with the real tools and by running what they made.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "report/codepage.h"
#include "report/columnfacts.h"
#include "report/reportformats.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace fs = std::filesystem;

namespace {

using fixtures::TempDir;

using fixtures::Outcome;

std::string slurp(const fs::path& path) { return fixtures::readText(path.string()); }

// Runs a program; packaging reads the whole build, so it may take long.
Outcome run(const std::vector<std::string>& argv, std::chrono::minutes timeout = std::chrono::minutes(10)) {
    fixtures::Command command;
    command.argv = argv;
    command.timeout = timeout;
    return fixtures::run(command);
}

const fs::path kBuild = TAV_BUILD_DIR;
const fs::path kPage = kBuild / "doc/tavstat.1";

// The option names a text lists: the DOS switches (/P:, /ND, /?) and the
// long and short options (--format, -h), wherever they stand.
std::set<std::string> optionNames(const std::string& text) {
    static const std::regex option(
        R"((?:^|[\s\[{|(,])(--[a-z][a-z0-9-]*|-[a-zA-Z](?![\w-])|/[A-Z]+(?::|(?![A-Za-z]))|/\?))");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

// The roff source as text: escapes for hyphens, backslashes and fonts undone.
std::string roffText(std::string source) {
    static const std::regex escapes(R"(\\f[BIRP]|\\c|\\&)");
    source = std::regex_replace(source, escapes, "");
    source = std::regex_replace(source, std::regex(R"(\\-)"), "-");
    return std::regex_replace(source, std::regex(R"(\\e)"), "\\");
}

TEST(Manual, LintsCleanWithMandocAndGroff) {
    TAV_REQUIRE_PROGRAM("mandoc");
    TAV_REQUIRE_PROGRAM("groff");
    for (const fs::path& page : {kPage, kBuild / "doc/tavstat-mkhost.1"}) {
        SCOPED_TRACE(page.string());
        const Outcome mandoc = run({"mandoc", "-T", "lint", page.string()});
        EXPECT_EQ(mandoc.status, 0);
        EXPECT_EQ(mandoc.out + mandoc.err, "");
        const Outcome groff = run({"groff", "-man", "-ww", "-z", page.string()});
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.out + groff.err, "");
    }
}

TEST(Manual, NamesTheOptionsOfTheUsageText) {
    const Outcome help = run({TAVSTAT_EXE, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> usage = optionNames(help.out);
    const std::set<std::string> page = optionNames(roffText(slurp(kPage)));
    // Every switch and long option the program knows is among them.
    std::vector<std::string> known = {"/P:",    "/A:",       "/ND",      "/?",         "-h",
                                      "--help", "--version", "--format", "--codepage", "--encoding"};
    for (const ColumnFacts& column : kColumns) known.emplace_back(column.dosSwitch);
    for (const std::string& option : known) EXPECT_TRUE(usage.contains(option)) << option;
    EXPECT_EQ(usage, page);
}

// The usage text is read in an 80-column terminal: no line is wider, and the
// manual's SEE ALSO leads to the sample host generator.
TEST(Manual, UsageFitsEightyColumnsAndSeeAlsoNamesTheGenerator) {
    const Outcome help = run({TAVSTAT_EXE, "--help"});
    ASSERT_EQ(help.status, 0);
    std::size_t start = 0;
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = help.out.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
    }
    const std::string page = roffText(slurp(kPage));
    const std::size_t seeAlso = page.find(".SH SEE ALSO");
    ASSERT_NE(seeAlso, std::string::npos);
    EXPECT_NE(page.find(".BR tavstat-mkhost (1)", seeAlso), std::string::npos);
}

// The command lines the README, the usage text and the manual page show,
// each run as written by bash against a sample host: the program and the
// generator found on PATH where the examples name /usr/bin, the crontab's
// time fields left out, and the directories they name for a host, a
// bulletin or a collector's files placed in a scratch directory.
std::vector<std::string> exampleLines() {
    std::vector<std::string> lines;
    const auto take = [&](const std::string& text, const std::regex& pick) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::smatch found;
            if (std::regex_search(line, found, pick)) lines.push_back(found[found.size() - 1]);
        }
    };
    // README: indented lines that start the program or the generator.
    take(slurp(fs::path(TAV_SOURCE_DIR) / "README.md"),
         std::regex(R"(^    (?:\$ )?((?:[0-9*/]+ ){5})?((?:TAVSTAT_HOME=\S+ )?(?:tavstat|/usr/bin/tavstat)[ -].*)$)"));
    take(run({TAVSTAT_EXE, "--help"}).out, std::regex(R"(^  (?:[0-9*/]+ ){5}(.*tavstat .*)$)"));
    take(roffText(slurp(kPage)), std::regex(R"(^((?:[0-9*/]+ ){5})?(.*\btavstat /.*|tavstat --.*)$)"));
    for (std::string& line : lines) {
        line = std::regex_replace(line, std::regex(R"(^(?:[0-9*/]+ ){5})"), "");
    }
    return lines;
}

TEST(Examples, EveryCommandLineOfTheDocumentsRuns) {
    TempDir scratch;
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TAVSTAT_EXE, bin / "tavstat");
    fs::create_symlink(kBuild / "tools/tavstat-mkhost", bin / "tavstat-mkhost");
    const fs::path host = scratch.path() / "host";
    ASSERT_EQ(run({(bin / "tavstat-mkhost").string(), host.string()}).status, 0);
    ASSERT_EQ(run({(bin / "tavstat-mkhost").string(), host.string() + "2", "--seed", "2"}).status, 0);
    for (const char* made : {"www", "bbs", "collector", "tav"}) fs::create_directories(scratch.path() / made);
    std::vector<std::string> lines = exampleLines();
    ASSERT_GE(lines.size(), 6u);
    const bool haveJq = skips::haveProgram("jq");
    for (std::string line : lines) {
        SCOPED_TRACE(line);
        if (line.find("| jq") != std::string::npos && !haveJq) {
            skips::skipPart("jq", "jq is not installed (tools/deps.sh installs it): " + line);
            continue;
        }
        const std::pair<const char*, std::string> places[] = {
            {"/usr/bin/tavstat", "tavstat"},
            {"/usr/local/bin/tavstat", "tavstat"},
            {"/var/lib/prometheus/node-exporter", (scratch.path() / "collector").string()},
            {"/var/www/html", (scratch.path() / "www").string()},
            {"/srv/bbs", (scratch.path() / "bbs").string()},
            {"/srv/tav2", host.string() + "2"},
            {"/srv/tav", host.string()},
            {"/var/lib/tavstat", (scratch.path() / "collector").string()},
            {"/tmp/host", (scratch.path() / "made").string()},
        };
        for (const auto& [from, to] : places)
            for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, std::strlen(from), to);
        std::printf("example: %s\n", line.c_str());
        fixtures::Command command;
        command.argv = {"bash", "-o", "pipefail", "-c", line};
        command.workingDirectory = scratch.path();
        command.setEnvironment = {{"TAVSTAT_HOME", host.string()}, {"PATH", bin.string() + ":" + std::getenv("PATH")}};
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        if (line.find('>') == std::string::npos && line.find("--output") == std::string::npos &&
            line.find(" -o ") == std::string::npos) {
            EXPECT_FALSE(r.out.empty());
        }
    }
}

// Every sample output the README shows under a "$ command" line is what the
// command prints for the generator's sample host: line for line, "..."
// standing for lines left out, the dates of the day made alike.
TEST(Examples, SampleOutputsAreWhatTheCommandsPrint) {
    TempDir scratch;
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TAVSTAT_EXE, bin / "tavstat");
    const fs::path host = scratch.path() / "host";
    ASSERT_EQ(run({(kBuild / "tools/tavstat-mkhost").string(), host.string()}).status, 0);
    const std::regex day(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
    const auto lines = [&](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(std::regex_replace(text, day, "YYYY-MM-DD"));
        for (std::string line; std::getline(in, line);) {
            if (line.ends_with('\r')) line.pop_back();  // CSV ends its records so
            out.push_back(line);
        }
        return out;
    };
    std::istringstream readme(slurp(fs::path(TAV_SOURCE_DIR) / "README.md"));
    std::vector<std::string> all;
    for (std::string line; std::getline(readme, line);) all.push_back(line);
    int compared = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].starts_with("    $ ")) continue;
        const std::string command = all[i].substr(6);
        std::string shownText;
        for (std::size_t j = i + 1; j < all.size() && all[j].starts_with("    "); ++j)
            shownText += all[j].substr(4) + "\n";
        if (shownText.empty()) continue;
        SCOPED_TRACE(command);
        if (command.find("| jq") != std::string::npos && !skips::haveProgram("jq")) {
            skips::skipPart("jq", "jq is not installed (tools/deps.sh installs it): " + command);
            continue;
        }
        fixtures::Command shell;
        shell.argv = {"bash", "-o", "pipefail", "-c", command};
        shell.workingDirectory = scratch.path();
        shell.setEnvironment = {{"TAVSTAT_HOME", host.string()}, {"PATH", bin.string() + ":" + std::getenv("PATH")}};
        const Outcome r = fixtures::run(shell);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> shown = lines(shownText), printed = lines(r.out);
        std::size_t at = 0;
        bool skip = false;
        for (const std::string& line : shown) {
            if (line == "...") {
                skip = true;
                continue;
            }
            std::size_t found = at;
            while (skip && found < printed.size() && printed[found] != line) ++found;
            ASSERT_LT(found, printed.size()) << "not printed: " << line << "\n" << r.out;
            EXPECT_EQ(printed[found], line) << r.out;
            at = found + 1;
            skip = false;
        }
        if (!skip) {
            EXPECT_EQ(at, printed.size()) << "printed more than shown:\n" << r.out;
        }
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

// A sample host made by the installed generator, and the grand total line its
// summary says the report must end with.
std::string sampleHost(const fs::path& bin, const fs::path& host) {
    const Outcome made = run({(bin / "tavstat-mkhost").string(), host.string(), "--summary"});
    EXPECT_EQ(made.status, 0) << made.err;
    unsigned long long entries = 0, counted = 0, size = 0;
    EXPECT_EQ(std::sscanf(made.out.c_str(), "entries %llu counted %llu size %llu", &entries, &counted, &size), 3);
    char line[80];
    std::snprintf(line, sizeof line, "GRAND\nTOTAL    Files:%5llu   KBytes:%6llu\n", counted, size);
    return line;
}

// Runs the report of the sample host with the program from `bin`, started
// by its full path from the root directory, the host named by TAVSTAT_HOME.
void expectReport(const TempDir& scratch, const fs::path& bin) {
    const fs::path host = scratch.path() / "host";
    const std::string total = sampleHost(bin, host);
    fixtures::Command report;
    report.argv = {(bin / "tavstat").string(), "/P:MAIN", "/ND", "/F", "/B"};
    report.workingDirectory = "/";
    report.setEnvironment = {{"TAVSTAT_HOME", host.string()}};
    const Outcome r = fixtures::run(report);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(total)) << r.out;
    EXPECT_TRUE(fs::exists(host / "CTL/_GSET.DBF"));
    EXPECT_FALSE(fs::exists(bin / "CTL"));
}

TEST(Install, InstallsProgramsManualAndReadmeIntoThePrefix) {
    TempDir scratch;
    const fs::path prefix = scratch.path() / "prefix";
    const Outcome install = run({CMAKE_COMMAND, "--install", kBuild.string(), "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file :
         {"bin/tavstat", "bin/tavstat-mkhost", "share/man/man1/tavstat.1.gz", "share/man/man1/tavstat-mkhost.1.gz",
          "share/doc/tavstat/README.md", "share/doc/tavstat/changelog.gz", "share/doc/tavstat/copyright",
          "share/doc/tavstat/examples/tavstat-bulletin@.service", "share/doc/tavstat/examples/tavstat-bulletin@.timer",
          "share/doc/tavstat/examples/tavstat-metrics.service", "share/doc/tavstat/examples/tavstat-metrics.timer",
          "share/doc/tavstat/examples/tavstat.rules.yml", "share/doc/tavstat/examples/tavstat.rules.test.yml",
          "share/bash-completion/completions/tavstat"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    const Outcome changes = run({"gzip", "-dc", (prefix / "share/doc/tavstat/changelog.gz").string()});
    EXPECT_EQ(changes.out.rfind("tavstat (" TAVSTAT_VERSION ") ", 0), 0u) << changes.out;
    const Outcome page = run({"gzip", "-dc", (prefix / "share/man/man1/tavstat.1.gz").string()});
    EXPECT_EQ(page.out, slurp(kPage));
    expectReport(scratch, prefix / "bin");
}

TEST(Package, DebianPackageHoldsWhatIsInstalledAndRuns) {
    TAV_REQUIRE_PROGRAM("dpkg-deb");
    TAV_REQUIRE_PROGRAM("dpkg-shlibdeps");
    TAV_REQUIRE_PROGRAM("readelf");
    TempDir scratch;
    const Outcome made = run(
        {CMAKE_CPACK_COMMAND, "-G", "DEB", "--config", (kBuild / "CPackConfig.cmake").string(), "-B", scratch.str()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << made.out;
    const Outcome arch = run({"dpkg-deb", "-f", deb.string(), "Architecture"});
    EXPECT_EQ(deb.filename().string(),
              "tavstat_" TAVSTAT_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");

    const Outcome fields = run({"dpkg-deb", "-f", deb.string(), "Package", "Version", "Maintainer", "Depends"});
    EXPECT_EQ(fields.status, 0);
    EXPECT_NE(fields.out.find("Package: tavstat\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: " TAVSTAT_VERSION "\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Maintainer: "), std::string::npos) << fields.out;
    // Computed from the programs: the C library and the terminal library.
    EXPECT_TRUE(std::regex_search(fields.out, std::regex("Depends: .*libc6 \\(>= [^)]+\\)"))) << fields.out;
    EXPECT_NE(fields.out.find("libncursesw6"), std::string::npos) << fields.out;

    const Outcome listing = run({"dpkg-deb", "-c", deb.string()});
    EXPECT_EQ(listing.status, 0);
    for (const char* file :
         {"./usr/bin/tavstat", "./usr/bin/tavstat-mkhost", "./usr/share/man/man1/tavstat.1.gz",
          "./usr/share/doc/tavstat/README.md", "./usr/share/doc/tavstat/changelog.gz",
          "./usr/share/doc/tavstat/copyright", "./usr/share/doc/tavstat/examples/tavstat-metrics.timer",
          "./usr/share/bash-completion/completions/tavstat"})
        EXPECT_NE(listing.out.find(std::string(" ") + file + "\n"), std::string::npos) << file;

    const fs::path root = scratch.path() / "root";
    const Outcome extracted = run({"dpkg-deb", "-x", deb.string(), root.string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // The programs as Debian wants them: stripped of the compiler's note,
    // their relocations resolved at start and then made read-only.
    for (const char* program : {"usr/bin/tavstat", "usr/bin/tavstat-mkhost"}) {
        const std::string file = (root / program).string();
        EXPECT_EQ(run({"readelf", "-S", "-W", file}).out.find(".comment"), std::string::npos) << program;
        const std::string dynamic = run({"readelf", "-d", "-W", file}).out;
        EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << program << dynamic;
        EXPECT_NE(run({"readelf", "-l", "-W", file}).out.find("GNU_RELRO"), std::string::npos) << program;
    }
    const Outcome version = run({(root / "usr/bin/tavstat").string(), "--version"});
    EXPECT_TRUE(version.out.starts_with("tavstat " TAVSTAT_VERSION "\nCopyright (C) ")) << version.out;
    EXPECT_EQ(run({"gzip", "-dc", (root / "usr/share/man/man1/tavstat.1.gz").string()}).out, slurp(kPage));
    expectReport(scratch, root / "usr/bin");

    // Debian's own checker finds neither an error nor a warning, pedantic
    // tags included.
    if (skips::haveProgram("lintian")) {
        const Outcome lint = run({"lintian", "--pedantic", deb.string()});
        EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
        EXPECT_FALSE(std::regex_search(lint.out, std::regex("^[EWP]: ", std::regex::multiline))) << lint.out;
    } else {
        skips::skipPart("lintian", "lintian is not installed (tools/deps.sh installs it): its check");
    }
}

// The example units as installed pass systemd's own check (the templates as
// the instances of two hosts), their manual page found where they were
// installed; every command they start writes through --output.
TEST(Examples, SystemdUnitsPassSystemdAnalyzeVerify) {
    TAV_REQUIRE_PROGRAM("systemd-analyze");
    TAV_REQUIRE_PROGRAM("man");
    TempDir scratch;
    const fs::path prefix = scratch.path() / "prefix";
    const Outcome install = run({CMAKE_COMMAND, "--install", kBuild.string(), "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const fs::path examples = prefix / "share/doc/tavstat/examples";
    // Each unit as an operator places it, the program where the prefix has it.
    fixtures::Command verify;
    verify.argv = {"systemd-analyze", "verify"};
    const auto place = [&](const std::string& from, const std::string& to) {
        std::string text = slurp(examples / from);
        for (std::size_t at; (at = text.find("/usr/bin/tavstat")) != std::string::npos;)
            text.replace(at, std::strlen("/usr/bin/tavstat"), (prefix / "bin/tavstat").string());
        const fs::path unit = scratch.path() / to;
        std::ofstream(unit) << text;
        verify.argv.push_back(unit.string());
    };
    for (const std::string kind : {".service", ".timer"}) {
        for (const std::string host : {"tav", "tav2"})
            place("tavstat-bulletin@" + kind, "tavstat-bulletin@" + host + kind);
        place("tavstat-metrics" + kind, "tavstat-metrics" + kind);
    }
    verify.setEnvironment = {{"MANPATH", (prefix / "share/man").string()}};
    const Outcome verified = fixtures::run(verify);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
    for (const char* service : {"tavstat-bulletin@.service", "tavstat-metrics.service"}) {
        const std::string text = slurp(examples / service);
        const std::size_t start = text.find("\nExecStart=");
        ASSERT_NE(start, std::string::npos) << service;
        const std::string command = text.substr(start + 1, text.find('\n', start + 1) - start - 1);
        EXPECT_NE(command.find(" --output="), std::string::npos) << command;
        EXPECT_NE(command.find(" --base=/srv/"), std::string::npos) << command;
        EXPECT_EQ(command.find('>'), std::string::npos) << command;
    }
    const std::string metrics = slurp(examples / "tavstat-metrics.service");
    EXPECT_NE(metrics.find("--format=openmetrics"), std::string::npos);
    EXPECT_NE(metrics.find("\nStateDirectory=tavstat\n"), std::string::npos);
    EXPECT_NE(metrics.find("--output=/var/lib/tavstat/"), std::string::npos);
    EXPECT_NE(slurp(examples / "tavstat-metrics.timer").find("OnCalendar=*:0/5\n"), std::string::npos);
    EXPECT_NE(slurp(examples / "tavstat-bulletin@.timer").find("OnCalendar=*-*-* 03:15:00\n"), std::string::npos);
}

// What the documents tell an operator: each line of a crontab names the
// program by its full path (cron's PATH may not hold its directory), and
// DLs is never called a download count (it counts each entry once, as
// Files does). One row a document.
TEST(Examples, DocumentsSayWhatCronNeedsAndWhatDLsCounts) {
    struct Document {
        const char* name;
        std::string text;
        bool hasCron;
    };
    const fs::path source = TAV_SOURCE_DIR;
    const Document documents[] = {
        {"README", slurp(source / "README.md"), true},
        {"--help", run({TAVSTAT_EXE, "--help"}).out, true},
        {"manual page", roffText(slurp(kPage)), true},
        {"package description", slurp(source / "cmake/package.cmake"), false},
        {"OpenMetrics help", run({TAVSTAT_EXE, "--base=/", "/A:X", "/D", "--format=openmetrics"}).out, false},
    };
    const std::regex cronLine(R"(^\s*(?:(?:\*|[0-9]+(?:-[0-9]+)?)(?:[/,][0-9]+)* ){5}(\S+))");
    // "download" only where a text says none is read: "no download counter".
    const std::regex download(R"((\w+ )?\bdownloads?\b( \w+)?)", std::regex::icase);  // in the words' text
    for (const Document& d : documents) {
        SCOPED_TRACE(d.name);
        ASSERT_FALSE(d.text.empty());
        int cronLines = 0;
        std::istringstream in(d.text);
        for (std::string line; std::getline(in, line);) {
            std::smatch found;
            if (std::regex_search(line, found, cronLine)) {
                ++cronLines;
                EXPECT_TRUE(found[1].str().starts_with("/")) << line;
            }
        }
        EXPECT_EQ(cronLines > 0, d.hasCron);
        const std::string words = std::regex_replace(d.text, std::regex(R"(\s+)"), " ");
        for (std::sregex_iterator it(words.begin(), words.end(), download), end; it != end; ++it)
            if ((*it)[1] != "no " || (*it)[2] != " counter")
                ADD_FAILURE() << "\"" << it->str() << "\" in: "
                              << words.substr(
                                     static_cast<std::size_t>(std::max<std::ptrdiff_t>(it->position() - 60, 0)), 140);
    }
}

// The command the alerting rules suggest for finding the tables that fail
// is the one the metrics unit runs, as a text report.
TEST(Examples, TheRulesSuggestTheUnitsCommand) {
    const fs::path examples = fs::path(TAV_SOURCE_DIR) / "doc/examples";
    std::smatch found;
    const std::string unit = slurp(examples / "tavstat-metrics.service");
    ASSERT_TRUE(std::regex_search(unit, found, std::regex(R"(\nExecStart=(.*) --format=openmetrics --output=\S+\n)")));
    const std::string command = found[1];
    for (const char* rules : {"tavstat.rules.yml", "tavstat.rules.test.yml"}) {
        SCOPED_TRACE(rules);
        const std::string text = slurp(examples / rules);
        EXPECT_NE(text.find("(" + command + ")"), std::string::npos) << command;
        EXPECT_EQ(text.find("(tavstat "), std::string::npos);
    }
}

// The example alerting rules as installed: promtool reads them, and their
// test (a report that stops coming, a message line, no report at all) passes.
TEST(Examples, PrometheusRulesPassPromtool) {
    TAV_REQUIRE_PROGRAM("promtool");
    const fs::path examples = fs::path(TAV_SOURCE_DIR) / "doc/examples";
    const Outcome check = run({"promtool", "check", "rules", (examples / "tavstat.rules.yml").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    fixtures::Command test;
    test.argv = {"promtool", "test", "rules", "tavstat.rules.test.yml"};
    test.workingDirectory = examples;
    const Outcome tested = fixtures::run(test);
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("SUCCESS"), std::string::npos) << tested.out;
}

// The completion function called as bash calls it, with bash-completion
// loaded, for the text before the cursor (tests/tools/complete_line.sh
// splits it into COMP_WORDS as bash does): what it offers, space-separated.
fixtures::Outcome complete(const std::string& line, const std::map<std::string, std::string>& environment) {
    fixtures::Command command;
    command.argv = {"bash", std::string(TAV_SOURCE_DIR) + "/tests/tools/complete_line.sh",
                    std::string(TAV_SOURCE_DIR) + "/doc/tavstat.bash-completion", line};
    command.setEnvironment = environment;
    return fixtures::run(command);
}

const char* const kBashCompletion = "/usr/share/bash-completion/bash_completion";

#define REQUIRE_BASH_COMPLETION() \
    TAV_REQUIRE_PROGRAM("bash");  \
    TAV_REQUIRE_FILE(kBashCompletion, "bash-completion")

// What bash offers for the text before the cursor: the long options and
// their values, the DOS switches in either letter case, and the profiles and
// areas of the host the program finds (TAVSTAT_HOME, the base directory
// stored in the settings, --base on the same line, quoted or escaped as the
// shell reads it); nothing, and nothing said, without a host. Cut where
// bash splits a word (at ':' and '=').
TEST(Completion, OffersLongOptionsSwitchesAndTheHostsTables) {
    REQUIRE_BASH_COMPLETION();
    TempDir scratch;
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TAVSTAT_EXE, bin / "tavstat");
    TempDir home;  // the host is the home
    home.write("ctl/Profiles/MAIN.DBF", host::profile({{"Uploads", "AREA1"}}).bytes());
    home.write("ctl/Profiles/Spare.dbf", host::profile({}).bytes());
    home.write("AREAS/AREA1.DBF", host::area({}).bytes());
    home.write("AREAS/notes.txt", "");
    TempDir other;  // a host named by its base directory, which holds a blank
    other.write("bbs host/CTL/PROFILES/NIGHT.DBF", host::profile({}).bytes());
    other.write("bbs host/AREAS/GAMES.DBF", host::area({}).bytes());
    other.write("bbs host/AREAS/TOOLS.DBF", host::area({}).bytes());
    TempDir stored;  // a home whose settings name the other host, by a short name
    const std::string shortName = "/tmp/tavstat-" + std::to_string(getpid());
    fs::create_directory_symlink(other.path() / "bbs host", shortName);
    struct Unlink {
        std::string path;
        ~Unlink() { fs::remove(path); }
    } unlink{shortName};
    fixtures::Dbf settings = settingsfile::table(shortName + "/");
    stored.write("CTL/_GSET.DBF", settings.bytes());
    TempDir empty;  // no host at all
    empty.write("CTL/keep", "");
    const std::string base = other.str() + "/bbs host";
    const std::string escaped = other.str() + "/bbs\\ host";
    std::string formats, switches = "/P: /A: /ND";  // as the registries list them
    for (const ReportFormatEntry& format : kReportFormats)
        formats += (formats.empty() ? "" : " ") + std::string(format.name);
    for (const ColumnFacts& column : kColumns) switches += " " + std::string(column.dosSwitch);
    switches += " /?";
    std::string pages125;  // the code pages whose numbers start with 125
    for (const int page : convertibleCodePages())
        if (std::to_string(page).starts_with("125")) pages125 += (pages125.empty() ? "" : " ") + std::to_string(page);
    const struct {
        std::string line;
        std::string offered;
        const TempDir* home;
    } cases[] = {
        {"tavstat --f", "--format=", &home},
        {"tavstat --format=", formats, &home},
        {"tavstat --format=O", "openmetrics", &home},
        {"tavstat --format ", formats, &home},
        {"tavstat --encoding=u", "utf-8", &home},
        {"tavstat --codepage=125", pages125, &home},
        {"tavstat -", "--format= --codepage= --encoding= --list --output= --base= --help --version -h -o", &home},
        {"tavstat --v", "--version", &home},
        {"tavstat --o", "--output=", &home},
        {"tavstat ", switches, &home},
        {"tavstat /F /n", "/ND /N:", &home},
        {"tavstat /b", "/B", &home},
        {"tavstat /P:", "MAIN SPARE", &home},
        {"tavstat /p:s", "SPARE", &home},
        {"tavstat /A:", "AREA1", &home},
        {"tavstat /x", "", &home},
        {"tavstat /P:", "NIGHT", &stored},
        {"tavstat /A:", "GAMES TOOLS", &stored},
        {"tavstat --base=\"" + base + "\" /A:T", "TOOLS", &home},
        {"tavstat --base='" + base + "' /A:T", "TOOLS", &home},
        {"tavstat --base=" + escaped + " /A:T", "TOOLS", &home},
        {"tavstat /F --base \"" + base + "\" /P:", "NIGHT", &empty},
        {"tavstat /F --base " + escaped + " /P:", "NIGHT", &empty},
        {"tavstat /P:", "", &empty},
        {"tavstat --base=" + home.str() + "/none /A:", "", &home},
        // A base that only running something would tell: no tables.
        {"tavstat --base=$(echo " + escaped + ") /A:", "", &home},
        {"tavstat --base=`echo " + escaped + "` /A:", "", &home},
    };
    for (const auto& c : cases) {
        const Outcome offered =
            complete(c.line, {{"TAVSTAT_HOME", c.home->str()}, {"PATH", bin.string() + ":" + std::getenv("PATH")}});
        std::string words = offered.out;
        std::replace(words.begin(), words.end(), '\n', ' ');
        EXPECT_EQ(offered.err, "") << c.line;
        EXPECT_EQ(words, c.offered + " ") << c.line;
    }
}

// A table's name is data: each is offered quoted as the shell must read it
// (escaped, or inside the quote the word opened), so that the line runs as
// the user sees it, and bash, reading the completed line, hands the program
// the name; a name the command line cannot carry to its table is not
// offered, nor one that cannot be quoted where the word stands.
TEST(Completion, OffersEachNameQuotedForTheShell) {
    REQUIRE_BASH_COMPLETION();
    TempDir scratch;
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TAVSTAT_EXE, bin / "tavstat");
    TempDir dir;
    for (const std::string name : {"z>x", "a;b", "$(x)", "sp ace", "q'u\"o", "gl*b", "w!x"}) {
        dir.write("CTL/PROFILES/" + name + ".DBF", host::profile({}).bytes());
        dir.write("AREAS/" + name + ".DBF", host::area({}).bytes());
    }
    const std::string base = "tavstat --base=" + dir.str() + " /F ";
    const struct {
        std::string line;      // the text before the cursor
        std::string word;      // readline's word in it, which an offer replaces
        std::string offered;   // each offer, on a line of its own
        std::string argument;  // what bash hands the program for the single offer
    } cases[] = {
        {"/P:Z", "Z", "Z\\>X", "/P:Z>X"},
        {"/P:z\\>", "z\\>", "Z\\>X", "/P:Z>X"},
        {"/A:a", "a", "A\\;B", "/A:A;B"},
        {"/A:$", "", "", ""},  // a word that would expand: nothing
        {"/A:\\$", "\\$", "\\$\\(X\\)", "/A:$(X)"},
        {"/A:Q", "Q", "Q\\'U\\\"O", "/A:Q'U\"O"},
        {"/A:G", "G", "GL\\*B", "/A:GL*B"},
        {"/A:W", "W", "W\\!X", "/A:W!X"},
        {"/A:S", "S", "", ""},                                  // cut at its blank, it would report another table
        {"/A:\"", "", "\\$(X)\nA;B\nGL*B\nQ'U\\\"O\nZ>X", ""},  // no '!' inside double quotes
        {"/A:\"Z", "Z", "Z>X", "/A:Z>X"},
        {"/A:\"$", "", "", ""},
        {"/A:'", "", "$(X)\nA;B\nGL*B\nW!X\nZ>X", ""},  // no ' inside single quotes
        {"/A:'$", "$", "$(X)", "/A:$(X)"},
        {"\"/A:Z", "/A:Z", "/A:Z>X", "/A:Z>X"},
        {"/A:Z>", "", "", ""},  // a redirection typed: nothing
    };
    TempDir work;  // where a redirection or a command would leave a trace
    for (const auto& c : cases) {
        const Outcome offered = complete(base + c.line, {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
        EXPECT_EQ(offered.err, "") << c.line;
        std::string lines;
        std::istringstream in(offered.out);
        for (std::string offer; std::getline(in, offer);)
            if (!offer.empty()) lines += (lines.empty() ? "" : "\n") + offer;
        EXPECT_EQ(lines, c.offered) << c.line;
        if (c.argument.empty()) continue;
        // The line as readline completes it (the closing quote of an open
        // one added), read by bash: its last word is the argument.
        std::string completed = base + c.line.substr(0, c.line.size() - c.word.size()) + c.offered;
        const std::size_t quote = c.line.find_first_of("'\"");
        if (quote != std::string::npos) completed += c.line[quote];
        fixtures::Command read;
        read.argv = {"bash", "-c",
                     "x() { touch ran; }; X() { touch ran; }; eval \"set -- $0\"; printf '%s' \"${@: -1}\"", completed};
        read.workingDirectory = work.path();
        const Outcome words = fixtures::run(read);
        EXPECT_EQ(words.out, c.argument) << completed << "\n" << words.err;
        EXPECT_TRUE(fs::is_empty(work.path())) << completed;
    }
}

// A list that cannot be had whole in time offers nothing rather than part of
// it: a program that stops after its first lines (ended by a signal, or
// still running when the time is up).
TEST(Completion, AListCutShortOffersNothing) {
    REQUIRE_BASH_COMPLETION();
    TempDir scratch;
    const std::string lines = R"(printf '%s\n' '{"type":"profile","name":"MAIN","areas":1}')";
    for (const std::string end : {"kill -TERM $$", "sleep 5"}) {
        scratch.write("bin/tavstat", "#!/bin/sh\n" + lines + "\n" + end + "\n" + lines + "\n");
        fs::permissions(scratch.path() / "bin/tavstat", fs::perms::owner_all);
        const Outcome offered = complete("tavstat /P:", {{"PATH", scratch.str() + "/bin:" + std::getenv("PATH")}});
        EXPECT_EQ(offered.out, "\n") << end;
    }
    // The same program whole is offered.
    scratch.write("bin/tavstat", "#!/bin/sh\n" + lines + "\n");
    EXPECT_EQ(complete("tavstat /P:", {{"PATH", scratch.str() + "/bin:" + std::getenv("PATH")}}).out, "MAIN\n");
}

}  // namespace
