#include "table/datfield.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "table/fieldscan.h"
#include "xbase/engine.h"

namespace {

constexpr std::size_t kTextLimit = 256;
constexpr std::size_t kLongLimit = 127;
constexpr std::size_t kDoubleLimit = 49;

using fieldscan::kBlanks;

// A decimal integer as it leads the text: white space, an optional sign,
// digits up to the first other character; no digits give 0.
long leadingLong(const char* p, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Numeric fields are right-aligned behind blanks: pass those eight at
        // a time, then go on character by character.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            const std::uint64_t other = word ^ kBlanks;
            if (other != 0) {
                i += static_cast<std::size_t>(std::countr_zero(other)) / 8;
                break;
            }
            i += 8;
        }
    }
    // Held to one past LONG_MAX: that is LONG_MIN when negative, and any
    // larger magnitude ends at the nearer limit.
    constexpr unsigned long kBeyond = static_cast<unsigned long>(LONG_MAX) + 1u;
    const auto [negative, value] = leadingInteger(std::string_view(p, n), i, kBeyond);
    if (value == kBeyond) return negative ? LONG_MIN : LONG_MAX;
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// A decimal number as it leads the text: white space, sign, digits with an
// optional point, an optional exponent; nothing readable gives 0.
double leadingDouble(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && isAsciiSpace(p[i])) ++i;
    const std::size_t start = i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
        if (j < n && p[j] >= '0' && p[j] <= '9') {
            while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
            i = j;
        }
    }
    const char* first = p + start;
    if (*first == '+') ++first;  // from_chars takes no plus sign
    double value = 0.0;
    auto result = std::from_chars(first, p + i, value);
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        // Too large gives infinity, too small gives 0, as strtod does.
        std::size_t e = std::string_view(first, static_cast<std::size_t>(p + i - first)).find_first_of("eE");
        const bool tiny = e != std::string_view::npos && first[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        if (negative) value = -value;
    }
    return value;
}

template <class F>
auto engineCall(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const xbase::Error& e) {
        throw DataError(e.what(), e.reason(), e.otherFile());
    }
}

// A copy of a field value is bound by name: to the field of the same name
// in the same table (the first, when several share it).
xbase::Field* sameNamed(xbase::Field* field) {
    return field != nullptr ? field->table().field(field->name()) : nullptr;
}

void requireBound(const xbase::Field* field) {
    if (field == nullptr) throw DataError("The field value is not bound to a field of a table.");
}

}  // namespace

// ---------------------------------------------------------------- FieldValue

long FieldValue::asLong() const {
    const char* p = data();
    if (p == nullptr) return 0;
    // A zero byte ends the number like any other character that is no digit.
    return leadingLong(p, std::min(len(), kLongLimit));
}

double FieldValue::asDouble() const {
    const char* p = data();
    if (p == nullptr) return 0.0;
    const std::size_t n = std::min(len(), kDoubleLimit);
    return leadingDouble(p, static_cast<std::size_t>(std::find(p, p + n, '\0') - p));
}

void FieldValue::markChanged() {}
int FieldValue::decimalPlaces() const { return 0; }

std::size_t FieldValue::len() const {
    const char* p = data();
    return p == nullptr ? 0 : std::strlen(p);
}

std::size_t FieldValue::capacity() const { return len(); }

std::string FieldValue::text() const {
    const char* p = data();
    if (p == nullptr) return {};
    const std::size_t n = std::min(len(), kTextLimit);
    return std::string(p, static_cast<std::size_t>(std::find(p, p + n, '\0') - p));
}

int FieldValue::resize(std::size_t) { return -1; }
int FieldValue::reserve(std::size_t) { return -1; }

int FieldValue::assignBytes(const char* p, std::size_t n) {
    markChanged();
    int result = resize(n);
    const std::size_t length = len();
    if (length >= n) {
        fill(' ');
        if (n > 0) std::memcpy(writableData(), p, n);
        result = 0;
    } else if (length > 0) {
        std::memcpy(writableData(), p, length);
    }
    if (capacity() > length) writableData()[length] = '\0';
    return result;
}

void FieldValue::fill(char c) {
    markChanged();
    const std::size_t length = len();
    if (length > 0) std::memset(writableData(), c, length);
}

