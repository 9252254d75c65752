/*
 * Draws framed, shadowed boxes and text windows on a Screen. A Frame composes its box, its
 * top-edge title and its shadow into image_ and writes that to the screen in one call; a
 * PopupFrame also saves the cells beneath so that hide can put them back. A TextWindow keeps its
 * own column and row inside its rectangle, sets the screen's colours and cursor under a
 * StateKeeper on each call, and wraps or scrolls as text reaches the right or bottom edge. A
 * PopupWindow is a TextWindow inside a Frame one cell larger on each side, and both get the same
 * colours.
 */
#include "ui/window.h"

#include <algorithm>

#include "ui/entry.h"
#include "ui/keyboard.h"

namespace {

constexpr std::uint8_t topLeft = 201;
constexpr std::uint8_t horizontal = 205;
constexpr std::uint8_t topRight = 187;
constexpr std::uint8_t vertical = 186;
constexpr std::uint8_t bottomLeft = 200;
constexpr std::uint8_t bottomRight = 188;
constexpr char titleStart = '\xB5';
constexpr char titleEnd = '\xC6';

// Only ASCII letters and digits count here; readKey echoes just these.
bool isLetterOrDigit(KeyCode key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

}  // namespace

// --- Frame -----------------------------------------------------------------

Frame::Frame(Screen& screen, int x1, int y1, int x2, int y2) : screen_(screen) {
    setColors(14, 1);
    setRect(x1, y1, x2, y2);
}

void Frame::setColors(int fg, int bg) {
    foreground_ = static_cast<std::uint8_t>(fg);
    background_ = static_cast<std::uint8_t>(bg);
    // Background in the high four bits, foreground in the low four: fg 14 and bg 1 give 0x1E.
    attribute_ = static_cast<std::uint8_t>((bg << 4) | fg);
}

void Frame::setRect(int x1, int y1, int x2, int y2) {
    x1_ = static_cast<std::uint16_t>(x1);
    y1_ = static_cast<std::uint16_t>(y1);
    x2_ = static_cast<std::uint16_t>(x2);
    y2_ = static_cast<std::uint16_t>(y2);
    // A frame from x1 10 to x2 29 is 20 cells wide.
    width_ = std::max(x2_ - x1_ + 1, 0);
    height_ = std::max(y2_ - y1_ + 1, 0);
    // The shadow is two columns wide where the screen has room for it, and
    // never lands on the bottom title line.
    shadowWidth_ = x2_ + 2 < screenColumns ? 2 : std::max(screenColumns - 1 - x2_, 0);
    // The shadow row is kept off the screen's last row: with 25 rows, y2 22 gets a shadow (23 <
    // 24) and y2 23 does not. The shadow columns work alike: with 80 columns, x2 77 gets 2 and x2
    // 78 gets 1 (80 - 1 - 78).
    shadowHeight_ = y2_ + 1 < screenRows - 1 ? 1 : 0;
    // Two bytes per cell, character then attribute, covering the box and its shadow.
    image_.assign(static_cast<std::size_t>((width_ + shadowWidth_) * (height_ + shadowHeight_) * 2), 0);
}

void Frame::setTitle(std::string_view text) {
    title_ = std::string(1, titleStart) + " " + std::string(text) + " " + titleEnd;
    // Edge index 1 is the frame's third column, one cell past the corner.
    titleOffset_ = 1;
}

void Frame::draw() {
    const int imageWidth = width_ + shadowWidth_;
    const int imageHeight = height_ + shadowHeight_;
    if (imageWidth == 0 || imageHeight == 0) return;

    // The cells under the shadow are read first, so the shadow keeps their characters and changes
    // only their attributes.
    std::vector<std::uint8_t> rightStrip(static_cast<std::size_t>(shadowWidth_ * height_ * 2), 0);
    std::vector<std::uint8_t> bottomStrip(static_cast<std::size_t>(imageWidth * 2), 0);
    if (shadowWidth_ != 0) screen_.readCells(x2_ + 1, y1_, x2_ + shadowWidth_, y2_, rightStrip);
    if (shadowHeight_ != 0) screen_.readCells(x1_, y2_ + 1, x2_ + shadowWidth_, y2_ + 1, bottomStrip);

    auto put = [&](int x, int y, std::uint8_t ch, std::uint8_t attribute) {
        auto at = static_cast<std::size_t>(2 * (y * imageWidth + x));
        image_[at] = ch;
        image_[at + 1] = attribute;
    };

    // The top edge, with the title from its offset on; a title that would
    // reach the corner is cut before it.
    std::vector<std::uint8_t> edge(static_cast<std::size_t>(std::max(width_ - 2, 0)), horizontal);
    if (titleOffset_ > 0)
        for (std::size_t i = 0, at = static_cast<std::size_t>(titleOffset_); i < title_.size() && at + i < edge.size();
             ++i)
            edge[at + i] = static_cast<std::uint8_t>(title_[i]);

    for (int y = 0; y < height_; ++y) {
        bool top = y == 0;
        bool bottom = y == height_ - 1;
        for (int x = 0; x < width_; ++x) {
            std::uint8_t ch = ' ';
            if (x == 0)
                ch = top ? topLeft : bottom ? bottomLeft : vertical;
            else if (x == width_ - 1)
                ch = top ? topRight : bottom ? bottomRight : vertical;
            else if (top)
                ch = edge[static_cast<std::size_t>(x - 1)];
            else if (bottom)
                ch = horizontal;
            put(x, y, ch, attribute_);
        }
        for (int s = 0; s < shadowWidth_; ++s) {
            auto at = static_cast<std::size_t>(2 * (y * shadowWidth_ + s));
            // On the top row the shadow keeps the cells' own attributes, so the right shadow
            // starts one row below the frame.
            put(width_ + s, y, rightStrip[at], top ? rightStrip[at + 1] : shadowAttribute_);
        }
    }
    if (shadowHeight_ != 0)
        for (int x = 0; x < imageWidth; ++x) {
            auto at = static_cast<std::size_t>(2 * x);
            // The first bottom cell is likewise left as it was, so the bottom shadow starts one
            // column right of the frame.
            put(x, height_, bottomStrip[at], x == 0 ? bottomStrip[at + 1] : shadowAttribute_);
        }

    screen_.writeCells(x1_, y1_, x2_ + shadowWidth_, y2_ + shadowHeight_, image_);
}

// --- PopupFrame ------------------------------------------------------------

void PopupFrame::show() {
    // Cleared first: if the read fails, nothing is kept and hide does nothing.
    saved_.reset();
    std::vector<std::uint8_t> cells(imageSize());
    if (screen_.readCells(x1_, y1_, x2_ + shadowWidth_, y2_ + shadowHeight_, cells)) saved_ = std::move(cells);
    draw();
}

void PopupFrame::hide() {
    if (saved_) screen_.writeCells(x1_, y1_, x2_ + shadowWidth_, y2_ + shadowHeight_, *saved_);
}

// --- TextWindow ------------------------------------------------------------

TextWindow::TextWindow(Screen& screen, Keyboard& keyboard, int x1, int y1, int x2, int y2)
    : screen_(screen),
      keyboard_(keyboard),
      x1_(static_cast<std::uint16_t>(x1)),
      y1_(static_cast<std::uint16_t>(y1)),
      x2_(static_cast<std::uint16_t>(x2)),
      y2_(static_cast<std::uint16_t>(y2)) {}

void TextWindow::setColors(int fg, int bg) {
    foreground_ = fg;
    background_ = bg;
}

void TextWindow::useColours() {
    screen_.setForeground(foreground_);
    screen_.setBackground(background_);
}

void TextWindow::newLine() {
    // Below the last row the window scrolls up one line, filled with the window's colours.
    if (y1_ + row_ < y2_)
        ++row_;
    else
        screen_.scrollUp(x1_, y1_, x2_, y2_, 1, static_cast<std::uint8_t>((background_ << 4) | foreground_));
    column_ = 0;
}

void TextWindow::pause() {
    write("Press any key...");
    readKey(std::make_unique<KeyEntry>(screen_));
}

void TextWindow::clear() {
    StateKeeper keeper(screen_, state_);
    useColours();
    screen_.clearRect(x1_, y1_, x2_, y2_);
    column_ = 0;
    row_ = 0;
}

KeyCode TextWindow::readKey(std::unique_ptr<Entry> entry) {
    StateKeeper keeper(screen_, state_);
    useColours();
    screen_.setCursor(x1_ + column_, y1_ + row_);
    screen_.setCursorMode(cursorUnderline);
    KeyCode key = entry->run(keyboard_);
    entry.reset();
    // The key is echoed only if the cursor is still at the window's column, that is, if the entry
    // has not moved it.
    if (isLetterOrDigit(key) && screen_.getColumn() == x1_ + column_) {
        char c = static_cast<char>(key);
        screen_.write(std::string_view(&c, 1));
    }
    return key;
}

void TextWindow::write(std::string_view text) {
    // A window with no width writes nothing.
    if (x2_ < x1_) return;
    StateKeeper keeper(screen_, state_);
    useColours();
    for (;;) {
        // Cells left on the current row: x1 10, x2 29 and column 15 leave 5.
        auto room = static_cast<std::size_t>(std::max(x2_ - (x1_ + column_) + 1, 0));
        screen_.setCursor(x1_ + column_, y1_ + row_);
        // Text that exactly fills the row also goes to a new line, so the column never passes x2.
        if (text.size() >= room) {
            screen_.write(text.substr(0, room));
            text.remove_prefix(room);
            newLine();
            continue;
        }
        screen_.write(text);
        column_ = static_cast<std::uint16_t>(column_ + text.size());
        return;
    }
}

void TextWindow::print(std::string_view text) {
    std::string expanded;
    for (char c : text) {
        if (c == '\t')
            expanded.append(8 - (expanded.size() + column_) % 8, ' ');
        else
            expanded += c;
    }
    std::erase(expanded, '\r');

    std::string_view rest(expanded);
    // Each line feed ends a line; whatever follows the last one is written without a new line.
    for (std::size_t feed = rest.find('\n'); feed != std::string_view::npos; feed = rest.find('\n')) {
        write(rest.substr(0, feed));
        newLine();
        rest.remove_prefix(feed + 1);
    }
    write(rest);
}

// --- PopupWindow -----------------------------------------------------------

PopupWindow::PopupWindow(Screen& screen, Keyboard& keyboard, int x1, int y1, int x2, int y2)
    : TextWindow(screen, keyboard, x1, y1, x2, y2), frame_(screen, x1 - 1, y1 - 1, x2 + 1, y2 + 1) {
    // Sets the frame's colours and the text colours together.
    PopupWindow::setColors(14, 1);
}

void PopupWindow::setColors(int fg, int bg) {
    frame_.setColors(fg, bg);
    TextWindow::setColors(fg, bg);
}
