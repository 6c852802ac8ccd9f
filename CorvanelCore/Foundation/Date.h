#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// A point in time as seconds since 2001-01-01 00:00:00 UTC in a 64-bit float. The in-memory value keeps
// its fraction of a second while the library's files store whole seconds, so a record read back from disk
// can be earlier than the one that was written; callers rely on seeing that difference.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double referenceDateOffsetFrom1970 = 978307200.0;

    static Date now();
    static constexpr Date fromTimeIntervalSince1970(double seconds) {
        return Date{seconds - referenceDateOffsetFrom1970};
    }
    static constexpr Date distantFuture() { return Date{63113904000.0}; }
    static constexpr Date distantPast() { return Date{-63114076800.0}; }

    constexpr double timeIntervalSince1970() const {
        return timeIntervalSinceReferenceDate + referenceDateOffsetFrom1970;
    }
    constexpr Date addingTimeInterval(double seconds) const {
        return Date{timeIntervalSinceReferenceDate + seconds};
    }
    constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }

    // Whether the ISO-8601 form can write the date and read it back: years 1 to 9999 as the platform
    // counts them, from the distant past (which marks a meeting deleted for good, and which the form's
    // proleptic Gregorian calendar writes as "0000-12-30T00:00:00Z") up to 10000-01-01, beyond the form's
    // four digits of year. A date taken from outside that falls beyond them is damaged, and so is NaN.
    constexpr bool isInISO8601Range() const {
        return timeIntervalSinceReferenceDate >= distantPast().timeIntervalSinceReferenceDate &&
               timeIntervalSinceReferenceDate < endOfISO8601Range;
    }

    // ISO-8601 in UTC to the whole second ("2025-03-04T09:05:00Z"); the fraction is dropped (floored).
    // A date outside the range is written as the nearest date within it (NaN as 1970-01-01).
    std::string iso8601() const;
    // Accepts "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset ("+01:00", "+0100"); a fraction of a
    // second, a date outside the range above, or anything else, is refused.
    static std::optional<Date> fromISO8601(std::string_view text);

    auto operator<=>(const Date&) const = default;

private:
    // 10000-01-01T00:00:00Z.
    static constexpr double endOfISO8601Range = 252423993600.0;
};

} // namespace corvanel
