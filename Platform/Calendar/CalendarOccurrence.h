#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// One occurrence of an event in the user's calendars, as the calendar store holds it (iCalendar's words),
// before the system judges anything about it. Plain values, safe to hand between threads.
struct CalendarOccurrence {
    // A text of the event, held once for every occurrence of it: a repeating event read over a window gives
    // an occurrence per repetition, and a copy of its description in each would count that many times.
    // Immutable; copies share the one string.
    class Text {
    public:
        Text() : text_(std::make_shared<const std::string>()) {}
        Text(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
        Text(const char* text) : Text(std::string(text)) {}

        const std::string& operator*() const { return *text_; }
        const std::string* operator->() const { return text_.get(); }
        operator std::string_view() const { return *text_; }
        // Whether the two hold the same one string (not merely equal ones).
        bool isSameCopy(const Text& other) const { return text_ == other.text_; }

        bool operator==(const Text& other) const { return text_ == other.text_ || *text_ == *other.text_; }
        bool operator==(std::string_view other) const { return *text_ == other; }
        bool operator==(const std::string& other) const { return *text_ == other; }
        bool operator==(const char* other) const { return *text_ == other; }

    private:
        std::shared_ptr<const std::string> text_;
    };

    // The calendar that holds the event.
    struct Calendar {
        std::string uid;         // the calendar's source identifier
        std::string title;       // its display name
        std::string sourceUID;   // the account (parent source) it belongs to; may be empty
        std::string sourceTitle; // that account's display name; may be empty
        bool isWritable = false;
        bool isSubscribed = false; // a subscribed (web) calendar or the birthdays calendar
        bool operator==(const Calendar&) const = default;
    };
    struct Attendee {
        std::string address;               // the CAL-ADDRESS as written ("mailto:ann@example.com")
        std::optional<std::string> name;   // CN
        std::string cuType;                // CUTYPE upper-cased; empty when not given
        std::string partStat;              // PARTSTAT upper-cased; empty when not given
        bool isYou = false;                // the address is one of the user's own
        bool operator==(const Attendee&) const = default;
    };
    struct Organizer {
        std::string address;
        bool isYou = false;
        bool operator==(const Organizer&) const = default;
    };

    Calendar calendar;
    std::string uid; // the component's UID
    // Seconds since 1970 of the occurrence; absent when the component gives none.
    std::optional<double> start;
    std::optional<double> end;
    bool isAllDay = false;
    std::optional<Text> summary;
    std::string status; // STATUS upper-cased; empty when not given
    std::optional<Text> url;
    std::optional<Text> location;
    std::optional<Text> description;
    std::vector<Attendee> attendees;
    std::optional<Organizer> organizer;
    // The component repeats (RRULE, RDATE) or is a detached occurrence of a repeating event (RECURRENCE-ID).
    bool isRecurring = false;

    bool operator==(const CalendarOccurrence&) const = default;
};

} // namespace corvanel::platform
