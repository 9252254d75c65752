// The configuration run of the real program in a real terminal (tmux), read
// back cell by cell with its colours.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The program runs in a tmux pane under the environment given (env(1)
// arguments, such as "TERM=dumb"); the terminal's modes are recorded before
// it starts and after it ends.
class Terminal : public tmuxscreen::Pane {
public:
    Terminal(const TempDir& dir, int width, int height, const std::vector<std::string>& environment = {})
        : Pane(dir, "tavstat-test-", std::chrono::seconds(15)) {
        const std::string program = dir.str() + "/tavstat";
        if (!std::filesystem::exists(program)) std::filesystem::create_symlink(TAVSTAT_EXE, program);
        std::filesystem::create_directories(dir.path() / "CTL");  // the program's directory is its home
        // The pane's shell records the terminal's modes, runs the program in
        // / under env(1) with the arguments given (its process id in a file,
        // so that signals reach the program itself), keeps its standard
        // error and exit status in files, records the modes again and stays
        // a while so the screen can be read after the program ended. The
        // directory and the env arguments are its arguments. The status and
        // the modes after are written under another name and renamed, so a
        // file the test sees is whole (a redirection creates it empty first).
        const std::string inner =
            "cd / && stty -g >\"$0/modes.before\"; sh -c 'echo $$ >\"$0/pid\"; exec env \"$@\"' \"$0\" \"$@\" "
            "2>\"$0/stderr\"; echo $? >\"$0/status.new\"; mv \"$0/status.new\" \"$0/status\"; "
            "stty -g >\"$0/modes.new\"; mv \"$0/modes.new\" \"$0/modes.after\"; sleep 60";
        std::vector<std::string> args = {
            "new-session", "-d",  "-x",     std::to_string(width), "-y", std::to_string(height), "sh",
            "-c",          inner, dir.str()};
        args.insert(args.end(), environment.begin(), environment.end());
        args.push_back(program);
        tmux(args);
    }

    void resize(int width, int height) {
        tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
    }
    // Sends a signal to the program itself (not to the shell around it).
    void signal(int number) { ASSERT_TRUE(trySignal(number)); }
    // The same for a program that may have ended: false when it had.
    bool trySignal(int number) {
        const pid_t pid = std::atoi(fixtures::readText(dir_.str() + "/pid").c_str());
        return pid > 0 && kill(pid, number) == 0;
    }
    // After the program ended: the terminal's modes are those it found, the
    // shell's screen is back and the cursor shows.
    void expectRestored() { Pane::expectRestored("#{cursor_flag} #{alternate_on}", "1 0\n"); }
};

