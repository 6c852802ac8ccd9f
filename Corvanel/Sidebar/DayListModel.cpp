#include "Corvanel/Sidebar/DayListModel.h"

#include "Corvanel/Sidebar/RowActions.h"

namespace corvanel {

void DayListModel::setInputs(const Inputs& inputs) {
    if (inputs_ == inputs)
        return;
    inputs_ = inputs;
    std::vector<SidebarRow> rows;
    rows.reserve(inputs.listed.size() + inputs.deleted.size() + 8);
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
    appendDays(rows, inputs.listed, inputs.common, nullptr);
    if (!inputs.deleted.empty()) {
        SidebarRow header;
        header.kind = SidebarRow::Kind::header;
        header.key = QStringLiteral("h:deleted");
        header.text = tr("Recently Deleted");
        rows.push_back(std::move(header));
        for (const Meeting& meeting : inputs.deleted)
            rows.push_back(meetingRow(meeting, SidebarRow::Kind::deleted,
                                      QStringLiteral("d:") + QString::fromStdString(meeting.id.uuidString()), std::nullopt,
                                      true, inputs.common));
    }
    build(std::move(rows), RowActions::issueItems(inputs.issues));
}

} // namespace corvanel
