/*
 * Field editors that edit a value in place on the screen. Each run loads the bound value into
 * text_, and beginEdit takes the current screen cursor as the field's origin. Keys are read
 * through nextKey into lastKey_ until endsEdit stops the loop, with typed characters going to
 * insertChar and other keys to editKey. The parsed value is then stored, the cursor hidden and the
 * ending key returned to the caller. The Keyboard flags steer editing, and insertMode lives on the
 * Keyboard, so Ins carries over to later fields. A width_ of 0 means the field has no width limit.
 */
#include "ui/entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/text.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// Codes 32 through 255 count as typed characters; anything else is an editing key, a hot key or
// ignored.
bool isCharacterKey(KeyCode key) { return key >= 32 && key <= 255; }

bool isDigitKey(KeyCode key) { return key >= '0' && key <= '9'; }

// Text made only of blanks becomes empty.
void trimTrailingBlanks(std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

// --- shared editing --------------------------------------------------------

bool Entry::check() { return check_ ? check_(*this) : false; }

// Enter always ends the edit. With autoAdvance, moving off either edge ends it too. A character
// typed into the last cell also ends it, and that character is inserted first so it is not lost.
// Hot keys are checked last.
bool Entry::endsEdit(Keyboard& keyboard) {
    if (lastKey_ == keyEnter) return true;
    if (keyboard.autoAdvance) {
        if (lastKey_ == keyLeft && position_ == 0) return true;
        if (lastKey_ == keyRight && position_ + 1 == width_) return true;
        if (isCharacterKey(lastKey_) && position_ + 1 == width_) {
            insertChar(static_cast<char>(lastKey_), keyboard);
            return true;
        }
    }
    return keyboard.isHotKey(lastKey_);
}

void Entry::insertChar(char c, Keyboard& keyboard) {
    if (width_ != 0 && position_ >= width_) return;
    if (keyboard.upperCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto pos = static_cast<std::size_t>(position_);
    // Typing past the end pads with blanks up to the cursor: "AB" with the cursor at 4 and 'C'
    // typed gives "AB  C".
    if (pos >= text_.size()) {
        text_.resize(pos, ' ');
        text_ += c;
    } else if (keyboard.insertMode) {
        // The text is cut to width - 1 so the insert leaves it exactly full: width 5, "ABCDE", 'X'
        // at 1 gives "ABCD", then "AXBCD".
        if (width_ != 0) text_.resize(static_cast<std::size_t>(width_ - 1), ' ');
        text_.insert(pos, 1, c);
        // The tail from the cursor is redrawn, and the screen cursor is put back because the write
        // moved it.
        writeAt(position_, std::string_view(text_).substr(pos));
        placeCursor();
    } else {
        text_[pos] = c;
    }
    writeAt(position_, std::string_view(&c, 1));
    advance();
}

void Entry::advance() {
    // In the last cell of a bounded field the cursor stays put, so further typing overwrites that
    // cell.
    if (width_ == 0 || position_ + 1 < width_) ++position_;
    placeCursor();
}

void Entry::editKey(Keyboard& keyboard) {
    auto length = static_cast<int>(text_.size());
    switch (lastKey_) {
    case keyBackspace:
        if (position_ > 0) {
            --position_;
            text_.erase(static_cast<std::size_t>(position_), 1);
            writeAt(position_, std::string_view(text_).substr(static_cast<std::size_t>(position_)));
            // The blank covers the cell the shortened text no longer reaches.
            screen_.write(" ");
        }
        break;
    case keyCtrlY: {
        // Without a width the old text is blanked as far as it went.
        int blanks = width_ != 0 ? width_ : length;
        text_.clear();
        position_ = 0;
        writeAt(0, std::string(static_cast<std::size_t>(blanks), ' '));
        break;
    }
    case keyHome:
        position_ = 0;
        break;
    case keyLeft:
        if (position_ > 0) --position_;
        break;
    case keyRight:
        // Right moves only within the text, never past its end.
        if (position_ < length && (width_ == 0 || position_ + 1 < width_)) ++position_;
        break;
    case keyEnd: {
        // End skips blanks from the cursor, then goes to the next blank or the end: "AB CD" with
        // the cursor at 2 gives 5, or 4 with width 5.
        int p = position_;
        while (p < length && text_[static_cast<std::size_t>(p)] == ' ') ++p;
        if (p < length) {
            std::size_t blank = text_.find(' ', static_cast<std::size_t>(p));
            p = blank == std::string::npos ? length : static_cast<int>(blank);
        }
        if (width_ != 0) p = std::min(p, width_ - 1);
        position_ = std::max(p, 0);
        break;
    }
    case keyIns:
        keyboard.insertMode = !keyboard.insertMode;
        screen_.setCursorMode(keyboard.insertMode ? cursorBlock : cursorUnderline);
        break;
    case keyDel:
        if (position_ < length) {
            text_.erase(static_cast<std::size_t>(position_), 1);
            writeAt(position_, std::string_view(text_).substr(static_cast<std::size_t>(position_)));
            screen_.write(" ");
        }
        break;
    default:
        break;
    }
    // The writes above move the screen cursor, so every key ends with it placed on position_.
    placeCursor();
}

void Entry::beginEdit(Keyboard& keyboard) {
    // The caller must leave the screen cursor at the field's start; every later write is relative
    // to column_ and row_.
    column_ = static_cast<std::uint16_t>(screen_.getColumn());
    row_ = static_cast<std::uint16_t>(screen_.getRow());
    // A value that became shorter since the last edit takes the position
    // with it.
    position_ = std::clamp(position_, 0, static_cast<int>(text_.size()));
    if (width_ != 0) position_ = std::min(position_, width_ - 1);
    screen_.write(text_);
    placeCursor();
    screen_.setCursorMode(keyboard.insertMode ? cursorBlock : cursorUnderline);
}

KeyCode Entry::nextKey(Keyboard& keyboard) {
    lastKey_ = keyboard.getKey(KeyRead::wait);
    return lastKey_;
}

void Entry::clearField(std::string newText) {
    // The blanks cover the longer of the old text and the width, so none of the old characters
    // stay on screen.
    auto blanks = std::max(text_.size(), static_cast<std::size_t>(width_));
    writeAt(0, std::string(blanks, ' '));
    text_ = std::move(newText);
    position_ = 0;
    placeCursor();
}

void Entry::fitToWidth() {
    // Text fields keep exactly width characters, trailing blanks included, while editing; they are
    // trimmed only when stored.
    if (width_ != 0) text_.resize(static_cast<std::size_t>(width_), ' ');
}

void Entry::placeCursor() { screen_.setCursor(column_ + position_, row_); }

void Entry::writeAt(int pos, std::string_view text) {
    screen_.setCursor(column_ + pos, row_);
    screen_.write(text);
}

void Entry::hideCursor() { screen_.setCursorMode(cursorHidden); }

// --- TextEntry -------------------------------------------------------------

void TextEntry::load() {
    text_ = *value_;
    fitToWidth();
}

KeyCode TextEntry::run(Keyboard& keyboard) {
    load();
    beginEdit(keyboard);
    nextKey(keyboard);
    // With clearOnType, a character as the first key replaces the old value with blanks; the key
    // itself is then inserted at position 0 by the loop.
    if (keyboard.clearOnType && isCharacterKey(lastKey_))
        clearField(std::string(static_cast<std::size_t>(width_), ' '));
    while (!endsEdit(keyboard)) {
        if (isCharacterKey(lastKey_)) {
            insertChar(static_cast<char>(lastKey_), keyboard);
        } else {
            editKey(keyboard);
            // Backspace, Del and Ctrl-Y shorten the text; this pads it back to the width.
            fitToWidth();
        }
        nextKey(keyboard);
    }
    std::string value = text_;
    trimTrailingBlanks(value);
    *value_ = std::move(value);
    hideCursor();
    return lastKey_;
}

// --- IntegerEntry ----------------------------------------------------------

void IntegerEntry::load() { text_ = std::to_string(*value_); }

KeyCode IntegerEntry::run(Keyboard& keyboard) {
    load();
    beginEdit(keyboard);
    nextKey(keyboard);
    if (keyboard.clearOnType && (isDigitKey(lastKey_) || lastKey_ == '-'))
        clearField(std::string(static_cast<std::size_t>(width_), ' '));
    while (!endsEdit(keyboard)) {
        // A minus is taken only at position 0; other keys go to editKey, which ignores what it
        // does not handle.
        if (isDigitKey(lastKey_) || (lastKey_ == '-' && position_ == 0))
            insertChar(static_cast<char>(lastKey_), keyboard);
        else
            editKey(keyboard);
        nextKey(keyboard);
    }
    *value_ = parseInteger(text_);
    hideCursor();
    return lastKey_;
}

// --- NumberEntry -----------------------------------------------------------

void NumberEntry::load() { text_ = formatNumber(*value_, decimals_); }

KeyCode NumberEntry::run(Keyboard& keyboard) {
    load();
    beginEdit(keyboard);
    nextKey(keyboard);
    // The cleared number is "." and decimals_ zeros, e.g. ".00" for 2, with the cursor at 0 so
    // digits go in front of the point.
    if (keyboard.clearOnType && (isDigitKey(lastKey_) || lastKey_ == '-')) {
        std::string cleared;
        if (decimals_ > 0) {
            cleared.assign(static_cast<std::size_t>(decimals_) + 1, '0');
            cleared[0] = '.';
        }
        clearField(cleared);
        writeAt(0, text_);
        placeCursor();
    }
    while (!endsEdit(keyboard)) {
        if (isDigitKey(lastKey_))
            insertChar(static_cast<char>(lastKey_), keyboard);
        else
            editKey(keyboard);
        nextKey(keyboard);
    }
    *value_ = parseNumber(text_);
    // The value is reformatted and redrawn padded to the width, so the field shows its stored
    // form: a lone "-" fails to parse and shows as "0.00".
    text_ = formatNumber(*value_, decimals_);
    std::string shown = text_;
    if (width_ != 0 && shown.size() < static_cast<std::size_t>(width_))
        shown.resize(static_cast<std::size_t>(width_), ' ');
    writeAt(0, shown);
    hideCursor();
    return lastKey_;
}

void NumberEntry::insertChar(char c, Keyboard& keyboard) {
    std::size_t found = text_.find('.');
    // Non-digits, text without a point and fields without decimals take the plain path.
    if (!isDigitKey(static_cast<unsigned char>(c)) || found == std::string::npos || decimals_ <= 0) {
        Entry::insertChar(c, keyboard);
        return;
    }
    if (width_ != 0 && position_ >= width_) return;
    auto point = static_cast<int>(found);
    auto pos = static_cast<std::size_t>(position_);
    // True when the integer part already fills the room left before the decimals: width 6 and 2
    // decimals give a limit of 3, so "123.45" takes no more integer digits.
    bool pointAtLimit = width_ != 0 && point >= width_ - decimals_ - 1;
    if (position_ > point) {
        // Decimals are always overwritten, and there are only so many.
        if (position_ > point + decimals_) return;
        if (pos >= text_.size()) text_.resize(pos + 1, '0');
        text_[pos] = c;
        writeAt(position_, std::string_view(&c, 1));
        advance();
    } else if (position_ == point || keyboard.insertMode) {
        if (pointAtLimit) return;
        text_.insert(pos, 1, c);
        writeAt(position_, std::string_view(text_).substr(pos));
        ++position_;
        placeCursor();
    } else {
        text_[pos] = c;
        writeAt(position_, std::string_view(&c, 1));
        advance();
    }
}

// Removes the digit at the cursor and appends a zero, so the count of decimals stays: "1.25" with
// the cursor at 2 gives "1.50".
void NumberEntry::dropDecimal() {
    text_.erase(static_cast<std::size_t>(position_), 1);
    text_ += '0';
    writeAt(position_, std::string_view(text_).substr(static_cast<std::size_t>(position_)));
}

void NumberEntry::editKey(Keyboard& keyboard) {
    std::size_t found = text_.find('.');
    bool hasPoint = found != std::string::npos && decimals_ > 0;
    auto point = static_cast<int>(found);
    auto length = static_cast<int>(text_.size());
    switch (lastKey_) {
    case keyBackspace:
        // Backspace just past the point only steps over it.
        if (position_ > 0 && hasPoint && position_ - 1 == point) {
            --position_;
        } else if (position_ > 0 && hasPoint && position_ - 1 > point) {
            // Keeps the decimals: a 0 moves in at the end.
            --position_;
            dropDecimal();
        } else {
            Entry::editKey(keyboard);
        }
        break;
    case keyDel:
        if (position_ < length && hasPoint && position_ == point) {
            // The point stays.
        } else if (position_ < length && hasPoint && position_ > point) {
            dropDecimal();
        } else {
            Entry::editKey(keyboard);
        }
        break;
    // Ctrl-Y does nothing in a number field.
    case keyCtrlY:
        break;
    case '-':
        // The sign goes in front; overwriting would eat the point or a digit.
        if (position_ == 0 && (text_.empty() || text_[0] != '-') &&
            (width_ == 0 || static_cast<int>(text_.size()) < width_) &&
            (!hasPoint || width_ == 0 || point < width_ - decimals_ - 1)) {
            text_.insert(0, 1, '-');
            writeAt(0, text_);
            position_ = 1;
        }
        break;
    case '.':
        if (hasPoint) {
            // With a point, '.' jumps to the first decimal; without one it is typed through the
            // base path.
            position_ = point + 1;
            if (width_ != 0) position_ = std::min(position_, width_ - 1);
        } else {
            Entry::insertChar('.', keyboard);
        }
        break;
    default:
        Entry::editKey(keyboard);
        // The base editKey has already placed the cursor.
        return;
    }
    placeCursor();
}

// --- LogicalEntry ----------------------------------------------------------

void LogicalEntry::load() { text_.assign(1, *value_ ? 'Y' : 'N'); }

// Only Y or N, in either case, replaces the single character; the cursor stays on cell 0.
void LogicalEntry::insertChar(char c, Keyboard&) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != 'Y' && upper != 'N') return;
    text_ = std::string(1, upper);
    writeAt(0, text_);
    placeCursor();
}

