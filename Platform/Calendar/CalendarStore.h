#pragma once

#include "Platform/Calendar/CalendarOccurrence.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::platform {

// The store could not be reached (no calendar service on this computer, a service that does not answer, a
// module that would not open); `what()` says why, for the log.
struct CalendarUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A write the calendar service refused; `what()` gives its reason, for the log.
struct CalendarWriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The user's calendars: every enabled calendar of the desktop's calendar service, read as occurrences.
// Implementations are thread-safe: any thread may read, and change listeners are called on a thread of the
// store's own, never while a read of the caller is under way on that thread.
class CalendarStore {
public:
    using ListenerID = std::uint64_t;
    virtual ~CalendarStore() = default;

    // Throws CalendarUnavailable when the calendar service does not answer.
    virtual void checkAvailable() = 0;
    // What a read found: the occurrences, and a sentence for the log about each calendar or component
    // that was left out ("the calendar Work (work-1) would not open: ...").
    struct Read {
        std::vector<CalendarOccurrence> occurrences;
        std::vector<std::string> skipped;
    };
    // Every occurrence that overlaps [from, to) (seconds since 1970) in every enabled calendar, calendar by
    // calendar, within the limits below. Throws CalendarUnavailable.
    virtual Read occurrences(double from, double to) = 0;

    // What one read takes of outside input at most; whatever lies past a limit is left out with a sentence
    // in `Read::skipped`, before anything is copied for it. Anyone who can send the user an invitation
    // decides what a calendar holds.
    //
    // A read spans some hours (the prompts look a few hours ahead, and the cached read four more): an event
    // that repeats every three minutes for a whole day still fits, while one that repeats every second
    // cannot fill the memory with copies of itself.
    static constexpr std::size_t maxOccurrencesPerEvent = 500;
    // Invitations of every service run to some tens of kilobytes (the longest, in HTML with every dial-in
    // number); a text past this is cut here. Occurrences of one event share one copy of each text.
    static constexpr std::size_t maxTextBytes = 1024 * 1024;
    // Meetings with the largest audiences invite a group rather than each person; a thousand persons are
    // more than any invitation lists one by one.
    static constexpr std::size_t maxAttendees = 1000;
    // Identifiers, addresses, names and parameters are some tens of characters; longer ones are cut (an
    // event whose identifier is longer is left out, as two of them cut alike would become one).
    static constexpr std::size_t maxNameBytes = 1024;
    // The sentences of `Read::skipped` for what passed a limit, in the calendar of that title. Inline: the
    // desktop's store is a module of its own.
    static std::string occurrencesPastLimit(const std::string& calendarTitle) {
        return "occurrences past the first " + std::to_string(maxOccurrencesPerEvent) + " of an event of " +
               calendarTitle + " in the window read";
    }
    static std::string textPastLimit(const std::string& calendarTitle) {
        return "the text past the first " + std::to_string(maxTextBytes / 1024) + " KiB of an event of " +
               calendarTitle;
    }
    static std::string identifierPastLimit(const std::string& calendarTitle) {
        return "an event of " + calendarTitle + " with an identifier longer than " +
               std::to_string(maxNameBytes) + " bytes";
    }
    static std::string attendeesPastLimit(const std::string& calendarTitle) {
        return "attendees past the first " + std::to_string(maxAttendees) + " of an event of " +
               calendarTitle;
    }

    // `listener` is called after anything in the calendars changed (an event, a calendar added or
    // removed). Until removed.
    virtual ListenerID addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(ListenerID id) = 0;

    // --- Writing events of the application's own.
    using Calendar = CalendarOccurrence::Calendar;
    // A place that holds calendars (an account, or the calendars kept on this computer).
    struct Source {
        std::string uid;
        std::string title;
        bool isLocal = false; // the calendars kept on this computer
        bool operator==(const Source&) const = default;
    };
    struct NewEvent {
        std::string title;
        double start = 0; // seconds since 1970
        double end = 0;
        std::string url;
    };
    // Every enabled event calendar. Throws CalendarUnavailable.
    virtual std::vector<Calendar> calendars() = 0;
    // The place of the calendars kept on this computer, and the place of the default calendar; none where the
    // service has none.
    virtual std::optional<Source> localSource() = 0;
    virtual std::optional<Source> defaultCalendarSource() = 0;
    // A new calendar in `source`. Throws CalendarWriteFailed when the source refuses it.
    virtual Calendar makeCalendar(const Source& source, const std::string& title, const std::string& color) = 0;
    // The new event's identifier. Throws CalendarWriteFailed.
    virtual std::string addEvent(const std::string& calendarUID, const NewEvent& event) = 0;
    virtual bool hasEvent(const std::string& eventID) = 0;
    // These change one occurrence only. Throw CalendarWriteFailed.
    virtual void retitleEvent(const std::string& eventID, const std::string& title) = 0;
    virtual void removeEvent(const std::string& eventID) = 0;

    // The desktop's calendar service (Evolution Data Server), opened at the first call and kept for the
    // process. Throws CalendarUnavailable when its module will not open.
    static CalendarStore& desktop();
};

} // namespace corvanel::platform
