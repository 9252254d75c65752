/*
 * Ties entry fields to screen positions and table fields. A Form owns its FormFields in a list;
 * run displays them all, then edits one at a time, moving on Enter and the arrow and page keys and
 * leaving on any other key that ends an edit. A FormField writes its label, paints its area in the
 * field colours under a StateKeeper and runs its Entry there. DataForm pairs each table field with
 * a FormValue whose value member the Entry edits through a pointer; load fills it from the field,
 * store writes it back, and texts_ lets storedText find the FormText of a character field.
 */
#include "ui/form.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/errors.h"
#include "table/database.h"
#include "ui/cp437.h"
#include "ui/keyboard.h"

namespace {

// The form's navigation keys, added to the keyboard's hot keys while the
// form runs and removed on every way out.
class NavigationKeys {
public:
    // Added without handlers; being hot keys, they end an entry's edit, so run sees them and can
    // move between fields.
    explicit NavigationKeys(Keyboard& keyboard) : keyboard_(keyboard) {
        for (KeyCode key : keys) keyboard_.addHotKey(key);
    }
    // Runs on every return from Form::run and when an exception leaves it, so the navigation keys
    // do not stay hot after the form.
    ~NavigationKeys() {
        for (KeyCode key : keys) keyboard_.removeHotKey(key);
    }
    NavigationKeys(const NavigationKeys&) = delete;
    NavigationKeys& operator=(const NavigationKeys&) = delete;

private:
    static constexpr KeyCode keys[] = {keyPgUp, keyUp, keyPgDn, keyDown};
    Keyboard& keyboard_;
};

// Empty text is false; otherwise only a first character of Y, y, T or t counts as true, so "N",
// "F" or a blank all read false.
bool firstCharIsTrue(const DataField& field) {
    std::string text = field.text();
    if (text.empty()) return false;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return c == 'Y' || c == 'T';
}

}  // namespace

// --- FormField -------------------------------------------------------------

FormField::FormField(Screen& screen, std::string label, int column, int row, int fieldForeground, int fieldBackground,
                     std::unique_ptr<Entry> entry)
    : screen_(screen),
      column_(static_cast<std::uint16_t>(column)),
      row_(static_cast<std::uint16_t>(row)),
      label_(std::move(label)),
      fieldForeground_(fieldForeground),
      fieldBackground_(fieldBackground),
      entry_(std::move(entry)) {}

// Blanks the whole field width in the field colours before the text is written over it; a width of
// 0 (unlimited) writes nothing.
void FormField::paintArea() {
    if (fieldForeground_ == -1) return;
    screen_.setForeground(fieldForeground_);
    screen_.setBackground(fieldBackground_);
    screen_.setCursor(fieldColumn(), row_);
    screen_.write(std::string(static_cast<std::size_t>(std::max(entry_->width(), 0)), ' '));
}

void FormField::display() {
    screen_.setCursor(column_, row_);
    screen_.write(label_);
    // Made after the label is written, so the label keeps the screen's attribute and only the
    // field part runs under the keeper.
    StateKeeper keeper(screen_, state_);
    paintArea();
    entry_->load();
    screen_.setCursor(fieldColumn(), row_);
    screen_.write(entry_->text());
}

KeyCode FormField::edit(Keyboard& keyboard) {
    StateKeeper keeper(screen_, state_);
    paintArea();
    screen_.setCursor(fieldColumn(), row_);
    entry_->run(keyboard);
    return entry_->lastKey();
}

// --- Form ------------------------------------------------------------------

Form::Form(Screen& screen, Keyboard& keyboard, int fieldForeground, int fieldBackground)
    : screen_(screen), keyboard_(keyboard), fieldForeground_(fieldForeground), fieldBackground_(fieldBackground) {}

FormField& Form::addEntry(std::string_view label, int column, int row, std::unique_ptr<Entry> entry) {
    // The added blank puts the entry one column after the label: label "Name" at column 10 gives
    // fieldColumn 10 + 5 = 15.
    fields_.push_back(std::make_unique<FormField>(screen_, std::string(label) + " ", column, row, fieldForeground_,
                                                  fieldBackground_, std::move(entry)));
    return *fields_.back();
}

// Clamps to the last cell of the width and to the last character of the text, never below 0: width
// 8, text "abc", position 6 gives min(6, 7) = 6, then min(6, 2) = 2; empty text gives -1, raised
// to 0.
void Form::setPosition(FormField& field, int position) {
    Entry& entry = field.entry();
    if (entry.width() != 0) position = std::min(position, entry.width() - 1);
    position = std::min(position, static_cast<int>(entry.text().size()) - 1);
    entry.setPosition(std::max(position, 0));
}

