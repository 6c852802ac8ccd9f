/*
 * Keeps the queue of meetings to index and the lifetime of the index itself. Work enters through
 * mark, either directly or from compare, which sets the stamps in the index against the listed
 * meetings. takeNext moves the most urgent entry from stale to inFlight, and from there
 * finishInFlight drops it or returnInFlight puts it back. There is no locking here, so the calls
 * rely on the lock their caller holds.
 */
#include "CorvanelCore/Search/SearchIndexing.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <unordered_set>

namespace corvanel {

void SearchIndexing::mark(const UUID& id, Date date) {
    auto [entry, added] = stale.try_emplace(id, date);
    if (!added && entry->second < date)
        entry->second = date;
}

LibrarySearchIndex& SearchIndexing::openIndex() {
    if (!index) {
        index = LibrarySearchIndex::openForApp(directory);
        needsComparing = true;
    }
    return *index;
}

void SearchIndexing::compare(const std::filesystem::path& libraryRoot) {
    if (!needsComparing || !meetings)
        return;
    if (!index)
        index = LibrarySearchIndex::openForApp(directory);
    needsComparing = false;
    ++comparisons;

    std::unordered_set<UUID> live;
    for (const Meeting& meeting : *meetings)
        if (!meeting.deletedAt)
            live.insert(meeting.id);
    // Removals are marked from the stamps, because a meeting missing from the listing has no
    // record to visit in the loop below. mark keeps a later date, so an entry already waiting is
    // not pushed back.
    for (const auto& [id, stamp] : index->stamps())
        if (!live.contains(id))
            mark(id, Date::distantPast());
    for (const Meeting& meeting : *meetings) {
        if (meeting.deletedAt)
            continue;
        std::filesystem::path transcript = libraryRoot / (meeting.id.uuidString() + ".meeting") / "transcript.json";
        std::optional<std::string> stored = index->stamp(meeting.id);
        // A meeting without a stamp was never indexed and is marked just like one whose stamp
        // differs.
        if (stored && *stored == IndexedMeeting::stampText(meeting, transcript))
            continue;
        mark(meeting.id, meeting.createdAt);
    }
}

std::optional<UUID> SearchIndexing::takeNext() {
    if (stale.empty())
        return std::nullopt;
    auto latest = stale.begin();
    for (auto entry = stale.begin(); entry != stale.end(); ++entry)
        if (latest->second < entry->second)
            latest = entry;
    // Copied before the erase below, which destroys the key it comes from.
    UUID id = latest->first;
    // Taken again while in flight: the later date is the one to put back.
    auto [entry, added] = inFlight.try_emplace(id, latest->second);
    if (!added && entry->second < latest->second)
        entry->second = latest->second;
    stale.erase(latest);
    return id;
}

void SearchIndexing::returnInFlight() {
    for (const auto& [id, date] : inFlight)
        mark(id, date);
    inFlight.clear();
}

void SearchIndexing::setMeetings(std::vector<Meeting> listed) {
    meetings = std::move(listed);
    // Destroys the map, so a reference obtained earlier from meetingsByID must not be used after
    // this call.
    byID_.reset();
}

const std::unordered_map<UUID, Meeting>& SearchIndexing::meetingsByID() {
    if (!byID_) {
        byID_.emplace();
        if (meetings)
            for (const Meeting& meeting : *meetings)
                byID_->try_emplace(meeting.id, meeting);
    }
    return *byID_;
}

void SearchIndexing::replaceMeeting(const UUID& id, const std::optional<Meeting>& meeting) {
    if (!meetings)
        return;
    std::erase_if(*meetings, [&](const Meeting& known) { return known.id == id; });
    if (meeting)
        meetings->push_back(*meeting);
    // A map already built is patched to agree with the list; one not yet built will read the
    // changed list on first use.
    if (byID_) {
        byID_->erase(id);
        if (meeting)
            byID_->emplace(id, *meeting);
    }
}

void SearchIndexing::finishInFlight(const UUID& id) {
    inFlight.erase(id);
}

std::int64_t SearchIndexing::pendingMeetings() const {
    // A meeting written again while in flight is one meeting, not two.
    std::int64_t count = static_cast<std::int64_t>(stale.size());
    // With A and B stale and B and C in flight, the result is 3.
    for (const auto& [id, date] : inFlight)
        if (!stale.contains(id))
            ++count;
    return count;
}

bool SearchIndexing::rebuildDamagedIndex(const std::exception& error) {
    auto failure = dynamic_cast<const SQLiteConnection::Failure*>(&error);
    if (!failure || !failure->isDamagedFile())
        return false;
    FileLog::write("search: the index is damaged; it is built again");
    // The index object goes before its files, so that it no longer holds them when they are
    // deleted.
    index.reset();
    LibrarySearchIndex::deleteFiles(directory);
    needsComparing = true;
    return true;
}

} // namespace corvanel
