#pragma once

#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <optional>

namespace corvanel {

// What the meeting application showed during one recording, as its speaker monitor follows it. Made by the
// meeting-application reading of the recording; the pause road pauses and resumes it, the stop road
// finishes it.
class MeetingSpeakerMonitorService {
public:
    virtual ~MeetingSpeakerMonitorService() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the monitor's looks; the speaking activity recorded (session seconds), or none.
    virtual std::optional<SpeakerActivity> finish() = 0;
    // Begins the looks; a monitor paused before it starts stays paused until resumed.
    virtual void start() = 0;
    // Any thread: the speaking activity recorded so far (session seconds), or none.
    virtual std::optional<SpeakerActivity> currentActivity() = 0;
    // The speaker the application showed between two session times, or none.
    virtual std::optional<SessionState::LiveSpeaker> activity(double start, double end) = 0;
};

} // namespace corvanel
