#include "table/datfield.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/errors.h"
#include "xbase/engine.h"

namespace {

constexpr std::size_t kTextLimit = 256;
constexpr std::size_t kLongLimit = 127;
constexpr std::size_t kDoubleLimit = 49;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Per byte of eight: 0x80 where the byte is a decimal digit, else 0.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kBlanks = 0x2020202020202020ull;

std::uint64_t digitBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ 0x3030303030303030ull;  // a digit becomes 0 to 9
    // High bit set where x is 10 or more: no borrow crosses a byte, as every
    // byte has its high bit set before 10 is taken away.
    return ~((((x | kHighBits) - 0x0A0A0A0A0A0A0A0Aull) | x) & kHighBits) & kHighBits;
}

// Per byte of eight: 0x80 where the byte is a blank, else 0.
std::uint64_t blankBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ kBlanks;
    return ~((((x | kHighBits) - 0x0101010101010101ull) | x) & kHighBits) & kHighBits;
}

// Eight digit characters, the first in the lowest byte, as a number.
std::uint64_t eightDigits(std::uint64_t word) {
    word = ((word & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

std::uint64_t loadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The usual numeric field, up to sixteen characters: blanks, then digits to
// the end. Gives false for anything else (a sign, other white space, a
// character after the digits), which the general reading below handles.
// Little-endian 64-bit only: the caller checks.
bool rightAlignedDigits(const char* p, std::size_t n, long& value) {
    // The field right-aligned in sixteen bytes behind blanks: first (high)
    // the leading part, then the last eight characters.
    std::uint64_t first = kBlanks, last;
    if (n >= 8) {
        last = loadWord(p + n - 8);
        if (n == 16)
            first = loadWord(p);
        else if (n > 8)
            first = (loadWord(p) << (8 * (16 - n))) | (kBlanks >> (8 * (n - 8)));
    } else if (n > 0) {
        last = kBlanks;
        std::memcpy(reinterpret_cast<char*>(&last) + (8 - n), p, n);
    } else {
        return false;
    }
    // Blanks read as zeros in front of the number; then every byte must be
    // a digit, and the blanks must all come before the digits: in each word
    // a run from the lowest byte, and in the last word only when the first
    // holds nothing else.
    const std::uint64_t firstBlanks = blankBytes(first), lastBlanks = blankBytes(last);
    first += firstBlanks >> 3;
    last += lastBlanks >> 3;
    if ((digitBytes(first) & digitBytes(last)) != kHighBits) return false;
    const std::uint64_t firstRun = (firstBlanks >> 7) * 0xFF, lastRun = (lastBlanks >> 7) * 0xFF;
    if (((firstRun & (firstRun + 1)) | (lastRun & (lastRun + 1))) != 0) return false;
    if (lastBlanks != 0 && firstBlanks != kHighBits) return false;
    value = static_cast<long>(eightDigits(first) * 100000000ull + eightDigits(last));
    return true;
}

// A decimal integer as it leads the text: white space, an optional sign,
// digits up to the first other character; no digits give 0.
long leadingLong(const char* p, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little && sizeof(long) == 8) {
        long value;
        if (n <= 16 && rightAlignedDigits(p, n, value)) return value;
    }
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
    while (i < n && isSpace(p[i])) ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    unsigned long value = 0;
    // Eighteen digits cannot overflow; only further ones are checked.
    for (const std::size_t safe = std::min(n, i + 18); i < safe && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(p[i] - '0');
    bool overflow = false;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(p[i] - '0');
        if (value > (static_cast<unsigned long>(LONG_MAX) - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    if (overflow) return negative ? LONG_MIN : LONG_MAX;
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// A decimal number as it leads the text: white space, sign, digits with an
// optional point, an optional exponent; nothing readable gives 0.
double leadingDouble(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && isSpace(p[i])) ++i;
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
        throw DataError(e.what());
    }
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

void FieldValue::assignNumber(double value, int width, int decimals) {
    markChanged();
    if (width >= 0) resize(static_cast<std::size_t>(width));
    const std::size_t length = len();
    if (length == 0) return;
    if (decimals < 0) decimals = decimalPlaces();
    if (decimals > 0) decimals = std::min({decimals, 15, static_cast<int>(length) - 1});
    if (decimals < 0) decimals = 0;
    const std::size_t places = static_cast<std::size_t>(decimals);

    char* out = writableData();
    auto stars = [&] {
        std::memset(out, '*', length);
        if (capacity() > length) out[length] = '\0';
    };
    if (!std::isfinite(value)) return stars();

    // The exact decimal expansion of the value, rounded by hand so that exact
    // halves go away from zero. A double m * 2^e (m odd) has exactly -e
    // decimals when e < 0, so printing that many loses nothing.
    int exponent = 0;
    const double significand = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(significand, 53));
    const int binaryExponent = exponent - 53 + (mantissa == 0 ? 0 : std::countr_zero(mantissa));
    const int precision = std::max(static_cast<int>(places) + 1, binaryExponent < 0 ? -binaryExponent : 0);
    std::vector<char> exact(static_cast<std::size_t>(precision) + 320);
    const int written = std::snprintf(exact.data(), exact.size(), "%.*f", precision, std::fabs(value));
    if (written < 0 || static_cast<std::size_t>(written) >= exact.size()) return stars();
    std::string digits(exact.data());
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, places);
    std::string kept = whole + fraction;
    if (digits[point + 1 + places] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    whole = kept.substr(0, kept.size() - places);
    fraction = kept.substr(kept.size() - places);
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    const std::string integer = (value < 0 && !zero ? "-" : "") + whole;

    const std::size_t integerWidth = places > 0 ? length - places - 1 : length;
    if (integer.size() > integerWidth) return stars();
    std::memset(out, ' ', length);
    std::memcpy(out + integerWidth - integer.size(), integer.data(), integer.size());
    if (places > 0) {
        out[integerWidth] = '.';
        std::memcpy(out + integerWidth + 1, fraction.data(), places);
    }
    if (capacity() > length) out[length] = '\0';
}

// ---------------------------------------------------------------- DataField

DataField::DataField(const DataField& other) : FieldValue(other) {
    if (other.field_ != nullptr) field_ = other.field_->table().field(other.field_->name());
}

DataField& DataField::operator=(const DataField& other) {
    if (this != &other) field_ = other.field_ != nullptr ? other.field_->table().field(other.field_->name()) : nullptr;
    return *this;
}

void DataField::markChanged() {
    requireBound(field_);
    engineCall([&] { field_->table().markChanged(); });
}

int DataField::decimalPlaces() const { return field_ != nullptr ? field_->decimals() : 0; }

long DataField::asLong() const {
    if (field_ == nullptr) return 0;
    // A zero byte ends the number like any other character that is no digit.
    return leadingLong(field_->data(), std::min(field_->length(), kLongLimit));
}

char* DataField::writableData() {
    requireBound(field_);
    return engineCall([&] { return field_->writableData(); });
}

std::string DataField::name() const { return field_ != nullptr ? field_->name() : std::string(); }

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

void DataField::toString(std::string& out, int stripMode) const {
    if (type() == 'D') {
        std::string t = text();
        t.resize(8, ' ');
        out = t.substr(4, 2) + "/" + t.substr(6, 2) + "/" + t.substr(2, 2);
        return;
    }
    out = text();
    if (stripMode & 1) out.erase(0, std::min(out.find_first_not_of(' '), out.size()));
    if (stripMode & 2) {
        const std::size_t last = out.find_last_not_of(' ');
        out.erase(last == std::string::npos ? 0 : last + 1);
    }
}

void DataField::toDate(CalDate& out) const {
    if (type() != 'D') throw MessageError("Cannot convert field type to RWDate");
    const char* p = data();
    const std::size_t n = len();
    if (n >= 8) {
        // The usual case, eight digits YYYYMMDD: what the general reading
        // below gives, without its scanning.
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t word = loadWord(p);
            if (digitBytes(word) == kHighBits) {
                // Neighbouring digits paired: the bytes 0, 2, 4 and 6 hold
                // the century, the year in it, the month and the day.
                const std::uint64_t pairs = (((word & 0x0F0F0F0F0F0F0F0Full) * 10) +
                                             ((word & 0x0F0F0F0F0F0F0F0Full) >> 8)) & 0x00FF00FF00FF00FFull;
                out = CalDate(static_cast<int>(pairs >> 48), static_cast<int>((pairs >> 32) & 0xFF),
                              static_cast<int>((pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF)));
                return;
            }
        } else {
            unsigned d[8];
            bool digits = true;
            for (int i = 0; i < 8; ++i) {
                d[i] = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
                digits = digits && d[i] <= 9;
            }
            if (digits) {
                out = CalDate(static_cast<int>(d[6] * 10 + d[7]), static_cast<int>(d[4] * 10 + d[5]),
                              static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]));
                return;
            }
        }
    }
    // Year, month and day each read like an integer from their own columns.
    auto part = [&](std::size_t from, std::size_t count) -> long {
        if (from >= n) return 0;
        const std::size_t avail = std::min(count, n - from);
        return leadingLong(p + from, static_cast<std::size_t>(std::find(p + from, p + from + avail, '\0') - (p + from)));
    };
    const long year = part(0, 4), month = part(4, 2), day = part(6, 2);
    out = CalDate(static_cast<int>(std::clamp(day, -1L, 99L)), static_cast<int>(std::clamp(month, -1L, 99L)),
                  static_cast<int>(std::clamp(year, -1L, 99999L)));
}

// ---------------------------------------------------------------- MemoField

MemoField::MemoField(const MemoField& other) : FieldValue(other) {
    if (other.field_ != nullptr) field_ = other.field_->table().field(other.field_->name());
}

MemoField& MemoField::operator=(const MemoField& other) {
    if (this != &other) field_ = other.field_ != nullptr ? other.field_->table().field(other.field_->name()) : nullptr;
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
