#pragma once

#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <cstddef>
#include <vector>

namespace corvanel {

// The speakers a meeting's header shows as chips: all of them when there are no more than `count`,
// otherwise the `count` with the largest share of the speaking time (the earlier speaker wins a tie),
// always in the presentation's own order.
std::vector<TranscriptPresentation::SpeakerSummary> topSpeakers(const TranscriptPresentation& presentation,
                                                                std::size_t count);

} // namespace corvanel
