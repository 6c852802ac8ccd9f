#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/Meeting.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The user's calendars.
class CalendarService {
public:
    enum class Access { notAsked, allowed, denied };
    virtual ~CalendarService() = default;
    // Main thread.
    virtual Access access() const = 0;
    // The event a recording that starts at `start` belongs to; none unless access is allowed.
    virtual std::optional<Meeting::Event> eventForRecording(Date start, const std::optional<Meeting::Origin>& origin) = 0;

    // --- Naming a recorded meeting after its event.
    // A recorded meeting as the calendar matching sees it.
    struct Recording {
        Date start;
        std::optional<Date> end;
        std::optional<std::string> app; // raw value of a known meeting-application kind
        std::optional<std::string> meetCode;
        std::vector<std::string> heard; // names heard in the meeting
        bool operator==(const Recording&) const = default;
    };
    // The event, among those from `from` to `to`, that the recording belongs to; none unless access is
    // allowed or when nothing matches.
    virtual std::optional<Meeting::Event> bestEvent(const Recording& recording, Date from, Date to) = 0;

    // --- Naming earlier recordings after their events.
    // Main thread: `onAllowed` is called, from any thread, each time calendar access becomes allowed.
    // Calendars whose access never changes ignore it.
    virtual void setOnAllowed(std::function<void()> /*onAllowed*/) {}
    // The event each recording belongs to, in the recordings' order; none where nothing matches. Empty
    // unless access is allowed.
    virtual std::vector<std::optional<Meeting::Event>> backfill(const std::vector<Recording>& /*recordings*/) {
        return {};
    }
};

} // namespace corvanel
