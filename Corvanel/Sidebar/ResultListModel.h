#pragma once

#include "Corvanel/Sidebar/SidebarListModel.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySearchSections.h"
#include <cstdint>
#include <memory>
#endif

namespace corvanel {

// The rows of the sidebar's result list: the live section, "Top Hits" (with their dates), the other matches
// under their day headings, and a last line while some meetings are still being made searchable.
class ResultListModel : public SidebarListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model makes its lists.")

public:
    // The sections are shared and never changed, and told apart by pointer: new ones are a new answer
    // or a new list of meetings. Their results give the query.
    struct Inputs {
        std::shared_ptr<const LibrarySearchSections> sections;
        std::int64_t pendingMeetings = 0;
        Common common;
        bool operator==(const Inputs&) const = default;
    };

    using SidebarListModel::SidebarListModel;

    void setInputs(Inputs inputs);
    // No results show: only the live section stays.
    void clear();

    // "Getting 12 more meetings ready to search…"
    static QString pendingText(std::int64_t count);

private:
    void rebuild() override;
    // A new answer listing the same meetings in the same sections (the next letter of a common word, the
    // lines read for the rows on show) changes only the rows' matches and searched words: they are
    // patched in place, where rebuilding made and compared a row for every meeting of the library.
    bool patchMatches(const Inputs& inputs);

    std::optional<Inputs> inputs_;
    // The row of each top hit, then of each other match, as the last rebuild placed them.
    std::vector<std::size_t> matchRows_;
};

} // namespace corvanel
