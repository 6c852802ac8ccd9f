#include "Corvanel/Library/LibrarySearchSections.h"

#include <set>

namespace corvanel {

LibrarySearchSections::LibrarySearchSections(const SearchQuery& query, const std::vector<MeetingSearchMatch>& ranked,
                                             const std::vector<Meeting>& meetings) {
    std::map<UUID, const Meeting*> byID;
    for (const Meeting& meeting : meetings)
        byID.emplace(meeting.id, &meeting); // the first of two with one id stays

    std::vector<const Meeting*> paired;
    for (const MeetingSearchMatch& match : ranked) {
        auto found = byID.find(match.meetingID);
        if (found == byID.end())
            continue;
        if (matches.emplace(match.meetingID, match).second)
            paired.push_back(found->second);
    }

    std::set<UUID> topIDs;
    // A search by scope tokens alone has no ranking worth a section of its own.
    if (!query.terms.empty() && paired.size() >= topHitsFrom) {
        for (std::size_t index = 0; index < topHitCount; ++index) {
            topHits.push_back(*paired[index]);
            topIDs.insert(paired[index]->id);
        }
    }
    std::set<UUID> listed;
    for (const Meeting& meeting : meetings) {
        if (matches.count(meeting.id) != 0 && topIDs.count(meeting.id) == 0 && listed.insert(meeting.id).second)
            others.push_back(meeting);
    }
}

} // namespace corvanel
