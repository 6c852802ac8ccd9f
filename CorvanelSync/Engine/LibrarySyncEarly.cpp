#include "CorvanelSync/Engine/EarlyTranscripts.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Engine/WorkAhead.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <thread>
#include <utility>

namespace corvanel {

namespace {

// Each thread spends most of its time waiting for its flush, and flushes in flight together share their
// journal commits (see AtomicFile::flushTogether): with a first fetch's transcripts all told early, 32
// wrote them faster than 9. Opening and encoding a record is the processor's work: a few do it at once.
constexpr std::size_t earlyThreads = 32;
std::ptrdiff_t earlyOpening() { return static_cast<std::ptrdiff_t>(workAheadHelpers() + 2); }

} // namespace

LibrarySync::EarlyTranscripts::EarlyTranscripts(LibrarySync& engine)
    : engine_(engine), opening_(earlyOpening()) {}

void LibrarySync::comingUp(const std::vector<SyncRecord>& records) {
    if (!isEnabled())
        return;
    const std::optional<LibraryKey> key = currentKey();
    if (!key)
        return;
    std::vector<SyncRecord> transcripts;
    for (const SyncRecord& record : records)
        if (record.name.kind() == RecordName::Kind::transcript && record.asset)
            transcripts.push_back(record);
    if (!transcripts.empty())
        early_->add(transcripts, *key);
}

std::optional<LibrarySync::EarlyTranscript> LibrarySync::takeEarly(const SyncRecord& record, const UUID& keyID) {
    return early_->take(record, keyID);
}

void LibrarySync::EarlyTranscripts::add(const std::vector<SyncRecord>& records, const LibraryKey& key) {
    {
        std::lock_guard lock(mutex_);
        // A fetch that ended before it delivered what it told took the files of those records away: what
        // was written early for them is of no use.
        for (auto it = items_.begin(); it != items_.end();) {
            std::error_code ignored;
            if (!std::filesystem::exists(*it->second.record.asset, ignored))
                it = items_.erase(it);
            else
                ++it;
        }
        for (const SyncRecord& record : records) {
            items_.insert_or_assign(record.name, Item{record, key});
            queued_.push_back(record.name);
        }
    }
    changed_.notify_all();
    std::lock_guard lock(threadsMutex_);
    if (threads_.empty())
        for (std::size_t i = 0; i < earlyThreads; ++i)
            threads_.emplace_back(ThreadGuard::guarded("sync", [this](std::stop_token stop) { work(stop); }));
}

std::optional<LibrarySync::EarlyTranscript> LibrarySync::EarlyTranscripts::take(const SyncRecord& record,
                                                                              const UUID& keyID) {
    std::unique_lock lock(mutex_);
    auto it = items_.find(record.name);
    if (it == items_.end())
        return std::nullopt;
    const Item& item = it->second;
    if (item.record.asset != record.asset || item.record.body != record.body || item.key.id() != keyID ||
        item.state == Item::State::queued || item.state == Item::State::waiting) {
        // Its turn writes it.
        items_.erase(it);
        return std::nullopt;
    }
    changed_.wait(lock, [&] {
        it = items_.find(record.name);
        return it == items_.end() || it->second.state != Item::State::working;
    });
    if (it == items_.end())
        return std::nullopt;
    std::optional<EarlyTranscript> made = std::move(it->second.made);
    items_.erase(it);
    return made;
}

void LibrarySync::EarlyTranscripts::applied(const std::vector<SyncRecord>& records) {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return;
        for (const SyncRecord& record : records)
            items_.erase(record.name);
        ++batches_;
        // Those waiting for a meeting record are looked at again: this batch may have brought it.
        for (auto& [name, item] : items_)
            if (item.state == Item::State::waiting) {
                item.state = Item::State::queued;
                queued_.push_back(name);
            }
    }
    changed_.notify_all();
}

void LibrarySync::EarlyTranscripts::drop() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    for (std::jthread& thread : threads)
        thread.request_stop();
    changed_.notify_all();
    threads.clear();
    std::unordered_map<RecordName, Item> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
        queued_.clear();
    }
}

