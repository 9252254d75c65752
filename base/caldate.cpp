#include "base/caldate.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "base/text.h"

namespace {

struct Civil {
    int year, month, day;
};

Civil civilFromDays(long z) {
    z += 306;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp + (mp < 10 ? 3 : -9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

}  // namespace

bool CalDate::isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int CalDate::daysInMonth(int month, int year) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

CalDate CalDate::today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CalDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

int CalDate::year() const { return valid() ? civilFromDays(static_cast<long>(day_) - 1).year : 0; }
int CalDate::month() const { return valid() ? civilFromDays(static_cast<long>(day_) - 1).month : 0; }
int CalDate::day() const { return valid() ? civilFromDays(static_cast<long>(day_) - 1).day : 0; }

std::optional<CalDate> CalDate::parse(std::string_view text) {
    // An English month name anywhere in the text names the month; when
    // several occur, the one latest in the year counts. Full names contain
    // their three-letter abbreviation, so looking for that finds both.
    static constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int namedMonth = 0;
    for (int m = 12; m >= 1 && namedMonth == 0; --m) {
        const char* abbreviation = kMonths[static_cast<std::size_t>(m - 1)];
        for (std::size_t i = 0; i + 3 <= text.size(); ++i)
            if (upperAscii(text[i]) == abbreviation[0] && upperAscii(text[i + 1]) == abbreviation[1] &&
                upperAscii(text[i + 2]) == abbreviation[2]) {
                namedMonth = m;
                break;
            }
    }

    // Numbers are runs of digits; everything else separates them.
    constexpr unsigned long kCap = 1000000;
    std::array<long, 4> numbers{};
    std::array<std::size_t, 4> widths{};  // how many digits each was written with
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        const long value = static_cast<long>(leadingDigits<unsigned long>(text, i, kCap));
        if (count == numbers.size()) return std::nullopt;
        widths[count] = i - start;
        numbers[count++] = value;
    }

    long month, day, year;
    std::size_t yearWidth;
    if (namedMonth == 0 && count == 1 && widths[0] == 8 && text.size() == 8) {
        // ISO 8601 without separators: YYYYMMDD.
        const std::string_view digits = text;
        std::size_t at = 0;
        year = static_cast<long>(leadingDigits<unsigned>(digits.substr(0, 4), at, 9999u));
        at = 0;
        month = static_cast<long>(leadingDigits<unsigned>(digits.substr(4, 2), at, 99u));
        at = 0;
        day = static_cast<long>(leadingDigits<unsigned>(digits.substr(6, 2), at, 99u));
        yearWidth = 4;
    } else {
        // The year is the last number; no digit may follow it. A first
        // number of four digits is a year, as in ISO 8601 (2025-01-31): no
        // month is written that way.
        const std::size_t wanted = namedMonth != 0 ? 2 : 3;
        if (count != wanted) return std::nullopt;
        if (namedMonth != 0) {
            month = namedMonth, day = numbers[0], year = numbers[1], yearWidth = widths[1];
        } else if (widths[0] == 4) {
            year = numbers[0], month = numbers[1], day = numbers[2], yearWidth = widths[0];
        } else {
            month = numbers[0], day = numbers[1], year = numbers[2], yearWidth = widths[2];
        }
    }
    if (year > kMaxYear || day > 31) return std::nullopt;
    // A year of one or two digits is read as POSIX reads %y: 69 to 99 are
    // 1969 to 1999, 0 to 68 are 2000 to 2068.
    if (yearWidth <= 2) year += year >= 69 ? 1900 : 2000;
    CalDate date(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
    if (!date.valid()) return std::nullopt;
    return date;
}
