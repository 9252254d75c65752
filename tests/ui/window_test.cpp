/*
 * Checks frames, pop-up windows and text windows on the in-memory screen of UiRig. It covers
 * geometry and shadow clipping, drawing of edges, titles and shadows, show and hide restoring the
 * cells beneath, and wrapping, scrolling and control characters in written text. It also covers
 * clearing, key prompts with echo, and pause. Most tests snapshot the whole 80 by 25 screen as
 * character and attribute byte pairs, so that any cell a call should not touch can be compared
 * before and after. Windows must hand the screen's own cursor, cursor mode and attribute back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/uitest.h"
#include "ui/entry.h"
#include "ui/window.h"

namespace {

// 80 columns times 25 rows times 2 bytes is 4000: character then attribute, row after row.
std::vector<std::uint8_t> wholeScreen(Screen& screen) {
    std::vector<std::uint8_t> cells(4000);
    screen.readCells(0, 0, 79, 24, cells);
    return cells;
}

// Every cell a different character and attribute, so any change shows.
void fillPattern(Screen& screen) {
    std::vector<std::uint8_t> cells(4000);
    // Even bytes cycle through a..z and odd bytes hold the cell index modulo 256. Cell 27, for
    // example, is 'b' with attribute 27.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 'a' + (i / 2) % 26 : (i / 2) % 256);
    screen.writeCells(0, 0, 79, 24, cells);
}

// The frame lies one cell outside the text area. Its shadow is 2 columns to the right and 1 row
// below, clipped so that it reaches at most column 79 and row 23. Text area 10..78 gives a frame
// ending on column 79, so shadow width is 0. Rows 5..22 give a frame ending on row 23, so shadow
// height is 0.
TEST(FrameGeometry, FrameAndShadowSizes) {
    struct Case {
        int x1, y1, x2, y2;  // text area of a pop-up window
        int fx1, fy1, fx2, fy2, shadowWidth, shadowHeight;
    };
    const Case cases[] = {
        {2, 3, 77, 8, 1, 2, 78, 9, 1, 1},    {28, 4, 50, 6, 27, 3, 51, 7, 2, 1},
        {10, 5, 78, 8, 9, 4, 79, 9, 0, 1},    // frame on the last column
        {10, 5, 20, 22, 9, 4, 21, 23, 2, 0},  // frame on row 23
        {10, 5, 20, 21, 9, 4, 21, 22, 2, 1},
    };
    UiRig rig;
    for (const Case& c : cases) {
        PopupWindow window(rig.screen, rig.keyboard, c.x1, c.y1, c.x2, c.y2);
        const Frame& f = window.frame();
        std::string what =
            std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," + std::to_string(c.y2);
        EXPECT_EQ(f.x1(), c.fx1) << what;
        EXPECT_EQ(f.y1(), c.fy1) << what;
        EXPECT_EQ(f.x2(), c.fx2) << what;
        EXPECT_EQ(f.y2(), c.fy2) << what;
        EXPECT_EQ(f.shadowWidth(), c.shadowWidth) << what;
        EXPECT_EQ(f.shadowHeight(), c.shadowHeight) << what;
        // The saved image covers the frame and its shadow at 2 bytes per cell. For the first case
        // that is (78 + 1) * (8 + 1) * 2.
        EXPECT_EQ(f.imageSize(),
                  static_cast<std::size_t>((f.width() + c.shadowWidth) * (f.height() + c.shadowHeight) * 2))
            << what;
    }
    // The frame spans columns 1..78 and rows 2..9, so it is 78 wide and 8 high.
    PopupWindow main(rig.screen, rig.keyboard, 2, 3, 77, 8);
    EXPECT_EQ(main.frame().width(), 78);
    EXPECT_EQ(main.frame().height(), 8);
}

TEST(FrameDraw, EdgesTitleAndShadow) {
    UiRig rig;
    fillPattern(rig.screen);
    const auto before = wholeScreen(rig.screen);
    // The index of cell (x, y) in the snapshot is 2 * (y * 80 + x); the attribute is the byte
    // after it.
    auto cellBefore = [&](int x, int y) { return before[static_cast<std::size_t>(2 * (y * 80 + x))]; };
    auto attrBefore = [&](int x, int y) { return before[static_cast<std::size_t>(2 * (y * 80 + x) + 1)]; };

    // Unlike PopupWindow, a Frame takes the frame's own corners, not a text area.
    Frame frame(rig.screen, 10, 5, 30, 9);
    // Foreground 15 on background 3 gives attribute 0x3F, background in the high nibble.
    frame.setColors(15, 3);
    frame.setTitle("Hello");
    frame.draw();

    std::string top = rig.text(10, 30, 5);
    // The top row holds 21 cells: a corner and one line cell, the title's opening mark at column
    // 12, the title with a blank on each side, the closing mark, nine line cells, and the closing
    // corner.
    EXPECT_EQ(top, std::string("\xC9\xCD\xB5 Hello \xC6") + std::string(9, '\xCD') + std::string("\xBB"));
    EXPECT_EQ(rig.attributeAt(15, 5), 0x3F);
    EXPECT_EQ(rig.text(10, 30, 7), std::string("\xBA") + std::string(19, ' ') + std::string("\xBA"));
    EXPECT_EQ(rig.text(10, 30, 9), std::string("\xC8") + std::string(19, '\xCD') + std::string("\xBC"));

    // The strip right of the top row is untouched; below it the shadow keeps
    // the characters in dark grey.
    for (int x = 31; x <= 32; ++x) {
        EXPECT_EQ(rig.charAt(x, 5), static_cast<char>(cellBefore(x, 5)));
        EXPECT_EQ(rig.attributeAt(x, 5), attrBefore(x, 5));
        for (int y = 6; y <= 10; ++y) {
            EXPECT_EQ(rig.charAt(x, y), static_cast<char>(cellBefore(x, y))) << x << "," << y;
            EXPECT_EQ(rig.attributeAt(x, y), 8) << x << "," << y;
        }
    }
    EXPECT_EQ(rig.attributeAt(10, 10), attrBefore(10, 10));  // under the corner: untouched
    // The bottom shadow row starts one column right of the frame, at 11, and keeps the character
    // below it.
    EXPECT_EQ(rig.attributeAt(11, 10), 8);
    EXPECT_EQ(rig.charAt(11, 10), static_cast<char>(cellBefore(11, 10)));
    // Column 33 lies past the 2-column shadow, so it keeps its pattern attribute.
    EXPECT_EQ(rig.attributeAt(33, 6), attrBefore(33, 6));
}

TEST(FrameDraw, OverlongTitleIsCutBeforeTheCorner) {
    UiRig rig;
    Frame frame(rig.screen, 0, 0, 9, 3);
    frame.setTitle("A title far too long");
    frame.draw();
    EXPECT_EQ(rig.charAt(0, 0), '\xC9');
    EXPECT_EQ(rig.charAt(1, 0), '\xCD');
    EXPECT_EQ(rig.charAt(9, 0), '\xBB');
    // A frame 10 wide leaves cells 2..8 for the title. The mark, a blank and "A tit" fill them,
    // and no closing mark fits before the corner.
    EXPECT_EQ(rig.text(2, 8, 0), "\xB5 A tit");
}

// show saves the cells the frame and shadow cover, and hide writes them back. Nested windows are
// hidden in reverse order of showing, so each restores the view the next one saw.
TEST(PopupFrameShowHide, HideRestoresEveryCoveredCell) {
    UiRig rig;
    fillPattern(rig.screen);
    const auto before = wholeScreen(rig.screen);
    PopupWindow outer(rig.screen, rig.keyboard, 2, 3, 77, 8);
    PopupWindow inner(rig.screen, rig.keyboard, 28, 4, 50, 6);
    outer.setColors(15, 3);
    outer.frame().setTitle("TAV Stat Configuration");
    outer.frame().show();
    const auto withOuter = wholeScreen(rig.screen);
    EXPECT_NE(withOuter, before);
    EXPECT_EQ(rig.charAt(1, 2), '\xC9');
    // The outer text area 2..77 by 3..8 gives frame 1..78 by 2..9. Its shadow therefore reaches
    // column 79 and row 10.
    EXPECT_EQ(rig.attributeAt(79, 10), 8);  // shadow reaches (79, 10)
    // The bottom shadow starts at column 2, so column 1 of row 10 keeps its pattern attribute.
    EXPECT_EQ(rig.attributeAt(1, 10), before[2 * (10 * 80 + 1) + 1]);

    inner.setColors(15, 2);
    inner.frame().show();
    EXPECT_EQ(rig.charAt(27, 3), '\xC9');
    // setColors(15, 2) gives 0x2F.
    EXPECT_EQ(rig.attributeAt(27, 3), 0x2F);
    inner.frame().hide();
    EXPECT_EQ(wholeScreen(rig.screen), withOuter);
    outer.frame().hide();
    EXPECT_EQ(wholeScreen(rig.screen), before);
    outer.frame().hide();  // a second hide writes the same cells again
    EXPECT_EQ(wholeScreen(rig.screen), before);
}

// The text area is 76 wide (columns 2..77). For 100 characters, 76 fill row 0 and 24 go to row 1,
// leaving the column at 24. Exactly 76 wraps right away to row 1, column 0. Every case must
// restore the screen's cursor, cursor mode and attribute.
TEST(TextWindowWrite, WrapsAndHandsTheScreenBack) {
    struct Case {
        std::size_t length;
        int column, row;
    };
    const Case cases[] = {{100, 24, 1}, {76, 0, 1}, {75, 75, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        UiRig rig;
        rig.screen.setAttribute(0x07);
        rig.screen.setCursor(40, 20);
        rig.screen.setCursorMode(cursorBlock);
        TextWindow window(rig.screen, rig.keyboard, 2, 3, 77, 8);
        std::string text(c.length, 'x');
        if (!text.empty()) text.back() = 'E';
        window.write(text);
        EXPECT_EQ(window.column(), c.column) << c.length;
        EXPECT_EQ(window.row(), c.row) << c.length;
        EXPECT_EQ(rig.screen.getColumn(), 40) << c.length;
        EXPECT_EQ(rig.screen.getRow(), 20) << c.length;
        EXPECT_EQ(rig.screen.getCursorMode(), cursorBlock) << c.length;
        EXPECT_EQ(rig.screen.attribute(), 0x07) << c.length;
        if (c.length == 100) {
            // The 76th character sits on screen column 77. The 100th, 'E', sits at column 2 + 23
            // on the next row.
            EXPECT_EQ(rig.charAt(77, 3), 'x');
            EXPECT_EQ(rig.charAt(25, 4), 'E');
            // Without setColors a TextWindow writes in 0x1E.
            EXPECT_EQ(rig.attributeAt(2, 4), 0x1E);  // yellow on blue
        }
    }
}

TEST(TextWindowWrite, NewLineOnTheLastRowScrollsOnlyTheArea) {
    UiRig rig;
    fillPattern(rig.screen);
    const auto before = wholeScreen(rig.screen);
    // The area is three rows high (5..7), so the fourth line forces one scroll and "one" is lost.
    TextWindow window(rig.screen, rig.keyboard, 10, 5, 19, 7);
    window.print("one\ntwo\nthree\nfour");
    EXPECT_EQ(window.row(), 2);
    // Only "two" was written on row 6, so columns 13 and 14 still held pattern characters. The
    // scroll carried them up to row 5.
    EXPECT_EQ(rig.text(10, 14, 5), "two" + std::string(1, static_cast<char>(before[2 * (6 * 80 + 13)])) +
                                       static_cast<char>(before[2 * (6 * 80 + 14)]));
    EXPECT_EQ(rig.text(10, 14, 6), "three");
    EXPECT_EQ(rig.text(10, 19, 7).substr(0, 4), "four");
    EXPECT_EQ(rig.attributeAt(15, 7), 0x1E);  // scrolled-in line in the window's colours
    const auto after = wholeScreen(rig.screen);
    // No cell outside the 10..19 by 5..7 area may change during the scroll.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            if (x >= 10 && x <= 19 && y >= 5 && y <= 7) continue;
            auto at = static_cast<std::size_t>(2 * (y * 80 + x));
            ASSERT_EQ(after[at], before[at]) << x << "," << y;
            ASSERT_EQ(after[at + 1], before[at + 1]) << x << "," << y;
        }
}

TEST(TextWindowPrint, TabsCarriageReturnsAndLineFeeds) {
    UiRig rig;
    TextWindow window(rig.screen, rig.keyboard, 2, 3, 77, 8);
    window.clear();
    window.write("abc");
    // After "abca" the column is 4. The tab moves it to 8, so 'b' lands at 8 and the column ends
    // at 9.
    window.print("a\tb");
    EXPECT_EQ(rig.text(2, 12, 3), "abca    b  ");
    EXPECT_EQ(window.column(), 9);
    window.clear();
    window.print("first\r\nsecond");
    // CR returns to column 0 and LF moves down a row. The sixth cell stays blank from the clear.
    EXPECT_EQ(rig.text(2, 7, 3), "first ");
    EXPECT_EQ(rig.text(2, 7, 4), "second");
    // A newline from row 1 goes to row 2, column 0 of the area.
    window.print("\n");
    EXPECT_EQ(window.row(), 2);
    EXPECT_EQ(window.column(), 0);
}

// clear blanks only the 23 by 3 text area in the window's attribute and homes the window's cursor.
// The screen cursor set before stays at 0,0.
TEST(TextWindowClear, BlanksTheAreaInTheWindowColours) {
    UiRig rig;
    fillPattern(rig.screen);
    rig.screen.setCursor(0, 0);
    PopupWindow window(rig.screen, rig.keyboard, 28, 4, 50, 6);
    window.setColors(15, 2);
    window.print("xx");
    window.clear();
    EXPECT_EQ(window.column(), 0);
    EXPECT_EQ(rig.text(28, 50, 5), std::string(23, ' '));
    EXPECT_EQ(rig.attributeAt(50, 6), 0x2F);
    // Column 51 lies outside the text area, so clear must leave it alone.
    EXPECT_NE(rig.charAt(51, 6), ' ');
    EXPECT_EQ(rig.screen.getColumn(), 0);
    EXPECT_EQ(rig.screen.getRow(), 0);
}

// KeyEntry with "YNyn" skips Esc, 'x' and Enter and accepts 'y'. The answer is echoed after the
// 21-character prompt on window row 1, which newLine moved to.
TEST(TextWindowReadKey, YesNoPromptEchoesTheAnswer) {
    UiRig rig;
    PopupWindow window(rig.screen, rig.keyboard, 28, 4, 50, 6);
    window.setColors(15, 2);
    window.clear();
    window.newLine();
    window.print(" Save changes (Y/N)? ");
    rig.console.pushKeys({keyEsc, 'x', keyEnter, 'y'});
    rig.screen.setCursor(5, 5);
    rig.screen.setCursorMode(cursorHidden);
    EXPECT_EQ(window.readKey(std::make_unique<KeyEntry>(rig.screen, "YNyn")), KeyCode('y'));
    EXPECT_EQ(rig.text(28, 49, 5), " Save changes (Y/N)? y");
    // The echo lands at window column 21 but does not advance the column.
    EXPECT_EQ(window.column(), 21);
    EXPECT_EQ(rig.screen.getColumn(), 5);
    EXPECT_EQ(rig.screen.getCursorMode(), cursorHidden);

    // A KeyEntry with no key set accepts Enter and echoes nothing, so cell 49 keeps the earlier
    // 'y'.
    rig.console.pushKeys({keyEnter});
    EXPECT_EQ(window.readKey(std::make_unique<KeyEntry>(rig.screen)), keyEnter);
    EXPECT_EQ(rig.charAt(49, 5), 'y');  // nothing echoed for Enter
}

TEST(TextWindowPause, PromptsAndWaits) {
    UiRig rig;
    TextWindow window(rig.screen, rig.keyboard, 0, 0, 39, 1);
    rig.console.pushKeys({'q', 'r'});
    // pause shows its prompt, takes exactly one key and echoes it after the prompt. The second key
    // stays queued for the check below.
    window.pause();
    EXPECT_EQ(rig.text(0, 16, 0), "Press any key...q");
    EXPECT_EQ(rig.keyboard.getKey(KeyRead::wait), KeyCode('r'));
}

}  // namespace
