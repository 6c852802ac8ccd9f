/*
 * Keeps the matches of the find field in step with its text and moves the selection among them.
 * present() fills the matches through apply() or update() and only then picks the starting one,
 * because selectFirstMatch() searches the list just filled. Later calls to step() and point() move
 * on from there.
 */
#include "CorvanelCore/Transcript/TranscriptFindState.h"

namespace corvanel {

// With no matches, `selected` fails the range test even at 0, so the pointed line can show once
// find is hidden.
std::optional<UUID> TranscriptFindState::selectedMatchID() const {
    if (selected >= 0 && selected < static_cast<std::int64_t>(matches.size()))
        return matches[static_cast<std::size_t>(selected)];
    if (isPresented)
        return std::nullopt;
    return pointedID;
}

void TranscriptFindState::update(const TranscriptPresentation* presentation) {
    if (presentation && isPresented) {
        apply(presentation->findResult(SearchQuery::parse(query)));
        return;
    }
    searchQuery.reset();
    matches.clear();
    paragraphIDs.clear();
    selected = 0;
    foundQuery = query;
}

void TranscriptFindState::apply(const TranscriptPresentation::FindResult& result) {
    // A result for an older text may arrive after typing went on; taking it would overwrite the
    // newer matches.
    if (!isPresented || result.query.text != query)
        return;
    searchQuery = result.query.terms.empty() ? std::nullopt : std::optional<SearchQuery>(result.query);
    matches = result.lines;
    paragraphIDs = result.paragraphIDs;
    foundQuery = query;
    // The index is kept while it still fits: 3 stays 3 among five matches but becomes 0 among two.
    if (selected < 0 || selected >= static_cast<std::int64_t>(matches.size()))
        selected = 0;
}

void TranscriptFindState::present(const std::string& text, const TranscriptPresentation& presentation,
                                  const std::optional<UUID>& at,
                                  const std::optional<TranscriptPresentation::FindResult>& cached) {
    isPresented = true;
    query = text;
    if (cached && cached->query.text == text)
        apply(*cached);
    else
        update(&presentation);
    selectFirstMatch(at, presentation);
}

void TranscriptFindState::selectFirstMatch(const std::optional<UUID>& at, const TranscriptPresentation& presentation) {
    ++revealRequest;
    if (!at)
        return;
    std::optional<std::size_t> reading = presentation.readingPosition(*at);
    if (!reading)
        return;
    // Stays 0 when all matches lie before the line, so the search wraps to the first one.
    selected = 0;
    for (std::size_t index = 0; index < matches.size(); ++index) {
        std::optional<std::size_t> position = presentation.readingPosition(matches[index]);
        if (!position || *position >= *reading) {
            selected = static_cast<std::int64_t>(index);
            return;
        }
    }
}

void TranscriptFindState::step(std::int64_t count) {
    if (matches.empty())
        return;
    auto size = static_cast<std::int64_t>(matches.size());
    // Euclidean remainder, so a step of any size, either way, lands on a match.
    std::int64_t moved = (selected % size + count % size) % size;
    selected = moved < 0 ? moved + size : moved;
    ++revealRequest;
}

void TranscriptFindState::point(const std::optional<UUID>& at) {
    pointedID = at;
    ++revealRequest;
}

void TranscriptFindState::reset() {
    isPresented = false;
    query.clear();
    searchQuery.reset();
    matches.clear();
    paragraphIDs.clear();
    selected = 0;
    foundQuery.clear();
    pointedID.reset();
}

} // namespace corvanel
