#pragma once

#include "CorvanelSync/Engine/LibrarySync.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace corvanel {

// The engine's transcripts written early (see LibrarySync::EarlyTranscript): records told by the transport,
// each opened, written and flushed by one of a few threads once its meeting record is applied, and kept
// until its turn takes the file, the fetch catches up or the engine goes.
class LibrarySync::EarlyTranscripts {
public:
    explicit EarlyTranscripts(LibrarySync& engine);
    ~EarlyTranscripts() { drop(); }
    EarlyTranscripts(const EarlyTranscripts&) = delete;
    EarlyTranscripts& operator=(const EarlyTranscripts&) = delete;

    // Records to write early under `key`; those told before whose files are gone are let go of first.
    void add(const std::vector<SyncRecord>& records, const LibraryKey& key);
    // See LibrarySync::takeEarly.
    std::optional<EarlyTranscript> take(const SyncRecord& record, const UUID& keyID);
    // The records of a batch just applied: what was written early for them and not taken goes, and the
    // records waiting for their meeting record are looked at again.
    void applied(const std::vector<SyncRecord>& records);
    // Stops the threads and lets go of every file written early.
    void drop();

private:
    struct Item {
        SyncRecord record;
        LibraryKey key;
        enum class State { queued, working, waiting, ready } state = State::queued;
        // Whether it waited for its meeting record: then `meetingID` and `generation` name the meeting and
        // generation whose agreed record it waits for. `lookedAt`: the batches applied when it was last
        // looked at. Waiting items are queued again as each batch is applied.
        bool waited = false;
        UUID meetingID;
        UUID generation;
        std::uint64_t lookedAt = 0;
        std::optional<EarlyTranscript> made;
    };
    void work(std::stop_token stop);
    // Opens, writes and flushes one record; it waits when its meeting record is not yet applied.
    enum class Outcome { made, waits, fails };
    // `waited`: it waited for its meeting record, which `meetingID` and `generation` name.
    Outcome write(const SyncRecord& record, const LibraryKey& key, bool waited, UUID& meetingID, UUID& generation,
                  std::optional<EarlyTranscript>& made);

    LibrarySync& engine_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::unordered_map<RecordName, Item> items_;
    std::deque<RecordName> queued_;
    std::uint64_t batches_ = 0;
    // Taken by a thread while it opens, decodes and writes a record, and given back before its flush.
    std::counting_semaphore<> opening_;
    std::mutex threadsMutex_;
    // Last, so that they end before the items they write into go.
    std::vector<std::jthread> threads_;
};

} // namespace corvanel
