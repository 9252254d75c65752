#pragma once
// A screen and keyboard on the in-memory console for one test, with the full
// screen already up.

#include <sstream>
#include <string>

#include "tests/support/memoryconsole.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

struct UiRig {
    UiRig() { screen.beginFullScreen(); }

    // The characters of a row between two columns (inclusive), from the
    // driver's cells.
    std::string text(int x1, int x2, int row) {
        std::string out(static_cast<std::size_t>(x2 - x1 + 1), '\0');
        screen.readText(x1, row, x2, row, out);
        return out;
    }
    std::uint8_t attributeAt(int column, int row) {
        std::uint8_t cell[2] = {};
        screen.readCells(column, row, column, row, cell);
        return cell[1];
    }
    char charAt(int column, int row) { return text(column, column, row)[0]; }

    MemoryConsole console;
    BiosKeyboard keyboard{console};
    std::ostringstream lines;
    VideoScreen screen{console, lines};
};
