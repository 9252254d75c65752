/*
 * Checks the terminal backend without a real terminal: the code page 437 tables and their inverse,
 * the UTF-8 conversions, the line-drawing fallback, how curses keys become BIOS keys, and how PC
 * attributes become curses colours. It also checks that the console refuses output that is not a
 * terminal, how TERM names are classified, and how stop signals are caught, woken on, thrown and
 * handed back. The console tests use temporary files that are not terminals, and they check that
 * nothing was written to them. The signal tests install their own handler first, so that they can
 * prove the previous handler comes back.
 */
#include <gtest/gtest.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "base/errors.h"
#include "ui/cp437.h"
#include "ui/screen.h"
#include "ui/stopsignals.h"
#include "ui/termcheck.h"
#include "ui/terminal.h"
#include "ui/termmap.h"

namespace {

// Each of the 256 bytes must map to its own glyph, and that glyph must map back to the same byte.
// A duplicate would make the reverse lookup ambiguous.
TEST(CodePage437, EveryCharacterSurvivesTheRoundTrip) {
    std::set<char32_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        char32_t c = cp437ToUnicode[static_cast<std::size_t>(byte)];
        EXPECT_TRUE(seen.insert(c).second) << "duplicate glyph for " << byte;
        std::optional<std::uint8_t> back = unicodeToCp437(c);
        ASSERT_TRUE(back.has_value()) << byte;
        EXPECT_EQ(*back, byte);
    }
    // U+4E00 is not among the table's glyphs, so the reverse lookup must report no byte rather
    // than fall back to some default byte.
    EXPECT_FALSE(unicodeToCp437(U'\u4E00').has_value());
}

