#include "Corvanel/Sidebar/ResultListModel.h"

namespace corvanel {

QString ResultListModel::pendingText(std::int64_t count) {
    return tr("Getting %1 more meetings ready to search…").arg(count);
}

void ResultListModel::setInputs(const Inputs& inputs) {
    if (inputs_ == inputs)
        return;
    inputs_ = inputs;
    query_ = inputs.query;
    const auto& sections = inputs.sections;
    std::vector<SidebarRow> rows;
    rows.reserve(sections.topHits.size() + sections.others.size() * 2 + 4);
    rows.push_back(liveRow(inputs.common));
    if (!sections.topHits.empty()) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::header;
        header.key = QStringLiteral("h:top");
        header.text = tr("Top Hits");
        rows.push_back(std::move(header));
        for (const Meeting& meeting : sections.topHits) {
            SidebarRow row = meetingRow(meeting, SidebarRow::Kind::meeting,
                                        QStringLiteral("t:") + QString::fromStdString(meeting.id.uuidString()),
                                        std::nullopt, true, inputs.common);
            if (auto found = sections.matches.find(meeting.id); found != sections.matches.end())
                row.match = found->second;
            row.queryText = inputs.query.text;
            rows.push_back(std::move(row));
        }
    }
    appendDays(rows, sections.others, inputs.common, &sections.matches);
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
