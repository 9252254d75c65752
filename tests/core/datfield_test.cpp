// Field values: reading and writing one field of the current record, with
// every conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/count.h"
#include "base/errors.h"
#include "table/database.h"
#include "table/fieldscan.h"
#include "tests/support/fixtures.h"

namespace {

using fixtures::Dbf;
using fixtures::TempDir;

class FieldTest : public ::testing::Test {
protected:
    // Before each test this builds a dBase table with one blank 38-byte record (5+6+8+1+3+5+10)
    // and a 512-byte memo file of zeros, then opens it; NUM keeps 3 decimals and PRICE 2.
    void SetUp() override {
        Dbf t;
        t.version = 0x83;
        t.fields = {{"NAME", 'C', 5},  {"NUM", 'N', 6, 3},   {"DAY", 'D', 8},   {"FLAG", 'L', 1},
                    {"SMALL", 'N', 3}, {"PRICE", 'N', 5, 2}, {"NOTES", 'M', 10}};
        t.records = {fixtures::pad("", 38)};
        dir.write("F.DBT", fixtures::Bytes(512, 0));
        path = dir.write("F.DBF", t.bytes());
        table.emplace(path, session);
        table->open();
    }
    void TearDown() override { table->close(); }

    // The stored bytes of a field after setting them to `bytes` and running `action`.
    std::string stored(const char* name) {
        // Copies len() bytes, so padding and zero bytes stay visible.
        const DataField f = table->field(name);
        return std::string(f.data(), f.len());
    }
    DataField field(const char* name) { return table->field(name); }
    void set(const char* name, const std::string& bytes) {
        // The bytes must be exactly as wide as the field, so each test spells out every blank.
        DataField f = field(name);
        ASSERT_EQ(f.len(), bytes.size());
        f.assignBytes(bytes.data(), bytes.size());
    }

