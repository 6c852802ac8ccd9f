#pragma once

#include "CorvanelCore/Calendar/MeetingLink.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/Meeting.h"
#include "Platform/Calendar/CalendarOccurrence.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The system's own picture of one occurrence of an event in the user's calendars: the few facts that
// matching, offers and naming decide by. An immutable value; every operation is pure.
struct CalendarEvent {
    enum class Response { accepted, tentative, pending, declined };

    struct Person {
        std::optional<std::string> name; // absent when the attendee has no usable name
        bool isYou = false;
        std::optional<Response> response;
        bool operator==(const Person&) const = default;
    };

    std::string id; // this one occurrence; occurrences of one series differ by their start
    std::string title;
    Date start;
    Date end;
    bool isAllDay = false;
    bool isCanceled = false;
    std::optional<Response> response; // absent when the user organises or is not invited
    std::vector<Person> people;       // attendees that are persons, the user included
    bool isYours = false;
    bool isSubscribed = false;
    std::optional<MeetingLink> link;
    std::optional<std::string> series;
    std::optional<std::string> account; // lower-case address the user sees the event under

    bool operator==(const CalendarEvent&) const = default;

    // The people that are not the user and have not declined.
    std::vector<Person> otherPeople() const;
    // The name of the one other person; absent when there are none or several.
    std::optional<std::string> otherPerson() const;
    // The names of the other people, each once (compared folded), as first written.
    std::vector<std::string> invitedNames() const;
    // What a recording stores of its event.
    Meeting::Event meetingEvent() const;
    // Whether the system offers to join and record the event.
    bool isOfferable() const;
    // Whether the two events are copies of one meeting (as in two of the user's calendars).
    bool isSameMeeting(const CalendarEvent& other) const;

    // The lower-case e-mail address of a "mailto" URL, else none.
    static std::optional<std::string> attendeeAddress(const std::optional<std::string>& url);
    // The lower-case e-mail address when the whole trimmed text is one, else none.
    static std::optional<std::string> emailAddress(const std::optional<std::string>& text);
    // Event order: by start, then by title in code-point order.
    static bool isOrderedBefore(const CalendarEvent& a, const CalendarEvent& b);
    // The folded form by which titles and names are compared: trimmed, then case-, diacritic- and
    // width-insensitive.
    static std::string folded(std::string_view text);

    // The event of one occurrence the calendar store read; none when it has no start or no end. A link that
    // cannot be looked for leaves the event without one, with a "calendar: " line in the log.
    static std::optional<CalendarEvent> fromOccurrence(const platform::CalendarOccurrence& occurrence);
    // The events of the occurrences of one read, in order. Occurrences that share their texts (the
    // repetitions of one event) have their link looked for once; an occurrence that fails to become an event
    // is left out with a "calendar: " line in the log, and the others still are.
    static std::vector<CalendarEvent>
    fromOccurrences(const std::vector<platform::CalendarOccurrence>& occurrences);
    // The 24 hexadecimal digits that all occurrences of one repeating event share; none for an empty
    // identifier.
    static std::optional<std::string> seriesIdentity(std::string_view identifier);
    // An attendee's answer (PARTSTAT) as a response; what iCalendar leaves open counts as pending.
    static Response responseOf(std::string_view partStat);

private:
    // The event of an occurrence with a start and an end, given its link.
    static CalendarEvent fromOccurrence(const platform::CalendarOccurrence& occurrence,
                                        std::optional<MeetingLink> link);
};

} // namespace corvanel
