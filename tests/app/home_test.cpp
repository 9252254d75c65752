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

// Four directories: where the program file lies (through a link), where it
// is started, one more for TAVSTAT_HOME, and the user's configuration
// directory (XDG_CONFIG_HOME).
struct Place {
    TempDir programDir;
    TempDir startDir;
    TempDir homeDir;
    TempDir configDir;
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
    command.setEnvironment = {{"PATH", place.programDir.str() + ":/usr/bin:/bin"},
                              {"XDG_CONFIG_HOME", place.configDir.str()}};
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
        {"--version", 0,
         "tavstat " TAVSTAT_VERSION
         "\nCopyright (C) 2026 The TAV Stat authors.\nLicense MIT (Expat): <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n",
         ""},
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
    EXPECT_EQ(full.err, "tavstat: standard output: No space left on device\n");
}

TEST(Home, SettingsAndHostAreFoundInTheHome) {
    enum Where { program, start, home, config };
    struct Case {
        std::string program;              // as typed; "P" stands for the program directory
        std::optional<std::string> home;  // "H" stands for the home directory
        const char* control;              // a directory made beside the program first, or none
        Where expected;
    };
    const Case cases[] = {
        {"P/tavstat", std::nullopt, "CTL", program},   // beside a host, or an install of its own
        {"P/tavstat", std::nullopt, "ctl", program},   // in any letter case
        {"tavstat", std::nullopt, "CTL", program},     // found on the PATH, the same
        {"P/tavstat", std::nullopt, nullptr, config},  // else the user's own, never where it is started
        {"tavstat", std::nullopt, nullptr, config},
        {"P/tavstat", "", "CTL", program},  // an empty TAVSTAT_HOME counts as unset
        {"P/tavstat", "H", "CTL", home},
        {"tavstat", "H", nullptr, home},
        {"P/tavstat", "../HOME", nullptr, home},  // relative to the start directory (both lie in the same folder)
    };
    for (const Case& c : cases) {
        Place place;
        SCOPED_TRACE(c.program + " " + c.home.value_or("(unset)") + " " + (c.control ? c.control : "-"));
        if (c.control != nullptr) std::filesystem::create_directory(place.programDir.path() / c.control);
        const std::string programText = c.program[0] == 'P' ? place.programDir.str() + c.program.substr(1) : c.program;
        std::optional<std::string> homeText = c.home;
        if (c.home == "H") homeText = place.homeDir.str();
        if (c.home == "../HOME") homeText = "../" + place.homeDir.path().filename().string();
        const std::filesystem::path dirs[] = {place.programDir.path(), place.startDir.path(), place.homeDir.path(),
                                              place.configDir.path() / "tavstat"};
        const std::filesystem::path& expected = dirs[c.expected];
        const std::filesystem::path control = expected / (c.expected == program ? c.control : "CTL");
        std::filesystem::create_directories(expected / "AREAS");
        std::filesystem::create_directories(expected / "DIRFILES/1");
        fixtures::TempDir scratch;
        auto put = [&](const std::string& relative, const fixtures::Bytes& bytes) {
            std::filesystem::copy_file(scratch.write(relative, bytes), expected / relative);
        };
        put("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
        put("DIRFILES/1/FILES001.DBF", host::directory({{"01", "19950101", "100"}, {"01", "", "7"}}).bytes());

        const Outcome r = run(place, programText, "/A:UP /ND /F /B", homeText);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "\nAREA: UP\n\nTOTAL    Files:    2   KBytes:   107\n");
        for (const std::filesystem::path& dir : dirs) {
            const bool made =
                std::filesystem::exists(dir / (dir == expected ? control.filename() : "CTL") / "_GSET.DBF");
            EXPECT_EQ(made, dir == expected) << dir;
        }
        EXPECT_TRUE(std::filesystem::is_empty(place.startDir.path()));
    }
}

TEST(Home, WithoutXdgConfigHomeTheUsersConfigurationDirectory) {
    Place place;
    TempDir user;
    fixtures::Command command;
    command.argv = {place.programDir.str() + "/tavstat", "/A:UP", "/F"};
    command.workingDirectory = place.startDir.path();
    command.unsetEnvironment = {"TAVSTAT_HOME", "XDG_CONFIG_HOME"};
    command.setEnvironment = {{"HOME", user.str()}};
    for (const char* xdg : {"", "relative/config"}) {  // neither counts
        if (*xdg != '\0') command.setEnvironment["XDG_CONFIG_HOME"] = xdg;
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.status, 1);  // the area is missing
        EXPECT_EQ(r.out, "\nAREA: UP\nAREAS\\UP.DBF cannot be opened.\n");
        EXPECT_TRUE(std::filesystem::exists(user.path() / ".config/tavstat/CTL/_GSET.DBF"));
        for (const char* made : {".config", ".config/tavstat"})
            EXPECT_EQ(std::filesystem::status(user.path() / made).permissions(), std::filesystem::perms::owner_all);
    }

    // No HOME, or a relative one, which would put the settings below
    // wherever the run starts.
    for (const char* home : {"", "relative/user", "."}) {
        SCOPED_TRACE(home);
        command.unsetEnvironment = {"TAVSTAT_HOME", "XDG_CONFIG_HOME", "HOME"};
        command.setEnvironment = {};
        if (*home != '\0') command.setEnvironment["HOME"] = home;
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err.substr(0, r.err.find('\n') + 1),
            "tavstat: No home for the settings table: HOME (or XDG_CONFIG_HOME) is not set to an absolute path.\n");
        EXPECT_EQ(filesBelow(place.programDir), std::vector<std::string>{"tavstat"});
        EXPECT_TRUE(filesBelow(place.startDir).empty());
    }
}

