/*
 * Stands in for a console in tests. It records starts, paints and beeps, and keeps a copy of the
 * last painted cells and cursor so tests can read the screen back. Keys come from a queue filled
 * by pushKeys, type or pushBiosKey, and readKey first runs any watch that matches the number of
 * keys left.
 */
#include "tests/support/memoryconsole.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "base/errors.h"

namespace {

// Each cell is two bytes, character then attribute, stored row by row. For example, column 3 of
// row 1 starts at byte 2*(screenColumns+3).
std::size_t offset(int column, int row) { return static_cast<std::size_t>(2 * (row * screenColumns + column)); }

}  // namespace

void MemoryConsole::start() {
    // A set failure message makes every start throw, leaving started_ and starts_ unchanged.
    if (!startFailure_.empty()) throw MessageError(startFailure_);
    started_ = true;
    ++starts_;
}

void MemoryConsole::paint(const VideoMemory& cells, const CursorPlace& cursor) {
    cells_ = cells;
    cursor_ = cursor;
    ++paints_;
}

BiosKey MemoryConsole::readKey() {
    for (auto& [left, action] : watches_)
        if (action && left == keys_.size()) std::exchange(action, nullptr)();
    if (keys_.empty()) {
        // Esc, as a user would press it to leave; a form that asks again
        // and again (a question Esc does not answer) ends the test instead
        // of holding it for ever.
        if (++readsPastTheScript_ > kMostReadsPastTheScript)
            throw std::logic_error("the test's keys ran out: the form still reads keys after " +
                                   std::to_string(kMostReadsPastTheScript) + " presses of Esc");
        return biosEsc;
    }
    BiosKey key = keys_.front();
    keys_.pop_front();
    return key;
}

// Peeking past the script returns Esc without counting toward the limit on reads.
std::optional<BiosKey> MemoryConsole::peekKey() { return keys_.empty() ? biosEsc : keys_.front(); }

void MemoryConsole::pushKeys(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys)
        keys_.push_back(key < 256 ? static_cast<BiosKey>(key) : static_cast<BiosKey>(key & 0xFF00));
}

void MemoryConsole::type(std::string_view text) {
    // The cast through unsigned char keeps bytes above 127 from sign-extending into the high byte.
    for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

char MemoryConsole::charAt(int column, int row) const { return static_cast<char>(cells_[offset(column, row)]); }

std::uint8_t MemoryConsole::attributeAt(int column, int row) const { return cells_[offset(column, row) + 1]; }

std::string MemoryConsole::rowText(int row) const {
    std::string text;
    for (int x = 0; x < screenColumns; ++x) text += charAt(x, row);
    return text;
}
