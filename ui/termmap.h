#pragma once
// How the terminal console translates between a curses terminal and the PC:
// terminal keys to BIOS key words, PC attributes to terminal colours.

#include <cstdint>
#include <optional>

#include "ui/console.h"

// A key as curses delivers it: a function key (KEY_UP, KEY_BACKSPACE...) or
// a character (a Unicode code point). Nothing for keys the PC lacks.
std::optional<BiosKey> decodeTerminalKey(bool functionKey, std::uint32_t value);

// The curses colour of a PC colour 0-7 (the PC counts blue, green, cyan, red;
// curses red, green, yellow, blue).
short cursesColour(int pcColour);

struct TerminalColours {
    short foreground = 0;  // curses colour number
    short background = 0;
    bool bold = false;  // bright foreground on an 8-colour terminal
    bool blink = false;
};

// The colours of a PC attribute on a terminal with the given number of
// colours: 16 or more show bright colours as colours 8-15, fewer use bold.
TerminalColours mapAttribute(std::uint8_t attribute, int terminalColours);
