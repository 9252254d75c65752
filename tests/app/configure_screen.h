#pragma once
// The configuration screen as a terminal shows it, read back from tmux: the
// pane the program runs in, the cells of a capture with their PC colours,
// and the places of the form's parts that every console the program draws
// in must show alike (a POSIX terminal, Windows' console).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace tmuxscreen {

// One screen cell as the terminal shows it: its character (UTF-8) and its
// PC colour numbers, taken back from the terminal's colour codes.
struct Cell {
    std::string ch;
    int fg = 7;
    int bg = 0;
};

using Cells = std::vector<std::vector<Cell>>;

// Reads tmux's capture with escape sequences: SGR 30-37/90-97 foreground,
// 40-47/100-107 background, 0 reset, 1 bold (bright foreground).
inline Cells parseCapture(const std::string& text) {
    static const int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Cells rows(1);
    int fg = 7, bg = 0;
    bool bold = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_of("ABCDEFGHJKSTfmnsuhl", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::string params = text.substr(i + 2, end - i - 2);
                if (params.empty()) params = "0";
                size_t p = 0;
                while (p <= params.size()) {
                    size_t q = params.find(';', p);
                    if (q == std::string::npos) q = params.size();
                    const int v = std::atoi(params.substr(p, q - p).c_str());
                    if (v == 0)
                        fg = 7, bg = 0, bold = false;
                    else if (v == 1)
                        bold = true;
                    else if (v == 22)
                        bold = false;
                    else if (v >= 30 && v <= 37)
                        fg = ansiToPc[v - 30];
                    else if (v == 39)
                        fg = 7;
                    else if (v >= 90 && v <= 97)
                        fg = ansiToPc[v - 90] + 8;
                    else if (v >= 40 && v <= 47)
                        bg = ansiToPc[v - 40];
                    else if (v == 49)
                        bg = 0;
                    else if (v >= 100 && v <= 107)
                        bg = ansiToPc[v - 100];
                    p = q + 1;
                }
            }
            i = end + 1;
        } else {
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            rows.back().push_back({text.substr(i, len), bold && fg < 8 ? fg + 8 : fg, bg});
            i += len;
        }
    }
    return rows;
}

// A tmux server of its own holding one pane that a shell command runs the
// program in; the command keeps, in the test's directory, the terminal's
// modes before and after ("modes.before", "modes.after"), the program's
// standard error ("stderr") and its exit status ("status"), each file whole
// once there. Every wait ends as soon as what it waits for is there, or
// after `wait`.
class Pane {
public:
    Pane(const fixtures::TempDir& dir, const std::string& socketPrefix, std::chrono::milliseconds wait)
        : dir_(dir), socket_(nextSocket(socketPrefix)), wait_(wait) {}
    ~Pane() {
        try {
            tmux({"kill-server"});
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the terminal could not be closed: " << e.what();
        }
    }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    fixtures::Outcome tmux(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"tmux", "-L", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return fixtures::run(argv);
    }
    void keys(const std::string& literal) { tmux({"send-keys", "-l", literal}); }
    void key(const std::string& name) { tmux({"send-keys", name}); }
    std::string screen() { return tmux({"capture-pane", "-p"}).out; }
    Cells cells() { return parseCapture(tmux({"capture-pane", "-p", "-e"}).out); }
    // A tmux format (such as #{cursor_flag}) expanded for the pane.
    std::string query(const std::string& format) { return tmux({"display", "-p", format}).out; }

    // Waits until the screen shows the text (or the program has ended).
    bool waitFor(const std::string& text) {
        return waitUntil([&] { return screen().find(text) != std::string::npos; });
    }
    // The program's exit status, once it has ended; -1 if it does not end.
    int status() {
        const std::string file = dir_.str() + "/status";
        if (!waitUntil([&] { return std::filesystem::exists(file); })) return -1;
        return std::atoi(fixtures::readText(file).c_str());
    }
    std::string stderrText() { return fixtures::readText(dir_.str() + "/stderr"); }

    // After the program ended: the terminal's modes are those it found, the
    // form is gone from the screen, and `cursor` (a tmux format of the
    // cursor's state) expands to `shown`.
    void expectRestored(const std::string& cursor, const std::string& shown) {
        const std::string after = dir_.str() + "/modes.after";
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(after); }));
        const std::string before = fixtures::readText(dir_.str() + "/modes.before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(fixtures::readText(after), before);
        const std::string text = screen();
        EXPECT_EQ(text.find("TAV Stat"), std::string::npos) << text;
        EXPECT_EQ(text.find("\u2591"), std::string::npos) << text;  // no desktop shade
        EXPECT_EQ(query(cursor), shown);
    }

protected:
    const fixtures::TempDir& dir_;

private:
    template <typename Done>
    bool waitUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + wait_;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // A server of its own for every pane: one that is shutting down cannot
    // take the next session.
    static std::string nextSocket(const std::string& prefix) {
        static int made = 0;
        return prefix + std::to_string(::getpid()) + "-" + std::to_string(++made);
    }

    std::string socket_;
    std::chrono::milliseconds wait_;
};

// A run of text at a place, in one colour.
struct Place {
    int x, y;
    const char* text;
    int fg, bg;
};

// The first start's desktop and form, before a key.
inline constexpr Place kFormLayout[] = {
    {0, 0, "░", 9, 7},                  // desktop: light shade, light blue on light grey
    {0, 24, " TAV Stat v1.000", 4, 7},  // bottom line, red on light grey
    {1, 2, "╔", 15, 3},                 // main frame, white on cyan
    {78, 9, "╝", 15, 3},
    {2, 3, " <ESC> to return", 15, 3},
    {3, 5, " Path to TAVSETUP.EXE:  ", 14, 3},  // label and its blank, yellow on cyan
    {27, 5, " ", 4, 7},                         // edit area, red on light grey
    {71, 5, " ", 4, 7},
    {72, 5, " ", 15, 3},
};

// The question Esc asks, in its window over the form.
inline constexpr Place kQuestionLayout[] = {
    {27, 3, "╔", 15, 2}, {51, 7, "╝", 15, 2}, {28, 5, " Save changes (Y/N)? ", 15, 2},  // white on green
};

// Each place shows its text in its colours.
template <size_t N>
void expectLayout(const Cells& cells, const Place (&layout)[N]) {
    for (const Place& p : layout) {
        std::string text;
        for (int i = 0; text.size() < std::string(p.text).size(); ++i) {
            const size_t y = static_cast<size_t>(p.y), x = static_cast<size_t>(p.x + i);
            if (y >= cells.size() || x >= cells[y].size()) {
                ADD_FAILURE() << "no cell at " << x << "," << y << " for " << p.text;
                break;
            }
            const Cell& cell = cells[y][x];
            text += cell.ch;
            EXPECT_EQ(cell.fg, p.fg) << p.text << " at " << x << "," << y;
            EXPECT_EQ(cell.bg, p.bg) << p.text << " at " << x << "," << y;
        }
        EXPECT_EQ(text, p.text) << "at " << p.x << "," << p.y;
    }
}

// The characters of a row from column `x` on, `count` cells of them.
inline std::string rowText(const Cells& cells, size_t y, size_t x, size_t count) {
    std::string text;
    for (size_t i = x; y < cells.size() && i < x + count && i < cells[y].size(); ++i) text += cells[y][i].ch;
    return text;
}

}  // namespace tmuxscreen
