#include "Corvanel/Views/Shared/TopSpeakers.h"

#include <algorithm>
#include <numeric>

namespace corvanel {

std::vector<TranscriptPresentation::SpeakerSummary> topSpeakers(const TranscriptPresentation& presentation,
                                                                std::size_t count) {
    const auto& speakers = presentation.speakers;
    if (count >= speakers.size()) return speakers;
    std::vector<std::size_t> order(speakers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return speakers[a].share > speakers[b].share; });
    order.resize(count);
    std::sort(order.begin(), order.end());
    std::vector<TranscriptPresentation::SpeakerSummary> chosen;
    chosen.reserve(count);
    for (std::size_t position : order) chosen.push_back(speakers[position]);
    return chosen;
}

} // namespace corvanel
