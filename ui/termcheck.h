#pragma once
// What a terminal type (as TERM names it) can do, looked up in the terminal
// description without sending anything to the terminal.

enum class TerminalType {
    unknown,     // TERM unset, empty or not described
    cannotDraw,  // cannot address the cursor or clear the screen (dumb)
    canDraw,
};

// The type of the terminal on the descriptor, named `term` (null: TERM is
// unset).
TerminalType terminalType(const char* term, int fd);