void FieldValue::assignInteger(long value, int width, bool zeroFill) {
    markChanged();
    if (width >= 0) resize(static_cast<std::size_t>(width));
    const std::size_t length = len();
    if (length == 0) return;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    char* out = writableData();
    if ((negative && zeroFill) || count + (negative ? 1 : 0) > length) {
        std::memset(out, '*', length);
    } else {
        std::memset(out, zeroFill ? '0' : ' ', length);
        for (std::size_t i = 0; i < count; ++i) out[length - 1 - i] = digits[i];
        if (negative) out[length - 1 - count] = '-';
    }
    if (capacity() > length) out[length] = '\0';
}

namespace {

// A magnitude written in decimal with a fixed number of decimals.
struct RoundedDecimal {
    std::string whole;     // at least one digit
    std::string fraction;  // exactly the decimals asked for
    bool zero = false;     // every digit is 0
};

// The exact decimal expansion of the magnitude of a finite value, rounded by
// hand to `places` decimals so that exact halves go away from zero. A double
// m * 2^e (m odd) has exactly -e decimals when e < 0, so printing that many
// loses nothing. Nothing when the expansion cannot be printed.
std::optional<RoundedDecimal> roundExactly(double value, std::size_t places) {
    int exponent = 0;
    const double significand = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(significand, 53));
    const int binaryExponent = exponent - 53 + (mantissa == 0 ? 0 : std::countr_zero(mantissa));
    const int precision = std::max(static_cast<int>(places) + 1, binaryExponent < 0 ? -binaryExponent : 0);
    std::vector<char> exact(static_cast<std::size_t>(precision) + 320);
    const int written = std::snprintf(exact.data(), exact.size(), "%.*f", precision, std::fabs(value));
    if (written < 0 || static_cast<std::size_t>(written) >= exact.size()) return std::nullopt;
    const std::string digits(exact.data());
    const std::size_t point = digits.find('.');
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, places);
    if (digits[point + 1 + places] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    RoundedDecimal rounded;
    rounded.whole = kept.substr(0, kept.size() - places);
    rounded.fraction = kept.substr(kept.size() - places);
    rounded.zero = kept.find_first_not_of('0') == std::string::npos;
    return rounded;
}

}  // namespace

void FieldValue::assignNumber(double value, int width, int decimals) {
    markChanged();
    if (width >= 0) resize(static_cast<std::size_t>(width));
    const std::size_t length = len();
    if (length == 0) return;
    if (decimals < 0) decimals = decimalPlaces();
    if (decimals > 0) decimals = std::min({decimals, 15, static_cast<int>(length) - 1});
    if (decimals < 0) decimals = 0;
    const std::size_t places = static_cast<std::size_t>(decimals);

    // Right-aligned behind blanks; a number that does not fit, or is no
    // number, is a run of '*'.
    char* out = writableData();
    const std::optional<RoundedDecimal> rounded =
        std::isfinite(value) ? roundExactly(value, places) : std::optional<RoundedDecimal>();
    const std::string integer = rounded ? (value < 0 && !rounded->zero ? "-" : "") + rounded->whole : std::string();
    const std::size_t integerWidth = places > 0 ? length - places - 1 : length;
    if (!rounded || integer.size() > integerWidth) {
        std::memset(out, '*', length);
    } else {
        std::memset(out, ' ', length);
        std::memcpy(out + integerWidth - integer.size(), integer.data(), integer.size());
        if (places > 0) {
            out[integerWidth] = '.';
            std::memcpy(out + integerWidth + 1, rounded->fraction.data(), places);
        }
    }
    if (capacity() > length) out[length] = '\0';
}

// ---------------------------------------------------------------- DataField

DataField::DataField(const DataField& other) : FieldValue(other), field_(sameNamed(other.field_)) {}

DataField& DataField::operator=(const DataField& other) {
    if (this != &other) field_ = sameNamed(other.field_);
    return *this;
}

void DataField::markChanged() {
    requireBound(field_);
    engineCall([&] { field_->table().markChanged(); });
}

int DataField::decimalPlaces() const { return field_ != nullptr ? field_->decimals() : 0; }