// A list only reads: without a home it makes none, without a settings
// table it makes none, and it says once how to name the host.
TEST(Home, AListMakesNothingAndGivesItsHintOnce) {
    const std::string hint =
        "tavstat: no base directory is stored; store the host's on the configuration screen (tavstat without "
        "arguments), set TAVSTAT_HOME to the host's directory, or name it for one run with --base=DIR.\n";
    const std::string nothing = "Profiles\n  (cannot be listed)\nAreas\n  (cannot be listed)\n";
    for (const bool homeExists : {false, true}) {
        SCOPED_TRACE(homeExists ? "an empty home" : "no home");
        Place place;
        TempDir user;
        fixtures::Command command;
        command.argv = {place.programDir.str() + "/tavstat", "--list"};
        command.workingDirectory = place.startDir.path();
        command.unsetEnvironment = {"TAVSTAT_HOME", "XDG_CONFIG_HOME"};
        command.setEnvironment = {{"HOME", user.str()}};
        const std::string home = user.str() + "/.config/tavstat";
        if (homeExists) std::filesystem::create_directories(home);
        const Outcome r = fixtures::run(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, nothing);
        EXPECT_EQ(r.err, "tavstat: " + home + "/CTL/PROFILES: No such file or directory\n" + hint + "tavstat: " + home +
                             "/AREAS: No such file or directory\n");
        const std::vector<std::string> before =
            homeExists ? std::vector<std::string>{".config", ".config/tavstat"} : std::vector<std::string>{};
        EXPECT_EQ(filesBelow(user), before);
        EXPECT_TRUE(filesBelow(place.startDir).empty());
    }
    // A home that holds a host but no settings table: listed, nothing made.
    Place place;
    place.homeDir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Up", "UP"}}).bytes());
    place.homeDir.write("AREAS/UP.DBF", host::area({{"FILES001", "New"}}).bytes());
    const Outcome r = run(place, "tavstat", "--list", place.homeDir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Profiles\n  MAIN  1 area\nAreas\n  UP  1 directory  Up\n");
    EXPECT_EQ(filesBelow(place.homeDir),
              (std::vector<std::string>{"AREAS", "AREAS/UP.DBF", "CTL", "CTL/PROFILES", "CTL/PROFILES/MAIN.DBF"}));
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
         "tavstat: " + place.homeDir.str() + "/gone: No such file or directory (TAVSTAT_HOME)\n"},
        {place.homeDir.str() + "/file", "tavstat: " + place.homeDir.str() + "/file: Not a directory (TAVSTAT_HOME)\n"},
    };
    for (const Case& c : cases) {
        for (const std::string args : {"/A:UP /F", ""}) {
            const Outcome r = run(place, place.programDir.str() + "/tavstat", args, c.home);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);  // then the way round it
            EXPECT_EQ(filesBelow(place.programDir), std::vector<std::string>{"tavstat"});
            EXPECT_TRUE(filesBelow(place.startDir).empty());
            EXPECT_EQ(filesBelow(place.homeDir), std::vector<std::string>{"file"});
        }
    }
}

// The home and a named base, reached through a symbolic link by a relative
// path, are named on standard error as the system finds them: an absolute
// path without the link. A relative path that leads nowhere is named below
// the directory the run started in.
TEST(Home, StandardErrorNamesTheHomeAsTheSystemFindsIt) {
    Place place;
    std::filesystem::create_directory_symlink(place.homeDir.path(), place.startDir.path() / "via");
    const std::string home = std::filesystem::canonical(place.homeDir.path()).string();
    const std::string start = place.startDir.str();
    struct Case {
        std::optional<std::string> tavstatHome;
        std::string args;
        std::string firstLine;
    };
    const Case cases[] = {
        {"via", "/P:NONE", "tavstat: " + home + "/CTL/PROFILES/NONE.DBF: No such file or directory"},
        {"./via/.", "/A:NONE", "tavstat: " + home + "/AREAS/NONE.DBF: No such file or directory"},
        {std::nullopt, "/P:NONE --base=via/", "tavstat: " + home + "/CTL/PROFILES/NONE.DBF: No such file or directory"},
        {std::nullopt, "/P:NONE --base=./none", "tavstat: " + start + "/none: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(place, "tavstat", c.args, c.tavstatHome);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    }
}

}  // namespace
