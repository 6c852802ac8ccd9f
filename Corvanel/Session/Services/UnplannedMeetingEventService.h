#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <functional>
#include <vector>

namespace corvanel {

// Calendar events the application adds for meetings that had none.
class UnplannedMeetingEventService {
public:
    virtual ~UnplannedMeetingEventService() = default;
    virtual void addUnplannedMeetingEvent(const Meeting& meeting) = 0;
    // Removes the added events of meetings that are gone and retitles those whose title changed.
    virtual void removeEventsOfDeletedMeetings(const std::vector<Meeting>& meetings,
                                               std::function<bool(const UUID&)> isGone) = 0;
};

} // namespace corvanel
