// The configuration screen of the Windows build in a real console: Wine's,
// which draws on the terminal it runs in. tmux holds that terminal, and the
// screen is read back cell by cell with its colours, against the same places
// the POSIX screen's test expects. This is a program of this machine (the
// Windows build makes it natively): it starts the Windows program under Wine
// through tools/cross.sh windows exec, with the build's Wine prefix.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/configure_screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"

namespace {

using fixtures::TempDir;

// The Windows program under test (the build gives its path).
std::string windowsProgram() {
    const char* path = std::getenv("TAV_WINDOWS_TAVSTAT");
    return path != nullptr ? path : "";
}

#define REQUIRE_WINE_AND_TMUX()                                                                                       \
    do {                                                                                                              \
        TAV_REQUIRE_PROGRAM("tmux");                                                                                  \
        if (!std::filesystem::exists("/usr/lib/wine/wine64") && !::skips::haveProgram("wine64"))                      \
            TAV_SKIP("wine64", "wine64 is not installed (tools/deps.sh --cross windows installs it)");                \
        ASSERT_TRUE(std::filesystem::exists(windowsProgram()))                                                        \
            << "TAV_WINDOWS_TAVSTAT names no program: '" << windowsProgram() << "' (ctest in build-windows sets it)"; \
    } while (false)

// How long Wine may take to start the program or to end it: a first start
// in the prefix may set it up. Every wait ends as soon as what it waits for
// is there.
constexpr auto kWineWait = std::chrono::seconds(60);

// The program, copied into the test's directory beside an empty CTL folder
// (so that the folder is its home, as on a host), runs under Wine in a tmux
// pane of 80 x 25. The pane's shell records the terminal's modes before and
// after, keeps standard error and the exit status in files (written under
// another name and renamed, so that a file the test sees is whole), and
// stays a while so the screen can be read after the program ended. Ctrl+C
// on the terminal is SIGINT to the pane's processes too: the shell catches
// it and goes on (the program is given the default action, as a caught
// signal is not inherited).
class WineConsole : public tmuxscreen::Pane {
public:
    explicit WineConsole(const TempDir& dir) : Pane(dir, "tavstat-wine-test-", kWineWait) {
        const std::string program = dir.str() + "/tavstat.exe";
        if (!std::filesystem::exists(program)) std::filesystem::copy_file(windowsProgram(), program);
        std::filesystem::create_directories(dir.path() / "CTL");
        for (const char* file : {"status", "modes.after", "stderr"}) std::filesystem::remove(dir.path() / file);
        const std::string inner =
            "trap : INT; cd / && stty -g >\"$0/modes.before\"; \"$@\" 2>\"$0/stderr\"; echo $? >\"$0/status.new\"; "
            "mv \"$0/status.new\" \"$0/status\"; stty -g >\"$0/modes.new\"; mv \"$0/modes.new\" \"$0/modes.after\"; "
            "sleep 600";
        tmux({"new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", inner, dir.str(), "env", "-u", "TAVSTAT_HOME",
              std::string(TAV_SOURCE_DIR) + "/tools/cross.sh", "windows", "exec", program});
    }

