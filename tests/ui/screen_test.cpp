/*
 * Exercises VideoScreen through a UiRig and, for lifecycle tests, directly over a MemoryConsole
 * with a string stream as line output. The screen keeps an 80 by 25 grid of character and
 * attribute cells plus a current attribute and cursor. Writes, transfers, scrolls and desktop
 * drawing change the cells, which the console shows once the first drawDesktop has started it.
 * Teletype text is also written to the line output: when the screen is destroyed, or at once when
 * no full screen exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/ui/uitest.h"

namespace {

TEST(ScreenAttribute, ForegroundAndBackgroundArithmetic) {
    struct Case {
        std::uint8_t start;
        bool foreground;
        int colour;
        std::uint8_t expected;
    };
    // Foreground sets the low four bits and takes bit 7 from the colour, so 0x8E on 0x1F gives
    // 0x9E and 0x07 on 0x9E gives 0x17. Background puts the colour masked to 0 to 7 into bits 4 to
    // 6 and keeps bit 7, so 12 on 0x1F gives 0x4F and 3 on 0x8E gives 0xBE.
    const Case cases[] = {
        {0x1F, true, 0x8E, 0x9E},   // blink taken from the argument
        {0x9E, true, 0x07, 0x17},   // and dropped again
        {0x1F, false, 12, 0x4F},    // background limited to 0-7
        {0x8E, false, 3, 0xBE},     // blink kept
        {0x0F, false, 0x7F, 0x7F},  // only the low bits of the colour count
    };
    UiRig rig;
    for (const Case& c : cases) {
        rig.screen.setAttribute(c.start);
        if (c.foreground)
            rig.screen.setForeground(c.colour);
        else
            rig.screen.setBackground(c.colour);
        EXPECT_EQ(rig.screen.attribute(), c.expected)
            << (c.foreground ? "fg " : "bg ") << c.colour << " on " << int(c.start);
    }
}

TEST(ScreenWrite, ColouredWritesLeaveTheAttributeAlone) {
    UiRig rig;
    rig.screen.setAttribute(0x3E);
    rig.screen.setCursor(0, 0);
    // A colour of -1 keeps that half of the current attribute: foreground 15 with background -1 on
    // 0x3E gives 0x3F. Coloured writes change only the cells, not the current attribute.
    rig.screen.writeColored("ab", 15, -1);
    rig.screen.writeCharColored('c', 4, 7);
    EXPECT_EQ(rig.text(0, 2, 0), "abc");
    EXPECT_EQ(rig.attributeAt(0, 0), 0x3F);  // background of the attribute kept
    EXPECT_EQ(rig.attributeAt(2, 0), 0x74);
    EXPECT_EQ(rig.screen.attribute(), 0x3E);
}

TEST(ScreenWrite, WrapsIntoTheNextRowAndKeepsTheCursorRow) {
    UiRig rig;
    rig.screen.setAttribute(0x1E);
    rig.screen.setCursor(75, 3);
    // Ten characters from column 75 fill columns 75 to 79 and wrap onto row 4; the cursor column
    // follows to 5 while its row stays 3.
    rig.screen.write("0123456789");
    EXPECT_EQ(rig.text(75, 79, 3), "01234");
    EXPECT_EQ(rig.text(0, 4, 4), "56789");
    EXPECT_EQ(rig.attributeAt(0, 4), 0x1E);
    EXPECT_EQ(rig.screen.getColumn(), 5);
    EXPECT_EQ(rig.screen.getRow(), 3);
    // The shown screen follows the cells.
    EXPECT_EQ(rig.console.charAt(4, 4), '9');
    EXPECT_EQ(rig.console.cursor().column, 5);
}

TEST(ScreenWrite, StopsAtTheEndOfTheScreen) {
    UiRig rig;
    rig.screen.setCursor(75, 24);
    // On the last row nothing wraps to row 0: the five characters past column 79 are dropped, yet
    // the column still advances to 5.
    rig.screen.write("0123456789");
    EXPECT_EQ(rig.text(75, 79, 24), "01234");
    EXPECT_EQ(rig.text(0, 4, 0), "     ");
    EXPECT_EQ(rig.screen.getColumn(), 5);
}

TEST(ScreenLineFeed, MovesDownThenScrollsTheWholeScreen) {
    UiRig rig;
    for (int row = 0; row < 25; ++row) {
        rig.screen.setCursor(0, row);
        rig.screen.write(std::string(1, static_cast<char>('A' + row)));
    }
    rig.screen.setAttribute(0x2F);
    rig.screen.setCursor(7, 23);
    // From row 23 the first of three line feeds moves to row 24 and the other two scroll the whole
    // screen up. Row 0 then shows C and Y sits on row 22, while the freed rows are blank in the
    // current attribute 0x2F.
    rig.screen.lineFeed(3);
    EXPECT_EQ(rig.screen.getRow(), 24);
    EXPECT_EQ(rig.screen.getColumn(), 7);
    EXPECT_EQ(rig.charAt(0, 0), 'C');
    EXPECT_EQ(rig.charAt(0, 22), 'Y');
    EXPECT_EQ(rig.charAt(0, 23), ' ');
    EXPECT_EQ(rig.attributeAt(0, 24), 0x2F);

    rig.screen.setCursor(9, 4);
    rig.screen.newLine(2);
    EXPECT_EQ(rig.screen.getColumn(), 0);
    EXPECT_EQ(rig.screen.getRow(), 6);
}

TEST(ScreenTransfer, InvalidRectanglesAreRefusedWithoutEffect) {
    struct Rect {
        int x1, y1, x2, y2;
    };
    // Each rectangle reaches outside columns 0 to 79 or rows 0 to 24, or ends before it starts;
    // every transfer must return false and leave both buffers and the screen untouched.
    const Rect invalid[] = {
        {70, 0, 80, 0}, {5, 0, 4, 0}, {0, 3, 0, 2}, {0, 24, 0, 25}, {-1, 0, 3, 0}, {0, 25, 0, 25},
    };
    UiRig rig;
    rig.screen.setCursor(0, 0);
    rig.screen.write("keep");
    for (const Rect& r : invalid) {
        std::vector<std::uint8_t> cells(4000, 0xAA);
        std::vector<char> text(2000, 'z');
        std::string where =
            std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," + std::to_string(r.y2);
        EXPECT_FALSE(rig.screen.readCells(r.x1, r.y1, r.x2, r.y2, cells)) << where;
        EXPECT_FALSE(rig.screen.readText(r.x1, r.y1, r.x2, r.y2, text)) << where;
        EXPECT_FALSE(rig.screen.writeCells(r.x1, r.y1, r.x2, r.y2, cells)) << where;
        EXPECT_FALSE(rig.screen.writeText(r.x1, r.y1, r.x2, r.y2, text)) << where;
        EXPECT_FALSE(rig.screen.copyRect(r.x1, r.y1, r.x2, r.y2, 0, 0)) << where;
        EXPECT_EQ(cells, std::vector<std::uint8_t>(4000, 0xAA)) << where;
        EXPECT_EQ(text, std::vector<char>(2000, 'z')) << where;
    }
    EXPECT_EQ(rig.text(0, 3, 0), "keep");
    EXPECT_FALSE(rig.screen.copyRect(0, 0, 3, 0, 77, 0));  // destination off the screen
    std::vector<std::uint8_t> tooSmall(10);
    // One row of 80 cells needs 160 bytes, two per cell, so 10 bytes are refused.
    EXPECT_FALSE(rig.screen.readCells(0, 0, 79, 0, tooSmall));
}

TEST(ScreenTransfer, CellsAndTextRoundTrip) {
    UiRig rig;
    std::vector<std::uint8_t> all(4000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(rig.screen.writeCells(0, 0, 79, 24, all));
    std::vector<std::uint8_t> back(4000);
    ASSERT_TRUE(rig.screen.readCells(0, 0, 79, 24, back));
    EXPECT_EQ(back, all);

    // A rectangle inside the screen goes row by row.
    const std::uint8_t block[] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
    // The 2 by 2 rectangle takes character and attribute pairs row by row: a,1 and b,2 on row 10,
    // then c,3 and d,4 on row 11.
    ASSERT_TRUE(rig.screen.writeCells(78, 10, 79, 11, block));
    EXPECT_EQ(rig.text(78, 79, 10), "ab");
    EXPECT_EQ(rig.text(78, 79, 11), "cd");
    EXPECT_EQ(rig.attributeAt(79, 11), 4);

    rig.screen.setAttribute(0x5A);
    // copyRect carries the characters, but the copied cells take the current attribute 0x5A
    // instead of the source's 4.
    ASSERT_TRUE(rig.screen.copyRect(78, 10, 79, 11, 0, 0));
    EXPECT_EQ(rig.text(0, 1, 0), "ab");
    EXPECT_EQ(rig.text(0, 1, 1), "cd");
    EXPECT_EQ(rig.attributeAt(1, 1), 0x5A);

    rig.screen.clearRect(0, 0, 1, 1);
    EXPECT_EQ(rig.text(0, 1, 1), "  ");
    EXPECT_EQ(rig.screen.getColumn(), 0);
    EXPECT_EQ(rig.screen.getRow(), 0);
}

TEST(ScreenScroll, ScrollsOnlyTheRectangle) {
    UiRig rig;
    for (int row = 0; row < 5; ++row) {
        rig.screen.setCursor(0, row);
        rig.screen.write(std::string(10, static_cast<char>('0' + row)));
    }
    // Columns 2 to 5 of rows 1 to 3 move up one row, and the freed part of row 3 is blanked with
    // attribute 0x47; cells outside the rectangle keep their digits.
    rig.screen.scrollUp(2, 1, 5, 3, 1, 0x47);
    EXPECT_EQ(rig.text(0, 9, 0), "0000000000");
    EXPECT_EQ(rig.text(0, 9, 1), "1122221111");
    EXPECT_EQ(rig.text(0, 9, 2), "2233332222");
    EXPECT_EQ(rig.text(0, 9, 3), "33    3333");
    EXPECT_EQ(rig.attributeAt(2, 3), 0x47);
    rig.screen.scrollUp(0, 0, 9, 4, 0, 0x07);  // 0 lines blanks everything
    EXPECT_EQ(rig.text(0, 9, 4), std::string(10, ' '));
}

TEST(ScreenDesktop, PaintsShadeAndBottomLine) {
    UiRig rig;
    const std::string title = "TAV Stat v1.000 with a much longer title";
    ASSERT_EQ(title.size(), 40u);
    const std::string notice = " a notice of fifty-two characters, set by the caller";
    ASSERT_EQ(notice.size(), 52u);
    rig.screen.setDesktopNotice(notice);
    rig.screen.drawDesktop(title);
    // The bottom line is a blank, the title cut to 27 characters, then the notice: 1 + 27 + 52 =
    // 80 cells.
    std::string expected(1, ' ');
    expected += title.substr(0, 27);
    expected += notice;
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(rig.text(0, 79, 24), expected);
    EXPECT_EQ(rig.attributeAt(40, 24), 0x74);
    EXPECT_EQ(rig.text(0, 79, 0), std::string(80, '\xB0'));
    EXPECT_EQ(rig.attributeAt(79, 23), 0x79);

    // Without a title the kept line comes back, whatever the notice is now.
    rig.screen.setCursor(0, 24);
    rig.screen.write("scribble");
    // drawDesktop without a title repaints the bottom line last drawn with one, over the scribble
    // and ignoring the newer notice.
    rig.screen.setDesktopNotice("another notice");
    rig.screen.drawDesktop();
    EXPECT_EQ(rig.text(0, 79, 24), expected);
}

TEST(ScreenDesktop, BottomLineOfTitleAndNotice) {
    struct Case {
        std::string title, notice, line;
    };
    // After the leading blank the title is cut to 27 characters and the notice follows; the line
    // is then cut or padded to 80, so a 90-character notice after Title keeps 74.
    const Case cases[] = {
        {"Title", "", " Title"},                                           // no notice set
        {"Title", " | notice", " Title | notice"},                         // short: blanks follow
        {"Title", std::string(90, 'n'), " Title" + std::string(74, 'n')},  // cut at 80
        {std::string(30, 't'), "!", " " + std::string(27, 't') + "!"},     // title cut first
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.screen.setDesktopNotice(c.notice);
        rig.screen.drawDesktop(c.title);
        std::string line = c.line;
        line.resize(80, ' ');
        EXPECT_EQ(rig.text(0, 79, 24), line) << c.title << " / " << c.notice;
    }
}

TEST(ScreenDesktop, WithoutAnyTitleTheBottomLineIsBlank) {
    UiRig rig;
    rig.screen.drawDesktop();
    EXPECT_EQ(rig.text(0, 79, 24), std::string(80, ' '));
}

TEST(ScreenCursor, ModesReadBackAndReachTheConsole) {
    struct Case {
        std::uint16_t mode;
        CursorShape shape;
    };
    const Case cases[] = {{cursorHidden, CursorShape::hidden},
                          {cursorBlock, CursorShape::block},
                          {cursorUnderline, CursorShape::underline}};
    UiRig rig;
    for (const Case& c : cases) {
        rig.screen.setCursorMode(c.mode);
        EXPECT_EQ(rig.screen.getCursorMode(), c.mode) << c.mode;
        EXPECT_EQ(rig.console.cursor().shape, c.shape) << c.mode;
    }
}

TEST(ScreenState, SaveAndRestore) {
    UiRig rig;
    rig.screen.setAttribute(0x1E);
    rig.screen.setCursorMode(cursorBlock);
    rig.screen.setCursor(12, 7);
    ScreenState state;
    rig.screen.saveState(state);
    rig.screen.setAttribute(0x70);
    rig.screen.setCursorMode(cursorHidden);
    rig.screen.setCursor(1, 1);
    rig.screen.restoreState(state);
    EXPECT_EQ(rig.screen.attribute(), 0x1E);
    EXPECT_EQ(rig.screen.getCursorMode(), cursorBlock);
    EXPECT_EQ(rig.screen.getColumn(), 12);
    EXPECT_EQ(rig.screen.getRow(), 7);
}

TEST(ScreenTeletype, ActsOnControlCharactersAndKeepsAttributes) {
    UiRig rig;
    rig.screen.setAttribute(0x1E);
    rig.screen.setCursor(0, 5);
    rig.screen.write(std::string(80, '.'));
    rig.screen.setCursor(78, 5);
    // From 78,5: A and B fill columns 78 and 79, C wraps to 0,6, the bell beeps, and the backspace
    // returns to 0,6 where X overwrites C. The carriage return and line feed move to 0,7 for Z,
    // leaving the cursor at 1,7.
    rig.screen.writeTty("ABC\a\bX\r\nZ");
    EXPECT_EQ(rig.text(78, 79, 5), "AB");
    EXPECT_EQ(rig.attributeAt(78, 5), 0x1E);  // teletype leaves attributes
    EXPECT_EQ(rig.console.beeps(), 1);
    EXPECT_EQ(rig.screen.getColumn(), 1);
    EXPECT_EQ(rig.screen.getRow(), 7);
    // C went to the next row, X overwrote it after the backspace.
    EXPECT_EQ(rig.charAt(0, 6), 'X');
    EXPECT_EQ(rig.charAt(0, 7), 'Z');
}

TEST(ScreenTeletype, TextOfTheFullScreenIsRepeatedWhenTheTerminalIsGivenBack) {
    MemoryConsole console;
    std::ostringstream lines;
    {
        VideoScreen screen(console, lines);
        // While the screen lives, its teletype text does not reach the line output; the destructor
        // writes it with a closing newline and stops the console.
        screen.drawDesktop(std::string_view("T"));
        screen.newLine(1);
        screen.writeTty("Closing failed.");
        EXPECT_EQ(lines.str(), "");
    }
    EXPECT_EQ(lines.str(), "Closing failed.\n");
    EXPECT_FALSE(console.started());
}

TEST(ScreenTeletype, TheRepeatedTextHasItsCarriageReturnsTakenOut) {
    // Carriage returns are dropped from the repeated text; nothing left gives no line, and a last
    // line without a newline gets one.
    const std::pair<const char*, const char*> cases[] = {
        {"\r", ""},
        {"\r\r", ""},
        {"A\r\n", "A\n"},
        {"\rB", "B\n"},
    };
    for (const auto& [written, repeated] : cases) {
        MemoryConsole console;
        std::ostringstream lines;
        {
            VideoScreen screen(console, lines);
            screen.drawDesktop(std::string_view("T"));
            screen.writeTty(written);
        }
        EXPECT_EQ(lines.str(), repeated) << testing::PrintToString(written);
    }
}

TEST(ScreenLifecycle, StartsAtTheFirstDrawingAndLeavesTheUnderlineCursor) {
    MemoryConsole console;
    std::ostringstream lines;
    {
        VideoScreen screen(console, lines);
        screen.setCursorMode(cursorHidden);
        screen.setCursor(3, 3);
        // Setting the cursor mode and position does not start the console; only the first
        // drawDesktop does, and destruction leaves the underline cursor and a stopped console.
        EXPECT_FALSE(console.started());
        screen.drawDesktop(std::string_view("T"));
        EXPECT_TRUE(console.started());
        screen.setCursorMode(cursorHidden);
        EXPECT_EQ(console.cursor().shape, CursorShape::hidden);
    }
    EXPECT_EQ(console.cursor().shape, CursorShape::underline);
    EXPECT_FALSE(console.started());
}

// Without a full screen, none drawn yet or one whose start failed, nothing
// is drawn and the teletype output goes to the line output as one line.
TEST(ScreenLifecycle, WithoutAFullScreenTheTeletypeGoesToTheLineOutputAsOneLine) {
    struct Case {
        const char* what;
        const char* startFailure;  // the start's message; nullptr: no drawing is tried
    };
    const Case cases[] = {
        {"nothing drawn", nullptr},
        {"a failed start", "The configuration screen needs a terminal of at least 80 x 25 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryConsole console;
        std::ostringstream lines;
        VideoScreen screen(console, lines);
        if (c.startFailure != nullptr) {
            // The console's start then fails with this message, which drawDesktop throws as a
            // MessageError.
            console.failStart(c.startFailure);
            try {
                screen.drawDesktop(std::string_view("T"));
                ADD_FAILURE() << "no failure";
            } catch (const MessageError& e) {
                EXPECT_EQ(e.text(), c.startFailure);
            }
        }
        EXPECT_FALSE(screen.fullScreen());
        EXPECT_EQ(console.starts(), 0);
        EXPECT_EQ(console.paints(), 0);
        std::string row(80, '\0');
        // Reads still work on the kept cells, which are blanks.
        screen.readText(0, 24, 79, 24, row);
        EXPECT_EQ(row, std::string(80, ' '));
        screen.newLine(1);
        // Teletype text goes straight to the line output with a newline added, and nothing is
        // painted.
        screen.writeTty("Settings cannot be opened.");
        EXPECT_EQ(lines.str(), "Settings cannot be opened.\n");
        EXPECT_EQ(console.paints(), 0);
    }
}

TEST(ScreenPause, PromptsAndTakesOneKey) {
    UiRig rig;
    rig.console.pushKeys({'x', 'y'});
    rig.screen.setCursor(2, 2);
    // pause writes its prompt at the cursor and reads one key, so x is taken and y is still
    // queued.
    rig.screen.pause(rig.keyboard);
    EXPECT_EQ(rig.text(2, 17, 2), "Press any key...");
    EXPECT_EQ(rig.keyboard.getKey(KeyRead::wait), KeyCode('y'));
}

}  // namespace
