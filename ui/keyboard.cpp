/*
 * Turns BIOS key words into key codes and keeps the hot-key list, where isHotKey runs the handler
 * of the first entry for a key. BiosKeyboard reads keys from its console and starts with Esc as a
 * hot key.
 */
#include "ui/keyboard.h"

#include <algorithm>

KeyCode keyCodeFromBios(BiosKey key) {
    KeyCode ascii = key & 0xFFu;
    if (ascii == 0xE0) ascii = 0;
    // Examples: 0x1C0D gives 13; 0x4800 gives 0x48 * 256 = 0x4800; 0x48E0 also gives 0x4800, so
    // grey and keypad keys match.
    return ascii != 0 ? ascii : KeyCode(key >> 8) * 256;
}

void Keyboard::addHotKey(KeyCode key, HotKeyHandler handler) { hotKeys_.push_back(HotKey{key, std::move(handler)}); }

void Keyboard::removeHotKey(KeyCode key) {
    auto it = std::find_if(hotKeys_.begin(), hotKeys_.end(), [key](const HotKey& h) { return h.key == key; });
    if (it != hotKeys_.end()) hotKeys_.erase(it);
}

bool Keyboard::isHotKey(KeyCode key) {
    for (const HotKey& entry : hotKeys_) {
        if (entry.key == key) {
            // A copy: the handler may change the list.
            HotKey called = entry;
            if (called.handler) called.handler(called, key);
            return true;
        }
    }
    return false;
}

BiosKeyboard::BiosKeyboard(Console& console) : console_(console) { addHotKey(keyEsc); }

KeyCode BiosKeyboard::getKey(KeyRead read) {
    // With noWait, returns 0 without blocking when no key is waiting.
    if (read == KeyRead::noWait && !console_.peekKey()) return 0;
    return keyCodeFromBios(console_.readKey());
}

KeyCode BiosKeyboard::peekKey() {
    std::optional<BiosKey> key = console_.peekKey();
    return key ? keyCodeFromBios(*key) : 0;
}
