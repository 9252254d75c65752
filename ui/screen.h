#pragma once
// The screen driver: one 80 x 25 colour text screen of cells (code page 437
// character and PC attribute), a hardware cursor with three shapes, and
// teletype output.
//
// The program's screen driver is a VideoScreen that `main` builds on the
// terminal console and hands to what draws. Building one never touches the
// terminal: the full screen starts
// at the first operation that changes cells (or explicitly with
// beginFullScreen) and ends when the driver is destroyed or endFullScreen is
// called. While no full screen is up, teletype output (writeTty, and the line
// ends of newLine) goes to standard error as complete lines; text sent by
// teletype while the full screen was up is repeated on standard error when
// the terminal is given back, so a failure message outlives the screen.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/console.h"

class Keyboard;

inline constexpr std::uint16_t cursorBlock = 0x0007;
inline constexpr std::uint16_t cursorUnderline = 0x0607;
inline constexpr std::uint16_t cursorHidden = 0x2000;

struct ScreenState {
    std::uint8_t attribute = 0;
    std::uint16_t cursorMode = 0;
    std::uint16_t row = 0;
    std::uint16_t column = 0;
};

// A rectangle is valid when x1 <= x2 < 80 and y1 <= y2 < 25.
bool validRect(int x1, int y1, int x2, int y2);

class Screen {
public:
    Screen() = default;
    virtual ~Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    virtual void setForeground(int colour);
    virtual void setBackground(int colour);
    // bg < 0 keeps the background of the current attribute.
    virtual void writeColored(std::string_view text, int fg, int bg);
    virtual void writeCharColored(char c, int fg, int bg);
    virtual void saveState(ScreenState& state);
    virtual void restoreState(const ScreenState& state);
    // Writes "Press any key..." at the cursor and waits for a key.
    virtual void pause(Keyboard& keyboard);
    virtual void clearRect(int x1, int y1, int x2, int y2);
    virtual bool copyRect(int x1, int y1, int x2, int y2, int newX1, int newY1);
    // The shaded desktop with a bottom line: a blank, the title (cut to 27
    // characters) and the desktop notice. Without a title the bottom line
    // kept from the last call is painted.
    virtual void drawDesktop(std::optional<std::string_view> title = std::nullopt);
    virtual void newLine(int count);

    virtual void carriageReturn() = 0;
    virtual void lineFeed(std::uint16_t count) = 0;
    // Writes the characters at the cursor in the current attribute; past
    // column 79 they go on at column 0 of the next row. The cursor then stands
    // at column (old column + length) mod 80 of the starting row.
    virtual void write(std::string_view text) = 0;
    virtual void writeTty(std::string_view text) = 0;
    virtual void setCursor(int column, int row) = 0;
    virtual int getColumn() = 0;
    virtual int getRow() = 0;
    virtual void setCursorMode(std::uint16_t mode) = 0;
    virtual std::uint16_t getCursorMode() = 0;
    // Transfers return false and do nothing when the rectangle is invalid or
    // the buffer is smaller than the rectangle's image.
    virtual bool readText(int x1, int y1, int x2, int y2, std::span<char> text) = 0;
    virtual bool writeText(int x1, int y1, int x2, int y2, std::span<const char> text) = 0;
    virtual bool readCells(int x1, int y1, int x2, int y2, std::span<std::uint8_t> cells) = 0;
    virtual bool writeCells(int x1, int y1, int x2, int y2, std::span<const std::uint8_t> cells) = 0;
    // Lines 0 (or as many as the rectangle is high) blank the whole rectangle.
    virtual void scrollUp(int x1, int y1, int x2, int y2, int lines, std::uint8_t attribute) = 0;

    std::uint8_t attribute() const { return attribute_; }
    void setAttribute(std::uint8_t attribute) { attribute_ = attribute; }

    // The text that follows the title on the desktop's bottom line (empty
    // at first). The application sets it before it draws the desktop; the
    // line is cut at 80 characters.
    void setDesktopNotice(std::string_view notice) { desktopNotice_ = notice; }
    const std::string& desktopNotice() const { return desktopNotice_; }

protected:
    std::uint8_t attribute_ = 15;
    std::uint8_t savedAttribute_ = 15;

private:
    std::string desktopNotice_;
    std::string bottomLine_;
};

// The driver on a console: the cells live here, the console shows them.
class VideoScreen : public Screen {
public:
    // lineOutput receives teletype output while no full screen is up.
    explicit VideoScreen(Console& console);
    VideoScreen(Console& console, std::ostream& lineOutput);
    ~VideoScreen() override;

    // Starts the full screen now (idempotent). Throws MessageError when the
    // console cannot show it.
    void beginFullScreen();
    // Gives the terminal back and repeats the teletype text of the session on
    // the line output. Harmless when no full screen is up.
    void endFullScreen() noexcept;
    // Forgets the teletype text of the session so far, which endFullScreen
    // would repeat: for a caller that says it on the line output itself.
    void forgetTeletype() { transcript_.clear(); }
    bool fullScreen() const { return session_ != nullptr; }

    void carriageReturn() override;
    void lineFeed(std::uint16_t count) override;
    void write(std::string_view text) override;
    void writeTty(std::string_view text) override;
    void setCursor(int column, int row) override;
    int getColumn() override;
    int getRow() override;
    void setCursorMode(std::uint16_t mode) override;
    std::uint16_t getCursorMode() override;
    bool readText(int x1, int y1, int x2, int y2, std::span<char> text) override;
    bool writeText(int x1, int y1, int x2, int y2, std::span<const char> text) override;
    bool readCells(int x1, int y1, int x2, int y2, std::span<std::uint8_t> cells) override;
    bool writeCells(int x1, int y1, int x2, int y2, std::span<const std::uint8_t> cells) override;
    void scrollUp(int x1, int y1, int x2, int y2, int lines, std::uint8_t attribute) override;

private:
    class Session;

    void present();
    void scrollScreenLine(std::uint8_t attribute);
    CursorShape shape() const;

    Console& console_;
    std::ostream& lineOutput_;
    std::unique_ptr<Session> session_;
    VideoMemory memory_{};
    std::uint16_t cursorRow_ = 0;
    std::uint16_t cursorColumn_ = 0;
    std::uint16_t cursorMode_ = cursorUnderline;
    std::string transcript_;
};

// Hands the screen driver back as it was found, also when a failure passes.
class StateKeeper {
public:
    StateKeeper(Screen& screen, ScreenState& state) : screen_(screen), state_(state) { screen_.saveState(state_); }
    ~StateKeeper() {
        try {
            screen_.restoreState(state_);
        } catch (...) {
            // Restoring only moves the cursor; nothing to report.
        }
    }
    StateKeeper(const StateKeeper&) = delete;
    StateKeeper& operator=(const StateKeeper&) = delete;

private:
    Screen& screen_;
    ScreenState& state_;
};
