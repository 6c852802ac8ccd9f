#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/SQLite/SQLiteReadTransaction.h"

#include <algorithm>

namespace corvanel {
namespace {

// A search waits for the worker only when this few meetings are left, so a large first indexing never
// holds searching up.
constexpr std::size_t meetingsWorthWaitingFor = 8;
constexpr std::chrono::milliseconds longestRetryDelay{5 * 60 * 1000};
// Meetings go into the index in batches of one transaction each: a commit per meeting made the first
// indexing of a large library more than twice as slow, as every commit also flushes and merges the
// full-text segments. A batch stays small enough that committing it holds the store's lock only briefly.
constexpr std::size_t meetingsPerBatch = 32;
constexpr std::size_t linesPerBatch = 16'000;

// Runs `query` on the open index, ending inside its statement once `stop` is asked: the next search waits
// for the store's lock that this one holds. A stopped statement ends as interrupted, possibly reported
// through the full-text module's own statements; nobody waits for that answer any more, so any failure but
// damage is the stop.
template <class Query> auto queryUntilStopped(SearchIndexing& indexing, std::stop_token stop, Query query) {
    try {
        LibrarySearchIndex& index = indexing.openIndex();
        // A search reads a line by its id for each result it shows; apart, each of those reads would
        // take and release the file's locks.
        SQLiteReadTransaction reading(index.connection());
        SQLiteConnection::StopWhenRequested stopping(index.connection(), stop);
        return query(index);
    } catch (const SQLiteConnection::Failure& failure) {
        if (stop.stop_requested() && !failure.isDamagedFile())
            throw CancellationError();
        indexing.rebuildDamagedIndex(failure);
        throw;
    } catch (const std::exception& error) {
        indexing.rebuildDamagedIndex(error);
        throw;
    }
}

} // namespace

void MeetingStore::setSearchIndexingSeams(IndexEntryReader reader, std::chrono::milliseconds firstRetryDelay) {
    std::lock_guard lock(mutex_);
    indexEntryReader_ = std::move(reader);
    firstRetryDelay_ = firstRetryDelay;
}

void MeetingStore::scheduleIndexing() {
    // Until the index is kept, writes only collect stale entries for its first run.
    if (!searchIndexing_.isKept || searchIndexing_.worker || stopping_ || !searchIndexing_.hasWork())
        return;
    searchIndexing_.worker = true;
    // A worker sleeping out a back-off is woken rather than joined by a second one.
    if (indexingBackingOff_) {
        indexingChanged_.notify_all();
        return;
    }
    // A finished worker has already let go of the lock we hold; only its return is left to wait for.
    if (indexingWorker_.joinable())
        indexingWorker_.join();
    indexingWorker_ =
        std::jthread(ThreadGuard::guarded("library", [this](std::stop_token stop) { indexMeetings(stop); }));
}

void MeetingStore::indexMeetings(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    std::chrono::milliseconds delay = firstRetryDelay_;
    for (;;) {
        IndexingOutcome outcome = indexingPass(lock, stop);
        searchIndexing_.worker = false;
        ++searchIndexing_.finishedRuns;
        indexingChanged_.notify_all();
        if (stop.stop_requested() || stopping_ || outcome == IndexingOutcome::failed)
            return;
        if (outcome == IndexingOutcome::retry) {
            // The meetings stay pending; a write, search or start wakes the worker early.
            indexingBackingOff_ = true;
            bool woken = indexingChanged_.wait_for(lock, stop, delay, [&] { return searchIndexing_.worker; });
            indexingBackingOff_ = false;
            if (stop.stop_requested() || stopping_) {
                searchIndexing_.worker = false;
                return;
            }
            delay = std::min(delay * 2, longestRetryDelay);
            if (woken)
                continue;
        } else {
            delay = firstRetryDelay_;
        }
        // Work that arrived during the pass: this thread is the next worker. Nothing to do means no
        // worker at all, so an unreadable library never keeps a worker spinning.
        if (!searchIndexing_.hasWork())
            return;
        searchIndexing_.worker = true;
    }
}

MeetingStore::IndexingOutcome MeetingStore::indexingPass(std::unique_lock<std::mutex>& lock,
                                                         const std::stop_token& stop) {
    SearchIndexing& indexing = searchIndexing_;
    // The batch: what its commit does to each meeting taken since the last one, at most one thing each.
    std::vector<IndexedMeeting> stored;
    std::vector<UUID> removed;
    std::size_t lines = 0;
    auto forget = [&](const UUID& id) {
        std::erase_if(removed, [&](const UUID& other) { return other == id; });
        std::erase_if(stored, [&](const IndexedMeeting& entry) {
            if (entry.id != id)
                return false;
            lines -= entry.lines.size();
            return true;
        });
    };
    // The stamp the index holds for the meeting once the batch is committed.
    auto batchedStamp = [&](const UUID& id) -> std::optional<std::string> {
        for (const IndexedMeeting& entry : stored)
            if (entry.id == id)
                return entry.stamp;
        if (std::find(removed.begin(), removed.end(), id) != removed.end())
            return std::nullopt;
        return indexing.index->stamp(id);
    };
    auto commit = [&] {
        if (!stored.empty() || !removed.empty())
            indexing.openIndex().update(stored, removed);
        // Every meeting taken since the last commit is now searchable as it was read.
        indexing.inFlight.clear();
        stored.clear();
        removed.clear();
        lines = 0;
    };
    try {
        indexing.compare(rootDirectory_);
        for (;;) {
            std::optional<UUID> current = stop.stop_requested() ? std::nullopt : indexing.takeNext();
            if (!current) {
                commit();
                return IndexingOutcome::finished;
            }
            indexing.openIndex();
            std::optional<Meeting> record;
            try {
                record = readMeeting(*current);
            } catch (const std::exception&) {
                // Missing, unreadable or another meeting's record: no meeting, taken out of the index.
            }
            indexing.replaceMeeting(*current, record);
            if (!record || record->deletedAt) {
                forget(*current);
                removed.push_back(*current);
            } else {
                std::filesystem::path transcript = transcriptURL(*current);
                std::string stamp = IndexedMeeting::stampText(*record, transcript);
                if (batchedStamp(*current) != stamp) {
                    // Reading and tokenizing a long transcript takes time: other store operations run
                    // meanwhile and may mark meetings, or even throw the index away.
                    IndexEntryReader reader = indexEntryReader_;
                    Meeting meeting = *record;
                    lock.unlock();
                    std::optional<IndexedMeeting> entry;
                    std::exception_ptr readFailure;
                    try {
                        entry = reader(meeting, transcript, stamp);
                    } catch (...) {
                        readFailure = std::current_exception();
                    }
                    lock.lock();
                    if (readFailure)
                        std::rethrow_exception(readFailure);
                    forget(*current);
                    lines += entry->lines.size();
                    stored.push_back(std::move(*entry));
                } else if (std::none_of(stored.begin(), stored.end(),
                                        [&](const IndexedMeeting& entry) { return entry.id == *current; })) {
                    indexing.finishInFlight(*current);
                }
            }
            if (lines >= linesPerBatch || stored.size() + removed.size() >= meetingsPerBatch)
                commit();
        }
    } catch (const std::exception& error) {
        FileLog::write(std::string("search: the index could not be updated \u2014 ") + error.what());
        if (indexing.rebuildDamagedIndex(error)) {
            // A new, empty index: the next comparison marks every meeting again.
            indexing.stale.clear();
            indexing.inFlight.clear();
            return IndexingOutcome::failed;
        }
        // Busy, a full disk, an I/O error: nothing is lost; the batch's meetings go back in their places.
        indexing.returnInFlight();
        return IndexingOutcome::retry;
    }
}

void MeetingStore::waitForIndexingPass(std::unique_lock<std::mutex>& lock) {
    scheduleIndexing();
    if (!searchIndexing_.worker)
        return;
    std::uint64_t run = searchIndexing_.finishedRuns;
    indexingChanged_.wait(lock, [&] { return searchIndexing_.finishedRuns != run; });
}

void MeetingStore::startSearchIndexing() {
    std::lock_guard lock(mutex_);
    searchIndexing_.isKept = true;
    scheduleIndexing();
}

void MeetingStore::searchIndexSettled() {
    std::unique_lock lock(mutex_);
    waitForIndexingPass(lock);
}

std::int64_t MeetingStore::pendingSearchMeetings() const {
    std::lock_guard lock(mutex_);
    return searchIndexing_.pendingMeetings();
}

void MeetingStore::prepareSearchIndex() {
    std::unique_lock lock(mutex_);
    prepareSearchIndex(lock);
}

void MeetingStore::prepareSearchIndex(std::unique_lock<std::mutex>& lock) {
    searchIndexing_.isKept = true;
    if (!searchIndexing_.meetings) {
        ensureRoot();
        searchIndexing_.setMeetings(scan(true).meetings);
        searchIndexing_.needsComparing = true;
        scheduleIndexing();
    }
    // The comparison runs here unless the worker has taken it already; either way `stale` is current.
    searchIndexing_.compare(rootDirectory_);
    scheduleIndexing();
    if (searchIndexing_.stale.size() > meetingsWorthWaitingFor)
        return;
    waitForIndexingPass(lock);
}

LibrarySearchResults MeetingStore::search(const std::string& text, const std::vector<SearchScope>& scopes,
                                          std::stop_token stop, LibrarySearchIndex::MomentReading reading) {
    SearchQuery query = SearchQuery::parse(text);
    if (query.terms.empty() && scopes.empty())
        return LibrarySearchResults{std::move(query), {}, 0};
    checkCancellation(stop);
    std::unique_lock lock(mutex_);
    prepareSearchIndex(lock);
    checkCancellation(stop);
    return queryUntilStopped(searchIndexing_, stop, [&](LibrarySearchIndex& index) {
        return index.search(query, scopes, searchIndexing_.meetingsByID(), searchIndexing_.pendingMeetings(),
                            Date::now(), reading);
    });
}

void MeetingStore::readSearchMoments(std::span<MeetingSearchMatch* const> matches, std::stop_token stop) {
    checkCancellation(stop);
    std::unique_lock lock(mutex_);
    checkCancellation(stop);
    queryUntilStopped(searchIndexing_, stop, [&](LibrarySearchIndex& index) { index.readMoments(matches); });
}

std::vector<SearchScopeSuggestion> MeetingStore::searchScopes() {
    std::unique_lock lock(mutex_);
    prepareSearchIndex(lock);
    try {
        LibrarySearchIndex& index = searchIndexing_.openIndex();
        return index.scopeSuggestions(searchIndexing_.meetings.value_or(std::vector<Meeting>{}));
    } catch (const std::exception& error) {
        searchIndexing_.rebuildDamagedIndex(error);
        throw;
    }
}

void MeetingStore::markForIndexing(const UUID& id) {
    // A staged meeting is not in the library yet: its landing marks it.
    if (isStaged(id))
        return;
    searchIndexing_.markWritten(id);
    scheduleIndexing();
}

} // namespace corvanel
