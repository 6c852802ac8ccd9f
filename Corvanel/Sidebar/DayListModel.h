#pragma once

#include "Corvanel/Sidebar/SidebarListModel.h"

#ifndef Q_MOC_RUN
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#endif

namespace corvanel {

// The rows of the sidebar's day list: the live section, "Needs Attention" with the library's issues, every
// listed meeting under its day heading (days newest first, gathered in months), then "Recently Deleted".
class DayListModel : public SidebarListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model makes its lists.")

public:
    struct Inputs {
        // The visible meetings less the one being recorded, in the session's order. A meeting that stays
        // the same keeps its pointer from one call to the next (an equal one under a new pointer is only
        // compared by value).
        std::vector<std::shared_ptr<const Meeting>> listed;
        std::vector<std::shared_ptr<const Meeting>> deleted;
        std::vector<MeetingLibraryIssue> issues;
        Common common;
        bool operator==(const Inputs&) const = default;
    };

    using SidebarListModel::SidebarListModel;

    // Works the rows out again only when the inputs differ from the last ones.
    void setInputs(Inputs inputs);
    // Only what the rows share changed (the selection, the passes' statuses): the meetings stay as they were.
    void setCommon(const Common& common);

private:
    void rebuild() override;

    std::optional<Inputs> inputs_;
};

} // namespace corvanel
