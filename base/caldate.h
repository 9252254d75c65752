#pragma once
// Calendar dates as day numbers: one number per day of the Gregorian calendar
// (extended backwards), day 1 being 1 January of the year 1, and 0 standing for
// "no valid date". Years 1 to 9999 are representable.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class CalDate {
public:
    CalDate() = default;  // the invalid date
    explicit CalDate(std::uint32_t dayNumber) : day_(dayNumber) {}
    // A year below 100 means 1900 plus that year. Anything that is not a
    // calendar day gives the invalid date.
    CalDate(int day, int month, int year);

    static constexpr int kMinYear = 1;
    static constexpr int kMaxYear = 9999;

    static CalDate today();  // local date of the system clock

    // Reads a date written as month, day and year ("12/31/97", "12-31-1997"),
    // with an English month name anywhere ("DEC 31 97", "31 December 1997"),
    // or as ISO 8601 writes it ("2025-01-31", "20250131"). A year of one or
    // two digits follows POSIX's %y: 69 to 99 are 1969 to 1999, 00 to 68 are
    // 2000 to 2068. Returns nothing when the text is no date.
    static std::optional<CalDate> parse(std::string_view text);

    std::uint32_t dayNumber() const { return day_; }
    bool valid() const { return day_ != 0; }
    int year() const;
    int month() const;
    int day() const;

    static bool isLeapYear(int year);
    static int daysInMonth(int month, int year);

    friend bool operator==(CalDate a, CalDate b) { return a.day_ == b.day_; }

private:
    std::uint32_t day_ = 0;
};

// Defined here: reading a date field of every record comes to this.
inline CalDate::CalDate(int day, int month, int year) {
    if (year >= 0 && year < 100) year += 1900;
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return;
    // Unsigned from here: every quantity is positive, and the divisions by
    // constants come cheaper.
    const auto y = static_cast<unsigned>(year), m = static_cast<unsigned>(month), d = static_cast<unsigned>(day);
    // Every month has 28 days; only a day after those needs the month's length.
    if (d > 28) {
        static constexpr std::array<unsigned char, 13> kDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > kDays[m] + (m == 2 && leap ? 1u : 0u)) return;
    }
    // Years counted from March, so that the leap day comes last: the days
    // of the months before, from March on.
    static constexpr std::array<unsigned short, 13> kBefore = {0,   306, 337, 0,   31,  61, 92,
                                                               122, 153, 184, 214, 245, 275};
    const unsigned marchYear = y - static_cast<unsigned>(m <= 2);
    day_ = marchYear * 365 + marchYear / 4 - marchYear / 100 + marchYear / 400 + kBefore[m] + d - 306;
}