    // After the program ended: the terminal's modes are those it found, and
    // the form is gone from it with the cursor shown.
    void expectRestored() { Pane::expectRestored("#{cursor_flag}", "1\n"); }
};

const std::string settingsTable = "CTL/_GSET.DBF";

// A settings table's bytes with its date of last change (bytes 1 to 3) left
// out, which the run writes as the day's.
fixtures::Bytes withoutDate(fixtures::Bytes bytes) {
    for (size_t i = 1; i < 4 && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
}

// The table the first start writes when the path is stored: the one record
// with the revision and the path, as the POSIX program writes it.
fixtures::Bytes storedTable(const std::string& path) { return withoutDate(settingsfile::table(path).bytes()); }

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    return files;
}

TEST(WindowsConsole, LooksAsOnPosixAndStoresATypedPath) {
    REQUIRE_WINE_AND_TMUX();
    TempDir dir;
    WineConsole console(dir);
    ASSERT_TRUE(console.waitFor("Path to TAVSETUP.EXE:")) << console.screen() << console.stderrText();
    EXPECT_EQ(console.query("#{window_width} #{window_height}"), "80 25\n");
    tmuxscreen::Cells cells = console.cells();
    ASSERT_GE(cells.size(), 25u);
    tmuxscreen::expectLayout(cells, tmuxscreen::kFormLayout);
    EXPECT_EQ(tmuxscreen::rowText(cells, 2, 1, 28), "╔═╡ TAV Stat Configuration ╞");
    EXPECT_EQ(tmuxscreen::rowText(cells, 24, 0, 43), " TAV Stat v1.000  Host file-area statistics");

    // Enter completes the path with its separator and stays in the form.
    console.keys("/srv/bbs");
    console.key("Enter");
    ASSERT_TRUE(console.waitFor("/srv/bbs/ ")) << console.screen();
    EXPECT_EQ(tmuxscreen::rowText(console.cells(), 5, 27, 10), "/srv/bbs/ ");

    console.key("Escape");
    ASSERT_TRUE(console.waitFor("Save changes (Y/N)?")) << console.screen();
    tmuxscreen::expectLayout(console.cells(), tmuxscreen::kQuestionLayout);

    console.keys("q");  // not an answer
    console.key("Escape");
    console.keys("y");
    EXPECT_EQ(console.status(), 0) << console.screen();
    EXPECT_EQ(console.stderrText(), "");
    EXPECT_EQ(withoutDate(fixtures::readFile(dir.str() + "/" + settingsTable)), storedTable("/srv/bbs/"));
    console.expectRestored();
}

// Esc asks whether to store the typed path: Y stores it completed with the
// separator it uses, N stores nothing of it (a first start writes the table
// with no path, as on POSIX; a table already there keeps its bytes).
TEST(WindowsConsole, EscThenTheAnswerDecidesWhatIsStored) {
    REQUIRE_WINE_AND_TMUX();
    struct Case {
        const char* before;  // the stored path before, or nullptr for a first start
        const char* typed;
        const char* answer;
        const char* after;  // the stored path after
    };
    const Case cases[] = {
        {nullptr, "C:\\HOST", "Y", "C:\\HOST\\"},
        {nullptr, "\\\\server\\bbs", "y", "\\\\server\\bbs\\"},
        {nullptr, "/somewhere", "n", ""},
        {"D:\\OLD\\", "C:\\NEW", "N", "D:\\OLD\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "first start") + ", " + c.typed + " then " + c.answer);
        TempDir dir;
        fixtures::Bytes old;
        if (c.before != nullptr) {
            old = settingsfile::table(c.before).bytes();
            dir.write(settingsTable, old);
        }
        WineConsole console(dir);
        ASSERT_TRUE(console.waitFor("Path to TAVSETUP.EXE:")) << console.screen() << console.stderrText();
        console.keys(c.typed);
        console.key("Escape");
        ASSERT_TRUE(console.waitFor("Save changes")) << console.screen();
        console.keys(c.answer);
        EXPECT_EQ(console.status(), 0) << console.screen();
        EXPECT_EQ(console.stderrText(), "");
        const std::string table = dir.str() + "/" + settingsTable;
        EXPECT_EQ(filesIn(dir.path() / "CTL"), std::vector<std::string>{"_GSET.DBF"});
        if (c.before != nullptr && std::string(c.before) == c.after) {
            EXPECT_EQ(fixtures::readFile(table), old);  // not written again
        } else {
            EXPECT_EQ(withoutDate(fixtures::readFile(table)), storedTable(c.after));
        }
        console.expectRestored();
    }
}

// Ctrl+C at the form or at the question: the console is given back, the
// status and the words are those of SIGINT on POSIX, and nothing is stored.
TEST(WindowsConsole, CtrlCRestoresTheConsoleAndStoresNothing) {
    REQUIRE_WINE_AND_TMUX();
    struct Case {
        bool firstStart;  // no settings table yet
        bool atQuestion;  // pressed while "Save changes (Y/N)?" waits
    };
    const Case cases[] = {{true, false}, {false, true}, {true, true}};
    const fixtures::Bytes old = settingsfile::table("D:\\OLD\\").bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firstStart ? "first start" : "a table there") +
                     (c.atQuestion ? ", at the question" : ", at the form"));
        TempDir dir;
        if (!c.firstStart) dir.write(settingsTable, old);
        WineConsole console(dir);
        ASSERT_TRUE(console.waitFor("Path to TAVSETUP.EXE:")) << console.screen() << console.stderrText();
        console.keys("C:\\NEW");
        console.key("Enter");  // completes the edit, stores nothing yet
        ASSERT_TRUE(console.waitFor("C:\\NEW\\")) << console.screen();
        if (c.atQuestion) {
            console.key("Escape");
            ASSERT_TRUE(console.waitFor("Save changes")) << console.screen();
        }
        console.key("C-c");
        EXPECT_EQ(console.status(), 130) << console.screen();
        EXPECT_EQ(console.stderrText(), "tavstat: Stopped by SIGINT. Nothing was stored.\n");
        console.expectRestored();
        if (c.firstStart) {
            EXPECT_EQ(filesIn(dir.path() / "CTL"), std::vector<std::string>{});
        } else {
            EXPECT_EQ(filesIn(dir.path() / "CTL"), std::vector<std::string>{"_GSET.DBF"});
            EXPECT_EQ(fixtures::readFile(dir.str() + "/" + settingsTable), old);
        }
    }
}

}  // namespace
