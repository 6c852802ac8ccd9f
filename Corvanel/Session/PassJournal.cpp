#include "Corvanel/Session/PassJournal.h"

#include <algorithm>

namespace corvanel {

std::vector<std::string> PassJournal::sortedMeetings(const std::vector<std::string>& keys,
                                                     const std::map<std::string, Meeting>& meetings) {
    auto createdAt = [&](const std::string& key) {
        auto found = meetings.find(key);
        return found == meetings.end() ? Date::distantPast() : found->second.createdAt;
    };
    std::vector<std::string> sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const std::string& a, const std::string& b) { return createdAt(a) < createdAt(b); });
    return sorted;
}

PassJournal::Resumption PassJournal::resumption(const std::string& key, const Meeting* meeting, bool hasRecording,
                                                bool isThisRunsOwn, const Entries& journal) {
    using Kind = Resumption::Kind;
    if (!meeting)
        return Resumption::of(Kind::meetingGone);
    if (isThisRunsOwn)
        return Resumption::of(Kind::thisRunsOwn);
    auto entry = journal.find(key);
    if (entry == journal.end())
        return Resumption::of(Kind::thisRunsOwn);
    if (entry->second >= startLimit)
        return Resumption::of(Kind::gaveUp, entry->second);
    return Resumption::of(hasRecording ? Kind::resume : Kind::noRecording);
}

} // namespace corvanel
