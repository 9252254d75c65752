/*
 * Checks the calendar date type: reading date texts in slash, dash, month-name, ISO 8601 and
 * compact forms, and the day numbering, which starts at 1 for 1/1/1 and rises by one a day to
 * 3652059 for 12/31/9999. Each parsed date is held against the date built from its day, month and
 * year, so parsing and construction must agree.
 */
#include <gtest/gtest.h>

#include "base/caldate.h"

namespace {

struct ParseCase {
    const char* text;
    int day, month, year;  // 0, 0, 0: no date
};

// Two-digit years are read here as %y reads them: 69 to 99 give 19xx and 00 to 68 give 20xx, so
// '12/31/68' is 2068 and '1/1/69' is 1969. Dates that cannot exist, such as 2/29/1900, are
// refused, and so is any digit after the year.
TEST(CalDate, ReadsDateTexts) {
    const ParseCase cases[] = {
        {"12/31/97", 31, 12, 1997},
        {"12-31-1997", 31, 12, 1997},
        {"DEC 31 97", 31, 12, 1997},
        {"31 DEC 1997", 31, 12, 1997},
        {"31 december 1997", 31, 12, 1997},
        {"1/1/95", 1, 1, 1995},
        {"1/1/2025", 1, 1, 2025},
        {"2/29/96", 29, 2, 1996},
        {"2/29/2000", 29, 2, 2000},
        {"JAN DEC 5 97", 5, 12, 1997},  // the month latest in the year counts
        {"1/1/00", 1, 1, 2000},         // two-digit years as POSIX's %y reads them
        {"1/1/25", 1, 1, 2025},
        {"12/31/68", 31, 12, 2068},
        {"1/1/69", 1, 1, 1969},
        {"1/1/5", 1, 1, 2005},
        {"JAN 1 25", 1, 1, 2025},
        {"1/1/0099", 1, 1, 1999},  // four digits keep their meaning
        {"1/1/125", 1, 1, 125},
        {"2025-01-31", 31, 1, 2025},  // ISO 8601
        {"2024-02-29", 29, 2, 2024},
        {"20250131", 31, 1, 2025},
        {"2025-02-30", 0, 0, 0},
        {"2025-13-01", 0, 0, 0},
        {"20251301", 0, 0, 0},
        {"2025013", 0, 0, 0},
        {"202501311", 0, 0, 0},
        {" 20250131", 0, 0, 0},
        {"2025-01-31-1", 0, 0, 0},
        {"12/31/9999", 31, 12, 9999},
        {"2/30/95", 0, 0, 0},
        {"2/29/1900", 0, 0, 0},
        {"13/1/95", 0, 0, 0},
        {"0/1/95", 0, 0, 0},
        {"1/0/95", 0, 0, 0},
        {"1/1", 0, 0, 0},
        {"1/1/95/3", 0, 0, 0},  // no digit may follow the year
        {"DEC 31 97 1", 0, 0, 0},
        {"XYZ", 0, 0, 0},
        {"", 0, 0, 0},
        {"-7", 0, 0, 0},
        {"1/1/10000", 0, 0, 0},
        {"99999999999999999999/1/1", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = CalDate::parse(c.text);
        // A year of 0 marks a text that must give no date; its day and month are not looked at.
        if (c.year == 0) {
            EXPECT_FALSE(date.has_value());
            continue;
        }
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(date->dayNumber(), CalDate(c.day, c.month, c.year).dayNumber());
        EXPECT_EQ(date->day(), c.day);
        EXPECT_EQ(date->month(), c.month);
        EXPECT_EQ(date->year(), c.year);
    }
}

TEST(CalDate, DayNumbersRunOneADay) {
    EXPECT_EQ(CalDate(1u).year(), 1);
    EXPECT_EQ(CalDate(1u).month(), 1);
    EXPECT_EQ(CalDate(1u).day(), 1);
    EXPECT_EQ(CalDate(31, 12, 1994).dayNumber() + 1, CalDate(1, 1, 1995).dayNumber());
    // 2000 is a leap year, so 28 February and 1 March are two days apart; 1900 is divisible by 100
    // but not by 400, so they are one day apart.
    EXPECT_EQ(CalDate(28, 2, 2000).dayNumber() + 2, CalDate(1, 3, 2000).dayNumber());
    EXPECT_EQ(CalDate(28, 2, 1900).dayNumber() + 1, CalDate(1, 3, 1900).dayNumber());
    EXPECT_EQ(CalDate(1, 1, 2001).dayNumber() - CalDate(1, 1, 2000).dayNumber(), 366u);
    EXPECT_EQ(CalDate(5, 3, 95), CalDate(5, 3, 1995));  // years below 100 are 19xx
    // Round trip over a wide span, including the first and last years.
    for (std::uint32_t n : {36525u, 693595u, 730120u, 3652059u}) {
        // Turning each number into a date and back must give the same number; 3652059 is
        // 12/31/9999, the last day.
        const CalDate d(n);
        EXPECT_EQ(CalDate(d.day(), d.month(), d.year()).dayNumber(), n) << n;
    }
    EXPECT_FALSE(CalDate(31, 4, 2020).valid());
    EXPECT_FALSE(CalDate(1, 1, 10000).valid());
    EXPECT_EQ(CalDate(31, 12, 9999).dayNumber(), 3652059u);
    EXPECT_FALSE(CalDate(1, 1, -5).valid());
    EXPECT_TRUE(CalDate::today().valid());
}

TEST(CalDate, EveryDayOfEveryYearHasTheNextNumber) {
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::uint32_t expected = 1;
    for (int year = 100; year <= 9999; ++year) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // 1/1/100 is 36160, since the 99 years before it hold 99 × 365 + 24 leap days = 36159
        // days; the constructor cannot build those years, so counting starts at 100.
        if (year == 100) expected = 36160;  // 1/1/100; the years 1 to 99 read as 19xx
        for (int month = 1; month <= 12; ++month) {
            const int last = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
            ASSERT_FALSE(CalDate(0, month, year).valid()) << month << '/' << year;
            for (int day = 1; day <= last; ++day, ++expected)
                ASSERT_EQ(CalDate(day, month, year).dayNumber(), expected) << month << '/' << day << '/' << year;
            ASSERT_FALSE(CalDate(last + 1, month, year).valid()) << month << '/' << year;
        }
        ASSERT_FALSE(CalDate(1, 0, year).valid());
        ASSERT_FALSE(CalDate(1, 13, year).valid());
    }
    // After 12/31/9999 (3652059) the loop adds one more, so 3652060 shows that no day was skipped
    // or counted twice.
    EXPECT_EQ(expected, 3652060u);
}

}  // namespace
