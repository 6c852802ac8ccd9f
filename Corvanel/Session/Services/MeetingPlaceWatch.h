#pragma once

#include "CorvanelCore/MeetingApps/MeetingHost.h"
#include "CorvanelCore/Model/Meeting.h"

#include <optional>
#include <string>

namespace corvanel {

// Where a recording's call is held now: which meeting application or browser tab uses the microphone.
// Made by `MeetingAppMonitorService::watchMeetingPlace`; its audio watch runs until `stop`.
class MeetingPlaceWatch {
public:
    // A meeting found by one look.
    struct Found {
        // A meeting application: its kind's raw value as `app` and its identifier, no name. A browser tab:
        // also the meeting's name, and the browser's identifier.
        Meeting::Origin origin;
        // The host for the log: as the audio watch reported it, or the kind followed by " in " and the
        // browser's identifier.
        std::string name;
        bool fromBrowserTab = false;
        // The host to prefer at the next look.
        std::optional<MeetingHost> host;
        bool operator==(const Found&) const = default;
    };

    virtual ~MeetingPlaceWatch() = default;
    // Background thread: the meeting held now, preferring `previous` when it still holds one (a browser
    // is asked for its tabs, with its permission); none when no call is found. Never throws.
    virtual std::optional<Found> look(const std::optional<MeetingHost>& previous) = 0;
    // Main thread: ends the audio watch.
    virtual void stop() = 0;
};

} // namespace corvanel
