/*
 * Checks the BIOS keyboard layer over a MemoryConsole: translation of 16-bit BIOS key words into
 * key codes, waiting, peeking and polling reads, the stacked hot-key list and the default flags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memoryconsole.h"
#include "ui/keyboard.h"

namespace {

TEST(KeyboardCodes, FromBiosKeyWords) {
    struct Case {
        BiosKey bios;
        KeyCode code;
    };
    // A word with low byte 0xE0 maps like the same word with a zero low byte, so 0x48E0 and 0x4800
    // both give keyUp; an extended word with no named key, such as 0x3B00, comes back unchanged.
    const Case cases[] = {
        {0x1C0D, keyEnter}, {0x011B, keyEsc}, {0x1E61, 'a'},     {0x4800, keyUp},
        {0x48E0, keyUp},    {0x53E0, keyDel}, {0x4700, keyHome}, {0x0E08, keyBackspace},
        {0x1519, keyCtrlY}, {0x3B00, 0x3B00}, {0x0300, 0x0300},
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeFromBios(c.bios), c.code) << std::hex << c.bios;
}

TEST(KeyboardRead, WaitingPeekingAndPolling) {
    MemoryConsole console;
    BiosKeyboard keyboard(console);
    console.pushKeys({'q', keyPgDn});
    console.pushBiosKey(0x50E0);  // the grey Down key
    // peekKey leaves q queued, so the no-wait read still returns it.
    EXPECT_EQ(keyboard.peekKey(), KeyCode('q'));
    EXPECT_EQ(keyboard.getKey(KeyRead::noWait), KeyCode('q'));
    EXPECT_EQ(keyboard.getKey(KeyRead::wait), keyPgDn);
    EXPECT_EQ(keyboard.getKey(KeyRead::wait), keyDown);
    EXPECT_EQ(keyboard.getKey(KeyRead::wait), keyEsc);  // scripted keys end in Esc
}

TEST(KeyboardHotKeys, ListIsWalkedInOrder) {
    MemoryConsole console;
    BiosKeyboard keyboard(console);
    EXPECT_TRUE(keyboard.isHotKey(keyEsc));
    EXPECT_FALSE(keyboard.isHotKey(keyUp));

    std::vector<int> calls;
    keyboard.addHotKey(keyUp, [&](const HotKey& entry, KeyCode key) {
        EXPECT_EQ(entry.key, key);
        calls.push_back(1);
    });
    // Adding a second keyUp entry runs the first entry's callback, and removing the newest runs
    // its own, as the calls vector shows; the earlier entry stays until it is removed in turn.
    keyboard.addHotKey(keyUp, [&](const HotKey&, KeyCode) { calls.push_back(2); });
    EXPECT_TRUE(keyboard.isHotKey(keyUp));
    EXPECT_EQ(calls, std::vector<int>{1});
    keyboard.removeHotKey(keyUp);
    EXPECT_TRUE(keyboard.isHotKey(keyUp));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    keyboard.removeHotKey(keyUp);
    keyboard.removeHotKey(keyUp);  // nothing left to remove
    EXPECT_FALSE(keyboard.isHotKey(keyUp));
    EXPECT_TRUE(keyboard.isHotKey(keyEsc));
}

TEST(KeyboardDriver, Flags) {
    MemoryConsole console;
    BiosKeyboard keyboard(console);
    EXPECT_FALSE(keyboard.insertMode);
    EXPECT_FALSE(keyboard.upperCase);
    EXPECT_FALSE(keyboard.autoAdvance);
    EXPECT_TRUE(keyboard.clearOnType);
}

}  // namespace
