// The real program as a POSIX user starts it: help and version, unknown
// options, and the directory it works from.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace {

using fixtures::TempDir;

using fixtures::Outcome;

// Three directories: where the program file lies (through a link), where it
// is started, and one more for TAVSTAT_HOME.
struct Place {
    TempDir programDir;
    TempDir startDir;
    TempDir homeDir;
    Place() { std::filesystem::create_symlink(TAVSTAT_EXE, programDir.str() + "/tavstat"); }
};

// Runs `program` from the start directory with TAVSTAT_HOME set to `home`,
// or unset; the program directory is on the PATH. `output` replaces the
// standard output.
Outcome run(const Place& place, const std::string& program, const std::string& args,
            const std::optional<std::string>& home, const std::string& output = "") {
    fixtures::Command command;
    command.argv = fixtures::words(args);
    command.argv.insert(command.argv.begin(), program);
    command.workingDirectory = place.startDir.path();
    command.unsetEnvironment = {"TAVSTAT_HOME"};
    command.setEnvironment = {{"PATH", place.programDir.str() + ":/usr/bin:/bin"}};
    if (home) command.setEnvironment["TAVSTAT_HOME"] = *home;
    command.outputFile = output;
    return fixtures::run(command);
}

std::vector<std::string> filesBelow(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        names.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Home, HelpVersionAndUnknownOptionsReadAndMakeNothing) {
    struct Case {
        std::string args;
        int status;
        std::string outStart;
        std::string err;
    };
    const std::string usage = "Usage: tavstat ";
    const Case cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"/?", 0, usage, ""},
        {"/p:main /F --help", 0, usage, ""},
        {"--version", 0, "tavstat " TAVSTAT_VERSION "\n", ""},
        {"--x", 2, "", "tavstat: unknown option '--x'; try 'tavstat --help'.\n"},
        {"/A:UP --x --help", 2, "", "tavstat: unknown option '--x'; try 'tavstat --help'.\n"},
        {"MAIN", 2, "", "tavstat: 'MAIN' is not an option; try 'tavstat --help'.\n"},
        {"/p MAIN /F", 2, "", "tavstat: '/p' is not an option; try 'tavstat --help'.\n"},
        {"/F /B", 2, "",
         "tavstat: name a profile (/P:name) or an area (/A:name) to report on; try 'tavstat --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Place place;
        for (const std::optional<std::string>& home :
             {std::optional<std::string>(), std::optional(place.homeDir.str())}) {
            const Outcome r = run(place, place.programDir.str() + "/tavstat", c.args, home);
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
            if (c.outStart == usage) {
                EXPECT_TRUE(r.out.ends_with("See tavstat(1) for more.\n"));
            } else {
                EXPECT_EQ(r.out, c.outStart);
            }
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(filesBelow(place.programDir), std::vector<std::string>{"tavstat"});
            EXPECT_TRUE(filesBelow(place.startDir).empty());
            EXPECT_TRUE(filesBelow(place.homeDir).empty());
        }
    }

    Place place;
    const Outcome full = run(place, "tavstat", "--version", std::nullopt, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Standard output could not be written: No space left on device.\n");
}

TEST(Home, SettingsAndHostAreFoundInTheHome) {
    enum Where { program, start, home };
    struct Case {
        std::string program;              // as typed; "P" stands for the program directory
        std::optional<std::string> home;  // "H" stands for the home directory
        Where expected;
    };
    const Case cases[] = {
        {"P/tavstat", std::nullopt, program},  // started by a path: the program's directory
        {"tavstat", std::nullopt, start},      // found on the PATH: the current directory
        {"P/tavstat", "", program},            // an empty TAVSTAT_HOME counts as unset
        {"P/tavstat", "H", home},
        {"tavstat", "H", home},
        {"P/tavstat", "../HOME", home},  // relative to the start directory (both lie in the same folder)
    };
    for (const Case& c : cases) {
        Place place;
        SCOPED_TRACE(c.program + " " + c.home.value_or("(unset)"));
        const std::string programText = c.program[0] == 'P' ? place.programDir.str() + c.program.substr(1) : c.program;
        std::optional<std::string> homeText = c.home;
        if (c.home == "H") homeText = place.homeDir.str();
        if (c.home == "../HOME") homeText = "../" + place.homeDir.path().filename().string();
        const TempDir* dirs[] = {&place.programDir, &place.startDir, &place.homeDir};
        const TempDir& expected = *dirs[c.expected];
        expected.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
        expected.write("DIRFILES/1/FILES001.DBF",
                       host::directory({{"01", "19950101", "100"}, {"01", "", "7"}}).bytes());

        const Outcome r = run(place, programText, "/A:UP /ND /F /B", homeText);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "\nAREA: UP\n\nTOTAL    Files:    2   KBytes:   107\n");
        for (const TempDir* dir : dirs) {
            const bool made = std::filesystem::exists(dir->path() / "CTL/_GSET.DBF");
            EXPECT_EQ(made, dir == &expected) << dir->str();
        }
    }
}

TEST(Home, AHomeThatIsNoDirectoryStopsTheRun) {
    Place place;
    place.homeDir.write("file", std::string("x"));
    struct Case {
        std::string home;
        std::string message;
    };
    const Case cases[] = {
        {place.homeDir.str() + "/gone",
         "TAVSTAT_HOME=" + place.homeDir.str() + "/gone is not an existing directory.\n"},
        {place.homeDir.str() + "/file",
         "TAVSTAT_HOME=" + place.homeDir.str() + "/file is not an existing directory.\n"},
    };
    for (const Case& c : cases) {
        for (const std::string args : {"/A:UP /F", ""}) {
            const Outcome r = run(place, place.programDir.str() + "/tavstat", args, c.home);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(filesBelow(place.programDir), std::vector<std::string>{"tavstat"});
            EXPECT_TRUE(filesBelow(place.startDir).empty());
            EXPECT_EQ(filesBelow(place.homeDir), std::vector<std::string>{"file"});
        }
    }
}

}  // namespace
