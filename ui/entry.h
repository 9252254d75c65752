#pragma once
// One-line entry fields that edit a value in place at the hardware cursor:
// texts, integers, numbers with fixed decimals and truth values, and a key
// entry that only reads one key, optionally from a set of allowed keys.
// Entries draw on the screen driver they are made with and take keys from
// the keyboard they are run with; its flags (insertMode, upperCase, autoAdvance,
// clearOnType) and hot keys steer the editing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/fearray.h"
#include "ui/keys.h"

class Keyboard;
class Entry;
class Screen;

// Asked when the user leaves a field by Enter or a move; true keeps the user
// in the field. It sees the entry and through it the entry's value.
using EntryCheck = std::function<bool(Entry& entry)>;

class Entry {
public:
    virtual ~Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Fills the text from the value.
    virtual void load() = 0;
    // Edits until a key ends the edit, writes the value back and returns
    // that key.
    virtual KeyCode run(Keyboard& keyboard) = 0;
    // The check's answer, false without a check.
    virtual bool check();
    virtual bool endsEdit(Keyboard& keyboard);
    virtual void insertChar(char c, Keyboard& keyboard);
    virtual void editKey(Keyboard& keyboard);

    void setCheck(EntryCheck check) { check_ = std::move(check); }
    KeyCode lastKey() const { return lastKey_; }
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    int width() const { return width_; }
    const std::string& text() const { return text_; }
    int column() const { return column_; }
    int row() const { return row_; }

protected:
    Entry(Screen& screen, int width) : screen_(screen), width_(width) {}

    // Takes the field start from the hardware cursor and shows the text.
    void beginEdit(Keyboard& keyboard);
    KeyCode nextKey(Keyboard& keyboard);
    // The first key typed with clearOnType on: blanks over the old text.
    void clearField(std::string newText);
    void fitToWidth();
    void placeCursor();
    // Writes at the text position pos (cursor left after the text).
    void writeAt(int pos, std::string_view text);
    // After a character was stored and shown at the position.
    void advance();
    void hideCursor();

    Screen& screen_;
    EntryCheck check_;
    KeyCode lastKey_ = 0;
    std::uint16_t column_ = 0;
    std::uint16_t row_ = 0;
    int position_ = 0;
    int width_ = 0;  // 0 = unlimited
    std::string text_;
};

class TextEntry : public Entry {
public:
    TextEntry(Screen& screen, std::string& value, int width) : Entry(screen, width), value_(&value) {}
    void load() override;
    KeyCode run(Keyboard& keyboard) override;
    std::string& value() { return *value_; }

private:
    std::string* value_;
};

class IntegerEntry : public Entry {
public:
    IntegerEntry(Screen& screen, std::int32_t& value, int width) : Entry(screen, width), value_(&value) {}
    void load() override;
    KeyCode run(Keyboard& keyboard) override;
    std::int32_t& value() { return *value_; }

private:
    std::int32_t* value_;
};

class NumberEntry : public Entry {
public:
    NumberEntry(Screen& screen, double& value, int width, int decimals)
        : Entry(screen, width), value_(&value), decimals_(static_cast<std::int16_t>(decimals)) {}
    void load() override;
    KeyCode run(Keyboard& keyboard) override;
    void insertChar(char c, Keyboard& keyboard) override;
    void editKey(Keyboard& keyboard) override;
    double& value() { return *value_; }
    int decimals() const { return decimals_; }

private:
    // Takes out the decimal at the cursor: the ones after it move left and
    // a 0 comes in at the end, so the point keeps its place.
    void dropDecimal();

    double* value_;
    std::int16_t decimals_;
};

class LogicalEntry : public Entry {
public:
    LogicalEntry(Screen& screen, bool& value) : Entry(screen, 1), value_(&value) {}
    void load() override;
    KeyCode run(Keyboard& keyboard) override;
    void insertChar(char c, Keyboard& keyboard) override;
    bool& value() { return *value_; }

private:
    bool* value_;
};

class KeyEntry : public Entry {
public:
    // Any key.
    explicit KeyEntry(Screen& screen) : Entry(screen, 0) {}
    // Only the keys whose codes are the characters of the text.
    KeyEntry(Screen& screen, std::string_view allowed)
        : Entry(screen, 0), allowed_(std::make_unique<FEArray>(allowed)) {}
    void load() override {}
    KeyCode run(Keyboard& keyboard) override;
    bool check() override { return false; }

private:
    std::unique_ptr<FEArray> allowed_;
};

// The text as an integer: leading blanks, an optional sign, digits up to the
// first other character; nothing readable is 0. Clamped to 32 bits.
std::int32_t parseInteger(std::string_view text);
// The text as a number: leading blanks, then a decimal number; nothing
// readable is 0.
double parseNumber(std::string_view text);
// The number with exactly the given decimals.
std::string formatNumber(double value, int decimals);
