#include "CorvanelCore/Calendar/CalendarEvent.h"

#include "CorvanelCore/Calendar/UrlComponents.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Text/CanonicalText.h"
#include "Platform/Text/UnicodeText.h"

#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <set>

namespace corvanel {

namespace {

bool isAddressCharacter(char32_t c) {
    return c != U'@' && c != U'<' && c != U'>' && !platform::UnicodeText::isWhiteSpace(c);
}

// "^[^@\s<>]+@[^@\s<>]+\.[^@\s<>]+$"
bool isEmailAddress(std::string_view text) {
    std::u32string points = platform::UnicodeText::codePoints(text);
    std::size_t at = points.find(U'@');
    if (at == std::u32string::npos || at == 0)
        return false;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i != at && !isAddressCharacter(points[i]))
            return false;
    std::u32string domain = points.substr(at + 1);
    // One or more characters, a full stop, one or more characters: some full stop inside the domain.
    for (std::size_t i = 1; i + 1 < domain.size(); ++i)
        if (domain[i] == U'.')
            return true;
    return false;
}

std::optional<std::string> addressOf(std::string_view text) {
    std::string trimmed = trimmedText(text);
    if (!isEmailAddress(trimmed))
        return std::nullopt;
    return platform::UnicodeText::lowercased(trimmed);
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

std::string CalendarEvent::folded(std::string_view text) { return platform::UnicodeText::folded(trimmedText(text)); }

std::vector<CalendarEvent::Person> CalendarEvent::otherPeople() const {
    std::vector<Person> others;
    for (const Person& person : people)
        if (!person.isYou && person.response != Response::declined)
            others.push_back(person);
    return others;
}

std::optional<std::string> CalendarEvent::otherPerson() const {
    std::vector<Person> others = otherPeople();
    if (others.size() != 1)
        return std::nullopt;
    return others.front().name;
}

std::vector<std::string> CalendarEvent::invitedNames() const {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const Person& person : otherPeople()) {
        if (!person.name)
            continue;
        if (seen.insert(folded(*person.name)).second)
            names.push_back(*person.name);
    }
    return names;
}

Meeting::Event CalendarEvent::meetingEvent() const { return Meeting::Event{title, invitedNames(), otherPerson(), series}; }

bool CalendarEvent::isOfferable() const {
    if (isAllDay || isCanceled || response == Response::declined || !isYours || isSubscribed)
        return false;
    if (!(end > start))
        return false;
    return link.has_value() || !otherPeople().empty();
}

bool CalendarEvent::isSameMeeting(const CalendarEvent& other) const {
    if (start != other.start || end != other.end)
        return false;
    if (link && other.link)
        return link->joinsSameMeeting(*other.link);
    const std::string mine = folded(title);
    return !mine.empty() && mine == folded(other.title);
}

std::optional<std::string> CalendarEvent::attendeeAddress(const std::optional<std::string>& url) {
    if (!url)
        return std::nullopt;
    std::optional<UrlComponents> parts = UrlComponents::parse(trimmedText(*url));
    if (!parts || parts->scheme.empty())
        return std::nullopt;
    if (platform::UnicodeText::lowercased(parts->scheme) != "mailto")
        return std::nullopt;
    return addressOf(parts->decodedPath());
}

std::optional<std::string> CalendarEvent::emailAddress(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return addressOf(*text);
}

bool CalendarEvent::isOrderedBefore(const CalendarEvent& a, const CalendarEvent& b) {
    if (a.start != b.start)
        return a.start < b.start;
    // UTF-8 sorts bytewise in code-point order.
    return platform::CanonicalText::composed(a.title) < platform::CanonicalText::composed(b.title);
}

CalendarEvent::Response CalendarEvent::responseOf(std::string_view partStat) {
    const std::string status = asciiUpper(partStat);
    if (status == "ACCEPTED" || status == "COMPLETED" || status == "IN-PROCESS")
        return Response::accepted;
    if (status == "DECLINED")
        return Response::declined;
    if (status == "TENTATIVE")
        return Response::tentative;
    return Response::pending; // NEEDS-ACTION, DELEGATED, none and anything else
}

std::optional<std::string> CalendarEvent::seriesIdentity(std::string_view identifier) {
    if (identifier.empty())
        return std::nullopt;
    const auto digest = platform::Sha256::of(
        std::span(reinterpret_cast<const std::uint8_t*>(identifier.data()), identifier.size()));
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < 12; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

namespace {

// The first join link of the URL, then the location, then the notes.
std::optional<MeetingLink> linkOf(const platform::CalendarOccurrence& occurrence) {
    for (const std::optional<platform::CalendarOccurrence::Text>* text :
         {&occurrence.url, &occurrence.location, &occurrence.description}) {
        if (!*text)
            continue;
        std::vector<MeetingLink> found = MeetingLink::links(**text);
        if (!found.empty())
            return found.front();
    }
    return std::nullopt;
}

// The link, or none with a line in the log: an invitation anyone could send must not cost the user the
// rest of the calendar.
std::optional<MeetingLink> linkOrNone(const platform::CalendarOccurrence& occurrence) {
    try {
        return linkOf(occurrence);
    } catch (const std::exception& error) {
        FileLog::write("calendar: the link of an event of " + occurrence.calendar.title +
                       " was left out: " + error.what());
    }
    return std::nullopt;
}

const std::string* textCopy(const std::optional<platform::CalendarOccurrence::Text>& text) {
    return text ? &**text : nullptr;
}

} // namespace

std::optional<CalendarEvent> CalendarEvent::fromOccurrence(const platform::CalendarOccurrence& occurrence) {
    if (!occurrence.start || !occurrence.end)
        return std::nullopt;
    return fromOccurrence(occurrence, linkOrNone(occurrence));
}

std::vector<CalendarEvent>
CalendarEvent::fromOccurrences(const std::vector<platform::CalendarOccurrence>& occurrences) {
    std::vector<CalendarEvent> events;
    std::map<std::array<const std::string*, 3>, std::optional<MeetingLink>> links;
    for (const platform::CalendarOccurrence& occurrence : occurrences) {
        if (!occurrence.start || !occurrence.end)
            continue;
        try {
            const std::array<const std::string*, 3> texts{
                textCopy(occurrence.url), textCopy(occurrence.location), textCopy(occurrence.description)};
            auto link = links.find(texts);
            if (link == links.end())
                link = links.emplace(texts, linkOrNone(occurrence)).first;
            events.push_back(fromOccurrence(occurrence, link->second));
        } catch (const std::exception& error) {
            FileLog::write("calendar: an event of " + occurrence.calendar.title +
                           " was left out: " + error.what());
        }
    }
    return events;
}

CalendarEvent CalendarEvent::fromOccurrence(const platform::CalendarOccurrence& occurrence,
                                            std::optional<MeetingLink> link) {
    const platform::CalendarOccurrence::Attendee* you = nullptr;
    for (const auto& attendee : occurrence.attendees)
        if (attendee.isYou) {
            you = &attendee;
            break;
        }
    const bool youOrganize = occurrence.organizer && occurrence.organizer->isYou;

    CalendarEvent event;
    // The calendar is part of the identity: one invitation in two calendars carries one UID.
    event.id = occurrence.calendar.uid + "/" + occurrence.uid + "@" +
               std::to_string(static_cast<long long>(*occurrence.start));
    event.title = occurrence.summary ? trimmedText(**occurrence.summary) : std::string();
    event.start = Date::fromTimeIntervalSince1970(*occurrence.start);
    event.end = Date::fromTimeIntervalSince1970(*occurrence.end);
    event.isAllDay = occurrence.isAllDay;
    event.isCanceled = asciiUpper(occurrence.status) == "CANCELLED";
    if (you && !youOrganize)
        event.response = responseOf(you->partStat);
    for (const auto& attendee : occurrence.attendees) {
        const std::string type = asciiUpper(attendee.cuType);
        if (type == "GROUP" || type == "RESOURCE" || type == "ROOM")
            continue;
        Person person;
        if (attendee.name) {
            std::string name = trimmedText(*attendee.name);
            if (!name.empty() && name.find('@') == std::string::npos)
                person.name = std::move(name);
        }
        person.isYou = attendee.isYou;
        person.response = responseOf(attendee.partStat);
        event.people.push_back(std::move(person));
    }
    event.isYours = occurrence.attendees.empty() ? occurrence.calendar.isWritable : (you != nullptr || youOrganize);
    event.isSubscribed = occurrence.calendar.isSubscribed;
    event.link = std::move(link);
    if (occurrence.isRecurring)
        event.series = seriesIdentity(occurrence.uid);
    if (you)
        event.account = attendeeAddress(you->address);
    if (!event.account && youOrganize)
        event.account = attendeeAddress(occurrence.organizer->address);
    if (!event.account)
        event.account = emailAddress(occurrence.calendar.title);
    if (!event.account)
        event.account = emailAddress(occurrence.calendar.sourceTitle);
    return event;
}

} // namespace corvanel
