#include "Platform/Calendar/InMemoryCalendar.h"

#include <map>
#include <utility>

namespace corvanel::platform {

void InMemoryCalendar::checkAvailable() {
    std::lock_guard lock(mutex_);
    if (unavailable_)
        throw CalendarUnavailable(*unavailable_);
}

CalendarStore::Read InMemoryCalendar::occurrences(double from, double to) {
    std::lock_guard lock(mutex_);
    ++reads_;
    lastWindow_ = {from, to};
    if (unavailable_)
        throw CalendarUnavailable(*unavailable_);
    Read found;
    std::vector<CalendarOccurrence> all = occurrences_;
    for (const auto& [id, event] : written_)
        all.push_back(event);
    std::map<std::pair<std::string, std::string>, std::size_t> perEvent;
    for (const CalendarOccurrence& occurrence : all) {
        // Occurrences without a time are handed out as a store would, for the reader to leave out.
        if (occurrence.start && occurrence.end) {
            const double start = *occurrence.start, end = *occurrence.end;
            const bool overlaps = start < to && (end > from || (end == start && start >= from));
            if (!overlaps)
                continue;
        }
        if (++perEvent[{occurrence.calendar.uid, occurrence.uid}] > maxOccurrencesPerEvent) {
            if (perEvent[{occurrence.calendar.uid, occurrence.uid}] == maxOccurrencesPerEvent + 1)
                found.skipped.push_back(occurrencesPastLimit(occurrence.calendar.title));
            continue;
        }
        found.occurrences.push_back(occurrence);
    }
    return found;
}

CalendarStore::ListenerID InMemoryCalendar::addChangeListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listeners_[nextID_] = std::move(listener);
    return nextID_++;
}

void InMemoryCalendar::removeChangeListener(ListenerID id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void InMemoryCalendar::add(CalendarOccurrence occurrence) {
    {
        std::lock_guard lock(mutex_);
        occurrences_.push_back(std::move(occurrence));
    }
    changed();
}

void InMemoryCalendar::removeAll() {
    {
        std::lock_guard lock(mutex_);
        occurrences_.clear();
    }
    changed();
}

void InMemoryCalendar::setUnavailable(std::optional<std::string> reason) {
    {
        std::lock_guard lock(mutex_);
        unavailable_ = std::move(reason);
    }
    changed();
}

std::size_t InMemoryCalendar::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::optional<std::pair<double, double>> InMemoryCalendar::lastWindow() const {
    std::lock_guard lock(mutex_);
    return lastWindow_;
}

std::vector<CalendarStore::Calendar> InMemoryCalendar::calendars() {
    std::lock_guard lock(mutex_);
    if (unavailable_)
        throw CalendarUnavailable(*unavailable_);
    return calendars_;
}

std::optional<CalendarStore::Source> InMemoryCalendar::localSource() {
    std::lock_guard lock(mutex_);
    return local_;
}

std::optional<CalendarStore::Source> InMemoryCalendar::defaultCalendarSource() {
    std::lock_guard lock(mutex_);
    return default_;
}

CalendarStore::Calendar InMemoryCalendar::makeCalendar(const Source& source, const std::string& title,
                                                       const std::string& color) {
    Calendar calendar;
    {
        std::lock_guard lock(mutex_);
        if (refusing_.contains(source.uid))
            throw CalendarWriteFailed(source.title + " takes no new calendars");
        calendar = Calendar{"made-" + std::to_string(++made_), title, source.uid, source.title, true, false};
        calendars_.push_back(calendar);
        colors_[calendar.uid] = color;
    }
    changed();
    return calendar;
}

const CalendarStore::Calendar* InMemoryCalendar::calendarLocked(const std::string& uid) const {
    for (const Calendar& calendar : calendars_)
        if (calendar.uid == uid)
            return &calendar;
    return nullptr;
}

std::string InMemoryCalendar::addEvent(const std::string& calendarUID, const NewEvent& event) {
    std::string id;
    {
        std::lock_guard lock(mutex_);
        const Calendar* calendar = calendarLocked(calendarUID);
        if (!calendar)
            throw CalendarWriteFailed("no calendar " + calendarUID);
        if (!calendar->isWritable)
            throw CalendarWriteFailed(calendar->title + " is read-only");
        CalendarOccurrence occurrence;
        occurrence.calendar = *calendar;
        occurrence.uid = "event-" + std::to_string(written_.size() + 1);
        occurrence.start = event.start;
        occurrence.end = event.end;
        occurrence.summary = event.title;
        occurrence.url = event.url;
        id = calendarUID + "/" + occurrence.uid;
        written_[id] = std::move(occurrence);
    }
    changed();
    return id;
}

bool InMemoryCalendar::hasEvent(const std::string& eventID) {
    std::lock_guard lock(mutex_);
    return written_.contains(eventID);
}

void InMemoryCalendar::retitleEvent(const std::string& eventID, const std::string& title) {
    {
        std::lock_guard lock(mutex_);
        auto found = written_.find(eventID);
        if (found == written_.end())
            throw CalendarWriteFailed("no event " + eventID);
        found->second.summary = title;
    }
    changed();
}

void InMemoryCalendar::removeEvent(const std::string& eventID) {
    {
        std::lock_guard lock(mutex_);
        if (!written_.erase(eventID))
            throw CalendarWriteFailed("no event " + eventID);
    }
    changed();
}

void InMemoryCalendar::addCalendar(Calendar calendar) {
    {
        std::lock_guard lock(mutex_);
        calendars_.push_back(std::move(calendar));
    }
    changed();
}

void InMemoryCalendar::setWritable(const std::string& calendarUID, bool writable) {
    {
        std::lock_guard lock(mutex_);
        for (Calendar& calendar : calendars_)
            if (calendar.uid == calendarUID)
                calendar.isWritable = writable;
    }
    changed();
}

void InMemoryCalendar::removeCalendar(const std::string& calendarUID) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(calendars_, [&](const Calendar& calendar) { return calendar.uid == calendarUID; });
        std::erase_if(written_, [&](const auto& entry) { return entry.second.calendar.uid == calendarUID; });
    }
    changed();
}

void InMemoryCalendar::setSources(std::optional<Source> local, std::optional<Source> defaultSource) {
    std::lock_guard lock(mutex_);
    local_ = std::move(local);
    default_ = std::move(defaultSource);
}

void InMemoryCalendar::refuseCalendarsIn(const std::string& sourceUID) {
    std::lock_guard lock(mutex_);
    refusing_.insert(sourceUID);
}

std::map<std::string, std::string> InMemoryCalendar::colors() const {
    std::lock_guard lock(mutex_);
    return colors_;
}

std::map<std::string, CalendarOccurrence> InMemoryCalendar::writtenEvents() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void InMemoryCalendar::changed() {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : listeners_)
            listeners.push_back(listener);
    }
    for (const auto& listener : listeners)
        listener();
}

} // namespace corvanel::platform
