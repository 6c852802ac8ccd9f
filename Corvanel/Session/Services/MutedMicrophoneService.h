#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <vector>

namespace corvanel {

// Leaves out of a stopped call's microphone track what was said while the meeting application showed the
// user muted, before the final pass hears it.
class MutedMicrophoneService {
public:
    virtual ~MutedMicrophoneService() = default;
    // Silences the track in the muted spans (seconds on the meeting's timeline; the track starts at
    // `microphoneStart`); true when the track holds nothing of them any more (also when there was nothing
    // to do), so the final pass need not do it again; false when it could not be rewritten.
    virtual bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>& muted, const Meeting& meeting,
                                         double microphoneStart) = 0;
};

} // namespace corvanel