void LibrarySync::EarlyTranscripts::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // The next record told, or waiting for a meeting record that a batch applied since may hold.
        std::optional<RecordName> next;
        auto runnable = [&] {
            while (!queued_.empty() && !next) {
                auto it = items_.find(queued_.front());
                if (it != items_.end() && it->second.state == Item::State::queued)
                    next = queued_.front();
                queued_.pop_front();
            }
            return next.has_value();
        };
        if (!changed_.wait(lock, stop, runnable))
            return;
        Item& item = items_.at(*next);
        const bool waited = item.waited;
        item.state = Item::State::working;
        item.lookedAt = batches_;
        const SyncRecord record = item.record;
        const LibraryKey key = item.key;
        UUID meetingID = item.meetingID;
        UUID generation = item.generation;
        lock.unlock();
        std::optional<EarlyTranscript> made;
        const Outcome outcome = write(record, key, waited, meetingID, generation, made);
        lock.lock();
        auto it = items_.find(*next);
        // Taken, or let go of, meanwhile: what was made goes, and its file with it.
        if (it != items_.end() && it->second.state == Item::State::working && it->second.record == record) {
            switch (outcome) {
            case Outcome::made:
                it->second.state = Item::State::ready;
                it->second.made = std::move(made);
                break;
            case Outcome::waits:
                it->second.waited = true;
                it->second.meetingID = meetingID;
                it->second.generation = generation;
                // A batch applied while it was looked at is looked at again now.
                if (it->second.lookedAt < batches_) {
                    it->second.state = Item::State::queued;
                    queued_.push_back(*next);
                } else {
                    it->second.state = Item::State::waiting;
                }
                break;
            case Outcome::fails:
                items_.erase(it);
                break;
            }
        }
        lock.unlock();
        changed_.notify_all();
        made.reset();
        lock.lock();
    }
}

LibrarySync::EarlyTranscripts::Outcome LibrarySync::EarlyTranscripts::write(const SyncRecord& record,
                                                                          const LibraryKey& key, bool waited,
                                                                          UUID& meetingID, UUID& generation,
                                                                          std::optional<EarlyTranscript>& made) {
    // Its names are those of its meeting record as agreed: until a batch brings that, it waits.
    auto namesItsGeneration = [&] {
        try {
            std::optional<SyncStateStore::Shadow> shadow =
                engine_.state_.shadow(RecordName::meeting(meetingID));
            return shadow && shadow->agreed &&
                   RecordBody::decode<MeetingRecord>(*shadow->agreed).facts.value.generation == generation;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (waited && !namesItsGeneration())
        return Outcome::waits;
    try {
        struct Opening {
            std::counting_semaphore<>& slots;
            bool holds = true;
            explicit Opening(std::counting_semaphore<>& s) : slots(s) { slots.acquire(); }
            ~Opening() { done(); }
            void done() {
                if (std::exchange(holds, false))
                    slots.release();
            }
        } opening(opening_);
        const std::vector<std::uint8_t> plain =
            EncryptedFile::decryptedData(*record.asset, key, record.name.text());
        const TranscriptRecord fetched = TranscriptRecord::decoded(plain);
        meetingID = fetched.meetingID;
        generation = fetched.generation;
        std::optional<EncodedTranscript> encoded = engine_.encodedDocument(fetched);
        if (!encoded)
            return namesItsGeneration() ? Outcome::fails : Outcome::waits;
        // Whatever fails here is left to its turn, which writes the file itself and says what it finds.
        MeetingStore::StagedTranscript staged = engine_.store_.stageTranscript(encoded->bytes, false);
        opening.done();
        staged.flush();
        made = EarlyTranscript{fetched.meetingID, fetched.generation, std::move(encoded->names),
                               TranscriptHeader(encoded->document), encoded->bytes.size(), std::move(staged)};
        return Outcome::made;
    } catch (const std::exception&) {
        return Outcome::fails;
    }
}

} // namespace corvanel
