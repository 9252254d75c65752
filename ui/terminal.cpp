#include "ui/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <deque>
#include <exception>
#include <map>
#include <string>

#include "base/errors.h"
#include "ui/cp437.h"
#include "ui/stopsignals.h"
#include "ui/termcheck.h"
#include "ui/termmap.h"

namespace {

// What the messages call the full screen when the application names it
// nothing else.
const char* const defaultScreenName = "The full screen";

// Keys read in a row without result before the terminal counts as gone.
constexpr int maxFailedReads = 100;

// The console whose terminal is taken over, for the last-resort restore: a
// terminate handler is given nothing, so it finds the console here (one of
// the process's few globals, all of them its handlers' state: see
// ui/stopsignals.cpp).
TerminalConsole* activeConsole = nullptr;
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void restoreAndTerminate() {
    if (activeConsole != nullptr) activeConsole->stop();
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

// Without a UTF-8 locale the terminal cannot show the Unicode glyphs; the
// line-drawing set of the terminal stands in for the frames and shades
// (cp437LineDrawing), and other characters beyond ASCII become '?'.
chtype narrowGlyph(std::uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    if (const char letter = cp437LineDrawing[c]) return NCURSES_ACS(letter);
    return c == 0x00 || c == 0xFF ? ' ' : '?';
}

}  // namespace

struct TerminalConsole::State {
    SCREEN* screen = nullptr;
    std::string oldLocale;
    VideoMemory shown{};  // what the terminal shows
    VideoMemory cells{};  // the last cells given, for repaints
    CursorPlace cursor;
    bool shownValid = false;
    std::deque<BiosKey> pending;
    std::map<int, short> pairs;  // attribute colour bits -> colour pair
    short nextPair = 1;
    int colours = 0;
    bool unicode = true;
    int inFd = -1;
    // Caught from before the terminal is set up (so that the terminal
    // library leaves them alone) to after it is given back.
    std::unique_ptr<StopSignals> stops;

