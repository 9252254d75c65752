/*
 * Implements the shared Screen operations on top of the cell primitives, and VideoScreen, which
 * keeps an 80 x 25 buffer of character and attribute byte pairs and hands it to a Console after
 * each change. VideoScreen starts a console Session at the first cell-changing call (write,
 * writeText, writeCells, scrollUp), or at beginFullScreen. It ends the Session in endFullScreen or
 * its destructor and then repeats the teletype text gathered in transcript_ on the line output.
 * While no Session is up, carriageReturn and lineFeed do nothing, and writeTty sends whole lines
 * to the line output.
 */
#include "ui/screen.h"

#include <algorithm>
#include <iostream>
#include <ostream>
#include <vector>

#include "ui/entry.h"
#include "ui/keyboard.h"

namespace {

// One leading blank plus at most 27 title characters.
constexpr std::size_t bottomTitleLength = 28;
constexpr std::uint8_t desktopAttribute = 0x79;
constexpr std::uint8_t bottomLineAttribute = 0x74;
constexpr char desktopShade = '\xB0';

// Puts the attribute back when a colour write ends, also by a failure.
class AttributeRestorer {
public:
    // Copies the current attribute into the saved slot first, so writeColored can still read the
    // old background after it changes attribute_.
    AttributeRestorer(std::uint8_t& attribute, std::uint8_t& saved) : attribute_(attribute), saved_(saved) {
        saved_ = attribute_;
    }
    ~AttributeRestorer() { attribute_ = saved_; }
    AttributeRestorer(const AttributeRestorer&) = delete;
    AttributeRestorer& operator=(const AttributeRestorer&) = delete;

private:
    std::uint8_t& attribute_;
    std::uint8_t& saved_;
};

// Byte index of a cell's character; its attribute is the next byte. Example: column 3, row 2 gives
// 2 * (2 * 80 + 3) = 326.
int cellOffset(int column, int row) { return 2 * (row * screenColumns + column); }

}  // namespace

// The unsigned cast turns a negative value into a large one, e.g. -1 into 65535, so it fails the
// bound checks.
bool validRect(int x1, int y1, int x2, int y2) {
    // Compared as unsigned 16-bit values, as the driver always did.
    auto u = [](int v) { return static_cast<std::uint16_t>(v); };
    return u(x1) < screenColumns && u(x2) < screenColumns && u(x1) <= u(x2) && u(y1) < screenRows &&
           u(y2) < screenRows && u(y1) <= u(y2);
}

