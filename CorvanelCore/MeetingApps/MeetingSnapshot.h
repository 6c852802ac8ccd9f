#pragma once

#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel {

// One look at a meeting application: who takes part, who is shown speaking, and whether the user is shown
// muted.
struct MeetingSnapshot {
    struct Participant {
        std::string id; // the reader's identifier of the participant
        std::optional<std::string> name;
        bool isSelf = false;         // the reader recognised the user
        std::optional<bool> isMuted; // the participant's own muted indicator; absent when not shown

        bool operator==(const Participant&) const = default;
    };

    MeetingAppDetector::Kind app;
    std::vector<Participant> participants;
    std::set<std::string> speaking;  // ids shown (or deduced) as speaking
    bool inferred = false;           // the speaking set was deduced rather than read from an indicator
    std::optional<bool> isSelfMuted; // absent when unknown

    // When the application shows no mute state of its own, the user's tile may: without `isSelfMuted` the
    // snapshot takes the `isMuted` of the first participant that is the user (which may be absent too).
    MeetingSnapshot(MeetingAppDetector::Kind app, std::vector<Participant> participants,
                    std::set<std::string> speaking, bool inferred, std::optional<bool> isSelfMuted);

    bool operator==(const MeetingSnapshot&) const = default;
};

} // namespace corvanel
