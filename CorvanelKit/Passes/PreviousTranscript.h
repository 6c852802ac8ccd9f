#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/Utterance.h"

#include <vector>

namespace corvanel {
class MeetingStore;
}

namespace corvanel::CallPass {

// Whether a pass that heard nothing would replace a transcript that holds speech: true when none of the
// new lines is final while the meeting's stored transcript has a final line. An unreadable stored
// transcript counts as none. Never throws; the store is called on the caller's thread.
bool keepsPreviousTranscript(const std::vector<Utterance>& lines, const Meeting& meeting, MeetingStore& store);

} // namespace corvanel::CallPass
