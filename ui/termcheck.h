#pragma once
// What the terminal type named by TERM can do, looked up in the terminal
// description without sending anything to the terminal.

enum class TerminalType {
    unknown,     // TERM unset, empty or not described
    cannotDraw,  // cannot address the cursor or clear the screen (dumb)
    canDraw,
};

// The type of the terminal on the descriptor.
TerminalType terminalType(int fd);