    attr_t attributes(std::uint8_t attribute, short& pair);
    void paintCells(const VideoMemory& next);
    void repaint();
    std::optional<BiosKey> nextKey(bool wait);
};

attr_t TerminalConsole::State::attributes(std::uint8_t attribute, short& pair) {
    pair = 0;
    TerminalColours c = mapAttribute(attribute, colours);
    attr_t result = A_NORMAL;
    if (c.blink) result |= A_BLINK;
    if (colours == 0) {
        // Monochrome: bright as bold, a coloured background as reverse.
        if (attribute & 0x08) result |= A_BOLD;
        if (attribute & 0x70) result |= A_REVERSE;
        return result;
    }
    if (c.bold) result |= A_BOLD;
    int key = c.foreground * 16 + c.background;
    auto it = pairs.find(key);
    if (it != pairs.end()) {
        pair = it->second;
    } else if (nextPair < COLOR_PAIRS) {
        init_pair(nextPair, c.foreground, c.background);
        pairs.emplace(key, nextPair);
        pair = nextPair++;
    }
    return result;
}

void TerminalConsole::State::paintCells(const VideoMemory& next) {
    for (int i = 0; i < screenCells; ++i) {
        auto at = static_cast<std::size_t>(2 * i);
        if (shownValid && next[at] == shown[at] && next[at + 1] == shown[at + 1]) continue;
        std::uint8_t ch = next[at];
        short pair = 0;
        attr_t attrs = attributes(next[at + 1], pair);
        // The bottom right cell cannot move the cursor on; the cell is shown
        // all the same.
        if (unicode) {
            wchar_t text[2] = {static_cast<wchar_t>(ch == 0 ? U' ' : cp437ToUnicode[ch]), 0};
            cchar_t cell;
            setcchar(&cell, text, attrs, pair, nullptr);
            mvadd_wch(i / screenColumns, i % screenColumns, &cell);
        } else {
            mvaddch(i / screenColumns, i % screenColumns, narrowGlyph(ch) | attrs | COLOR_PAIR(pair));
        }
    }
    shown = next;
    shownValid = true;
    cells = next;
    int column = std::min(std::max(cursor.column, 0), screenColumns - 1);
    int row = std::min(std::max(cursor.row, 0), screenRows - 1);
    move(row, column);
    switch (cursor.shape) {
    case CursorShape::hidden:
        curs_set(0);
        break;
    case CursorShape::underline:
        curs_set(1);
        break;
    case CursorShape::block:
        curs_set(2);
        break;
    }
    refresh();
}

void TerminalConsole::State::repaint() {
    clear();
    shownValid = false;
    paintCells(cells);
}

std::optional<BiosKey> TerminalConsole::State::nextKey(bool wait) {
    // Keys are taken without waiting; the wait is a poll that a stop signal
    // or a resize also ends.
    nodelay(stdscr, TRUE);
    int failed = 0;
    for (;;) {
        throwIfStopRequested();
        wint_t value = 0;
        int kind = wget_wch(stdscr, &value);
        if (kind == ERR) {
            if (!wait) return std::nullopt;
            pollfd watch[2] = {{inFd, POLLIN, 0}, {stops->wakeDescriptor(), POLLIN, 0}};
            if (poll(watch, 2, -1) < 0) {
                if (errno == EINTR) continue;  // a resize: the terminal library has noted it
                throw MessageError("The terminal cannot be read any more.");
            }
            // Input that gives no key, again and again: the terminal is gone.
            if (watch[0].revents != 0 && ++failed >= maxFailedReads)
                throw MessageError("The terminal cannot be read any more.");
            continue;
        }
        failed = 0;
        if (kind == KEY_CODE_YES && value == KEY_RESIZE) {
            repaint();
            continue;
        }
        if (std::optional<BiosKey> key = decodeTerminalKey(kind == KEY_CODE_YES, value)) return key;
    }
}

TerminalConsole::TerminalConsole(const char* term, std::FILE* in, std::FILE* out)
    : term_(term != nullptr ? std::optional<std::string>(term) : std::nullopt),
      in_(in),
      out_(out),
      screenName_(defaultScreenName) {}

std::string TerminalConsole::tooSmall() const {
    return screenName_ + " needs a terminal of at least 80 x 25 characters.";
}

TerminalConsole::~TerminalConsole() { stop(); }

bool TerminalConsole::started() const { return state_ != nullptr; }

void TerminalConsole::start() {
    if (state_) return;
    if (in_ == nullptr || out_ == nullptr || !isatty(fileno(in_)) || !isatty(fileno(out_)))
        throw MessageError(screenName_ + " needs a terminal; standard input and output must not be redirected.");
    winsize size{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col != 0 &&
        (size.ws_col < screenColumns || size.ws_row < screenRows))
        throw MessageError(tooSmall());

    switch (terminalType(term_ ? term_->c_str() : nullptr, fileno(out_))) {
    case TerminalType::unknown:
        throw MessageError(screenName_ + " cannot use this terminal (unknown TERM).");
    case TerminalType::cannotDraw:
        throw MessageError(screenName_ +
                           " cannot use this terminal type (TERM): it cannot move the cursor or clear the screen.");
    case TerminalType::canDraw:
        break;
    }

    auto curses = std::make_unique<State>();
    curses->inFd = fileno(in_);
    curses->stops = std::make_unique<StopSignals>();
    if (const char* old = std::setlocale(LC_CTYPE, nullptr)) curses->oldLocale = old;
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    curses->unicode = codeset != nullptr && std::string(codeset) == "UTF-8";
    curses->screen = newterm(term_->c_str(), out_, in_);  // a known type, as terminalType found
    if (curses->screen == nullptr) {
        std::setlocale(LC_CTYPE, curses->oldLocale.c_str());
        throw MessageError(screenName_ + " cannot use this terminal (unknown TERM).");
    }
    set_term(curses->screen);
    int rows = 0;
    int columns = 0;
    getmaxyx(stdscr, rows, columns);
    if (rows < screenRows || columns < screenColumns) {
        endwin();
        delscreen(curses->screen);
        std::setlocale(LC_CTYPE, curses->oldLocale.c_str());
        throw MessageError(tooSmall());
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(100);
    if (has_colors()) {
        start_color();
        curses->colours = COLORS;
    }
    state_ = std::move(curses);
    activeConsole = this;
    if (previousTerminate == nullptr) previousTerminate = std::set_terminate(restoreAndTerminate);
}

void TerminalConsole::stop() noexcept {
    if (!state_) return;
    curs_set(1);
    endwin();
    delscreen(state_->screen);
    std::setlocale(LC_CTYPE, state_->oldLocale.c_str());
    state_.reset();
    if (activeConsole == this) activeConsole = nullptr;
}

void TerminalConsole::paint(const VideoMemory& cells, const CursorPlace& cursor) {
    if (!state_) return;
    state_->cursor = cursor;
    state_->paintCells(cells);
}

void TerminalConsole::beep() {
    if (state_) ::beep();
}

BiosKey TerminalConsole::readKey() {
    if (!state_) throw MessageError("The keyboard is read only while the full screen is up.");
    if (!state_->pending.empty()) {
        BiosKey key = state_->pending.front();
        state_->pending.pop_front();
        return key;
    }
    return *state_->nextKey(true);
}

std::optional<BiosKey> TerminalConsole::peekKey() {
    if (!state_) return std::nullopt;
    if (state_->pending.empty()) {
        std::optional<BiosKey> key = state_->nextKey(false);
        if (!key) return std::nullopt;
        state_->pending.push_back(*key);
    }
    return state_->pending.front();
}