KeyCode Form::run(FormField* start) {
    for (auto& field : fields_) field->display();
    NavigationKeys navigation(keyboard_);

    auto current = fields_.begin();
    // A start field that is null or not in this form starts the edit at the first field.
    if (start != nullptr)
        current = std::find_if(fields_.begin(), fields_.end(), [start](const auto& f) { return f.get() == start; });
    if (current == fields_.end()) current = fields_.begin();

    // Inside the loop current wraps and never reaches end, so the loop ends only by a return; with
    // no fields it is skipped and run returns 0.
    while (current != fields_.end()) {
        KeyCode key = (*current)->edit(keyboard_);
        Entry& entry = (*current)->entry();
        if (key == keyUp || key == keyPgUp || key == keyDown || key == keyPgDn) {
            // A check answering true keeps the user in the field: the same field is edited again.
            if (entry.check()) continue;
            rememberedPosition_ = entry.position();
            if (key == keyUp || key == keyPgUp) {
                // Up or PgUp from the first field goes to the last; Down or PgDn from the last
                // goes back to the first.
                if (current == fields_.begin()) current = fields_.end();
                --current;
            } else {
                ++current;
                if (current == fields_.end()) current = fields_.begin();
            }
            if (keepColumn) setPosition(**current, rememberedPosition_);
        } else if (key == keyEnter) {
            if (entry.check()) continue;
            // Unlike Down, Enter does not wrap: on the last field it leaves the form, elsewhere
            // the next field starts at position 0.
            if (std::next(current) == fields_.end()) return keyEnter;
            ++current;
            setPosition(**current, 0);
        } else {
            // Any other key that ended the edit, such as Esc, leaves the form without calling the
            // check.
            return key;
        }
    }
    return 0;
}

// --- FormValue kinds -------------------------------------------------------

void FormText::load() {
    // For UTF-8 fields the raw bytes and the shown text are both kept; when conversion fails,
    // value stays the raw bytes.
    field_.toString(value, Strip::trailing);
    if (bytes_ == TextBytes::utf8) {
        loadedBytes_ = value;
        if (std::optional<std::string> shown = utf8ToCp437(value)) value = std::move(*shown);
        loadedText_ = value;
    }
}

std::string FormText::stored(const std::string& text) const {
    if (bytes_ == TextBytes::cells) return text;
    // Text unchanged since load gets back the exact loaded bytes, so bytes that could not be
    // converted survive; edited text is converted from code page 437 to UTF-8.
    return text == loadedText_ ? loadedBytes_ : cp437ToUtf8(text);
}

void FormText::store() { field_.assign(stored(value)); }

void FormInteger::load() {
    if (field_.type() == 'L') {
        value = firstCharIsTrue(field_) ? 1 : 0;
        return;
    }
    long stored = field_.asLong();
    // Clamped so a stored value beyond 32 bits reads as the nearest limit, e.g. 3000000000 gives
    // 2147483647.
    value = static_cast<std::int32_t>(
        std::clamp<long>(stored, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void FormInteger::store() {
    if (field_.type() == 'L')
        field_.assign(value != 0 ? "Y" : "N");
    else
        field_.assignNumber(static_cast<double>(value));
}

void FormNumber::load() { value = field_.asDouble(); }

void FormNumber::store() { field_.assignNumber(value); }

void FormLogical::load() { value = firstCharIsTrue(field_); }

void FormLogical::store() {
    if (field_.type() == 'L')
        field_.assign(value ? "Y" : "N");
    else
        field_.assignInteger(value ? 1 : 0);
}

// --- DataForm --------------------------------------------------------------

DataForm::DataForm(Screen& screen, Keyboard& keyboard, DataBase& table, int fieldForeground, int fieldBackground)
    : Form(screen, keyboard, fieldForeground, fieldBackground), table_(table) {}

DataForm::~DataForm() = default;

// The entry kind follows the field type: 'L' logical, 'N' with decimals number, 'N' without
// decimals integer, every other type text. Each entry points at its value's member; moving the
// unique_ptr into values_ keeps that object in place.
FormField& DataForm::addField(std::string_view name, std::string_view label, int column, int row, TextBytes bytes) {
    if (!table_.isOpen()) throw DataError("Attempt to access invalid database.");
    const DataField& field = table_.field(name);
    auto width = static_cast<int>(field.len());
    std::unique_ptr<FormValue> value;
    std::unique_ptr<Entry> entry;
    const FormText* textValue = nullptr;
    if (field.type() == 'L') {
        auto logical = std::make_unique<FormLogical>(field);
        entry = std::make_unique<LogicalEntry>(screen(), logical->value);
        value = std::move(logical);
    } else if (field.type() == 'N' && field.decimalPlaces() > 0) {
        auto number = std::make_unique<FormNumber>(field);
        entry = std::make_unique<NumberEntry>(screen(), number->value, width, field.decimalPlaces());
        value = std::move(number);
    } else if (field.type() == 'N') {
        auto integer = std::make_unique<FormInteger>(field);
        entry = std::make_unique<IntegerEntry>(screen(), integer->value, width);
        value = std::move(integer);
    } else {
        auto text = std::make_unique<FormText>(field, bytes);
        entry = std::make_unique<TextEntry>(screen(), text->value, width);
        textValue = text.get();
        value = std::move(text);
    }
    value->load();
    values_.push_back(std::move(value));
    FormField& added = addEntry(label, column, row, std::move(entry));
    // Only character fields are recorded, so storedText returns other fields' text unchanged.
    if (textValue != nullptr) texts_.emplace_back(&added, textValue);
    return added;
}

// Refreshes the values only; the shown texts follow when run displays the fields and reloads their
// entries.
void DataForm::loadAll() {
    for (auto& value : values_) value->load();
}

void DataForm::storeAll() {
    for (auto& value : values_) value->store();
}

std::string DataForm::storedText(const FormField& field, const std::string& text) const {
    for (const auto& [shown, value] : texts_)
        if (shown == &field) return value->stored(text);
    return text;
}