TEST(CodePage437, FrameAndShadeGlyphs) {
    struct Case {
        int byte;
        char32_t glyph;
    };
    // These cases pin the frame and shade glyphs the windows draw, plus a few letters and
    // control-byte glyphs.
    const Case cases[] = {
        {176, U'\u2591'},  {201, U'\u2554'},  {205, U'\u2550'},  {187, U'\u2557'},  {186, U'\u2551'},
        {200, U'\u255A'},  {188, U'\u255D'},  {181, U'\u2561'},  {198, U'\u255E'},  {'A', U'A'},
        {0x81, U'\u00FC'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'}, {0x7F, U'\u2302'}, {0x01, U'\u263A'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437ToUnicode[static_cast<std::size_t>(c.byte)], c.glyph) << c.byte;
}

// Text of the screen's characters as UTF-8 and back: ASCII as it is, every
// other character as its glyph's UTF-8. Bytes that are not UTF-8 in its
// shortest form, or a character the screen lacks or shows only for a
// control byte, have no screen text.
TEST(CodePage437, TextAsUtf8AndBack) {
    struct Case {
        std::string cells;
        std::string utf8;
    };
    // Each pair must convert in both directions. The empty case checks that empty text stays empty
    // both ways.
    const Case both[] = {
        {"/srv/b\x84/", "/srv/b\xC3\xA4/"},
        {"C:\\HOST\\", "C:\\HOST\\"},
        {"\xB0\xE1\xFF", "\xE2\x96\x91\xC3\x9F\xC2\xA0"},
        {"", ""},
    };
    for (const Case& c : both) {
        EXPECT_EQ(cp437ToUtf8(c.cells), c.utf8);
        EXPECT_EQ(utf8ToCp437(c.utf8), c.cells) << c.utf8;
    }
    const std::string none[] = {
        "b\x84",             // code page 437, not UTF-8
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xC5\x82",          // a letter the screen lacks
        "\xE2\x98\xBA",      // a glyph shown only for a control byte
    };
    // Each of these must give an empty optional, not text that has been partly converted.
    for (const std::string& bytes : none) EXPECT_FALSE(utf8ToCp437(bytes).has_value()) << bytes;
}

// Without Unicode every frame, shade and block has a line-drawing stand-in,
// single and double lines alike; letters and accented letters have none.
TEST(CodePage437, LineDrawingStandsInForFramesShadesAndBlocks) {
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = cp437ToUnicode[static_cast<std::size_t>(byte)];
        const bool drawn = (glyph >= U'\u2500' && glyph <= U'\u256C') || (glyph >= U'\u2580' && glyph <= U'\u2593');
        EXPECT_EQ(cp437LineDrawing[static_cast<std::size_t>(byte)] != 0,
                  drawn || byte == 0xF8 || byte == 0xF1 || byte == 0xFE || byte == 0x07 || byte == 0xF9 || byte == 0xFA)
            << byte;
    }
    const std::pair<int, char> stands[] = {{0xC9, 'l'}, {0xCD, 'q'}, {0xBA, 'x'}, {0xBC, 'j'}, {0xB5, 'u'},
                                           {0xD8, 'n'}, {0xB1, 'a'}, {0xDB, '0'}, {0xF8, 'f'}, {0xF1, 'g'}};
    for (const auto& [byte, letter] : stands)
        EXPECT_EQ(cp437LineDrawing[static_cast<std::size_t>(byte)], letter) << byte;
}

// decodeTerminalKey takes either a curses function-key code (first argument true) or a plain
// character.
TEST(TerminalKeys, DecodedToBiosKeys) {
    struct Case {
        bool function;
        std::uint32_t value;
        std::optional<BiosKey> key;
    };
    // Results follow the BIOS layout: scan code in the high byte, character in the low byte. Both
    // 0x08 and 0x7F give Backspace, and both CR and LF give Enter. KEY_FIND and KEY_SELECT alias
    // Home and End. A non-ASCII character comes through as its code page 437 byte, and a character
    // with no byte, like KEY_MOUSE, gives nothing.
    const Case cases[] = {
        {true, KEY_UP, 0x4800},
        {true, KEY_DOWN, 0x5000},
        {true, KEY_LEFT, 0x4B00},
        {true, KEY_RIGHT, 0x4D00},
        {true, KEY_HOME, 0x4700},
        {true, KEY_END, 0x4F00},
        {true, KEY_PPAGE, 0x4900},
        {true, KEY_NPAGE, 0x5100},
        {true, KEY_IC, 0x5200},
        {true, KEY_DC, 0x5300},
        {true, KEY_BACKSPACE, 0x0E08},
        {true, KEY_ENTER, 0x1C0D},
        {true, KEY_FIND, 0x4700},
        {true, KEY_SELECT, 0x4F00},
        {true, KEY_MOUSE, std::nullopt},
        {false, 0x08, 0x0E08},
        {false, 0x7F, 0x0E08},
        {false, '\r', 0x1C0D},
        {false, '\n', 0x1C0D},
        {false, 0x1B, 0x011B},
        {false, 0x19, 0x1519},
        {false, 0x03, 0x0003},
        {false, 'a', 'a'},
        {false, '\\', '\\'},
        {false, U'\u00E9', 0x82},
        {false, U'\u4E00', std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeTerminalKey(c.function, c.value), c.key)
            << (c.function ? "function key " : "character ") << c.value;
}

// The low nibble of an attribute is the foreground and the high nibble the background. For 0x1E
// the foreground 0xE has its 8 bit set: on 16 or more colours that adds 8 to the colour, while on
// 8 colours it becomes bold instead. Bit 7 becomes blink, as 0x8D shows with a black background.
// 256 colours are handled like 16.
TEST(TerminalColours, PcAttributesOnSixteenAndEightColours) {
    struct Case {
        std::uint8_t attribute;
        int colours;
        short fg, bg;
        bool bold, blink;
    };
    const Case cases[] = {
        {0x1E, 16, COLOR_YELLOW + 8, COLOR_BLUE, false, false}, {0x1E, 8, COLOR_YELLOW, COLOR_BLUE, true, false},
        {0x79, 256, COLOR_BLUE + 8, COLOR_WHITE, false, false}, {0x74, 8, COLOR_RED, COLOR_WHITE, false, false},
        {0x3F, 16, COLOR_WHITE + 8, COLOR_CYAN, false, false},  {0x26, 8, COLOR_YELLOW, COLOR_GREEN, false, false},
        {0x8D, 8, COLOR_MAGENTA, COLOR_BLACK, true, true},      {0x08, 16, COLOR_BLACK + 8, COLOR_BLACK, false, false},
    };
    for (const Case& c : cases) {
        TerminalColours t = mapAttribute(c.attribute, c.colours);
        std::string what = std::to_string(c.attribute) + " on " + std::to_string(c.colours);
        EXPECT_EQ(t.foreground, c.fg) << what;
        EXPECT_EQ(t.background, c.bg) << what;
        EXPECT_EQ(t.bold, c.bold) << what;
        EXPECT_EQ(t.blink, c.blink) << what;
    }
}

// This deleter lets a unique_ptr own a std::FILE and close it on every exit path, including a
// failed ASSERT.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A temporary file is no terminal. The first draw must throw a MessageError that begins with the
// screen's name, and the console must stay unstarted.
TEST(TerminalConsoleStart, RefusesWhatIsNoTerminal) {
    for (const char* name : {"", "The form"}) {
        std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
        ASSERT_TRUE(file);
        // The TERM name is one that can draw, so the refusal can only come from the file not being
        // a terminal.
        TerminalConsole console("xterm", file.get(), file.get());
        // With no name set, the message must fall back to "The full screen needs".
        if (*name != '\0') console.setScreenName(name);
        std::ostringstream lines;
        VideoScreen screen(console, lines);
        try {
            screen.drawDesktop(std::string_view("TAV Stat v1.000"));
            FAIL() << "no failure";
        } catch (const MessageError& e) {
            EXPECT_NE(e.text().find("needs a terminal"), std::string::npos) << e.text();
            // rfind with position 0 only matches at the start, so this is a prefix test.
            EXPECT_EQ(e.text().rfind(*name != '\0' ? "The form needs" : "The full screen needs", 0), 0u) << e.text();
        }
        EXPECT_FALSE(console.started());
        EXPECT_THROW(console.readKey(), MessageError);
        std::rewind(file.get());
        EXPECT_EQ(std::fgetc(file.get()), EOF);  // nothing was sent to it
    }
}

TEST(TerminalTypes, WhatTermNamesCanDraw) {
    struct Case {
        const char* term;  // null: unset
        TerminalType type;
    };
    const Case cases[] = {
        {"xterm", TerminalType::canDraw},
        {"dumb", TerminalType::cannotDraw},
        {"no-such-terminal-type", TerminalType::unknown},
        {"", TerminalType::unknown},
        {nullptr, TerminalType::unknown},
    };
    // The descriptor belongs to a non-terminal file. The lookup must still classify by name, and
    // must send nothing to the file.
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    ASSERT_TRUE(file);
    for (const Case& c : cases)
        EXPECT_EQ(terminalType(c.term, fileno(file.get())), c.type) << (c.term != nullptr ? c.term : "(unset)");
    std::rewind(file.get());
    EXPECT_EQ(std::fgetc(file.get()), EOF);  // nothing was sent
}

extern "C" void otherHandler(int) {}

// For each signal: while a StopSignals exists, raising the signal must make its wake descriptor
// readable and make throwIfStopRequested throw that signal's text. Destroying the StopSignals must
// forget the stop and restore the earlier handler.
TEST(StopSignals, NotedWokenThrownAndHandedBack) {
    struct Case {
        int signal;
        const char* text;
    };
    const Case cases[] = {
        {SIGTERM, "Stopped by SIGTERM."}, {SIGHUP, "Stopped by SIGHUP."}, {SIGINT, "Stopped by SIGINT."}};
    for (const Case& c : cases) {
        struct sigaction mine {};
        mine.sa_handler = otherHandler;
        struct sigaction found {};
        // found keeps the disposition from before the test, and it is put back at the end of the
        // loop.
        ASSERT_EQ(sigaction(c.signal, &mine, &found), 0);
        {
            StopSignals stops;
            EXPECT_NO_THROW(throwIfStopRequested());
            pollfd wake{stops.wakeDescriptor(), POLLIN, 0};
            // A poll with timeout 0 is ready count 0 before any signal, so the descriptor does not
            // start out readable.
            EXPECT_EQ(poll(&wake, 1, 0), 0) << c.text;
            ASSERT_EQ(raise(c.signal), 0);  // the process lives on
            EXPECT_EQ(poll(&wake, 1, 0), 1) << c.text;
            try {
                throwIfStopRequested();
                ADD_FAILURE() << "no StopRequested for " << c.text;
            } catch (const StopRequested& e) {
                EXPECT_EQ(e.signal(), c.signal);
                EXPECT_EQ(e.text(), c.text);
            }
        }
        EXPECT_NO_THROW(throwIfStopRequested());  // forgotten with the watch
        struct sigaction now {};
        // This puts back the disposition from before the test and reads the one in force, which
        // must be otherHandler.
        ASSERT_EQ(sigaction(c.signal, &found, &now), 0);
        EXPECT_EQ(now.sa_handler, otherHandler) << c.text;  // handed back
    }
}

// holdStopSignals blocks the stop signals before any StopSignals exists, so a raised SIGHUP stays
// pending. Creating the watch must pick it up at once and unblock it.
TEST(StopSignals, AStopHeldBeforeTheScreenIsNotedWhenItStarts) {
    sigset_t before;
    // The mask from before is saved so that it can be restored at the end, whatever
    // holdStopSignals added.
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &before), 0);
    holdStopSignals();
    ASSERT_EQ(raise(SIGHUP), 0);  // held: the default action would end the test
    {
        StopSignals stops;
        pollfd wake{stops.wakeDescriptor(), POLLIN, 0};
        EXPECT_EQ(poll(&wake, 1, 0), 1);
        EXPECT_THROW(throwIfStopRequested(), StopRequested);
        sigset_t now;
        ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &now), 0);
        // sigismember returns 0 when SIGHUP is no longer in the blocked mask.
        EXPECT_EQ(sigismember(&now, SIGHUP), 0) << "let through once caught";
    }
    ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, nullptr), 0);
}

}  // namespace
