#pragma once

#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <vector>

namespace corvanel::MutedMicrophone {

// Whether the line was said while the meeting application showed the user muted: more than half of its
// time lies in the muted spans (overlapping spans count once). A line without length counts as covered
// when its moment lies in a span. Spans and line share one timeline.
bool coversLine(const Utterance& line, const std::vector<SpeakerActivity::Span>& muted);

} // namespace corvanel::MutedMicrophone
