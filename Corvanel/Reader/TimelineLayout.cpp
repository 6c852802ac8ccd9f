/*
 * Turns a presentation's speech bands into boxes scaled from seconds to points, centred on the
 * height, and gathers them by colour index. The fresh id given to each result is what equality
 * rests on.
 */
#include "Corvanel/Reader/TimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

double TimelineLayout::duration(double playerDuration, double presentationDuration) {
    // A NaN or infinite duration counts as 0 here, so it can neither win the comparison nor reach
    // the divisions in make.
    const double longer = std::max(std::isfinite(playerDuration) ? playerDuration : 0.0,
                                   std::isfinite(presentationDuration) ? presentationDuration : 0.0);
    return std::max(longer, 0.01);
}

TimelineLayout TimelineLayout::make(const TranscriptPresentation& presentation, double width, double height,
                                    double duration) {
    duration = std::max(duration, 0.01);
    TimelineLayout layout;
    layout.id = UUID::random();
    // One bucket per two points: no more turns than the width can show.
    const auto buckets = std::max<std::int64_t>(static_cast<std::int64_t>(width * 0.5), 1);
    const double top = height * 0.5 - barHeight / 2;
    layout.track = Box{0, top, width, barHeight, barHeight / 2};
    for (const TranscriptPresentation::Span& span : presentation.timelineBands(buckets, duration)) {
        std::optional<std::int64_t> colorIndex;
        if (const auto* summary = presentation.speaker(span.speakerKey))
            colorIndex = summary->colorIndex;
        const double x0 = width * (span.start / duration);
        // At width 300 and duration 60, a turn from 30 to 30.1 s spans 150 to 150.5 and is widened
        // to end at 151.5.
        const double x1 = std::max(width * (span.end / duration), x0 + shortestTurn);
        auto group = std::find_if(layout.turns.begin(), layout.turns.end(),
                                  [&](const Turns& turns) { return turns.colorIndex == colorIndex; });
        if (group == layout.turns.end())
            group = layout.turns.insert(layout.turns.end(), Turns{colorIndex, {}});
        group->boxes.push_back(Box{x0, top, x1 - x0, barHeight, 1});
    }
    return layout;
}

} // namespace corvanel
