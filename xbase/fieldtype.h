#pragma once
// The field types the engine knows, one row a type letter: how the bytes
// hold the value, whether the field points into the memo file, the number a
// binary field of Visual FoxPro's holds, and the width a new dBase III table
// gives the field. Every reading of a type letter goes through this table.

#include <array>
#include <cstddef>

namespace xbase {

// How an empty value is stored.
enum class Blank {
    blanks,             // text: a run of blanks
    zeros,              // binary values: zero bytes
    zerosWhenFourWide,  // a memo block number: binary (zeros) in Visual FoxPro's four bytes, else text
};

// Whether the field holds the block number of a memo.
enum class Memo { no, yes, whenTenWide };

// The number a binary field of Visual FoxPro's holds, little-endian.
enum class BinaryNumber {
    none,
    integer,   // 'I', four bytes, signed
    currency,  // 'Y', eight bytes, signed, in units of 1/10000
    real,      // 'B', eight bytes, an IEEE double
};

// The width BinaryNumber is read from.
constexpr std::size_t binaryNumberWidth(BinaryNumber number) { return number == BinaryNumber::integer ? 4 : 8; }

// The width of the field in a new dBase III table.
enum class Created {
    refused,       // a dBase III table cannot hold it
    asAsked,       // the asked width, decimals kept
    asAskedWhole,  // the asked width, no decimals
    fixed,         // the row's width
};

struct FieldType {
    char letter = '\0';
    char readsAs = '\0';  // the letter Field::type gives: a float reads as a number
    Blank blank = Blank::blanks;
    Memo memo = Memo::no;
    BinaryNumber number = BinaryNumber::none;
    Created created = Created::refused;
    int createdWidth = 0;        // for Created::fixed
    const char* name = nullptr;  // what a message calls a field of the type; null: unknown
};

namespace detail {
constexpr FieldType kKnownTypes[] = {
    // letter, reads as, blank, memo, number, created, width, name
    {'C', 'C', Blank::blanks, Memo::no, BinaryNumber::none, Created::asAskedWhole, 0, "character"},
    {'N', 'N', Blank::blanks, Memo::no, BinaryNumber::none, Created::asAsked, 0, "numeric"},
    {'F', 'N', Blank::blanks, Memo::no, BinaryNumber::none, Created::asAsked, 0, "float"},
    {'D', 'D', Blank::blanks, Memo::no, BinaryNumber::none, Created::fixed, 8, "date"},
    {'L', 'L', Blank::blanks, Memo::no, BinaryNumber::none, Created::fixed, 1, "logical"},
    {'M', 'M', Blank::zerosWhenFourWide, Memo::yes, BinaryNumber::none, Created::fixed, 10, "memo"},
    {'G', 'G', Blank::zerosWhenFourWide, Memo::yes, BinaryNumber::none, Created::refused, 0, "general"},
    {'P', 'P', Blank::zerosWhenFourWide, Memo::yes, BinaryNumber::none, Created::refused, 0, "picture"},
    {'W', 'W', Blank::zerosWhenFourWide, Memo::no, BinaryNumber::none, Created::refused, 0, "blob"},
    // A memo in dBase IV (ten digits), a double in Visual FoxPro (eight bytes).
    {'B', 'B', Blank::zeros, Memo::whenTenWide, BinaryNumber::real, Created::refused, 0, "binary"},
    {'I', 'I', Blank::zeros, Memo::no, BinaryNumber::integer, Created::refused, 0, "integer"},
    {'Y', 'Y', Blank::zeros, Memo::no, BinaryNumber::currency, Created::refused, 0, "currency"},
    {'T', 'T', Blank::zeros, Memo::no, BinaryNumber::none, Created::refused, 0, "date-time"},
    {'0', '0', Blank::zeros, Memo::no, BinaryNumber::none, Created::refused, 0, "null-flags"},
    {'+', '+', Blank::zeros, Memo::no, BinaryNumber::none, Created::refused, 0, "autoincrement"},
    {'@', '@', Blank::zeros, Memo::no, BinaryNumber::none, Created::refused, 0, "timestamp"},
    {'O', 'O', Blank::zeros, Memo::no, BinaryNumber::none, Created::refused, 0, "double"},
};

constexpr std::array<FieldType, 256> makeFieldTypes() {
    std::array<FieldType, 256> types{};
    for (std::size_t i = 0; i < types.size(); ++i) {
        types[i].letter = static_cast<char>(i);
        types[i].readsAs = static_cast<char>(i);
    }
    for (const FieldType& type : kKnownTypes) types[static_cast<unsigned char>(type.letter)] = type;
    return types;
}
inline constexpr std::array<FieldType, 256> kFieldTypes = makeFieldTypes();
}  // namespace detail

// The row of a type letter as a header stores it (upper case); a letter the
// engine does not know is text, no memo, and cannot be created.
constexpr const FieldType& fieldType(char letter) { return detail::kFieldTypes[static_cast<unsigned char>(letter)]; }

// Whether the field's bytes are binary values, whose blank is zeros.
constexpr bool blankIsZeros(const FieldType& type, bool visualFox, std::size_t length) {
    return type.blank == Blank::zeros || (type.blank == Blank::zerosWhenFourWide && visualFox && length == 4);
}

// Whether the field holds the block number of a memo.
constexpr bool holdsMemo(const FieldType& type, std::size_t length) {
    return type.memo == Memo::yes || (type.memo == Memo::whenTenWide && length == 10);
}

}  // namespace xbase
