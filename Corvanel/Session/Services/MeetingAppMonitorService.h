#pragma once

#include "Corvanel/Session/Services/MeetingPlaceWatch.h"
#include "Corvanel/Session/Services/MeetingSpeakerMonitorService.h"
#include "Corvanel/Session/SessionState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Watches which applications hold a call, and what the meeting application shows during a recording.
class MeetingAppMonitorService {
public:
    virtual ~MeetingAppMonitorService() = default;
    // Whether meeting applications can be read now: the process may use the accessibility tree and
    // reading is not suspended. May block for a moment (a bus call), so the controller asks it from a
    // background thread.
    virtual bool canReadMeetingApps() = 0;

    // --- Reading the meeting application and where the call is held, during a recording.
    // Background thread: whether the process may use the accessibility tree at all, the quick check a
    // recording that waits for access repeats every 2 s.
    virtual bool isTrustedForAccessibility() = 0;
    // What the monitor read of the meeting application, or none while it finds no meeting.
    using StatusHandler = std::function<void(std::optional<SessionState::MeetingAppStatus>)>;
    // Main thread: a speaker monitor for one recording, not started yet. It times what it sees by
    // `sessionSeconds` (the recording's session seconds of a host time), leaves the user's own names
    // out of the other participants, and calls `onStatus` from its own thread. None without a reader.
    virtual std::shared_ptr<MeetingSpeakerMonitorService>
    makeSpeakerMonitor(std::function<double(std::uint64_t)> sessionSeconds, std::vector<std::string> yourNames,
                       StatusHandler onStatus) = 0;
    // Main thread: starts watching where the call is held, leaving out this application's own audio.
    virtual std::shared_ptr<MeetingPlaceWatch> watchMeetingPlace() = 0;
    // Whether the identifier is a known browser's.
    virtual bool isKnownBrowser(const std::string& bundleID) = 0;
};

} // namespace corvanel
