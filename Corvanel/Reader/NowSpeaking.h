#pragma once

#include "CorvanelCore/Transcript/TranscriptPresentation.h"

namespace corvanel {

// Who the player bar names as speaking at `time`: the speaker of the latest span that holds it, a span
// counting from 0.05 s before its start to 0.6 s after its end, so that a name neither lags the voice
// nor flickers away in a breath. None in a longer silence, or when the span's key has no summary.
const TranscriptPresentation::SpeakerSummary* nowSpeaking(const TranscriptPresentation& presentation, double time);

} // namespace corvanel