KeyCode LogicalEntry::run(Keyboard& keyboard) {
    load();
    position_ = 0;
    beginEdit(keyboard);
    nextKey(keyboard);
    // Editing keys are not handled here; only Y, N and the keys that end the edit have an effect.
    while (!endsEdit(keyboard)) {
        if (isCharacterKey(lastKey_)) insertChar(static_cast<char>(lastKey_), keyboard);
        nextKey(keyboard);
    }
    *value_ = text_ == "Y";
    hideCursor();
    return lastKey_;
}

// --- KeyEntry --------------------------------------------------------------

KeyCode KeyEntry::run(Keyboard& keyboard) {
    // Nothing is shown, and endsEdit is not consulted; with an allowed set, keys outside it are
    // read and dropped.
    nextKey(keyboard);
    if (allowed_)
        while (!allowed_->contains(static_cast<long>(lastKey_))) nextKey(keyboard);
    return lastKey_;
}

// --- helpers ---------------------------------------------------------------

std::int32_t parseInteger(std::string_view text) {
    std::size_t i = 0;
    // The limit 2147483648 is the magnitude of INT32_MIN; with a negative sign it gives INT32_MIN
    // exactly, and without one the clamp brings it down to INT32_MAX.
    constexpr std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    const auto [negative, magnitude] = leadingInteger(text, i, limit);
    auto value = static_cast<std::int64_t>(magnitude);
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

double parseNumber(std::string_view text) {
    // Leading blanks and tabs are skipped, and empty or all-blank text gives 0. A leading '+' is
    // skipped because from_chars does not accept one, and text after the number is ignored.
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return 0.0;
    if (text[i] == '+') ++i;
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::fixed);
    (void)end;
    return error == std::errc() ? value : 0.0;
}

std::string formatNumber(double value, int decimals) {
    // Negative zero compares equal to 0.0 and is replaced, so it never prints as "-0.00";
    // infinities and NaN print as zero.
    if (value == 0.0 || !std::isfinite(value)) value = 0.0;
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::max(decimals, 0));
    // On failure the result is decimals + 1 stars, e.g. "***" for 2 decimals.
    if (error != std::errc()) return std::string(static_cast<std::size_t>(std::max(decimals, 0)) + 1, '*');
    return std::string(buffer, end);
}
