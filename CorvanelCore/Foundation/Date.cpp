/*
 * Converts between Date and ISO-8601 text by way of whole days and seconds since 1970 in UTC.
 * Formatting clamps the date, splits it into a day number and a second of the day, and turns the
 * day into a calendar date. Parsing checks each field before it runs the same steps backwards,
 * then tests the result against the range that formatting can write. The calendar work is integer
 * arithmetic on 400-year eras, without time zone data.
 */
#include "CorvanelCore/Foundation/Date.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace corvanel {
namespace {

// Howard Hinnant's civil-calendar conversions, valid over the whole proleptic Gregorian range.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day last; January and February belong to the
    // year before.
    y -= m <= 2;
    // Shifts negative years so that division rounds down: -1 gives era -1 and year 399 within it,
    // never a negative remainder.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 1 March gives 0 and 1 April (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The last constant makes 1970-01-01 day 0: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing, so the era's last day, 146096, gives 145999 / 365 =
    // 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

} // namespace

Date Date::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double seconds = std::chrono::duration<double>(since).count();
    return fromTimeIntervalSince1970(seconds);
}

std::string Date::iso8601() const {
    // Clamped before the conversion to an integer, which is undefined for a value that does not fit.
    double unix = std::floor(timeIntervalSince1970());
    // NaN fails every comparison, so the clamp would let it through to the integer conversion.
    if (std::isnan(unix)) {
        unix = 0;
    }
    // The value is already whole, so one second below the exclusive end is the last that fits.
    unix = std::clamp(unix, distantPast().timeIntervalSince1970(),
                      endOfISO8601Range + referenceDateOffsetFrom1970 - 1);
    auto total = static_cast<std::int64_t>(unix);
    // Rounds down before 1970 as well: -1 gives day -1 and second 86399, which is 23:59:59 on
    // 1969-12-31.
    std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    std::int64_t secondsOfDay = total - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(secondsOfDay / 3600),
                  static_cast<long long>(secondsOfDay / 60 % 60), static_cast<long long>(secondsOfDay % 60));
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    int year, month, day, hour, minute, second;
    // The length test comes first, since it keeps the fixed positions read after it inside the
    // text; 20 is the date and time plus "Z".
    if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is checked before daysInMonth uses it as a table index. A leap second, written as
    // 60, is refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 || zone.size() == 5) {
        int sign = zone[0] == '+' ? 1 : zone[0] == '-' ? -1 : 0;
        int oh, om;
        bool colon = zone.size() == 6;
        if (sign == 0 || !digits(zone, 1, 2, oh) || (colon && zone[3] != ':') ||
            !digits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time ahead of UTC has a positive offset, so it is subtracted: 10:00:00+01:00 becomes
    // 09:00:00Z.
    double unix = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds);
    Date date = fromTimeIntervalSince1970(unix);
    if (!date.isInISO8601Range())
        return std::nullopt; // year 0, or an offset that moves the first or last day across the range's end
    return date;
}

} // namespace corvanel