std::string storedPath(const TempDir& dir) {
    return settingsfile::storedPath(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"));
}

#define REQUIRE_TMUX() TAV_REQUIRE_PROGRAM("tmux")

TEST(ConfigureInTerminal, LooksAsLaidOutAndStoresAPath) {
    REQUIRE_TMUX();
    TempDir dir;
    Terminal term(dir, 80, 25);
    ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen();
    auto cells = term.cells();
    ASSERT_GE(cells.size(), 25u);
    tmuxscreen::expectLayout(cells, tmuxscreen::kFormLayout);
    EXPECT_NE(term.screen().find("TAV Stat Configuration"), std::string::npos);

    // Enter completes the path at once and stays in the form.
    term.keys("/srv/bbs");
    term.key("Enter");
    ASSERT_TRUE(term.waitFor("/srv/bbs/ ")) << term.screen();
    std::string field;
    cells = term.cells();
    for (int x = 27; x < 37; ++x) field += cells[5][static_cast<size_t>(x)].ch;
    EXPECT_EQ(field, "/srv/bbs/ ");

    term.key("Escape");
    ASSERT_TRUE(term.waitFor("Save changes (Y/N)?")) << term.screen();
    tmuxscreen::expectLayout(term.cells(), tmuxscreen::kQuestionLayout);

    term.keys("q");  // not an answer
    term.key("Escape");
    term.keys("y");
    EXPECT_EQ(term.status(), 0);
    EXPECT_EQ(storedPath(dir), fixtures::pad("/srv/bbs/", settingsfile::kPathWidth));
    EXPECT_EQ(term.stderrText(), "");
    // The terminal is given back: the shell's screen, a visible cursor.
    EXPECT_EQ(term.screen().find("TAV Stat"), std::string::npos) << term.screen();
    EXPECT_EQ(term.query("#{cursor_flag}"), "1\n");
}

// Esc asks whether to store the typed path: Y stores it completed with the
// separator it uses, N stores nothing.
TEST(ConfigureInTerminal, EscThenTheAnswerDecidesWhatIsStored) {
    REQUIRE_TMUX();
    struct Case {
        const char* typed;
        const char* answer;
        std::string stored;  // TAVSETPATH's text afterwards
    };
    const Case cases[] = {
        {"C:\\HOST", "Y", "C:\\HOST\\"},
        {"/somewhere", "n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " then " + c.answer);
        TempDir dir;
        Terminal term(dir, 80, 25);
        ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:"));
        term.keys(c.typed);
        term.key("Escape");
        ASSERT_TRUE(term.waitFor("Save changes"));
        term.keys(c.answer);
        EXPECT_EQ(term.status(), 0);
        EXPECT_EQ(storedPath(dir), fixtures::pad(c.stored, settingsfile::kPathWidth));
    }
}

// In a UTF-8 locale a path with a letter beyond ASCII is stored as the file
// system spells it there, and the next run shows it as typed.
TEST(ConfigureInTerminal, APathIsStoredInUtf8AndShownAgainAsTyped) {
    REQUIRE_TMUX();
    TempDir dir;
    {
        Terminal term(dir, 80, 25, {"LC_ALL=C.UTF-8"});
        ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen();
        term.keys("/srv/b\u00E4");
        term.key("Escape");
        ASSERT_TRUE(term.waitFor("Save changes")) << term.screen();
        term.keys("y");
        EXPECT_EQ(term.status(), 0);
        EXPECT_EQ(term.stderrText(), "");
    }
    EXPECT_EQ(storedPath(dir), fixtures::pad("/srv/b\xC3\xA4/", settingsfile::kPathWidth));
    std::filesystem::remove(dir.path() / "status");
    Terminal again(dir, 80, 25, {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(again.waitFor("Path to TAVSETUP.EXE:")) << again.screen();
    const auto cells = again.cells();
    ASSERT_GE(cells.size(), 6u);
    std::string field;
    for (int x = 27; x < 36; ++x) field += cells[5][static_cast<size_t>(x)].ch;
    EXPECT_EQ(field, "/srv/b\u00E4/ ");
    again.key("Escape");
    ASSERT_TRUE(again.waitFor("Save changes")) << again.screen();
    again.keys("n");
    EXPECT_EQ(again.status(), 0);
}

TEST(ConfigureInTerminal, AFailureOnTheScreenEndsOnStandardError) {
    REQUIRE_TMUX();
    TempDir dir;
    // A settings table that announces a production index cannot be written.
    fixtures::Dbf settings = settingsfile::table();
    settings.flags = 0x01;
    dir.write("CTL/_GSET.DBF", settings.bytes());
    Terminal term(dir, 80, 25);
    ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:"));
    term.keys("/srv/bbs");
    term.key("Escape");
    ASSERT_TRUE(term.waitFor("Save changes"));
    term.keys("y");
    EXPECT_EQ(term.status(), 1);
    const std::string message = term.stderrText();
    EXPECT_EQ(message.rfind("tavstat: " + dir.str() + "/CTL/_GSET.DBF: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    EXPECT_EQ(term.screen().find("TAV Stat"), std::string::npos) << term.screen();
    EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), settings.bytes());
}

// A settings table the user may not write is refused when the path is
// stored: the line on standard error says so, and the table keeps its
// bytes, its file and its mode. Permissions do not hold for root, so root
// runs the program as an ordinary user.
TEST(ConfigureInTerminal, ATableTheUserMayNotWriteIsRefused) {
    REQUIRE_TMUX();
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        if (fixtures::findProgram("setpriv").empty())
            TAV_SKIP("setpriv", "root is let write any table, and setpriv(1) to run as another user is missing");
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    TempDir dir;
    fixtures::Dbf settings = settingsfile::table("/old/");
    const std::string file = dir.write("CTL/_GSET.DBF", settings.bytes());
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // The directories let everyone in and write, as a shared home may: a
    // copy could be renamed over the table.
    std::filesystem::create_directories(dir.path() / "CTL");
    ASSERT_EQ(chmod(dir.str().c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir.str() + "/CTL").c_str(), 0777), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    Terminal term(dir, 80, 25, asUser);
    ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen() << term.stderrText();
    term.keys("/srv/new");
    term.key("Escape");
    ASSERT_TRUE(term.waitFor("Save changes")) << term.screen();
    term.keys("y");
    EXPECT_EQ(term.status(), 1);
    EXPECT_EQ(term.stderrText(), "tavstat: " + file + ": " + std::strerror(EACCES) + "\n");
    term.expectRestored();
    EXPECT_EQ(fixtures::readFile(file), settings.bytes());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "CTL"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"_GSET.DBF"});
}

TEST(ConfigureInTerminal, RefusesASmallTerminal) {
    REQUIRE_TMUX();
    TempDir dir;
    Terminal term(dir, 60, 20);
    EXPECT_EQ(term.status(), 1);
    const std::string message = term.stderrText();
    EXPECT_NE(message.find("80 x 25"), std::string::npos) << message;
    EXPECT_EQ(message.back(), '\n');
    EXPECT_EQ(message, "tavstat: The configuration screen needs a terminal of at least 80 x 25 characters.\n");
}

TEST(ConfigureInTerminal, RefusesToRunWithoutATerminal) {
    TempDir dir;
    const std::string program = dir.str() + "/tavstat";
    std::filesystem::create_symlink(TAVSTAT_EXE, program);
    std::filesystem::create_directory(dir.path() / "CTL");  // the program's directory is its home
    const fixtures::Outcome r = fixtures::run({program});
    EXPECT_EQ(r.status, 1);
    const std::string& message = r.err;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    EXPECT_EQ(message,
              "tavstat: The configuration screen needs a terminal; standard input and output must not be "
              "redirected.\n");
}

TEST(ConfigureInTerminal, TerminalsThatCannotDrawAreRefused) {
    REQUIRE_TMUX();
    struct Case {
        std::vector<std::string> environment;
        const char* says;
    };
    const Case cases[] = {
        {{"TERM=dumb"}, "cannot move the cursor or clear the screen"},
        {{"TERM=no-such-terminal-type"}, "unknown TERM"},
        {{"TERM="}, "unknown TERM"},
        {{"-u", "TERM"}, "unknown TERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        TempDir dir;
        Terminal term(dir, 80, 25, c.environment);
        EXPECT_EQ(term.status(), 1);  // no key is sent: it waits for none
        const std::string message = term.stderrText();
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.rfind("tavstat: The configuration screen ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        term.expectRestored();
    }
}

TEST(ConfigureInTerminal, ASmallerTerminalKeepsItRunningAndItRepaintsWhenLargeAgain) {
    REQUIRE_TMUX();
    TempDir dir;
    Terminal term(dir, 80, 25);
    ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen();
    term.resize(60, 20);
    term.keys("/srv");
    ASSERT_TRUE(term.waitFor("/srv")) << term.screen();
    term.resize(30, 8);
    term.keys("/bbs");
    term.resize(80, 25);
    ASSERT_TRUE(term.waitFor("/srv/bbs")) << term.screen();
    ASSERT_TRUE(term.waitFor(" TAV Stat v1.000  Host file-area statistics")) << term.screen();
    const auto cells = term.cells();
    ASSERT_GE(cells.size(), 25u);
    EXPECT_EQ(cells[9][78].ch, "\u255D");  // the frame's far corner, beyond the small sizes
    EXPECT_EQ(cells[9][78].bg, 3);
    EXPECT_EQ(cells[23][79].ch, "\u2591");
    term.key("Escape");
    ASSERT_TRUE(term.waitFor("Save changes")) << term.screen();
    term.keys("y");
    EXPECT_EQ(term.status(), 0);
    EXPECT_EQ(storedPath(dir), fixtures::pad("/srv/bbs/", settingsfile::kPathWidth));
    EXPECT_EQ(term.stderrText(), "");
    term.expectRestored();
}

TEST(ConfigureInTerminal, StopSignalsRestoreTheTerminalAndStoreNothing) {
    REQUIRE_TMUX();
    struct Case {
        int signal;
        const char* name;
        bool firstStart;  // no settings table yet
        bool atQuestion;  // signalled while "Save changes (Y/N)?" waits
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", false, false},
        {SIGHUP, "SIGHUP", false, true},
        {SIGINT, "SIGINT", false, false},
        {SIGTERM, "SIGTERM", true, true},
    };
    fixtures::Dbf settings = settingsfile::table("/old/");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.firstStart ? ", first start" : "") +
                     (c.atQuestion ? ", at the question" : ""));
        TempDir dir;
        if (!c.firstStart) dir.write("CTL/_GSET.DBF", settings.bytes());
        Terminal term(dir, 80, 25);
        ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen();
        term.keys("/new");
        term.key("Enter");  // completes the edit, stores nothing yet
        ASSERT_TRUE(term.waitFor("/new/")) << term.screen();
        if (c.atQuestion) {
            term.key("Escape");
            ASSERT_TRUE(term.waitFor("Save changes")) << term.screen();
        }
        term.signal(c.signal);
        EXPECT_EQ(term.status(), 128 + c.signal);
        EXPECT_EQ(term.stderrText(), "tavstat: Stopped by " + std::string(c.name) + ". Nothing was stored.\n");
        term.expectRestored();
        // The table keeps its bytes; no temporary file is left beside it.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "CTL"))
            files.push_back(entry.path().filename().string());
        if (c.firstStart) {
            EXPECT_TRUE(files.empty()) << files.front();
        } else {
            EXPECT_EQ(files, std::vector<std::string>{"_GSET.DBF"});
            EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), settings.bytes());
        }
    }
}

