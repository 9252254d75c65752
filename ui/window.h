#pragma once
// Pop-up windows: a double-line frame with an optional title and a drop
// shadow, and a text area inside it with its own cursor and colours. Text
// wraps at the area's right edge and scrolls at its bottom edge; hiding a
// pop-up frame puts back exactly the cells it covered. Everything is drawn
// on the screen driver the window is made with, which each operation hands
// back as it found it; a text window reads keys from the keyboard it is made
// with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keys.h"
#include "ui/screen.h"

class Entry;
class Keyboard;

class Frame {
public:
    Frame(Screen& screen, int x1, int y1, int x2, int y2);
    virtual ~Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void setColors(int fg, int bg);
    void setRect(int x1, int y1, int x2, int y2);
    // Shown on the top edge from its second position on, between the
    // characters 181 and 198. A title longer than the edge allows is cut.
    void setTitle(std::string_view text);
    void draw();

    int x1() const { return x1_; }
    int y1() const { return y1_; }
    int x2() const { return x2_; }
    int y2() const { return y2_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int shadowWidth() const { return shadowWidth_; }
    int shadowHeight() const { return shadowHeight_; }
    std::size_t imageSize() const { return image_.size(); }
    std::uint8_t attribute() const { return attribute_; }
    const std::string& title() const { return title_; }

protected:
    Screen& screen_;
    std::uint16_t x1_ = 0;
    std::uint16_t y1_ = 0;
    std::uint16_t x2_ = 0;
    std::uint16_t y2_ = 0;
    std::uint8_t foreground_ = 14;
    std::uint8_t background_ = 1;
    std::uint8_t attribute_ = 0x1E;
    std::uint8_t shadowAttribute_ = 8;
    int width_ = 0;
    int height_ = 0;
    int shadowWidth_ = 0;
    int shadowHeight_ = 0;
    std::vector<std::uint8_t> image_;
    std::string title_;
    int titleOffset_ = -1;
};

class PopupFrame : public Frame {
public:
    using Frame::Frame;
    // Saves the cells under the frame and its shadow, then draws.
    void show();
    // Puts the saved cells back (again on every call).
    void hide();

private:
    std::optional<std::vector<std::uint8_t>> saved_;
};

class TextWindow {
public:
    TextWindow(Screen& screen, Keyboard& keyboard, int x1, int y1, int x2, int y2);
    virtual ~TextWindow() = default;
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    virtual void newLine();
    virtual void pause();
    virtual void clear();
    // Reads a key at the window's cursor through the entry, which the window
    // owns from now on; a letter or digit is echoed.
    virtual KeyCode readKey(std::unique_ptr<Entry> entry);
    // Writes the text unchanged (no control characters), wrapping and
    // scrolling inside the area.
    virtual void write(std::string_view text);
    virtual void setColors(int fg, int bg);

    // Expands tabs, drops carriage returns and turns line feeds into new
    // lines.
    void print(std::string_view text);

    int column() const { return column_; }
    int row() const { return row_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }

protected:
    Screen& screen_;
    Keyboard& keyboard_;
    std::uint16_t column_ = 0;
    std::uint16_t row_ = 0;
    std::uint16_t x1_;
    std::uint16_t y1_;
    std::uint16_t x2_;
    std::uint16_t y2_;
    ScreenState state_;
    int foreground_ = 14;
    int background_ = 1;

private:
    void useColours();
};

class PopupWindow : public TextWindow {
public:
    // The text area; the frame lies one cell outside it on every side.
    PopupWindow(Screen& screen, Keyboard& keyboard, int x1, int y1, int x2, int y2);

    void setColors(int fg, int bg) override;
    PopupFrame& frame() { return frame_; }

private:
    PopupFrame frame_;
};