namespace {

// n little-endian bytes as an unsigned number.
std::uint64_t littleEndian(const char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// The number of a binary field of Visual FoxPro's, whole (decimals dropped,
// as from a text), or nothing when the field is no such field: an integer
// ('I', four bytes), a currency ('Y', eight bytes in units of 1/10000) or a
// double ('B', eight bytes).
std::optional<long> binaryNumber(const xbase::Field& field) {
    const char* p = field.data();
    constexpr auto kMin = static_cast<double>(std::numeric_limits<long>::min());
    constexpr auto kMax = static_cast<double>(std::numeric_limits<long>::max());
    const xbase::BinaryNumber number = xbase::fieldType(field.storedType()).number;
    if (number == xbase::BinaryNumber::none || field.length() != xbase::binaryNumberWidth(number)) return std::nullopt;
    switch (number) {
    case xbase::BinaryNumber::integer:
        return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(p, 4))));
    case xbase::BinaryNumber::currency:
        return static_cast<long>(std::clamp<std::int64_t>(static_cast<std::int64_t>(littleEndian(p, 8)) / 10000,
                                                          std::numeric_limits<long>::min(),
                                                          std::numeric_limits<long>::max()));
    case xbase::BinaryNumber::real: {
        const double value = std::trunc(std::bit_cast<double>(littleEndian(p, 8)));
        if (std::isnan(value)) return 0;
        if (value <= kMin) return std::numeric_limits<long>::min();
        if (value >= kMax) return std::numeric_limits<long>::max();
        return static_cast<long>(value);
    }
    case xbase::BinaryNumber::none:
        break;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// A decimal integer as it leads the text, read like leadingLong but into a
// count; 0 beyond kCountedMagnitude.
Count leadingCount(const char* p, std::size_t n) {
    typedef UnsignedCount Magnitude;
    std::size_t i = 0;
    constexpr auto kBeyond = static_cast<Magnitude>(kCountedMagnitude) + 1u;
    const auto [negative, value] = leadingInteger(std::string_view(p, n), i, kBeyond);
    if (value == kBeyond) return 0;
    return negative ? -static_cast<Count>(value) : static_cast<Count>(value);
}

// The number of a binary field of Visual FoxPro's as a count (see
// binaryNumber); a double that is no finite number, or is beyond
// kCountedMagnitude, gives 0.
std::optional<Count> binaryCount(const xbase::Field& field) {
    constexpr xbase::BinaryNumber kReal = xbase::BinaryNumber::real;
    const xbase::BinaryNumber number = xbase::fieldType(field.storedType()).number;
    // A currency whole from its 64 bits, not through a long (32 bits on
    // some machines).
    if (number == xbase::BinaryNumber::currency && field.length() == xbase::binaryNumberWidth(number))
        return static_cast<Count>(static_cast<std::int64_t>(littleEndian(field.data(), 8)) / 10000);
    if (number != kReal || field.length() != xbase::binaryNumberWidth(kReal)) {
        if (const std::optional<long> value = binaryNumber(field)) return *value;
        return std::nullopt;
    }
    const double value = std::trunc(std::bit_cast<double>(littleEndian(field.data(), 8)));
    // 10^20 is a double exactly; every whole double below it is within range.
    if (!std::isfinite(value) || std::fabs(value) >= 1e20) return 0;
    return static_cast<Count>(value);
}

}  // namespace

Count DataField::asCountSlowly() const {
    if (field_ == nullptr) return 0;
    if (const std::optional<Count> binary = binaryCount(*field_)) return *binary;
    // A zero byte ends the number like any other character that is no digit.
    return leadingCount(field_->data(), std::min(field_->length(), kLongLimit));
}

long DataField::asLongSlowly() const {
    if (field_ == nullptr) return 0;
    if (const std::optional<long> binary = binaryNumber(*field_)) return *binary;
    // A zero byte ends the number like any other character that is no digit.
    return leadingLong(field_->data(), std::min(field_->length(), kLongLimit));
}

char* DataField::writableData() {
    requireBound(field_);
    return engineCall([&] { return field_->writableData(); });
}

std::string DataField::name() const { return field_ != nullptr ? field_->name() : std::string(); }

std::string DataField::described() const {
    if (field_ == nullptr) return {};
    const char letter = field_->storedType();
    const bool printable = letter > ' ' && letter < 0x7F;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(letter));
    const std::string shown = printable ? std::string(1, letter) : std::string(code);
    std::string kind;
    if (const char* typeName = xbase::fieldType(letter).name; typeName != nullptr)
        kind = (std::strchr("aeiou", typeName[0]) != nullptr ? "an " : "a ") + std::string(typeName) + " field";
    else
        kind = "a field of type " + shown;
    return field_->name() + " is " + kind + " (" + shown + " " + std::to_string(field_->length()) + ")";
}

void DataField::outsideField(std::size_t i) const {
    throw DataError("Character " + std::to_string(i + 1) + " of field " + name() + " was asked for, but the field is " +
                    std::to_string(len()) + " characters wide.");
}

