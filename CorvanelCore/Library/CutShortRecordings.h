#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <vector>

namespace corvanel {

class MeetingStore;

// Recordings whose process ended without the stop (a crash, a kill, the computer switched off): their
// meeting.json still says "recording" with no duration, and their segment files hold what was recorded.
namespace CutShortRecordings {

// Gives every meeting stored as still recording that no process holds (RecordingHold) the length its
// segment files hold and the state needsTranscription, once, and answers those it settled. One that
// cannot be read or written is logged and stays for the next launch. Any thread.
std::vector<UUID> settle(MeetingStore& store);

// What the segment files hold: the later end of the two tracks, each from its start offset.
double recordedLength(MeetingStore& store, const Meeting& meeting);

} // namespace CutShortRecordings
} // namespace corvanel
