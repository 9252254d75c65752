// The console on Windows: the console's own cell buffer, which is what the
// PC's colour text buffer was. The 80 x 25 cells are written in one call
// (WriteConsoleOutputW) with the PC's attributes, which are the console's
// own; code page 437 is shown through the Unicode characters of its glyphs,
// so the console's code page does not matter. Keys come as the console's key
// events and are turned into the BIOS key codes the forms read. The screen is
// drawn in a screen buffer of its own, so that giving the console back shows
// what it showed before.

#include <windows.h>

#include <array>
#include <deque>
#include <exception>
#include <vector>

#include "base/errors.h"
#include "ui/cp437.h"
#include "ui/stopsignals.h"
#include "ui/terminal.h"

namespace {

const char* const defaultScreenName = "The full screen";

// The console given back by the last-resort restore: a terminate handler is
// given nothing, so it finds the console here.
TerminalConsole* activeConsole = nullptr;
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void restoreAndTerminate() {
    if (activeConsole != nullptr) activeConsole->stop();
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

bool isConsole(HANDLE h, DWORD& mode) { return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode); }

// The keys that have no character, by virtual key: their BIOS codes (scan
// code, ASCII 0).
constexpr std::array<std::pair<WORD, BiosKey>, 16> kFunctionKeys = {{
    {VK_UP, 0x4800},
    {VK_DOWN, 0x5000},
    {VK_LEFT, 0x4B00},
    {VK_RIGHT, 0x4D00},
    {VK_HOME, 0x4700},
    {VK_END, 0x4F00},
    {VK_PRIOR, 0x4900},
    {VK_NEXT, 0x5100},
    {VK_INSERT, 0x5200},
    {VK_DELETE, 0x5300},
    {VK_F1, 0x3B00},
    {VK_F2, 0x3C00},
    {VK_F3, 0x3D00},
    {VK_F4, 0x3E00},
    {VK_F5, 0x3F00},
    {VK_F6, 0x4000},
}};

// Keys with a character that a console may give with their virtual key
// alone, the character left out (Wine's console on a terminal gives Esc so).
constexpr std::array<std::pair<WORD, BiosKey>, 4> kCharacterKeys = {{
    {VK_ESCAPE, 0x011B},
    {VK_RETURN, 0x1C0D},
    {VK_TAB, 0x0F09},
    {VK_BACK, 0x0E08},
}};

// Characters the keyboard BIOS gives with a scan code of their key.
constexpr std::array<std::pair<wchar_t, BiosKey>, 7> kControlKeys = {{
    {0x08, 0x0E08},  // Backspace
    {0x7F, 0x0E08},
    {0x09, 0x0F09},  // Tab
    {0x0D, 0x1C0D},  // Enter
    {0x0A, 0x1C0D},
    {0x1B, 0x011B},  // Esc
    {0x19, 0x1519},  // Ctrl+Y
}};

}  // namespace

// The BIOS key of a console key event, or none for a key that gives none
// (a shift key alone, a character beyond code page 437).
std::optional<BiosKey> biosKeyOf(const KEY_EVENT_RECORD& key) {
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) {
        for (const auto& [virtualKey, bios] : kFunctionKeys)
            if (virtualKey == key.wVirtualKeyCode) return bios;
        for (const auto& [virtualKey, bios] : kCharacterKeys)
            if (virtualKey == key.wVirtualKeyCode) return bios;
        return std::nullopt;
    }
    for (const auto& [ch, bios] : kControlKeys)
        if (ch == c) return bios;
    if (c < 0x80) return static_cast<BiosKey>(c);
    if (std::optional<std::uint8_t> byte = unicodeToCp437(static_cast<char32_t>(c))) return *byte;
    return std::nullopt;
}

struct TerminalConsole::State {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE original = INVALID_HANDLE_VALUE;  // the screen buffer shown before
    HANDLE screen = INVALID_HANDLE_VALUE;    // the one drawn in
    bool ownScreen = false;
    DWORD inputMode = 0;
    CONSOLE_CURSOR_INFO originalCursor{};
    // What the window of the buffer shown before held, written back when
    // it is shown again.
    std::vector<CHAR_INFO> originalCells;
    SMALL_RECT originalWindow{};
    VideoMemory cells{};
    CursorPlace cursor;
    std::deque<BiosKey> pending;
    std::unique_ptr<StopSignals> stops;

    void paintCells();
    std::optional<BiosKey> nextKey(bool wait);
};

void TerminalConsole::State::paintCells() {
    std::array<CHAR_INFO, screenCells> buffer{};
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const std::uint8_t ch = cells[2 * i];
        buffer[i].Char.UnicodeChar = static_cast<WCHAR>(ch == 0 ? U' ' : cp437ToUnicode[ch]);
        // The PC's attribute bits are the console's; the blink bit, which
        // the console cannot show, is left out rather than shown as a bright
        // background.
        buffer[i].Attributes = static_cast<WORD>(cells[2 * i + 1] & 0x7F);
    }
    SMALL_RECT region{0, 0, screenColumns - 1, screenRows - 1};
    WriteConsoleOutputW(screen, buffer.data(), COORD{screenColumns, screenRows}, COORD{0, 0}, &region);
    const SHORT column = static_cast<SHORT>(std::min(std::max(cursor.column, 0), screenColumns - 1));
    const SHORT row = static_cast<SHORT>(std::min(std::max(cursor.row, 0), screenRows - 1));
    SetConsoleCursorPosition(screen, COORD{column, row});
    CONSOLE_CURSOR_INFO shape{};
    shape.bVisible = cursor.shape != CursorShape::hidden;
    shape.dwSize = cursor.shape == CursorShape::block ? 100 : 25;
    SetConsoleCursorInfo(screen, &shape);
}

