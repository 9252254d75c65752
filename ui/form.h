#pragma once
// Forms: labelled entry fields at screen positions, edited one after the
// other. Enter, Up, Down, PgUp and PgDn move between the fields; any other
// key that ends an edit (Esc) leaves the form. A DataForm makes its fields
// from the fields of an open table, loads them from the current record and
// stores them back on request.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/datfield.h"
#include "ui/entry.h"
#include "ui/keys.h"
#include "ui/screen.h"

class DataBase;
class Keyboard;

class FormField {
public:
    // fieldForeground -1 leaves the field area unpainted.
    FormField(Screen& screen, std::string label, int column, int row, int fieldForeground, int fieldBackground,
              std::unique_ptr<Entry> entry);

    // Label in the screen's attribute, then the entry's text in the field
    // colours; the screen is handed back as found.
    void display();
    // Runs the entry at the field with keys from the keyboard; returns the
    // key that ended the edit.
    KeyCode edit(Keyboard& keyboard);

    Entry& entry() { return *entry_; }
    const std::string& label() const { return label_; }
    int column() const { return column_; }
    int row() const { return row_; }
    // Where the entry's text starts.
    int fieldColumn() const { return column_ + static_cast<int>(label_.size()); }

private:
    void paintArea();

    Screen& screen_;
    std::uint16_t column_;
    std::uint16_t row_;
    std::string label_;
    int fieldForeground_;
    int fieldBackground_;
    ScreenState state_;
    std::unique_ptr<Entry> entry_;
};

class Form {
public:
    // Drawn on the screen, edited with keys from the keyboard. Every field
    // added gets these colours; a foreground of -1 leaves the field areas
    // unpainted.
    Form(Screen& screen, Keyboard& keyboard, int fieldForeground, int fieldBackground);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Shows every field and edits from the start field (or the first) until
    // a key leaves the form; returns that key, 13 when Enter leaves the last
    // field, 0 without fields.
    KeyCode run(FormField* start = nullptr);

    // Appends a field; the label gets one blank added.
    FormField& addEntry(std::string_view label, int column, int row, std::unique_ptr<Entry> entry);

    bool keepColumn = false;

protected:
    Screen& screen() { return screen_; }

private:
    void setPosition(FormField& field, int position);

    Screen& screen_;
    Keyboard& keyboard_;
    int fieldForeground_;
    int fieldBackground_;
    int rememberedPosition_ = 0;
    std::list<std::unique_ptr<FormField>> fields_;
};

// A value of a form, copied from a table field and stored back into it.
class FormValue {
public:
    explicit FormValue(const DataField& field) : field_(field) {}
    virtual ~FormValue() = default;
    FormValue(const FormValue&) = delete;
    FormValue& operator=(const FormValue&) = delete;

    virtual void load() = 0;
    virtual void store() = 0;

protected:
    DataField field_;
};

// How the bytes of a character field stand for the text its entry shows.
enum class TextBytes {
    cells,  // the screen's characters (code page 437), byte for byte
    utf8,   // UTF-8, as file names are spelt in a UTF-8 locale
};

class FormText : public FormValue {
public:
    explicit FormText(const DataField& field, TextBytes bytes = TextBytes::cells) : FormValue(field), bytes_(bytes) {}
    void load() override;
    void store() override;
    // The bytes the text is stored as.
    std::string stored(const std::string& text) const;
    std::string value;

private:
    TextBytes bytes_;
    // As last loaded: the field's bytes and the text shown for them. UTF-8
    // bytes that cannot be shown (not UTF-8, or with a character the screen
    // lacks) are shown byte for byte, and are stored as they were while the
    // text is not edited.
    std::string loadedBytes_;
    std::string loadedText_;
};

class FormInteger : public FormValue {
public:
    using FormValue::FormValue;
    void load() override;
    void store() override;
    std::int32_t value = 0;
};

class FormNumber : public FormValue {
public:
    using FormValue::FormValue;
    void load() override;
    void store() override;
    double value = 0.0;
};

class FormLogical : public FormValue {
public:
    using FormValue::FormValue;
    void load() override;
    void store() override;
    bool value = false;
};

class DataForm : public Form {
public:
    // The table is not owned; it must stay open while fields are added.
    DataForm(Screen& screen, Keyboard& keyboard, DataBase& table, int fieldForeground, int fieldBackground);
    ~DataForm() override;

    // Makes a field for the table field of that name, its entry chosen by
    // the field's type. Throws DataError when the table is closed or has no
    // such field.
    // A character field's text is stored as `bytes` says.
    FormField& addField(std::string_view name, std::string_view label, int column, int row,
                        TextBytes bytes = TextBytes::cells);
    void loadAll();
    void storeAll();
    // The bytes a character field's text is stored as: those `stored` of
    // its value gives; the text itself for a field of another kind.
    std::string storedText(const FormField& field, const std::string& text) const;

private:
    DataBase& table_;
    std::vector<std::unique_ptr<FormValue>> values_;
    std::vector<std::pair<const FormField*, const FormText*>> texts_;
};
