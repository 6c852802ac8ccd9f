/*
 * Compares how far the two tracks have come and reports a change only when the stall begins or
 * ends.
 */
#include "CorvanelKit/Capture/SystemTrackWatch.h"

#include <algorithm>

namespace corvanel {

std::optional<SystemTrackWatch::Change> SystemTrackWatch::note(AudioSource track, double end) {
    if (track == AudioSource::system) {
        systemEnd = end;
        if (!stalledAt)
            return std::nullopt;
        const double since = *stalledAt;
        stalledAt.reset();
        // Stalled at 10 with the microphone at 14, a system chunk ending at 12 gives 14 - 10 = 4.
        return Change::resumed(std::max(end, microphoneEnd.value_or(end)) - since);
    }
    microphoneEnd = end;
    if (!stalledAt && systemEnd && end - *systemEnd > stallThreshold) {
        stalledAt = systemEnd;
        return Change::stalled(*systemEnd, end - *systemEnd);
    }
    return std::nullopt;
}

} // namespace corvanel
