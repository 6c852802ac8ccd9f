#pragma once

#include "CorvanelCore/Model/SpeakerID.h"

#include <map>
#include <string>
#include <vector>

namespace corvanel {

// The names the reader offers when the user names a speaker of one meeting.
struct MeetingNameSuggestions {
    // The meeting application's speaking participants, then the names the meeting's speakers carry.
    std::vector<std::string> inMeeting;
    // For each diarized speaker with a voiceprint, up to three remembered people, nearest first.
    std::map<SpeakerID, std::vector<std::string>> soundsLike;
    // The calendar event's people who are not present.
    std::vector<std::string> invited;

    bool operator==(const MeetingNameSuggestions&) const = default;
};

} // namespace corvanel
