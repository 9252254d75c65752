// The settings table: created on the first start, read on the next ones.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "app/statapp.h"
#include "base/errors.h"
#include "tests/support/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Dbf;
using fixtures::TempDir;

// Starts the program as if it lay in the directory, and runs `work`.
std::string startIn(const TempDir& dir, const std::function<void(StatApplication&)>& work) {
    // The working directory is taken before the program starts, so the check below can tell
    // whether the run changed it and left it changed.
    const auto before = std::filesystem::current_path();
    std::string message;
    {
        // The braces end app, out and session before the directory check, so anything their
        // destructors restore is seen by that check.
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
        try {
            work(app);
        } catch (const MessageError& e) {
            message = e.text();
        }
    }
    EXPECT_EQ(std::filesystem::current_path(), before) << "the start directory is given back";
    return message;
}

TEST(Settings, CreatedOnTheFirstStart) {
    TempDir dir;
    // It starts as "unset" rather than empty, so the check for "" proves that loadSettings wrote
    // an empty base path.
    std::string base = "unset";
    EXPECT_EQ(startIn(dir,
                      [&](StatApplication& app) {
                          app.loadSettings();
                          base = app.settings().basePath;
                          app.closeSettings();
                      }),
              "");
    EXPECT_EQ(base, "");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The created table should match the fixture's empty table except in header bytes 1 to 3,
    // which hold today's date; tm_year counts from 1900, so a year of 2024 is stored as 124.
    Bytes expected = settingsfile::table().bytes();
    expected[1] = static_cast<uint8_t>(local.tm_year);
    expected[2] = static_cast<uint8_t>(local.tm_mon + 1);
    expected[3] = static_cast<uint8_t>(local.tm_mday);
    EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), expected);

    // The next start reads it.
    EXPECT_EQ(startIn(dir,
                      [&](StatApplication& app) {
                          app.loadSettings();
                          // The "|" makes the check fail if this lambda never ran, since an empty
                          // base path alone would look the same as an untouched string.
                          base = app.settings().basePath + "|";
                      }),
              "");
    EXPECT_EQ(base, "|");
}

TEST(Settings, ReadsTheBaseDirectory) {
    const std::pair<std::string, std::string> cases[] = {
        {" 1.000", "  C:\\HOST\\"},
        {" 0.500", "/srv/bbs/  "},
        {" 9.000", "C:\\HOST"},
        {"      ", ""},
    };
    for (const auto& [revision, path] : cases) {
        TempDir dir;
        dir.write("ctl/_gset.dbf", settingsfile::table(path, revision).bytes());  // found in any letter case
        std::string base;
        EXPECT_EQ(startIn(dir,
                          [&](StatApplication& app) {
                              app.loadSettings();
                              base = app.settings().basePath;
                          }),
                  "");
        // The expected base is the stored path with its blanks cut from both ends, so "
        // C:\\HOST\\" gives "C:\\HOST\\" and an all-blank path gives "".
        std::string stripped = path;
        stripped.erase(0, stripped.find_first_not_of(' ') == std::string::npos ? stripped.size()
                                                                               : stripped.find_first_not_of(' '));
        stripped.erase(stripped.find_last_not_of(' ') + 1);
        EXPECT_EQ(base, stripped) << revision << "|" << path;
    }
}

TEST(Settings, Failures) {
    {
        TempDir dir;
        Dbf t;
        // The table keeps only the second settings field, so loading stops at the missing
        // REVISION.
        t.fields = {settingsfile::fields()[1]};
        t.records = {""};
        dir.write("CTL/_GSET.DBF", t.bytes());
        EXPECT_EQ(startIn(dir, [](StatApplication& app) { app.loadSettings(); }), "REVISION: Invalid Field.");
    }
    {
        TempDir dir;
        Dbf t;
        // REVISION is present and valid here, so the check moves on and fails on TAVSETPATH.
        t.fields = {settingsfile::fields()[0]};
        t.records = {" 1.000"};
        dir.write("CTL/_GSET.DBF", t.bytes());
        EXPECT_EQ(startIn(dir, [](StatApplication& app) { app.loadSettings(); }), "TAVSETPATH: Invalid Field.");
    }
    {
        TempDir dir;
        dir.write("CTL/_GSET.DBF", std::string("damaged"));
        EXPECT_EQ(startIn(dir, [](StatApplication& app) { app.loadSettings(); }), "CTL\\_GSET.DBF cannot be opened.");
    }
    {
        TempDir dir;
        // A plain file named CTL stands where the directory must go, so the table can be neither
        // found nor created.
        dir.write("CTL", std::string("a file where the directory should be"));
        EXPECT_EQ(startIn(dir, [](StatApplication& app) { app.loadSettings(); }), "CTL\\_GSET.DBF cannot be created.");
    }
}

}  // namespace
