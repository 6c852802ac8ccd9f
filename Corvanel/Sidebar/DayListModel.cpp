/*
 * Turns the session's meetings and issues into one flat list of rows and hands it to the base
 * class. Either setter stores its input and rebuilds the whole list, but returns early when
 * nothing differs.
 */
#include "Corvanel/Sidebar/DayListModel.h"

#include "Corvanel/Sidebar/RowActions.h"

namespace corvanel {

void DayListModel::setInputs(Inputs inputs) {
    if (inputs_ == inputs)
        return;
    inputs_ = std::move(inputs);
    rebuild();
}

void DayListModel::setCommon(const Common& common) {
    if (inputs_ && inputs_->common == common)
        return;
    // The shared state may arrive before any meetings; the list is then built from empty inputs
    // and starts with just the live row.
    if (!inputs_)
        inputs_.emplace();
    inputs_->common = common;
    rebuild();
}

void DayListModel::rebuild() {
    if (!inputs_)
        return;
    const Inputs& inputs = *inputs_;
    std::vector<SidebarRow> rows;
    // Only a capacity estimate with room for headings: 100 listed and 5 deleted meetings reserve
    // 110 + 5 + 8 = 123 rows.
    rows.reserve(inputs.listed.size() * 11 / 10 + inputs.deleted.size() + 8);
    rows.push_back(liveRow(inputs.common));
    if (!inputs.issues.empty()) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::header;
        header.key = QStringLiteral("h:issues");
        header.text = tr("Needs Attention");
        rows.push_back(std::move(header));
        SidebarRow issues;
        issues.kind = SidebarRow::Kind::issues;
        issues.key = QStringLiteral("issues");
        rows.push_back(std::move(issues));
    }
    // These point at what `place` returned, so those entries must stay where they are until
    // `appendDays` has used them.
    std::vector<const Placed*> listed;
    listed.reserve(inputs.listed.size());
    for (const auto& meeting : inputs.listed)
        listed.push_back(&place(meeting));
    appendDays(rows, std::move(listed), inputs.common, nullptr);
    if (!inputs.deleted.empty()) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::header;
        header.key = QStringLiteral("h:deleted");
        header.text = tr("Recently Deleted");
        rows.push_back(std::move(header));
        for (const auto& meeting : inputs.deleted) {
            const Placed& placed = place(meeting);
            // The key's first two characters are swapped for "d:", which sets the row's key apart
            // from the one `place` gave the meeting.
            rows.push_back(meetingRow(placed, SidebarRow::Kind::deleted,
                                      QStringLiteral("d:") + placed.key.mid(2), std::nullopt, true, inputs.common));
        }
    }
    build(std::move(rows), RowActions::issueItems(inputs.issues));
}

} // namespace corvanel