std::optional<BiosKey> TerminalConsole::State::nextKey(bool wait) {
    for (;;) {
        throwIfStopRequested();
        DWORD waiting = 0;
        if (GetNumberOfConsoleInputEvents(input, &waiting) == 0)
            throw MessageError("The terminal cannot be read any more.");
        if (waiting == 0) {
            if (!wait) return std::nullopt;
            // A control event is noted on another thread: the wait ends now
            // and then to look for it.
            const DWORD woken = WaitForSingleObject(input, 100);
            if (woken == WAIT_FAILED) throw MessageError("The terminal cannot be read any more.");
            continue;
        }
        INPUT_RECORD record{};
        DWORD read = 0;
        if (ReadConsoleInputW(input, &record, 1, &read) == 0)
            throw MessageError("The terminal cannot be read any more.");
        if (read == 0) continue;
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            paintCells();
            continue;
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        if (std::optional<BiosKey> key = biosKeyOf(record.Event.KeyEvent)) {
            for (WORD repeat = 1; repeat < record.Event.KeyEvent.wRepeatCount; ++repeat) pending.push_back(*key);
            return key;
        }
    }
}

// The console's type is its own: TERM, which a POSIX terminal is chosen by,
// says nothing of it.
TerminalConsole::TerminalConsole(const char* /*term*/, std::FILE* in, std::FILE* out)
    : in_(in), out_(out), screenName_(defaultScreenName) {}

std::string TerminalConsole::tooSmall() const {
    return screenName_ + " needs a terminal of at least 80 x 25 characters.";
}

TerminalConsole::~TerminalConsole() { stop(); }

bool TerminalConsole::started() const { return state_ != nullptr; }

void TerminalConsole::start() {
    if (state_) return;
    auto state = std::make_unique<State>();
    state->input = GetStdHandle(STD_INPUT_HANDLE);
    state->original = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD outputMode = 0;
    if (in_ == nullptr || out_ == nullptr || !isConsole(state->input, state->inputMode) ||
        !isConsole(state->original, outputMode))
        throw MessageError(screenName_ + " needs a terminal; standard input and output must not be redirected.");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(state->original, &info) == 0)
        throw MessageError(screenName_ + " needs a terminal; standard input and output must not be redirected.");
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns < screenColumns || rows < screenRows) throw MessageError(tooSmall());
    GetConsoleCursorInfo(state->original, &state->originalCursor);
    state->originalWindow = info.srWindow;
    state->originalCells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    SMALL_RECT read = info.srWindow;
    if (ReadConsoleOutputW(state->original, state->originalCells.data(),
                           COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0}, &read) == 0)
        state->originalCells.clear();
    state->stops = std::make_unique<StopSignals>();
    // A screen buffer of its own, where the console has them; else the
    // one shown.
    state->screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (state->screen != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(state->screen) != 0) {
        state->ownScreen = true;
    } else {
        if (state->screen != INVALID_HANDLE_VALUE) CloseHandle(state->screen);
        state->screen = state->original;
    }
    // Keys one at a time, not echoed; Ctrl+C and Ctrl+Break still reach the
    // stop handler as control events.
    SetConsoleMode(state->input, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    state_ = std::move(state);
    activeConsole = this;
    if (previousTerminate == nullptr) previousTerminate = std::set_terminate(restoreAndTerminate);
}

void TerminalConsole::stop() noexcept {
    if (!state_) return;
    SetConsoleMode(state_->input, state_->inputMode);
    if (state_->ownScreen) {
        SetConsoleActiveScreenBuffer(state_->original);
        CloseHandle(state_->screen);
        // Its cells once more: a console that does not draw a buffer again
        // when it is shown (Wine's, on a terminal) would keep the form on
        // the screen; on one that does, nothing changes.
        if (!state_->originalCells.empty()) {
            const SMALL_RECT& window = state_->originalWindow;
            SMALL_RECT region = window;
            WriteConsoleOutputW(state_->original, state_->originalCells.data(),
                                COORD{static_cast<SHORT>(window.Right - window.Left + 1),
                                      static_cast<SHORT>(window.Bottom - window.Top + 1)},
                                COORD{0, 0}, &region);
        }
    } else {
        // The one buffer there is: emptied, the cursor home.
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(state_->original, &info) != 0) {
            DWORD done = 0;
            const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
            FillConsoleOutputCharacterW(state_->original, L' ', cells, COORD{0, 0}, &done);
            FillConsoleOutputAttribute(state_->original, info.wAttributes, cells, COORD{0, 0}, &done);
            SetConsoleCursorPosition(state_->original, COORD{0, 0});
        }
    }
    SetConsoleCursorInfo(state_->original, &state_->originalCursor);
    state_.reset();
    if (activeConsole == this) activeConsole = nullptr;
}

void TerminalConsole::paint(const VideoMemory& cells, const CursorPlace& cursor) {
    if (!state_) return;
    state_->cells = cells;
    state_->cursor = cursor;
    state_->paintCells();
}

void TerminalConsole::beep() {
    if (state_) MessageBeep(MB_OK);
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
