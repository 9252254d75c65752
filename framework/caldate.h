#pragma once
// Calendar dates as day numbers: one number per day of the Gregorian calendar
// (extended backwards), day 1 being 1 January of the year 1, and 0 standing for
// "no valid date". Years 1 to 9999 are representable.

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

    static CalDate today();  // local date of the system clock

    // Reads a date written as month, day and year ("12/31/97", "12-31-1997"),
    // or with an English month name anywhere ("DEC 31 97", "31 December 1997").
    // Returns nothing when the text is no date.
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
