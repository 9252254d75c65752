/*
 * Decides whether a TERM type can draw the full screen: it loads the type's terminfo entry with
 * setupterm, checks that the cursor-address and clear strings are present and non-empty, and frees
 * the entry again.
 */
#include "ui/termcheck.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

bool hasString(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

}  // namespace

TerminalType terminalType(const char* type, int fd) {
    if (type == nullptr || *type == '\0') return TerminalType::unknown;
    int error = 0;
    if (setupterm(type, fd, &error) != OK) return TerminalType::unknown;
    const bool canDraw = hasString("cup") && hasString("clear");
    del_curterm(cur_term);
    return canDraw ? TerminalType::canDraw : TerminalType::cannotDraw;
}