bool DataField::isTrue() const {
    if (len() == 0) return false;
    const char c = data()[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

void DataField::assign(const char* text) {
    if (text == nullptr) throw DataError("Tried to assign a NULL pointer to DataField");
    const std::size_t n = std::strlen(text);
    // A date given as MM/DD/YY or MM-DD-YY is stored as 19YYMMDD.
    if (type() == 'D' && n >= 8 && (text[2] == '/' || text[2] == '-')) {
        const char rebuilt[9] = {'1', '9', text[6], text[7], text[0], text[1], text[3], text[4], '\0'};
        assignRaw(rebuilt);
        return;
    }
    assignRaw(text);
}

void DataField::assignRaw(const char* text) {
    if (text == nullptr) throw DataError("Tried to assign a NULL pointer to DataField");
    assignBytes(text, std::strlen(text));
}

void DataField::assignFrom(const DataField& other) {
    switch (type()) {
    case 'C':
    case 'D':
        assign(other.text());
        break;
    case 'L':
        assignBytes(other.isTrue() ? "Y" : "N", 1);
        break;
    case 'N':
        assignInteger(other.type() == 'L' ? (other.isTrue() ? 1 : 0) : other.asLong());
        break;
    default:
        break;
    }
}

void DataField::toString(std::string& out, Strip strip) const {
    if (type() == 'D') {
        std::string t = text();
        t.resize(8, ' ');
        out = t.substr(4, 2) + "/" + t.substr(6, 2) + "/" + t.substr(2, 2);
        return;
    }
    out = text();
    if (strip == Strip::leading || strip == Strip::both) out.erase(0, std::min(out.find_first_not_of(' '), out.size()));
    if (strip == Strip::trailing || strip == Strip::both) {
        const std::size_t last = out.find_last_not_of(' ');
        out.erase(last == std::string::npos ? 0 : last + 1);
    }
}

void DataField::requireDate() const {
    if (type() == 'D') return;
    const std::string what = described();
    throw DataError("Cannot convert field type to RWDate",
                    what.empty() ? what : what + "; a date field (D 8) is needed");
}

void DataField::toDateSlowly(CalDate& out) const {
    requireDate();
    const char* p = data();
    const std::size_t n = len();
    // Year, month and day each read like an integer from their own columns.
    auto part = [&](std::size_t from, std::size_t count) -> long {
        if (from >= n) return 0;
        const std::size_t avail = std::min(count, n - from);
        return leadingLong(p + from,
                           static_cast<std::size_t>(std::find(p + from, p + from + avail, '\0') - (p + from)));
    };
    const long year = part(0, 4), month = part(4, 2), day = part(6, 2);
    out = CalDate(static_cast<int>(std::clamp(day, -1L, 99L)), static_cast<int>(std::clamp(month, -1L, 99L)),
                  static_cast<int>(std::clamp(year, -1L, 99999L)));
}

// ---------------------------------------------------------------- MemoField

MemoField::MemoField(const DataField& field) : field_(field.field_) {}

MemoField::MemoField(const MemoField& other) : FieldValue(other), field_(sameNamed(other.field_)) {}

MemoField& MemoField::operator=(const MemoField& other) {
    if (this != &other) field_ = sameNamed(other.field_);
    return *this;
}

void MemoField::markChanged() {
    requireBound(field_);
    engineCall([&] { field_->table().markMemoChanged(*field_); });
}

int MemoField::decimalPlaces() const { return field_ != nullptr ? field_->decimals() : 0; }

std::size_t MemoField::len() const {
    if (field_ == nullptr) return 0;
    return engineCall([&] { return field_->table().memoText(*field_).size(); });
}

const char* MemoField::data() const {
    if (field_ == nullptr) return nullptr;
    return engineCall([&] { return field_->table().memoText(*field_).c_str(); });
}

std::string MemoField::text() const {
    const char* p = data();
    if (p == nullptr) return {};
    return std::string(p, static_cast<std::size_t>(std::find(p, p + len(), '\0') - p));
}

int MemoField::resize(std::size_t n) {
    requireBound(field_);
    engineCall([&] { field_->table().setMemoLength(*field_, n); });
    return 0;
}

char* MemoField::writableData() {
    requireBound(field_);
    return engineCall([&] { return field_->table().memoBuffer(*field_); });
}

void MemoField::assignRaw(const char* text) {
    if (text == nullptr) throw DataError("Tried to assign a NULL pointer to MemoField");
    const std::size_t n = std::strlen(text);
    resize(n);
    assignBytes(text, n);
}
