/*
 * Lays out search results as sidebar rows: the live row, the top hits under their header, the
 * remaining meetings by day, and a closing note while meetings are still pending. `setInputs`
 * either patches the matches into the existing rows or has `rebuild` lay them out anew. Both paths
 * share `matchRows_`, which gives the row of each match, top hits first and the others after them;
 * a patch is possible just while it fits the new sections.
 */
#include "Corvanel/Sidebar/ResultListModel.h"

namespace corvanel {

QString ResultListModel::pendingText(std::int64_t count) {
    return tr("Getting %1 more meetings ready to search…").arg(count);
}

void ResultListModel::setInputs(Inputs inputs) {
    if (inputs_ == inputs)
        return;
    // Must run before `inputs_` is replaced, because it compares the new inputs with the old ones.
    // `rebuild` then reads the stored new inputs.
    const bool patched = patchMatches(inputs);
    inputs_ = std::move(inputs);
    if (!patched)
        rebuild();
}

// Handles the case where the same meetings are listed and just their matches or the query differ.
// The false returns come before any change, so the caller can still rebuild from a consistent
// state.
bool ResultListModel::patchMatches(const Inputs& inputs) {
    if (!inputs_ || !inputs_->sections || !inputs.sections || !inputs.sections->results ||
        inputs.pendingMeetings != inputs_->pendingMeetings || !(inputs.common == inputs_->common))
        return false;
    const LibrarySearchSections& before = *inputs_->sections;
    const LibrarySearchSections& sections = *inputs.sections;
    if (sections.topHits != before.topHits || sections.others != before.others ||
        matchRows_.size() != sections.topHits.size() + sections.others.size())
        return false;
    query_ = sections.results->query;
    const std::string& text = sections.results->query.text;
    // Places number the top hits first: with two of them, place 3 is `otherMatches[1]`.
    auto matchAt = [&](std::size_t place) -> const std::shared_ptr<const MeetingSearchMatch>& {
        return place < sections.topHitMatches.size() ? sections.topHitMatches[place]
                                                     : sections.otherMatches[place - sections.topHitMatches.size()];
    };
    // The rows in list order, each with the place of its match.
    std::vector<std::size_t> order(matchRows_.size());
    // `matchRows_` need not ascend, so rows are visited through a sorted order. For {2, 3, 8, 5}
    // the order is {0, 1, 3, 2} and the places {2, 3, 5, 8}; row 5 thus gets the match of place 3.
    for (std::size_t place = 0; place < order.size(); ++place)
        order[place] = place;
    if (!std::is_sorted(order.begin(), order.end(),
                        [&](std::size_t a, std::size_t b) { return matchRows_[a] < matchRows_[b]; }))
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return matchRows_[a] < matchRows_[b]; });
    std::vector<std::size_t> places(order.size());
    std::vector<std::size_t> matchOfRow;
    matchOfRow.reserve(order.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        places[at] = matchRows_[order[at]];
        matchOfRow.push_back(order[at]);
    }
    std::size_t next = 0;
    // The callback ignores the position passed in and counts its calls through `next`, so it
    // depends on being called once per place, in the order given. Its result tells whether the row
    // changed.
    changeRows(places, [&](std::size_t, SidebarRow& row) {
        const SharedMatch match{matchAt(matchOfRow[next++])};
        if (row.match == match && row.queryText == text)
            return false;
        row.match = match;
        row.queryText = text;
        return true;
    });
    return true;
}

void ResultListModel::rebuild() {
    // Without results the existing rows stay as they are; emptying the list is the work of
    // `clear`.
    if (!inputs_ || !inputs_->sections || !inputs_->sections->results)
        return;
    const Inputs& inputs = *inputs_;
    const LibrarySearchSections& sections = *inputs.sections;
    const SearchQuery& query = sections.results->query;
    query_ = query;
    matchRows_.clear();
    std::vector<SidebarRow> rows;
    rows.reserve(sections.topHits.size() + sections.others.size() * 2 + 4);
    rows.push_back(liveRow(inputs.common));
    if (!sections.topHits.empty()) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::header;
        header.key = QStringLiteral("h:top");
        header.text = tr("Top Hits");
        rows.push_back(std::move(header));
        for (std::size_t at = 0; at < sections.topHits.size(); ++at) {
            // Taken before the row is appended, so it is that row's index: after the live row and
            // the header, the first top hit is 2.
            matchRows_.push_back(rows.size());
            const Placed& placed = place(sections.topHits[at]);
            // The first two characters of the key are replaced by "t:", which sets the row's key
            // apart from the meeting's usual one.
            SidebarRow row = meetingRow(placed, SidebarRow::Kind::meeting, QStringLiteral("t:") + placed.key.mid(2),
                                        std::nullopt, true, inputs.common);
            row.match = {sections.topHitMatches[at]};
            row.queryText = query.text;
            rows.push_back(std::move(row));
        }
    }
    // Holds pointers to what `place` returns, so those objects must stay put while further
    // meetings are placed.
    std::vector<const Placed*> others;
    others.reserve(sections.others.size());
    for (const auto& meeting : sections.others)
        others.push_back(&place(meeting));
    std::vector<std::size_t> otherRows;
    appendDays(rows, std::move(others), inputs.common, &sections.otherMatches, &otherRows);
    // Appended after the top hits' rows to keep the numbering that `patchMatches` relies on.
    matchRows_.insert(matchRows_.end(), otherRows.begin(), otherRows.end());
    // The note accompanies results; with none listed it is left out even if meetings are pending.
    if (inputs.pendingMeetings > 0 && (!sections.topHits.empty() || !sections.others.empty())) {
        SidebarRow pending;
        pending.kind = SidebarRow::Kind::pending;
        pending.key = QStringLiteral("pending");
        pending.text = pendingText(inputs.pendingMeetings);
        rows.push_back(std::move(pending));
    }
    build(std::move(rows), {});
}

// Saves the common inputs before the reset, since the live row still needs them. With `inputs_`
// empty, the next `setInputs` cannot patch and rebuilds.
void ResultListModel::clear() {
    Inputs none;
    if (inputs_)
        none.common = inputs_->common;
    inputs_.reset();
    query_.reset();
    matchRows_.clear();
    build({liveRow(none.common)}, {});
}

} // namespace corvanel
