#include "ui/termmap.h"

#include "ui/cp437.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <array>
#include <utility>

namespace {

// Curses function keys and the PC keys they stand for. Terminals differ in
// what they send for Home and End (some send Find and Select) and for the
// keypad corners, so all forms are listed.
constexpr std::array<std::pair<int, BiosKey>, 24> functionKeys = {{
    {KEY_UP, 0x4800},        {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},  {KEY_HOME, 0x4700},
    {KEY_END, 0x4F00},       {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100}, {KEY_IC, 0x5200},     {KEY_DC, 0x5300},
    {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D}, {KEY_FIND, 0x4700},  {KEY_SELECT, 0x4F00}, {KEY_A1, 0x4700},
    {KEY_A3, 0x4900},        {KEY_C1, 0x4F00},    {KEY_C3, 0x5100},    {KEY_F(1), 0x3B00},   {KEY_F(2), 0x3C00},
    {KEY_F(3), 0x3D00},      {KEY_F(4), 0x3E00},  {KEY_F(5), 0x3F00},  {KEY_F(6), 0x4000},
}};

// Control characters whose PC key has its own scan code. Backspace comes as
// ^H or as ^? depending on the terminal; Enter as ^M or ^J.
constexpr std::array<std::pair<std::uint32_t, BiosKey>, 8> controlKeys = {{
    {0x00, 0x0300},
    {0x08, 0x0E08},
    {0x7F, 0x0E08},
    {0x09, 0x0F09},
    {0x0D, 0x1C0D},
    {0x0A, 0x1C0D},
    {0x1B, 0x011B},
    {0x19, 0x1519},
}};

constexpr std::array<short, 8> pcToCurses = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

}  // namespace

std::optional<BiosKey> decodeTerminalKey(bool functionKey, std::uint32_t value) {
    if (functionKey) {
        for (const auto& [key, bios] : functionKeys)
            if (static_cast<std::uint32_t>(key) == value) return bios;
        return std::nullopt;
    }
    for (const auto& [ch, bios] : controlKeys)
        if (ch == value) return bios;
    if (value < 0x80) return static_cast<BiosKey>(value);
    if (std::optional<std::uint8_t> byte = unicodeToCp437(static_cast<char32_t>(value))) return *byte;
    return std::nullopt;
}

short cursesColour(int pcColour) { return pcToCurses[static_cast<std::size_t>(pcColour & 7)]; }

TerminalColours mapAttribute(std::uint8_t attribute, int terminalColours) {
    TerminalColours result;
    int fg = attribute & 0x0F;
    result.background = cursesColour((attribute >> 4) & 7);
    result.foreground = cursesColour(fg);
    if (fg & 8) {
        if (terminalColours >= 16)
            result.foreground = static_cast<short>(result.foreground + 8);
        else
            result.bold = true;
    }
    result.blink = (attribute & 0x80) != 0;
    return result;
}