void Screen::setForeground(int colour) {
    // Keeps background bits 4-6 and takes the colour's bits 0-3 and 7, so blink comes from the
    // colour. Example: attribute 0x1F with colour 14 gives 0x10 | 0x0E = 0x1E.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

void Screen::setBackground(int colour) {
    // The colour moves to bits 4-6 and bit 7 is masked off, while foreground and blink stay.
    // Example: colour 4 on 0x0F gives 0x4F.
    attribute_ = static_cast<std::uint8_t>(((colour << 4) & 0x7F) | (attribute_ & 0x8F));
}

void Screen::writeColored(std::string_view text, int fg, int bg) {
    // The attribute is put back after the write even if write throws.
    AttributeRestorer restorer(attribute_, savedAttribute_);
    if (bg < 0)
        attribute_ = static_cast<std::uint8_t>(fg | (savedAttribute_ & 0x70));
    else
        attribute_ = static_cast<std::uint8_t>(fg | (bg << 4));
    write(text);
}

void Screen::writeCharColored(char c, int fg, int bg) { writeColored(std::string_view(&c, 1), fg, bg); }

void Screen::saveState(ScreenState& state) {
    state.attribute = attribute_;
    state.cursorMode = getCursorMode();
    state.row = static_cast<std::uint16_t>(getRow());
    state.column = static_cast<std::uint16_t>(getColumn());
}

void Screen::restoreState(const ScreenState& state) {
    attribute_ = state.attribute;
    setCursorMode(state.cursorMode);
    setCursor(state.column, state.row);
}

void Screen::pause(Keyboard& keyboard) {
    write("Press any key...");
    KeyEntry anyKey(*this);
    anyKey.run(keyboard);
}

void Screen::clearRect(int x1, int y1, int x2, int y2) {
    if (validRect(x1, y1, x2, y2)) {
        // One blank per cell, e.g. 80 for the rectangle 0,0 to 79,0.
        std::vector<char> blanks(static_cast<std::size_t>((x2 - x1 + 1) * (y2 - y1 + 1)), ' ');
        writeText(x1, y1, x2, y2, blanks);
    }
    // The cursor moves to the corner even when the rectangle was rejected.
    setCursor(x1, y1);
}

bool Screen::copyRect(int x1, int y1, int x2, int y2, int newX1, int newY1) {
    // The destination keeps the source's size. Example: 10,5 to 19,7 moved to 0,0 ends at 9,2.
    int newX2 = newX1 + (x2 - x1);
    int newY2 = newY1 + (y2 - y1);
    if (!validRect(x1, y1, x2, y2) || !validRect(newX1, newY1, newX2, newY2)) return false;
    // Everything is read before anything is written, so overlapping source and destination still
    // copy correctly.
    std::vector<char> text(static_cast<std::size_t>((x2 - x1 + 1) * (y2 - y1 + 1)));
    readText(x1, y1, x2, y2, text);
    return writeText(newX1, newY1, newX2, newY2, text);
}

void Screen::drawDesktop(std::optional<std::string_view> title) {
    if (title) {
        // The bottom line is rebuilt only when a title is given; otherwise the stored one is
        // reused.
        bottomLine_.assign(1, ' ');
        bottomLine_ += *title;
        // Example: a 40-character title gives 41 characters with the blank, cut to 28 before the
        // notice is added.
        if (bottomLine_.size() > bottomTitleLength) bottomLine_.resize(bottomTitleLength);
        bottomLine_ += desktopNotice_;
    }
    // Padding to 80 keeps the index i % 80 inside the string; a longer line keeps its tail, but
    // only the first 80 characters are painted.
    if (bottomLine_.size() < static_cast<std::size_t>(screenColumns))
        bottomLine_.resize(static_cast<std::size_t>(screenColumns), ' ');

    std::vector<std::uint8_t> image(2 * static_cast<std::size_t>(screenCells));
    for (int i = 0; i < screenCells; ++i) {
        // Cells from 24 * 80 = 1920 onward form the bottom row.
        bool bottom = i >= (screenRows - 1) * screenColumns;
        const auto cell = 2 * static_cast<std::size_t>(i);
        image[cell] =
            static_cast<std::uint8_t>(bottom ? bottomLine_[static_cast<std::size_t>(i % screenColumns)] : desktopShade);
        image[cell + 1] = bottom ? bottomLineAttribute : desktopAttribute;
    }
    // On a VideoScreen this starts the full screen if it is not up yet.
    writeCells(0, 0, screenColumns - 1, screenRows - 1, image);
}

void Screen::newLine(int count) {
    carriageReturn();
    // The count is cut to 16 bits; without a Session both steps do nothing on a VideoScreen.
    lineFeed(static_cast<std::uint16_t>(count));
}

// ---------------------------------------------------------------------------

// Owns the full screen of a console: started when built, given back when
// destroyed, so the terminal is restored on every way out.
class VideoScreen::Session {
public:
    // If start throws, no Session exists, so session_ stays empty.
    explicit Session(Console& console) : console_(console) { console_.start(); }
    ~Session() { console_.stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    Console& console_;
};

VideoScreen::VideoScreen(Console& console) : VideoScreen(console, std::cerr) {}

VideoScreen::VideoScreen(Console& console, std::ostream& lineOutput) : console_(console), lineOutput_(lineOutput) {
    // Every cell starts as a blank with attribute 0x07, light grey on black.
    for (std::size_t i = 0; i < memory_.size(); i += 2) {
        memory_[i] = ' ';
        memory_[i + 1] = 0x07;
    }
}

VideoScreen::~VideoScreen() {
    // present runs only while the Session is up, so the underline is shown before stop; errors are
    // swallowed because a destructor must not throw.
    try {
        setCursorMode(cursorUnderline);
    } catch (...) {
        // The terminal is given back below in any case.
    }
    endFullScreen();
}

void VideoScreen::beginFullScreen() {
    if (session_) return;
    session_ = std::make_unique<Session>(console_);
    // Only teletype text from this Session is repeated when it ends.
    transcript_.clear();
    // Cells changed while no Session was up appear now.
    present();
}

void VideoScreen::endFullScreen() noexcept {
    if (!session_) return;
    // The terminal is given back before the line output is written, since that output may go to
    // the same terminal.
    session_.reset();
    if (!transcript_.empty()) {
        try {
            std::string text;
            // Example: "abc\r\n" becomes "abc\n".
            for (char c : transcript_)
                if (c != '\r') text += c;
            // Carriage returns alone leave nothing to repeat.
            if (!text.empty()) {
                if (text.back() != '\n') text += '\n';
                lineOutput_ << text << std::flush;
            }
        } catch (...) {
            // Nothing more can be said anywhere.
        }
        transcript_.clear();
    }
}

CursorShape VideoScreen::shape() const {
    // Only the three exact constants are recognised; any other mode is drawn as an underline.
    switch (cursorMode_) {
    case cursorHidden:
        return CursorShape::hidden;
    case cursorBlock:
        return CursorShape::block;
    default:
        return CursorShape::underline;
    }
}

void VideoScreen::present() {
    if (session_) console_.paint(memory_, CursorPlace{cursorColumn_, cursorRow_, shape()});
}

void VideoScreen::carriageReturn() {
    if (!session_) return;  // standard error holds complete lines only
    cursorColumn_ = 0;
    present();
}

void VideoScreen::scrollScreenLine(std::uint8_t attribute) {
    // Rows 1 to 24 move up one row (160 bytes), then the last row is blanked in the given
    // attribute.
    std::copy(memory_.begin() + 2 * screenColumns, memory_.end(), memory_.begin());
    for (int x = 0; x < screenColumns; ++x) {
        memory_[static_cast<std::size_t>(cellOffset(x, screenRows - 1))] = ' ';
        memory_[static_cast<std::size_t>(cellOffset(x, screenRows - 1) + 1)] = attribute;
    }
}

void VideoScreen::lineFeed(std::uint16_t count) {
    if (!session_) return;  // standard error holds complete lines only
    for (int i = 0; i < count; ++i) {
        // On the last row the screen scrolls in the current attribute instead of moving the cursor
        // down.
        if (cursorRow_ >= screenRows - 1)
            scrollScreenLine(attribute_);
        else
            ++cursorRow_;
    }
    present();
}

void VideoScreen::write(std::string_view text) {
    beginFullScreen();
    // Buffer rows are contiguous, so text past column 79 continues on the next row; the loop stops
    // at the end of the buffer.
    int offset = cellOffset(cursorColumn_, cursorRow_);
    for (char c : text) {
        if (offset < 0 || offset >= static_cast<int>(memory_.size())) break;
        memory_[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(c);
        memory_[static_cast<std::size_t>(offset + 1)] = attribute_;
        offset += 2;
    }
    // The column wraps but the row does not move. Example: column 75 plus 10 characters gives
    // column 85 % 80 = 5.
    cursorColumn_ = static_cast<std::uint16_t>((cursorColumn_ + text.size()) % screenColumns);
    present();
}

void VideoScreen::writeTty(std::string_view text) {
    // Without a Session, text goes out as one line with a newline ensured, e.g. "Error" becomes
    // "Error\n"; empty text is dropped.
    if (!session_) {
        if (text.empty()) return;
        std::string line(text);
        if (line.empty() || line.back() != '\n') line += '\n';
        lineOutput_ << line << std::flush;
        return;
    }
    // Kept so endFullScreen can repeat it on the line output.
    transcript_ += text;
    for (char c : text) {
        switch (c) {
        case '\a':
            console_.beep();
            break;
        case '\b':
            if (cursorColumn_ > 0) --cursorColumn_;
            break;
        case '\r':
            cursorColumn_ = 0;
            break;
        case '\n':
            // The new bottom row takes the attribute of the cursor's cell on the last row.
            if (cursorRow_ >= screenRows - 1)
                scrollScreenLine(memory_[static_cast<std::size_t>(
                    cellOffset(std::min<int>(cursorColumn_, screenColumns - 1), screenRows - 1) + 1)]);
            else
                ++cursorRow_;
            break;
        default: {
            // The cursor may be out of range after setCursor, so it is clamped before indexing.
            // Only the character byte is written; the cell keeps its attribute.
            int column = std::min<int>(cursorColumn_, screenColumns - 1);
            int row = std::min<int>(cursorRow_, screenRows - 1);
            memory_[static_cast<std::size_t>(cellOffset(column, row))] = static_cast<std::uint8_t>(c);
            cursorColumn_ = static_cast<std::uint16_t>(column + 1);
            // Passing column 79 wraps to column 0 of the next row, or scrolls with the attribute
            // of that row's first cell.
            if (cursorColumn_ >= screenColumns) {
                cursorColumn_ = 0;
                if (row >= screenRows - 1)
                    scrollScreenLine(memory_[static_cast<std::size_t>(cellOffset(0, row) + 1)]);
                else
                    cursorRow_ = static_cast<std::uint16_t>(row + 1);
            }
        }
        }
    }
    present();
}

void VideoScreen::setCursor(int column, int row) {
    // No range check here; the values are only cut to 16 bits.
    cursorColumn_ = static_cast<std::uint16_t>(column);
    cursorRow_ = static_cast<std::uint16_t>(row);
    present();
}

int VideoScreen::getColumn() { return cursorColumn_; }

int VideoScreen::getRow() { return cursorRow_; }

// The raw mode is stored, and getCursorMode reads it back as one of the three constants.
void VideoScreen::setCursorMode(std::uint16_t mode) {
    cursorMode_ = mode;
    present();
}

std::uint16_t VideoScreen::getCursorMode() {
    // Read back as the BIOS reports the shape: last scan line 0 is the
    // hidden cursor, first scan line 0 the block.
    if ((cursorMode_ & 0xFF) == 0) return cursorHidden;
    // Examples: 0x0607 gives underline, 0x0007 gives block, and 0x2000 (low byte 0) gives hidden.
    if ((cursorMode_ >> 8) == 0) return cursorBlock;
    return cursorUnderline;
}

bool VideoScreen::readText(int x1, int y1, int x2, int y2, std::span<char> text) {
    int width = x2 - x1 + 1;
    // The buffer must hold width * height characters, filled row by row from the top left.
    if (!validRect(x1, y1, x2, y2) || text.size() < static_cast<std::size_t>(width * (y2 - y1 + 1))) return false;
    std::size_t i = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            text[i++] = static_cast<char>(memory_[static_cast<std::size_t>(cellOffset(x, y))]);
    return true;
}

bool VideoScreen::writeText(int x1, int y1, int x2, int y2, std::span<const char> text) {
    int width = x2 - x1 + 1;
    if (!validRect(x1, y1, x2, y2) || text.size() < static_cast<std::size_t>(width * (y2 - y1 + 1))) return false;
    // The full screen starts only after validation, so a rejected transfer leaves the terminal
    // alone.
    beginFullScreen();
    std::size_t i = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            auto offset = static_cast<std::size_t>(cellOffset(x, y));
            memory_[offset] = static_cast<std::uint8_t>(text[i++]);
            memory_[offset + 1] = attribute_;
        }
    present();
    return true;
}

bool VideoScreen::readCells(int x1, int y1, int x2, int y2, std::span<std::uint8_t> cells) {
    // Rows are copied one at a time because screen rows lie 160 bytes apart while the buffer rows
    // are packed.
    auto rowBytes = static_cast<std::size_t>(2 * (x2 - x1 + 1));
    if (!validRect(x1, y1, x2, y2) || cells.size() < rowBytes * static_cast<std::size_t>(y2 - y1 + 1)) return false;
    for (int y = y1; y <= y2; ++y)
        std::copy_n(memory_.begin() + cellOffset(x1, y), rowBytes,
                    cells.begin() + static_cast<std::ptrdiff_t>(rowBytes) * (y - y1));
    return true;
}

bool VideoScreen::writeCells(int x1, int y1, int x2, int y2, std::span<const std::uint8_t> cells) {
    auto rowBytes = static_cast<std::size_t>(2 * (x2 - x1 + 1));
    if (!validRect(x1, y1, x2, y2) || cells.size() < rowBytes * static_cast<std::size_t>(y2 - y1 + 1)) return false;
    beginFullScreen();
    for (int y = y1; y <= y2; ++y)
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(rowBytes) * (y - y1), rowBytes,
                    memory_.begin() + cellOffset(x1, y));
    present();
    return true;
}

void VideoScreen::scrollUp(int x1, int y1, int x2, int y2, int lines, std::uint8_t attribute) {
    // Callers give rectangles on the screen; anything else is left alone
    // rather than written outside the buffer.
    if (!validRect(x1, y1, x2, y2)) return;
    beginFullScreen();
    int height = y2 - y1 + 1;
    // A count of zero or less, or larger than the height, blanks the whole rectangle.
    if (lines <= 0 || lines > height) lines = height;
    auto rowBytes = static_cast<std::size_t>(2 * (x2 - x1 + 1));
    // Rows are copied top down because each source row lies below its destination and is read
    // before it is overwritten. Example: rows 0 to 4 with 2 lines move rows 2 to 4 to rows 0 to 2,
    // then blank rows 3 and 4.
    for (int y = y1; y + lines <= y2; ++y)
        std::copy_n(memory_.begin() + cellOffset(x1, y + lines), rowBytes, memory_.begin() + cellOffset(x1, y));
    for (int y = y2 - lines + 1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            auto offset = static_cast<std::size_t>(cellOffset(x, y));
            memory_[offset] = ' ';
            memory_[offset + 1] = attribute;
        }
    present();
}
