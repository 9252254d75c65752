/*
 * Drives each kind of field entry through scripted key sequences on a UiRig, whose in-memory
 * console supplies the keys and whose screen is read back afterwards. Each case sets the keyboard
 * flags first, builds the entry over a local value that run edits in place, and queues the keys
 * and a closing key. It then places the cursor where the field is drawn, calls run, and compares
 * the returned key, the value and the painted cells. When the queued keys run out the console
 * yields Esc, so a run without a closing key still ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/ui/uitest.h"
#include "ui/entry.h"

namespace {

// Renders a key list for failure messages: codes 32 to 126 as their character, anything else as
// its number in angle brackets.
std::string describe(const std::vector<KeyCode>& keys) {
    std::string out;
    for (KeyCode k : keys) {
        if (k >= 32 && k < 127) {
            out += static_cast<char>(k);
        } else {
            out += '<';
            out += std::to_string(k);
            out += '>';
        }
    }
    return out;
}

// Queues the keys in order, one pushKeys call per key.
void push(MemoryConsole& console, const std::vector<KeyCode>& keys) {
    for (KeyCode k : keys) console.pushKeys({k});
}

TEST(TextEntryEdit, KeySequences) {
    struct Case {
        std::string initial;
        int width;
        bool insertMode;
        std::vector<KeyCode> keys;  // Enter is added
        std::string value;
    };
    // With clearOnType set, the first character key empties the field while moves and edits keep
    // it. In a full field of width 4, End stops on the last cell, position 3, so x and then y both
    // overwrite that cell and give ABCy. One End on AB CD stops at position 2 and a second reaches
    // the end of the text.
    const Case cases[] = {
        {"C:\\TAV", 60, false, {'X'}, "X"},                          // first key clears
        {"C:\\TAV", 60, false, {keyEnd, '\\'}, "C:\\TAV\\"},         // moves keep the text
        {"ABCD", 4, false, {keyEnd, 'x', 'y'}, "ABCy"},              // last cell overwritten
        {"ABCD", 4, true, {keyHome, 'x'}, "xABC"},                   // pushed off the end
        {"ABCD", 4, false, {keyBackspace, keyLeft, keyDel}, "BCD"},  // nothing at 0, Del deletes
        {"AB", 4, false, {keyEnd, keyDel, keyDel}, "AB"},            // Del past the text: nothing
        {"HELLO", 8, false, {keyRight, keyRight, keyBackspace}, "HLLO"},
        {"HELLO", 8, false, {keyRight, keyCtrlY, 'Z'}, "Z"},
        {"AB CD", 10, false, {keyEnd, keyEnd, '!'}, "AB CD!"},  // End over two words
        {"AB CD", 10, false, {keyEnd, '!'}, "AB!CD"},
        {"ab", 0, false, {keyEnd, keyEnd, 'c', 'd'}, "abcd"},  // unlimited width
        {"x", 5, false, {keyIns, keyHome, 'y'}, "yx"},         // Ins toggles insert mode
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.keyboard.insertMode = c.insertMode;
        // clearOnType is forced on so the first-key clearing applies in every case; only
        // insertMode varies.
        rig.keyboard.clearOnType = true;
        std::string value = c.initial;
        TextEntry entry(rig.screen, value, c.width);
        push(rig.console, c.keys);
        rig.console.pushKeys({keyEnter});
        // run draws the field at the cursor, so the cursor is placed before run is called.
        rig.screen.setCursor(5, 2);
        EXPECT_EQ(entry.run(rig.keyboard), keyEnter) << describe(c.keys);
        EXPECT_EQ(value, c.value) << c.initial << " with " << describe(c.keys);
    }
}

TEST(TextEntryEdit, ShowsTheFieldAndLeavesTheCursorHidden) {
    UiRig rig;
    std::string value = "C:\\TAV";
    TextEntry entry(rig.screen, value, 60);
    rig.screen.setCursor(10, 4);
    rig.console.pushKeys({keyEsc});
    EXPECT_EQ(entry.run(rig.keyboard), keyEsc);
    // The field spans its width of 60 cells from column 10 to 69, the text padded with blanks, and
    // the cursor is hidden once run returns.
    EXPECT_EQ(rig.text(10, 69, 4), "C:\\TAV" + std::string(54, ' '));
    EXPECT_EQ(rig.screen.getCursorMode(), cursorHidden);
    EXPECT_EQ(value, "C:\\TAV");

    // Second run on the same entry: setPosition(0) returns to the start, and since clearOnType
    // keeps its default the typed Q replaces the whole text.
    rig.console.type("Q");
    rig.console.pushKeys({keyEnter});
    rig.screen.setCursor(10, 4);
    entry.setPosition(0);
    entry.run(rig.keyboard);
    EXPECT_EQ(rig.text(10, 69, 4), "Q" + std::string(59, ' '));
    EXPECT_EQ(value, "Q");
}

TEST(TextEntryEdit, CursorStaysOnTheLastCellOfAFullField) {
    UiRig rig;
    std::string value = "ABCD";
    TextEntry entry(rig.screen, value, 4);
    rig.keyboard.clearOnType = false;
    // End on the full ABCD field stops at position 3; x, y and z each overwrite that cell, leaving
    // ABCz with the position still 3.
    rig.console.pushKeys({keyEnd, 'x', 'y', 'z'});
    rig.screen.setCursor(0, 0);
    entry.run(rig.keyboard);  // ends on the scripted Esc
    EXPECT_EQ(entry.position(), 3);
    EXPECT_EQ(rig.text(0, 3, 0), "ABCz");
}

TEST(EntryEnding, AutoAdvanceAndHotKeys) {
    UiRig rig;
    rig.keyboard.autoAdvance = true;
    rig.keyboard.clearOnType = false;
    std::string value = "AB";
    TextEntry entry(rig.screen, value, 3);
    // Two Rights reach position 2, the last cell of width 3; under autoAdvance, typing there
    // stores c and ends the run returning c itself.
    rig.console.pushKeys({keyRight, keyRight, 'c'});
    rig.screen.setCursor(0, 0);
    EXPECT_EQ(entry.run(rig.keyboard), KeyCode('c'));  // typed into the last cell, then ended
    EXPECT_EQ(value, "ABc");

    // Left at position 0 cannot move inside the field, so under autoAdvance it ends the run and is
    // returned.
    rig.console.pushKeys({keyLeft});
    rig.screen.setCursor(0, 0);
    entry.setPosition(0);
    EXPECT_EQ(entry.run(rig.keyboard), keyLeft);

    rig.keyboard.autoAdvance = false;
    // With autoAdvance off, Left at 0 and Down are consumed without ending; only keyUp, made a hot
    // key, ends the run.
    rig.keyboard.addHotKey(keyUp);
    rig.console.pushKeys({keyLeft, keyDown, keyUp});
    rig.screen.setCursor(0, 0);
    EXPECT_EQ(entry.run(rig.keyboard), keyUp);
}

TEST(IntegerEntryEdit, KeySequences) {
    struct Case {
        std::int32_t initial;
        std::vector<KeyCode> keys;
        bool clearOnType;
        std::int32_t value;
    };
    // Width 5: a minus is taken only at position 0. A rejected key such as x still uses up the
    // first-key clearing, so 4 then overwrites the 1 of 12, giving 42. After clearing, six nines
    // keep five.
    const Case cases[] = {
        {-12, {keyEnd, '-', 'a', '5'}, false, -125},  // minus only at 0, letters ignored
        {-12, {keyHome, '-', '7'}, false, -72},
        {12, {'-', '4'}, true, -4},                        // minus clears as first key
        {12, {'x', '4'}, true, 42},                        // a letter does not clear
        {0, {'9', '9', '9', '9', '9', '9'}, true, 99999},  // width 5
        {345, {keyRight, keyBackspace}, false, 45},
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.keyboard.clearOnType = c.clearOnType;
        std::int32_t value = c.initial;
        IntegerEntry entry(rig.screen, value, 5);
        push(rig.console, c.keys);
        rig.console.pushKeys({keyEnter});
        rig.screen.setCursor(0, 0);
        entry.run(rig.keyboard);
        EXPECT_EQ(value, c.value) << c.initial << " with " << describe(c.keys);
    }
}

TEST(NumberEntryEdit, KeySequences) {
    struct Case {
        double initial;
        std::vector<KeyCode> keys;
        bool clearOnType;
        bool insertMode;
        double value;
        std::string shown;  // the field of width 7 afterwards
    };
    // Width 7 with 2 decimals shows 1.5 left-aligned as 1.50 plus three blanks. Clearing leaves
    // .00 with typed digits going in before the point, and at most width minus 3, here 4, digits
    // fit there, so 12345 stores 1234. Typing the point moves past it, and a minus away from
    // position 0 is ignored.
    const Case cases[] = {
        {1.5, {}, true, false, 1.5, "1.50   "},
        {1.5, {'2', '5'}, true, false, 25.0, "25.00  "},             // cleared to ".00", inserted before the point
        {1.5, {'.', '2', '5', '9'}, false, false, 1.25, "1.25   "},  // no third decimal
        {1.5, {'7'}, false, false, 7.5, "7.50   "},                  // overwrite left of the point
        {1.5, {'7'}, false, true, 71.5, "71.50  "},                  // insert left of the point
        {1.5, {'1', '2', '3', '4', '5'}, true, false, 1234.0, "1234.00"},  // point at width - 3
        {1.25, {keyEnd, keyEnd, keyBackspace}, false, false, 1.2, "1.20   "},
        {1.25, {keyRight, keyBackspace, '9'}, false, false, 9.25, "9.25   "},  // over the point only moves
        {1.25, {'.', keyDel}, false, false, 1.5, "1.50   "},
        {1.25, {keyRight, keyDel, keyCtrlY}, false, false, 1.25, "1.25   "},
        {1.25, {'-', '3'}, true, false, -3.0, "-3.00  "},
        {1.25, {'-', '-'}, false, false, -1.25, "-1.25  "},  // sign put in front once
        {1.25, {keyRight, '-'}, false, false, 1.25, "1.25   "},
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.keyboard.clearOnType = c.clearOnType;
        rig.keyboard.insertMode = c.insertMode;
        double value = c.initial;
        NumberEntry entry(rig.screen, value, 7, 2);
        push(rig.console, c.keys);
        rig.console.pushKeys({keyEnter});
        rig.screen.setCursor(0, 0);
        entry.run(rig.keyboard);
        EXPECT_DOUBLE_EQ(value, c.value) << c.initial << " with " << describe(c.keys);
        EXPECT_EQ(rig.text(0, 6, 0), c.shown) << c.initial << " with " << describe(c.keys);
    }
}

TEST(LogicalEntryEdit, OnlyYesAndNo) {
    UiRig rig;
    bool value = false;
    LogicalEntry entry(rig.screen, value);
    // x and 1 are ignored; y sets the value true and shows Y in the one-cell field.
    rig.console.pushKeys({'x', 'y', '1', keyEnter});
    rig.screen.setCursor(3, 3);
    entry.run(rig.keyboard);
    EXPECT_TRUE(value);
    EXPECT_EQ(rig.charAt(3, 3), 'Y');
    // n sets it false and Right changes nothing.
    rig.console.pushKeys({'n', keyRight, keyEnter});
    rig.screen.setCursor(3, 3);
    entry.run(rig.keyboard);
    EXPECT_FALSE(value);
    EXPECT_EQ(rig.charAt(3, 3), 'N');
}

TEST(KeyEntryRead, AllowedSetOrAnyKey) {
    UiRig rig;
    // The restricted entry passes over Esc, x and Up, which are not in YNyn, and returns n; an
    // entry built without a set returns whatever key comes first.
    rig.console.pushKeys({keyEsc, 'x', keyUp, 'n'});
    KeyEntry yesNo(rig.screen, "YNyn");
    EXPECT_EQ(yesNo.run(rig.keyboard), KeyCode('n'));
    EXPECT_FALSE(yesNo.check());
    rig.console.pushKeys({keyEsc});
    KeyEntry any(rig.screen);
    EXPECT_EQ(any.run(rig.keyboard), keyEsc);
}

TEST(FEArrayAccess, RangeErrorOutsideTheBounds) {
    FEArray keys("YNyn");
    EXPECT_EQ(keys.count(), 4u);
    EXPECT_EQ(keys[0], 'Y');
    EXPECT_TRUE(keys.contains('n'));
    EXPECT_FALSE(keys.contains(27));
    // Indices below 0, at count or beyond all throw MessageError with the same text.
    for (long index : {-1L, 4L, 100L}) {
        try {
            (void)keys[index];
            ADD_FAILURE() << "no failure at " << index;
        } catch (const MessageError& e) {
            EXPECT_EQ(e.text(), "FEArray: range error") << index;
        }
    }
    // A byte above 127 reads back as 255, not as a negative char.
    FEArray high("\xFF");
    EXPECT_EQ(high[0], 255);
}

}  // namespace
