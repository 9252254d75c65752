#pragma once
// The platform layer under the screen and keyboard drivers: what the PC's
// colour text buffer, video BIOS and keyboard BIOS did. The drivers keep the
// 80 x 25 cells themselves; a console only shows them and delivers keys.
// Two consoles exist: the terminal (ui/terminal.h) and an in-memory one for
// tests (tests/support/memoryconsole.h).

#include <array>
#include <cstdint>
#include <optional>

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;
inline constexpr int screenCells = screenColumns * screenRows;

// The text buffer: per cell the character (code page 437), then its attribute.
using VideoMemory = std::array<std::uint8_t, 2 * screenCells>;

enum class CursorShape { hidden, underline, block };

struct CursorPlace {
    int column = 0;
    int row = 0;
    CursorShape shape = CursorShape::underline;
};

// A BIOS key word: scan code in the high byte, ASCII byte in the low byte.
using BiosKey = std::uint16_t;

inline constexpr BiosKey biosEsc = 0x011B;

class Console {
public:
    virtual ~Console() = default;

    // Takes over the display for the full screen. Throws MessageError with a
    // message for the user when that is impossible; nothing is shown then.
    virtual void start() = 0;
    // Gives the display back as it was before start; harmless when not started.
    virtual void stop() noexcept = 0;
    virtual bool started() const = 0;

    // Shows the cells and the cursor. Only called while started.
    virtual void paint(const VideoMemory& cells, const CursorPlace& cursor) = 0;
    virtual void beep() = 0;

    // Waits for a key and takes it.
    virtual BiosKey readKey() = 0;
    // The next key without taking it, or nothing when none is waiting.
    virtual std::optional<BiosKey> peekKey() = 0;
};