    TempDir dir;
    EngineSession session;
    std::string path;
    // Optional, so the handle can be built in SetUp once the file exists.
    std::optional<DataBase> table;
};

TEST_F(FieldTest, AssignsTexts) {
    struct Case {
        const char* field;
        const char* text;
        const char* bytes;
        int result;
    };
    // Texts are padded with blanks or cut to the width. A date field takes MM/DD/YY or MM-DD-YY
    // and stores YYYYMMDD; any other text is kept as given. assignBytes returns -1 for bytes wider
    // than the field, such as 'ABCDEFG' into NAME's 5, and 0 otherwise.
    const Case cases[] = {
        {"NAME", "ABC", "ABC  ", 0},        {"NAME", "ABCDEFG", "ABCDE", -1},   {"NAME", "", "     ", 0},
        {"DAY", "01/31/95", "19950131", 0}, {"DAY", "01-31-95", "19950131", 0}, {"DAY", "19950131", "19950131", 0},
        {"DAY", "1/31/95", "1/31/95 ", 0},  {"DAY", "01/31", "01/31   ", 0},    {"DAY", "12/31/1997", "19191231", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        field(c.field).assign(c.text);
        EXPECT_EQ(stored(c.field), c.bytes);
        // This overwrites the value just checked; only its result is tested here.
        EXPECT_EQ(field(c.field).assignBytes(c.text, std::strlen(c.text)), c.result);
    }
    // Any of the writes above marks the record as changed.
    EXPECT_TRUE(table->recordChanged());
}

TEST_F(FieldTest, AssignsIntegers) {
    struct Case {
        const char* field;
        long value;
        bool zeroFill;
        const char* bytes;
    };
    // Integers are right-aligned. When one does not fit, the whole width is stars: -100 needs 4
    // places and SMALL has 3. Zero fill pads 7 to '007', but a negative value with zero fill gives
    // stars.
    const Case cases[] = {
        {"SMALL", -5, false, " -5"},   {"SMALL", 12345, false, "***"},     {"SMALL", 0, false, "  0"},
        {"SMALL", 7, true, "007"},     {"SMALL", -1, true, "***"},         {"SMALL", -99, false, "-99"},
        {"SMALL", -100, false, "***"}, {"NUM", LONG_MIN, false, "******"}, {"NUM", 123456, false, "123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + std::to_string(c.value));
        field(c.field).assignInteger(c.value, -1, c.zeroFill);
        EXPECT_EQ(stored(c.field), c.bytes);
    }
}

TEST_F(FieldTest, AssignsNumbers) {
    struct Case {
        const char* field;
        double value;
        int decimals;
        const char* bytes;
    };
    // Decimals of -1 take the field's own (3 for NUM, 2 for PRICE). Halves round away from zero,
    // 2.5 to 3 and -2.5 to -3, and -0.001 becomes ' 0.00' with no sign. A rounded text too wide
    // for the field (123.000 in 6 places, or 100.00 from 99.995 in 5) fills the width with stars,
    // and so do NaN and infinity.
    const Case cases[] = {
        {"NUM", 1.0, -1, " 1.000"},
        {"NUM", 20.0, -1, "20.000"},
        {"NUM", 123.0, -1, "******"},
        {"PRICE", 0.5, -1, " 0.50"},
        {"PRICE", -1.25, -1, "-1.25"},
        {"PRICE", 0.125, -1, " 0.13"},
        {"PRICE", -0.125, -1, "-0.13"},
        {"PRICE", 2.675, -1, " 2.67"},
        {"PRICE", 9.999, -1, "10.00"},
        {"PRICE", 99.995, -1, "*****"},
        {"PRICE", -0.001, -1, " 0.00"},
        {"PRICE", 1.4, 0, "    1"},
        {"SMALL", 2.5, -1, "  3"},
        {"SMALL", -2.5, -1, " -3"},
        {"SMALL", 999.4, -1, "999"},
        {"PRICE", NAN, -1, "*****"},
        {"PRICE", INFINITY, -1, "*****"},
        {"NUM", 1e300, -1, "******"},
        {"NUM", 0.5, 9, "******"},
        {"NAME", 3.25, 1, "  3.3"},
        // Rounding looks at the value as stored: 0.005 lies just above the
        // half, 0.015 and 1.005 just below; 0.375 is a half exactly.
        {"PRICE", 0.005, -1, " 0.01"},
        {"PRICE", 0.015, -1, " 0.01"},
        {"PRICE", 1.005, -1, " 1.00"},
        {"PRICE", 0.375, -1, " 0.38"},
        {"PRICE", -0.375, -1, "-0.38"},
        {"PRICE", 5e-324, -1, " 0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + std::to_string(c.value));
        field(c.field).assignNumber(c.value, -1, c.decimals);
        EXPECT_EQ(stored(c.field), c.bytes);
    }
}

TEST_F(FieldTest, ReadsNumbersAndTruth) {
    struct Case {
        const char* bytes;
        long asLong;
        double asDouble;
    };
    // asLong stops at the first character that is not a digit, so '1e3' gives 1 but 1000 as a
    // double. Texts with no leading number, such as '.e1', read 0, and asDouble ignores a lone
    // trailing 'e'.
    const Case cases[] = {
        {"  12x", 12, 12}, {" -7  ", -7, -7}, {"+3.9 ", 3, 3.9}, {"1e3  ", 1, 1000}, {"-.5  ", 0, -0.5},
        {"abc  ", 0, 0},   {"     ", 0, 0},   {".e1  ", 0, 0},   {"4E-1 ", 4, 0.4},  {"1.5e ", 1, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        set("NAME", c.bytes);
        EXPECT_EQ(field("NAME").asLong(), c.asLong);
        EXPECT_EQ(field("NAME").asInt(), c.asLong);
        EXPECT_DOUBLE_EQ(field("NAME").asDouble(), c.asDouble);
    }
    // y, Y, t and T read as true; N, F, blank and '?' read as false.
    for (const char* truth : {"y", "Y", "t", "T"}) {
        set("FLAG", truth);
        EXPECT_TRUE(field("FLAG").isTrue()) << truth;
    }
    for (const char* untruth : {"N", "F", " ", "?"}) {
        set("FLAG", untruth);
        EXPECT_FALSE(field("FLAG").isTrue()) << untruth;
    }
}

TEST_F(FieldTest, ConvertsToTextAndDates) {
    std::string out;
    set("DAY", "19950131");
    // A date field reads out as MM/DD/YY.
    field("DAY").toString(out, Strip::both);
    EXPECT_EQ(out, "01/31/95");
    CalDate date;
    field("DAY").toDate(date);
    EXPECT_EQ(date, CalDate(31, 1, 1995));

    // Blank, zero, impossible and partly non-digit texts give an invalid date; a text with leading
    // blanks before a short year, such as '  950131', still gives one.
    const std::pair<const char*, bool> dates[] = {{"        ", false}, {"19950230", false}, {"00000000", false},
                                                  {"2000-2-9", false}, {"20000229", true},  {"  950131", true}};
    for (const auto& [bytes, valid] : dates) {
        set("DAY", bytes);
        field("DAY").toDate(date);
        EXPECT_EQ(date.valid(), valid) << bytes;
    }
    // Each digit lands in its place.
    const std::pair<const char*, CalDate> places[] = {
        {"20241231", CalDate(31, 12, 2024)}, {"19000229", CalDate()},           {"00990704", CalDate(4, 7, 1999)},
        {"99991231", CalDate(31, 12, 9999)}, {"0001011:", CalDate(1, 1, 1901)}, {"19871109", CalDate(9, 11, 1987)}};
    for (const auto& [bytes, expected] : places) {
        set("DAY", bytes);
        field("DAY").toDate(date);
        EXPECT_EQ(date, expected) << bytes;
    }
    set("DAY", "        ");
    // Without stripping, a blank date still shows its slashes.
    field("DAY").toString(out);
    EXPECT_EQ(out, "  /  /  ");

    set("NAME", "  AB ");
    const std::pair<Strip, const char*> strips[] = {
        {Strip::none, "  AB "}, {Strip::leading, "AB "}, {Strip::trailing, "  AB"}, {Strip::both, "AB"}};
    for (const auto& [strip, text] : strips) {
        field("NAME").toString(out, strip);
        EXPECT_EQ(out, text) << static_cast<int>(strip);
    }
    set("NAME", "     ");
    field("NAME").toString(out, Strip::both);
    EXPECT_EQ(out, "");
    // Some writers pad with zero bytes: the text ends at the first one,
    // while single characters show the stored bytes.
    set("NAME", std::string("AB\0CD", 5));
    EXPECT_EQ(field("NAME").text(), "AB");
    // charAt counts from 0, so index 3 is the fourth stored byte, 'C', which lies past the zero
    // byte.
    EXPECT_EQ(field("NAME").charAt(3), 'C');

    // The message as it always was; the reason names the field, its type
    // and width, and what is needed, for the line beside the report's.
    try {
        field("NAME").toDate(date);
        FAIL() << "no failure";
    } catch (const DataError& e) {
        EXPECT_EQ(e.text(), "Cannot convert field type to RWDate");
        EXPECT_EQ(e.reason(), "NAME is a character field (C 5); a date field (D 8) is needed");
    }
}

// What a message says a field is: its name, the kind of its stored type, and
// the type letter with its width.
TEST(FieldDescription, NamesTheStoredTypeAndWidth) {
    // A 34-byte record (8+10+6+1+4+3+2). F is described as a float field, an unknown letter is
    // named as it is, and a control byte is shown in hex.
    Dbf t;
    t.fields = {{"TEXT", 'C', 8},  {"COUNT", 'N', 10}, {"RATE", 'F', 6, 2}, {"FLAG", 'L', 1},
                {"WHOLE", 'I', 4}, {"ODD", 'Q', 3},    {"CTRL", '\x01', 2}};
    t.records = {std::string(34, ' ')};
    TempDir dir;
    EngineSession session;
    DataBase table(dir.write("D.DBF", t.bytes()), session);
    table.open();
    const std::pair<const char*, const char*> cases[] = {
        {"TEXT", "TEXT is a character field (C 8)"},       {"COUNT", "COUNT is a numeric field (N 10)"},
        {"RATE", "RATE is a float field (F 6)"},           {"FLAG", "FLAG is a logical field (L 1)"},
        {"WHOLE", "WHOLE is an integer field (I 4)"},      {"ODD", "ODD is a field of type Q (Q 3)"},
        {"CTRL", "CTRL is a field of type 0x01 (0x01 2)"},
    };
    for (const auto& [name, described] : cases) EXPECT_EQ(table.field(name).described(), described);
    // A value bound to no field describes itself as empty.
    EXPECT_EQ(DataField().described(), "");
    table.close();
}

TEST_F(FieldTest, RefusesWhatCannotBeDone) {
    // charAt counts from 0, while the message counts from 1: index 1 is reported as 'Character 2'.
    EXPECT_EQ(field("FLAG").charAt(0), ' ');
    try {
        field("FLAG").charAt(1);
        FAIL() << "no failure";
    } catch (const DataError& e) {
        EXPECT_EQ(e.text(), "Character 2 of field FLAG was asked for, but the field is 1 characters wide.");
    }
    for (const char* name : {"NAME", "DAY"}) {
        try {
            field(name).assign(nullptr);
            FAIL() << "no failure";
        } catch (const DataError& e) {
            EXPECT_EQ(e.text(), "Tried to assign a NULL pointer to DataField");
        }
    }
    // assignRaw also refuses a null pointer, on data fields and on memo fields.
    EXPECT_THROW(field("NAME").assignRaw(nullptr), DataError);
    MemoField memo(table->field("NOTES"));
    try {
        memo.assignRaw(nullptr);
        FAIL() << "no failure";
    } catch (const DataError& e) {
        EXPECT_EQ(e.text(), "Tried to assign a NULL pointer to MemoField");
    }
    EXPECT_THROW(DataField().assign("x"), DataError);  // unbound
    EXPECT_EQ(DataField().text(), "");
    // The width of a field is fixed, so growing NAME to 9 fails with -1.
    EXPECT_EQ(field("NAME").resize(9), -1);
    EXPECT_EQ(field("NAME").reserve(9), -1);
}

TEST_F(FieldTest, ConvertsBetweenFields) {
    set("NAME", "yes  ");
    field("FLAG").assignFrom(field("NAME"));
    EXPECT_EQ(stored("FLAG"), "Y");
    field("SMALL").assignFrom(field("FLAG"));
    EXPECT_EQ(stored("SMALL"), "  1");
    set("NUM", "42.750");
    field("NAME").assignFrom(field("NUM"));
    EXPECT_EQ(stored("NAME"), "42.75");
    field("SMALL").assignFrom(field("NUM"));
    EXPECT_EQ(stored("SMALL"), " 42");
    set("NAME", "01/31");
    field("DAY").assignFrom(field("NAME"));
    EXPECT_EQ(stored("DAY"), "01/31   ");
}

TEST_F(FieldTest, WritesMemosThatSurviveClosing) {
    // After closing and reopening, the text reads back, and the stored bytes of NOTES are no
    // longer blank.
    MemoField memo(table->field("NOTES"));
    memo.assignRaw("hello memo");
    EXPECT_EQ(memo.len(), 10u);
    EXPECT_EQ(memo.text(), "hello memo");
    table->close();
    table->open();
    MemoField again(table->field("NOTES"));
    EXPECT_EQ(again.text(), "hello memo");
    EXPECT_NE(stored("NOTES"), "          ");
}

// Integers as every field width reads them, against a plain reading of the
// rule: white space, an optional sign, digits up to the first other character
// (a zero byte too), no digits giving 0, values beyond the range clamped.
long plainLeadingLong(const std::string& text) {
    // Accumulating in long double lets a text beyond LONG_MAX be caught before the cast; such
    // texts clamp to LONG_MAX, or to LONG_MIN with a minus sign.
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    if (value > static_cast<long double>(LONG_MAX)) return negative ? LONG_MIN : LONG_MAX;
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// The same reading for a sum: exact, and 0 beyond 20 digits' worth.
std::string plainLeadingCount(const std::string& text) {
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
    // Leading zeros go first, so '00000000000000000001' counts as 1, and four zeros followed by 20
    // nines stay in range. All zeros leave no digits and give '0', never '-0'.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // 21 significant digits, such as 100000000000000000000, are beyond a sum and count as 0.
    if (digits.size() > 20) return "0";
    if (digits.empty()) return "0";
    return (negative ? "-" : "") + digits;
}

TEST(FieldNumbers, EveryWidthReadsLikeThePlainRule) {
    Dbf t;
    std::size_t recordLength = 0;
    // Fields W1 to W24 are 1 to 24 wide, together 300 bytes, all in one record.
    for (int width = 1; width <= 24; ++width) {
        t.fields.push_back({"W" + std::to_string(width), 'N', static_cast<std::uint8_t>(width)});
        recordLength += static_cast<std::size_t>(width);
    }
    t.records = {std::string(recordLength, ' ')};
    TempDir dir;
    EngineSession session;
    DataBase table(dir.write("N.DBF", t.bytes()), session);
    table.open();

    // Hand-picked shapes first, then random texts over the characters that
    // matter; each is tried at every width it fits, right-aligned and as is.
    std::vector<std::string> texts = {"0",
                                      "7",
                                      "12345678",
                                      "1234567890123456",
                                      "9999999999999999",
                                      "99999999999999999999",
                                      "-5",
                                      "+5",
                                      " -0012",
                                      "12 34",
                                      "1\t2",
                                      "\t42",
                                      std::string("4\0"
                                                  "2",
                                                  3),
                                      "00000000000000000001",
                                      "-",
                                      "9223372036854775807",
                                      "9223372036854775808",
                                      "-9223372036854775809",
                                      "-99999999999999999999",
                                      "100000000000000000000",
                                      "000099999999999999999999"};
    // A linear congruential generator with a fixed seed makes the 20000 random texts the same on
    // every run; the upper bits, seed >> 16, pick each length (1 to 24) and each character.
    std::uint32_t seed = 12345;
    // The many blanks make blanks the most frequent draw. The trailing zero byte is appended
    // separately because building a std::string from a char pointer stops at the first zero byte.
    const std::string alphabet = std::string("           0123456789-+\t.x\xB5\xF0") + '\0';
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        seed = seed * 1103515245 + 12345;
        const std::size_t length = 1 + (seed >> 16) % 24;
        for (std::size_t k = 0; k < length; ++k) {
            seed = seed * 1103515245 + 12345;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        // Each text is tried at every width from its own length up to 24, both right-aligned and
        // left-aligned in an otherwise blank field.
        for (int width = static_cast<int>(text.size()); width <= 24; ++width) {
            DataField field = table.field("W" + std::to_string(width));
            for (const bool right : {true, false}) {
                std::string stored(static_cast<std::size_t>(width), ' ');
                stored.replace(right ? stored.size() - text.size() : 0, text.size(), text);
                field.assignBytes(stored.data(), stored.size());
                const long expected = plainLeadingLong(stored);
                ASSERT_EQ(field.asLong(), expected) << '"' << stored << '"';
                ASSERT_EQ(countText(field.asCount()), plainLeadingCount(stored)) << '"' << stored << '"';
                // The fast scanners read the field as two 64-bit words, first and last, so only
                // widths up to 16 are checked against them.
                if (width > 16) continue;
                // Both ways of the fast reading, whichever the machine uses:
                // each takes the same texts, and reads them right.
                std::uint64_t first, last;
                ASSERT_TRUE(fieldscan::rightAligned(stored.data(), stored.size(), first, last));
                std::uint64_t portable = 0;
                // The portable scanner may decline a text. When it accepts one, its value must
                // equal the plain count, and the SSE2 scanner must accept exactly the same texts.
                const bool portableTakes = fieldscan::blanksThenDigitsPortable(first, last, portable);
                if (portableTakes) {
                    // As a count: 16 digits do not fit a 32-bit long (Windows'
                    // long, and that of 32-bit machines).
                    ASSERT_EQ(std::to_string(portable), plainLeadingCount(stored)) << '"' << stored << '"';
                }
#if defined(TAV_FIELDSCAN_SSE2)
                std::uint64_t vector = 0;
                ASSERT_EQ(fieldscan::blanksThenDigitsVector(first, last, vector), portableTakes)
                    << '"' << stored << '"';
                if (portableTakes) {
                    ASSERT_EQ(std::to_string(vector), plainLeadingCount(stored)) << '"' << stored << '"';
                }
#endif
            }
        }
    }
    table.close();
}

// n little-endian bytes of a number, and the eight of a double.
std::string le(std::uint64_t value, std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}
// bit_cast gives the double's IEEE 754 bits, which are then written least significant byte first.
std::string dbl(double value) { return le(std::bit_cast<std::uint64_t>(value), 8); }

// Visual FoxPro's binary numbers: an integer, a currency and a double, read
// as the whole number they hold. Bytes that would read as a right-aligned
// number if they were text ("   1") are still the integer they are.
TEST(BinaryNumbers, VisualFoxProIntegerCurrencyAndDouble) {
    struct Case {
        std::string i, y, b;
        long asLong[3];
    };
    // The currency Y holds ten-thousandths: 12345678 reads 1234 and -55000 reads -5, both cut
    // toward zero, like the doubles 1234.99 and -5.5. The text '   1' read as a little-endian
    // integer is 0x31202020; 3e30 clamps to LONG_MAX and NaN reads 0.
    const Case cases[] = {
        {le(1234, 4), le(12345678, 8), dbl(1234.99), {1234, 1234, 1234}},
        {le(static_cast<std::uint32_t>(-5), 4), le(static_cast<std::uint64_t>(-55000), 8), dbl(-5.5), {-5, -5, -5}},
        // The currency as far as a long holds it (32 bits on some machines).
        {"   1",
         "       1",
         dbl(3e30),
         {0x31202020, static_cast<long>(std::min<long long>(0x3120202020202020 / 10000, LONG_MAX)), LONG_MAX}},
        {le(0x80000000u, 4), le(0, 8), dbl(std::nan("")), {INT32_MIN, 0, 0}},
    };
    Dbf t;
    t.version = 0x30;
    t.visualFox = true;
    t.fields = {{"I", 'I', 4}, {"Y", 'Y', 8}, {"B", 'B', 8}, {"MEMO", 'B', 10}};
    // Each record is 30 bytes: 4 + 8 + 8, then the 10-byte MEMO, here the text '        42'.
    for (const Case& c : cases) t.records.push_back(c.i + c.y + c.b + "        42");
    TempDir dir;
    EngineSession session;
    DataBase table(dir.write("V.DBF", t.bytes()), session);
    table.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(table.recNo());
        EXPECT_EQ(table.field("I").asLong(), c.asLong[0]);
        EXPECT_EQ(table.field("Y").asLong(), c.asLong[1]);
        EXPECT_EQ(table.field("B").asLong(), c.asLong[2]);
        EXPECT_EQ(table.field("MEMO").asLong(), 42);  // dBase's block number, as text
        table.skip(1);
    }
    table.close();
}

// For a sum a binary number counts exactly; a double that is no finite
// number, or holds more than 20 digits' worth, counts 0.
TEST(BinaryNumbers, SumsTakeWholeFiniteNumbersExactly) {
    // 1e20 has 21 digits, one more than a sum holds, so it and every larger magnitude count 0; the
    // largest double below it still fits.
    const std::pair<std::string, const char*> doubles[] = {
        {dbl(1234.99), "1234"},
        {dbl(-5.5), "-5"},
        {dbl(3e19), "30000000000000000000"},
        {dbl(std::nextafter(1e20, 0.0)), "99999999999999983616"},  // the largest double below 10^20
        {dbl(1e20), "0"},
        {dbl(-1e20), "0"},
        {dbl(1e300), "0"},
        {dbl(HUGE_VAL), "0"},
        {dbl(-HUGE_VAL), "0"},
        {dbl(std::nan("")), "0"},
    };
    Dbf t;
    t.version = 0x30;
    t.visualFox = true;
    t.fields = {{"I", 'I', 4}, {"Y", 'Y', 8}, {"B", 'B', 8}, {"MEMO", 'B', 10}};
    for (const auto& [bytes, text] : doubles)
        t.records.push_back(le(0x80000000u, 4) + le(static_cast<std::uint64_t>(INT64_MIN), 8) + bytes + "        42");
    TempDir dir;
    EngineSession session;
    DataBase table(dir.write("V.DBF", t.bytes()), session);
    table.open();
    for (const auto& [bytes, text] : doubles) {
        SCOPED_TRACE(text);
        EXPECT_EQ(countText(table.field("B").asCount()), text);
        EXPECT_EQ(countText(table.field("I").asCount()), "-2147483648");
        EXPECT_EQ(countText(table.field("Y").asCount()), "-922337203685477");
        EXPECT_EQ(countText(table.field("MEMO").asCount()), "42");
        table.skip(1);
    }
    table.close();
}

}  // namespace
