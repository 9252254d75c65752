// The real program's first start when the run fails: exit status 1, the
// message on standard error, and the settings table stored whole or not at
// all, never left under its temporary name.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/support/fixtures.h"

namespace {

using fixtures::TempDir;

TEST(Program, AFailedFirstStartLeavesNoTemporary) {
    struct Case {
        const char* args;
        const char* blocker;  // a file put where the directory CTL goes
        const char* message;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"/N:XYZ /A:X /F", nullptr, "Invalid date: XYZ", {"CTL/_GSET.DBF"}},
        {"/A:X /F", "CTL", "CTL\\_GSET.DBF cannot be created.", {"CTL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        if (c.blocker != nullptr) dir.write(c.blocker, std::string("not a directory"));
        std::filesystem::create_symlink(TAVSTAT_EXE, dir.path() / "tavstat");
        TempDir elsewhere;  // the start directory, which the program gives back
        const std::string err = elsewhere.str() + "/err";
        const std::string command = "cd '" + elsewhere.str() + "' && '" + dir.str() + "/tavstat' " + c.args +
                                    " >/dev/null 2>'" + err + "' </dev/null";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        const auto bytes = fixtures::readFile(err);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(c.message), std::string::npos);
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.insert(std::filesystem::relative(entry.path(), dir.path()).string());
        EXPECT_EQ(files, c.files);
        std::filesystem::remove(err);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing is written in the start directory";
    }
}

}  // namespace
