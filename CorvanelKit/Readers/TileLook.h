#pragma once

#include "CorvanelKit/Readers/SearchBackoff.h"

namespace corvanel {

// How a look by a reader of people's tiles (Google Meet, Slack) begins: whether it has tiles to read.
enum class TileLook {
    waits,     // none known, and the backoff has this look wait
    foundNone, // none known, and this look's search found none
    reads,     // tiles known or found; a rescan may have left none
};

// With no tiles known, searches for them (`searchTiles`, true when it found some) unless the backoff has
// the look wait; a search that finds none starts the next wait, one that finds some resets the backoff.
// With tiles known, every eighth look rescans the grid they sit in (`rescanGrid`).
template <typename Search, typename Rescan>
TileLook lookForTiles(bool knowsTiles, SearchBackoff& backoff, int& looksSinceGridScan, bool holdsMicrophone,
                      Search&& searchTiles, Rescan&& rescanGrid) {
    if (!knowsTiles) {
        if (backoff.waits())
            return TileLook::waits;
        if (!searchTiles()) {
            backoff.failed(holdsMicrophone);
            return TileLook::foundNone;
        }
        backoff.reset();
    } else if (++looksSinceGridScan > 7) {
        rescanGrid();
    }
    return TileLook::reads;
}

} // namespace corvanel
