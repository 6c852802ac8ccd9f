#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel {

// Find within the transcript of one meeting page: whether the find bar shows, what was typed, the lines
// found for it and which one is selected, and two counters through which the views are asked to focus the
// field and to scroll a line into view. While find is hidden it marks the line the page was opened at.
// A plain value, kept and changed on the main thread.
struct TranscriptFindState {
    // What the reader scrolls to. The request counter is part of it, so asking again for the same line
    // scrolls again.
    struct Reveal {
        std::optional<UUID> matchID;
        std::int64_t request = 0;

        bool operator==(const Reveal&) const = default;
    };

    bool isPresented = false;
    std::string query; // the text in the find field
    std::optional<SearchQuery> searchQuery; // of the last applied result, when it has terms: for highlighting
    std::vector<UUID> matches;              // in reading order
    std::set<UUID> paragraphIDs;
    std::string foundQuery; // the text `matches` were found for
    std::int64_t selected = 0;
    std::int64_t focusRequest = 0;
    std::int64_t revealRequest = 0;
    std::optional<UUID> pointedID; // marked while find is hidden

    bool operator==(const TranscriptFindState&) const = default;

    // While find shows, only a match is marked; while it is hidden, the pointed line.
    std::optional<UUID> selectedMatchID() const;
    Reveal reveal() const { return Reveal{selectedMatchID(), revealRequest}; }

    // Finds `query` in the presentation now; without a presentation (not loaded yet) clears the matches.
    void update(const TranscriptPresentation* presentation);
    // Takes over a result found elsewhere, unless it is for a text other than the one in the field.
    void apply(const TranscriptPresentation::FindResult& result);
    // Shows the find bar with a text and selects the first match at or after a line.
    void present(const std::string& text, const TranscriptPresentation& presentation, const std::optional<UUID>& at,
                 const std::optional<TranscriptPresentation::FindResult>& cached);
    void selectFirstMatch(const std::optional<UUID>& at, const TranscriptPresentation& presentation);
    // Moves the selection by `count` matches, wrapping around at either end.
    void step(std::int64_t count);
    void point(const std::optional<UUID>& at);
    // Hides find and clears it; the request counters keep counting, so a later request differs from all
    // earlier ones.
    void reset();
};

} // namespace corvanel
