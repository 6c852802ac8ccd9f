#include "Corvanel/Sidebar/ResultListModel.h"

namespace corvanel {

QString ResultListModel::pendingText(std::int64_t count) {
    return tr("Getting %1 more meetings ready to search…").arg(count);
}

void ResultListModel::setInputs(Inputs inputs) {
    if (inputs_ == inputs)
        return;
    inputs_ = std::move(inputs);
    rebuild();
}

void ResultListModel::rebuild() {
    if (!inputs_ || !inputs_->sections || !inputs_->sections->results)
        return;
    const Inputs& inputs = *inputs_;
    const LibrarySearchSections& sections = *inputs.sections;
    const SearchQuery& query = sections.results->query;
    query_ = query;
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
            const Placed& placed = place(sections.topHits[at]);
            SidebarRow row = meetingRow(placed, SidebarRow::Kind::meeting, QStringLiteral("t:") + placed.key.mid(2),
                                        std::nullopt, true, inputs.common);
            row.match = {sections.topHitMatches[at]};
            row.queryText = query.text;
            rows.push_back(std::move(row));
        }
    }
    std::vector<const Placed*> others;
    others.reserve(sections.others.size());
    for (const auto& meeting : sections.others)
        others.push_back(&place(meeting));
    appendDays(rows, std::move(others), inputs.common, &sections.otherMatches);
    if (inputs.pendingMeetings > 0 && (!sections.topHits.empty() || !sections.others.empty())) {
        SidebarRow pending;
        pending.kind = SidebarRow::Kind::pending;
        pending.key = QStringLiteral("pending");
        pending.text = pendingText(inputs.pendingMeetings);
        rows.push_back(std::move(pending));
    }
    build(std::move(rows), {});
}

void ResultListModel::clear() {
    Inputs none;
    if (inputs_)
        none.common = inputs_->common;
    inputs_.reset();
    query_.reset();
    build({liveRow(none.common)}, {});
}

} // namespace corvanel
