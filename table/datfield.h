#pragma once
// Field values: views of one field of the current record of an open table,
// with text, number, date and truth conversions. A field value owns nothing;
// it must not outlive the table it refers to, and it always shows whatever
// record is current when it is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/caldate.h"
#include "base/count.h"
#include "table/fieldscan.h"
#include "xbase/engine.h"
#include "xbase/fieldtype.h"

class FieldValue {
public:
    virtual ~FieldValue() = default;

    virtual long asLong() const;
    virtual void markChanged();
    virtual int decimalPlaces() const;
    virtual std::size_t len() const;
    virtual std::size_t capacity() const;
    // Address of the value's first byte (record buffer or memo text); may be
    // null for an unbound value. Not zero-terminated for record fields.
    virtual const char* data() const = 0;
    // The value's characters, cut at 256 and at the first zero byte.
    virtual std::string text() const;
    virtual int resize(std::size_t n);
    virtual int reserve(std::size_t n);

    long asInt() const { return asLong(); }
    double asDouble() const;
    int assignBytes(const char* p, std::size_t n);
    void assignInteger(long value, int width = -1, bool zeroFill = false);
    void assignNumber(double value, int width = -1, int decimals = -1);
    void fill(char c);

protected:
    // Writable address of the value's bytes; marks nothing by itself.
    virtual char* writableData() = 0;
};

// The blanks DataField::toString takes away from a field's text.
enum class Strip { none, leading, trailing, both };

class DataField : public FieldValue {
public:
    DataField() = default;
    explicit DataField(xbase::Field* field) : field_(field) {}
    // Bound to the field of the same name in the same table as other.
    DataField(const DataField& other);
    DataField& operator=(const DataField& other);

    bool bound() const { return field_ != nullptr; }
    // Points this accessor at another field (or none) without a name look-up.
    void rebind(xbase::Field* field) { field_ = field; }
    // Points this accessor at the very field `other` shows.
    void rebind(const DataField& other) { field_ = other.field_; }
    // Whether both show the very same field of the same table.
    bool sameField(const DataField& other) const { return field_ == other.field_; }

    // Where the field lies in each record, for code that reads many records
    // held in memory at once (DataBase::heldRecords); 0 when unbound.
    std::size_t offset() const { return field_ != nullptr ? field_->offset() : 0; }
    bool isMemo() const { return field_ != nullptr && field_->isMemo(); }
    // Whether the field holds its number in binary (holdsBinaryNumber).
    bool storesBinaryNumber() const { return field_ != nullptr && holdsBinaryNumber(field_->storedType()); }

    // The accessors the walk uses for every record are defined here, so that
    // they need no call.
    long asLong() const final {
        if (long value; field_ != nullptr && !holdsBinaryNumber(field_->storedType()) &&
                        fieldscan::rightAlignedDigits(field_->data(), field_->length(), value))
            return value;
        return asLongSlowly();
    }
    // The field's number as a sum takes it: the integer asLong reads, without
    // its 64-bit limit; a number of more than kCountedMagnitude, and a double
    // that is no finite number, give 0.
    Count asCount() const {
        if (long value; field_ != nullptr && !holdsBinaryNumber(field_->storedType()) &&
                        fieldscan::rightAlignedDigits(field_->data(), field_->length(), value))
            return value;
        return asCountSlowly();
    }
    void markChanged() override;
    int decimalPlaces() const override;
    std::size_t len() const final { return field_ != nullptr ? field_->length() : 0; }
    std::size_t capacity() const override { return len(); }
    const char* data() const final { return field_ != nullptr ? field_->data() : nullptr; }

    char type() const { return field_ != nullptr ? field_->type() : '\0'; }  // 'F' reported as 'N'
    std::string name() const;
    // What the field is, by its stored type and width, for a message that
    // asks for another: "DATE is a character field (C 8)". Empty when unbound.
    std::string described() const;
    // Throws DataError at or beyond len().
    char charAt(std::size_t i) const {
        if (i >= len()) outsideField(i);
        return field_->data()[i];
    }
    bool isTrue() const;
    void assign(const char* text);
    void assign(const std::string& text) { assign(text.c_str()); }
    void assignRaw(const char* text);
    void assignRaw(const std::string& text) { assignRaw(text.c_str()); }
    void assignFrom(const DataField& other);
    // The field as text: a date field as MM/DD/YY; otherwise its text
    // without the blanks `strip` names.
    void toString(std::string& out, Strip strip = Strip::none) const;
    void toDate(CalDate& out) const {
        if (field_ != nullptr && field_->type() == 'D' && field_->length() >= 8 &&
            fieldscan::eightDigitDate(field_->data(), out))
            return;
        toDateSlowly(out);
    }
    // Throws what toDate throws for a field that is no date field (of every
    // record alike); nothing for a date field.
    void requireDate() const;

    // Visual FoxPro's integer, currency and double fields hold their numbers
    // in binary, not as text (a 'B' field of dBase's width is a memo block
    // number and stays text).
    static bool holdsBinaryNumber(char storedType) {
        return xbase::fieldType(storedType).number != xbase::BinaryNumber::none;
    }

protected:
    char* writableData() override;

private:
    friend class MemoField;
    [[noreturn]] void outsideField(std::size_t i) const;
    // The general readings, for every shape.
    long asLongSlowly() const;
    Count asCountSlowly() const;
    void toDateSlowly(CalDate& out) const;

    xbase::Field* field_ = nullptr;
};

// Memo fields: the text lives in the table's memo file (DBT or FPT).
class MemoField : public FieldValue {
public:
    MemoField() = default;
    explicit MemoField(xbase::Field* field) : field_(field) {}
    // The memo of the field `field` shows.
    explicit MemoField(const DataField& field);
    MemoField(const MemoField& other);
    MemoField& operator=(const MemoField& other);

    bool bound() const { return field_ != nullptr; }

    void markChanged() override;
    int decimalPlaces() const override;
    std::size_t len() const override;
    std::size_t capacity() const override { return len(); }
    const char* data() const override;
    std::string text() const override;
    int resize(std::size_t n) override;

    void assignRaw(const char* text);

protected:
    char* writableData() override;

private:
    xbase::Field* field_ = nullptr;
};
