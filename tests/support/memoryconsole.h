#pragma once
// A console in memory, for tests: it records what it was last asked to show
// and hands out scripted keys, then Esc for ever, so no key loop can hang.

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/console.h"
#include "ui/keys.h"

class MemoryConsole : public Console {
public:
    void start() override;
    void stop() noexcept override { started_ = false; }
    bool started() const override { return started_; }

    void paint(const VideoMemory& cells, const CursorPlace& cursor) override;
    void beep() override { ++beeps_; }
    BiosKey readKey() override;
    std::optional<BiosKey> peekKey() override;

    // Queues key codes as the keyboard BIOS would deliver them.
    void pushKeys(std::initializer_list<KeyCode> keys);
    // Queues every character of a text as a typed key.
    void type(std::string_view text);
    void pushBiosKey(BiosKey key) { keys_.push_back(key); }
    std::size_t keysLeft() const { return keys_.size(); }
    // Runs the action once, when a key is read while this many scripted keys
    // are left: to look at the screen between two keys.
    void atKeysLeft(std::size_t left, std::function<void()> action) { watches_.push_back({left, std::move(action)}); }

    // Makes the next starts fail with this message (empty: they succeed).
    void failStart(std::string message) { startFailure_ = std::move(message); }

    // What was last shown.
    char charAt(int column, int row) const;
    std::uint8_t attributeAt(int column, int row) const;
    std::string rowText(int row) const;
    const CursorPlace& cursor() const { return cursor_; }
    int paints() const { return paints_; }
    int starts() const { return starts_; }
    int beeps() const { return beeps_; }

private:
    bool started_ = false;
    int starts_ = 0;
    int paints_ = 0;
    int beeps_ = 0;
    std::string startFailure_;
    VideoMemory cells_{};
    CursorPlace cursor_;
    std::deque<BiosKey> keys_;
    // Reads of Esc after the scripted keys ran out.
    static constexpr std::size_t kMostReadsPastTheScript = 1000;
    std::size_t readsPastTheScript_ = 0;
    std::deque<std::pair<std::size_t, std::function<void()>>> watches_;
};
