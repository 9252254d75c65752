#pragma once
// The keyboard driver: PC key codes from a console, the editing flags the
// entry fields follow, and the hot-key list that decides which keys end an
// edit.
//
// The program's keyboard driver is a BiosKeyboard that `main` builds on the
// terminal console and hands to what reads keys.

#include <functional>
#include <vector>

#include "ui/console.h"
#include "ui/keys.h"

// The key code of a BIOS key word: an ASCII byte of 0xE0 (the grey keys of
// enhanced keyboards) counts as 0; then the ASCII byte if not 0, else the
// scan code times 256.
KeyCode keyCodeFromBios(BiosKey key);

struct HotKey;
using HotKeyHandler = std::function<void(const HotKey& entry, KeyCode key)>;

struct HotKey {
    KeyCode key = 0;
    HotKeyHandler handler;  // may be empty
};

// Whether a key read waits for a key to be typed.
enum class KeyRead { wait, noWait };

class Keyboard {
public:
    Keyboard() = default;
    virtual ~Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The next key; with KeyRead::noWait 0 at once when none is waiting.
    virtual KeyCode getKey(KeyRead read) = 0;
    // The waiting key without taking it, or 0.
    virtual KeyCode peekKey() = 0;

    void addHotKey(KeyCode key, HotKeyHandler handler = {});
    void removeHotKey(KeyCode key);
    // Runs the handler of the first entry for the key, if it has one.
    bool isHotKey(KeyCode key);

    bool insertMode = false;
    bool upperCase = false;
    bool autoAdvance = false;
    bool clearOnType = true;

private:
    std::vector<HotKey> hotKeys_;
};

class BiosKeyboard : public Keyboard {
public:
    explicit BiosKeyboard(Console& console);

    KeyCode getKey(KeyRead read) override;
    KeyCode peekKey() override;

private:
    Console& console_;
};