// Another writer of the settings table holding its lock: flock(1), in a
// process group of its own, until released.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execlp("flock", "flock", path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
        // Held once a try of our own fails.
        for (int i = 0; i < 500 && !held_; ++i) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                held_ = flock(fd, LOCK_EX | LOCK_NB) != 0;
                close(fd);
            }
            if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

bool holdsTemporary(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "CTL"))
        if (entry.path().filename().string().find(".tavtmp-") != std::string::npos) return true;
    return false;
}

// The operator answers Y while another writer holds the settings table's
// lock, and a stop signal comes: while the store waits, or about when the
// lock is let go and the table is put in place. The store waits no longer
// than the stop, and what the program says agrees with what the table holds
// in every round: "Nothing was stored." and the old table, or "The path was
// stored." and the new one; no temporary is left either way.
TEST(ConfigureInTerminal, AStopAndAStoreAgree) {
    REQUIRE_TMUX();
    TAV_REQUIRE_PROGRAM("flock");
    struct Round {
        int signal;
        const char* name;
        int afterRelease;  // ms from letting the lock go to the signal; -1: it stays held
    };
    const Round rounds[] = {
        {SIGTERM, "SIGTERM", -1}, {SIGHUP, "SIGHUP", -1},   {SIGINT, "SIGINT", -1}, {SIGTERM, "SIGTERM", 0},
        {SIGHUP, "SIGHUP", 1},    {SIGTERM, "SIGTERM", 2},  {SIGHUP, "SIGHUP", 3},  {SIGTERM, "SIGTERM", 5},
        {SIGHUP, "SIGHUP", 8},    {SIGTERM, "SIGTERM", 12}, {SIGHUP, "SIGHUP", 20}, {SIGTERM, "SIGTERM", 40},
    };
    fixtures::Dbf settings = settingsfile::table("/old/");
    int stored = 0, notStored = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.afterRelease) + " ms after the release");
        TempDir dir;
        dir.write("CTL/_GSET.DBF", settings.bytes());
        HeldLock lock(dir.str() + "/CTL/._GSET.DBF.tavlock");
        ASSERT_TRUE(lock.held());
        Terminal term(dir, 80, 25);
        ASSERT_TRUE(term.waitFor("Path to TAVSETUP.EXE:")) << term.screen();
        term.keys("/new");
        term.key("Escape");
        ASSERT_TRUE(term.waitFor("Save changes")) << term.screen();
        term.keys("y");
        // The copy is made; the store waits for the lock.
        for (int i = 0; i < 500 && !holdsTemporary(dir); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(holdsTemporary(dir));
        int status = 0;
        if (r.afterRelease < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto sent = std::chrono::steady_clock::now();
            term.signal(r.signal);
            status = term.status();
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1)) << "the wait went on";
        } else {
            lock.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(r.afterRelease));
            (void)term.trySignal(r.signal);  // the program may have ended
            status = term.status();
        }
        const std::string message = term.stderrText();
        const std::string path = storedPath(dir);
        if (status == 0) {
            EXPECT_EQ(message, "");  // the signal came after the end
            EXPECT_EQ(path, fixtures::pad("/new/", settingsfile::kPathWidth));
        } else if (path == fixtures::pad("/new/", settingsfile::kPathWidth)) {
            EXPECT_EQ(status, 128 + r.signal);
            // Or, past the end of main, where the program's handlers are
            // given back, the signal's own end, which says nothing of the
            // store (the shell names the signal).
            if (message != std::string(strsignal(r.signal)) + "\n") {
                EXPECT_EQ(message, "tavstat: Stopped by " + std::string(r.name) + ". The path was stored.\n");
            }
        } else {
            EXPECT_EQ(status, 128 + r.signal);
            EXPECT_EQ(message, "tavstat: Stopped by " + std::string(r.name) + ". Nothing was stored.\n");
            EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), settings.bytes());
        }
        (path == fixtures::pad("/new/", settingsfile::kPathWidth) ? stored : notStored) += 1;
        EXPECT_FALSE(holdsTemporary(dir));
        term.expectRestored();
    }
    std::printf("stopped rounds: %d stored, %d not stored\n", stored, notStored);
}

}  // namespace
