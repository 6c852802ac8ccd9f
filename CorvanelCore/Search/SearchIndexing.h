#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvanel {

// The store's bookkeeping of search indexing, touched only inside store operations (under the store's
// lock). Until the index is kept at all (`isKept`), saves only collect `stale` entries and nothing is
// scheduled.
struct SearchIndexing {
    explicit SearchIndexing(std::filesystem::path directory) : directory(std::move(directory)) {}

    std::filesystem::path directory;              // "<library root>/.search"
    std::unique_ptr<LibrarySearchIndex> index;    // absent before first use and after damage
    bool isKept = false;                          // whether the index is kept at all
    std::optional<std::vector<Meeting>> meetings; // the meetings known to the store as last listed; set
                                                  // through setMeetings, so that byID follows
    bool needsComparing = false;                  // whether every known meeting's stamp must be compared
    std::unordered_map<UUID, Date> stale;         // meetings waiting to be indexed again or removed
    std::unordered_map<UUID, Date> inFlight;      // meetings taken but not yet committed, with their order
                                                  // dates, to put them back when their work fails
    bool worker = false;                          // whether the one worker runs
    std::uint64_t finishedRuns = 0;               // worker runs ended so far; waiters watch it change
    std::int64_t comparisons = 0;                 // how many comparisons were made

    // Takes a new listing of the library's meetings.
    void setMeetings(std::vector<Meeting> listed);
    // The known meetings by id, the first of each id; empty while they are unknown. Kept from one search
    // to the next rather than copied out of the list each time, which cost more than the search itself
    // for a large library.
    const std::unordered_map<UUID, Meeting>& meetingsByID();

    // Marks a meeting whose files were just written: it goes first, ahead of anything found by comparing.
    void markWritten(const UUID& id) { stale[id] = Date::distantFuture(); }
    // Marks a meeting with `date`, or keeps the later date it already has.
    void mark(const UUID& id, Date date);

    // When a comparison is due and the meetings are known: opens the index if needed (its failure is
    // thrown and the comparison stays due), then marks every live meeting whose stamp differs (by its
    // creation time) and every indexed meeting that is no longer live (distant past, so removals go last).
    void compare(const std::filesystem::path& libraryRoot);
    // The stale meeting with the latest date, now in flight; absent when nothing is stale.
    std::optional<UUID> takeNext();
    // Puts every meeting in flight back among the stale ones, each with its order date.
    void returnInFlight();
    // Puts a freshly read record in place of the known one, or forgets the meeting.
    void replaceMeeting(const UUID& id, const std::optional<Meeting>& meeting);
    void finishInFlight(const UUID& id);
    // Meetings not yet searchable as they are now: the stale ones, and those in flight.
    std::int64_t pendingMeetings() const;
    // Throws the index away when `error` says its file is damaged; any other error changes nothing.
    // Returns whether it did.
    bool rebuildDamagedIndex(const std::exception& error);
    // Whether a worker would find anything to do: a stale meeting, or a comparison it can run. A
    // comparison without known meetings does nothing, so it is no reason to start a worker.
    bool hasWork() const { return !stale.empty() || (needsComparing && meetings.has_value()); }
    // Opens the index when it is absent; a newly opened index needs comparing.
    LibrarySearchIndex& openIndex();

private:
    std::optional<std::unordered_map<UUID, Meeting>> byID_; // built on first use after a listing
};

} // namespace corvanel
