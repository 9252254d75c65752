#pragma once
// The console on a terminal: through ncursesw on POSIX (terminal.cpp), the
// console's cell buffer on Windows (terminal_windows.cpp). Building one does nothing;
// start takes over the terminal (raw mode, so Ctrl+C is an ordinary key),
// stop and destruction give it back. Cells are painted only where they
// changed since the last paint, and each paint reaches the terminal in one
// write; a resize repaints everything.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ui/console.h"

class TerminalConsole : public Console {
public:
    // `term` is the terminal's type as TERM names it (null: unset), read by
    // `main`; in and out must both be terminals when the full screen starts.
    explicit TerminalConsole(const char* term, std::FILE* in = stdin, std::FILE* out = stdout);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // What the messages of a failed start call the full screen ("The full
    // screen" unless set), so that they name what the user started.
    void setScreenName(std::string name) { screenName_ = std::move(name); }

    void start() override;
    void stop() noexcept override;
    bool started() const override;

    void paint(const VideoMemory& cells, const CursorPlace& cursor) override;
    void beep() override;
    // Keys can only be read while started; before that they throw.
    BiosKey readKey() override;
    std::optional<BiosKey> peekKey() override;

private:
    struct State;

    std::string tooSmall() const;

    std::unique_ptr<State> state_;
    std::optional<std::string> term_;
    std::FILE* in_;
    std::FILE* out_;
    std::string screenName_;
};
