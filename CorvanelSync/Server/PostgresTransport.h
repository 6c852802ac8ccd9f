#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/FifoLock.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Records/SyncZone.h"
#include "CorvanelSync/Transport/OutgoingQueue.h"
#include "CorvanelSync/Transport/SyncEvent.h"
#include "CorvanelSync/Transport/SyncSendFailure.h"
#include "CorvanelSync/Transport/SyncTransport.h"
#include "CorvanelSync/Transport/SyncTransportDelegate.h"
#include "Platform/Postgres/PostgresConnection.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {

class SyncServerSettings;

// The record transport over the user's database on a PostgreSQL sync server (schema 1 of
// scripts/sync-server-setup). Sends go in transactions of at most 250 records, each record in a savepoint of
// its own, saved by compare-and-set on its tag; every write bumps the change counters of its zones, locked
// in one order, and tells the other computers by NOTIFY. Fetches read the Library zone, then Transcripts
// (never Media, which only the media transport moves), each from its token (the zone's epoch and the last
// change seen). The server sees record names, kinds, sizes and times; bodies and files arrive sealed.
//
// The rows are outside input: a name that does not parse, a kind that disagrees with it, a size over the
// limits or a change counter that went back fails that zone's fetch with a sentence in the log, delivers
// nothing of that row and keeps the token before it; the fetch then reports no `caughtUp`.
//
// Thread-safe, in the way of the in-memory transport: one mutex guards the fields and is never held across
// a call to the delegate or the server; sends and fetches take turns through a first-come gate that also
// owns the connection, and re-check the epoch (which every start, stop and reset moves) after each call.
// With automatic sync it must be held by a std::shared_ptr: it sends what is queued on its own thread and
// fetches when another computer's NOTIFY arrives, on a listening connection of its own.
class PostgresTransport : public SyncTransport, public std::enable_shared_from_this<PostgresTransport> {
public:
    // Where a zone's fetch stands: the zone's epoch and the last change delivered.
    struct Token {
        std::int64_t epoch = 0;
        std::int64_t change = 0;
        bool operator==(const Token&) const = default;
    };

    // What the delegate keeps for the next start.
    struct State {
        std::map<SyncZone, Token> tokens;
        std::vector<SyncZone> pendingZones;
        std::vector<RecordName> pendingSaves;
        std::vector<RecordName> pendingDeletes;
        std::optional<std::string> account; // "<role>@<host>/<database>" of the tokens
        std::optional<std::string> library; // the library's UUID on that server

        // One JSON object: "tokens" maps a zone's name to [epoch, change]; the three lists; "account" and
        // "library" when known.
        std::vector<std::uint8_t> encoded() const;
        // None for data that is not that form.
        static std::optional<State> decode(const std::vector<std::uint8_t>& data);
        // The three lists as the queue they are; the transport changes it under its mutex.
        OutgoingQueue queue() { return {pendingZones, pendingSaves, pendingDeletes}; }

        bool operator==(const State&) const = default;
    };

    // Opens a new connection to the user's database; may throw what SyncServerSettings throws and
    // platform::PostgresError. Called from the transport's threads, one connection for sends and fetches,
    // one for listening, and for a fetch of a zone of more than one batch one that reads the next batch
    // ahead, there and across into the next zone.
    using Connect = std::function<std::unique_ptr<platform::PostgresConnection>()>;

    PostgresTransport(Connect connect, std::string account, bool automaticallySync,
                      ContinuousClock& clock = ContinuousClock::system());
    // Over the settings' server, as the sync controller makes it; the settings' user defaults must outlive
    // it.
    static std::shared_ptr<PostgresTransport> make(const SyncServerSettings& settings,
                                                   bool automaticallySync);
    ~PostgresTransport() override;
    PostgresTransport(const PostgresTransport&) = delete;
    PostgresTransport& operator=(const PostgresTransport&) = delete;

    // Keeps the delegate (weakly), takes the saved state (a fresh one when absent or unreadable) and starts.
    void start(std::weak_ptr<SyncTransportDelegate> delegate,
               std::optional<std::vector<std::uint8_t>> savedState);
    // Must not be called from inside a call to the delegate, which it waits for.
    void stop() override;

    void queueZones(const std::vector<SyncZone>& zones) override;
    void queueSaves(const std::vector<RecordName>& names) override;
    void queueDeletes(const std::vector<RecordName>& names) override;
    std::unordered_set<RecordName> pendingSaves() override;
    void resetState() override;
    // Throw SyncTransportError `stopped`, SyncConnectionError when the server cannot be reached or the
    // connection broke (the queue and tokens stay as they were), SyncServerError, and SyncSendFailure for a
    // whole request the server refused (`retryLater`, `quotaExceeded`, `other` with "SQLSTATE " and the
    // code).
    void sendChanges() override;
    void fetchChanges() override;

    State state() const;
    // Waits until no automatic sync runs or is due. Not from inside a call to the delegate; while the server
    // cannot be reached, automatic sync keeps trying, so only once it answers again or the transport stops.
    void settle();

    // Told what each automatic send, fetch or start of listening came to: null once the server answered,
    // else the failure. Called on the transport's threads with no lock of its own held; set before `start`.
    using ServerOutcome = std::function<void(std::exception_ptr failure)>;
    void setOnServerOutcome(ServerOutcome onOutcome);

    // A statement's failure as the engine hears of it: 40001, 40P01, 53300, 57P01 and class 08 are
    // `retryLater`; 53100 and the library's quota (CV001) `quotaExceeded`; anything else `other` with
    // "SQLSTATE " and the code.
    static SyncSendFailure failure(const platform::PostgresError& error);
    // Throws what `error` means: SyncConnectionError for a connection that failed, SyncServerError for a
    // refusal, `failure` for a statement.
    [[noreturn]] static void rethrow(const platform::PostgresError& error);

    static constexpr std::size_t batchLimit = 250;
    // The batches of the next zone read early, ahead of the one delivered, after a zone of several batches:
    // the transcripts of a first fetch of 1,000 meetings are then nearly all told while its meetings apply.
    static constexpr std::size_t earlyBatches = 4;
    // The largest body and record file the transport takes from a row.
    static constexpr std::int64_t bodyLimit = 16 << 20;
    static constexpr std::int64_t assetLimit = std::int64_t(1) << 30;
    static constexpr const char* channel = "corvanel_changes";
    static constexpr std::int64_t schemaVersion = 1;

private:
    struct Batch;
    struct FetchedBatch;
    struct ReadAhead;
    struct ReadEarly;

    State freshState() const;
    bool epochChanged(std::uint64_t noted) const;
    void scheduleSync(bool send, bool fetch);
    void runScheduledSync(std::stop_token stop);
    void listen(std::stop_token stop);
    void tellOutcome(std::exception_ptr failure);
    // Waits the pause after `failures` failed attempts, less once `stop` is requested or the transport
    // stops; false when it was cut short.
    bool pauseAfter(std::size_t failures, std::stop_token stop);
    // Calls `call` with the delegate, counted as a delivery; false, without a call, once stopped or gone.
    template <typename Call> bool callDelegate(Call&& call);
    void deliver(const SyncEvent& event);
    void requestRecords(const std::vector<RecordName>& names, const SyncTransportDelegate::TakeRecord& take);
    void deliverSnapshot();
    // Tells the delegate of the batches `early` read and did not tell yet.
    void announce(ReadEarly& early);

    // With the gate held: the connection, opened and checked when there is none.
    platform::PostgresConnection& connection();
    // With the gate held: runs `body`, dropping a connection that broke and turning library errors into ours.
    template <typename Body> auto guarded(Body&& body);
    // False when the send should end here: stopped, or every name came back for a retry.
    bool sendBatch(std::uint64_t noted, const OutgoingQueue::Batch& queued);
    // Fetches `zone`, starting with the batch `ahead` holds of it, if any; before it ends it may start reading
    // the first batch of `nextZone` ahead into `ahead`, on `second`.
    bool fetchZone(std::uint64_t noted, SyncZone zone, std::optional<SyncZone> nextZone,
                   std::unique_ptr<platform::PostgresConnection>& second, ReadAhead& ahead, ReadEarly& early);
    // Starts reading `zone` into `early`, on a connection of its own, a few batches ahead of the one taken.
    void readEarly(ReadEarly& early, std::uint64_t noted, SyncZone zone);
    // Starts reading `zone`'s batch after `from` on `second`, opening it when needed.
    void readAhead(ReadAhead& ahead, std::unique_ptr<platform::PostgresConnection>& second,
                   std::uint64_t noted, SyncZone zone, std::optional<Token> from);
    // The batch `early`, or else `ahead`, read of `zone` once it is whole; when they read none of it, or
    // their read failed, the batch read on the fetch's own connection.
    FetchedBatch nextBatch(ReadAhead& ahead, ReadEarly& early, std::uint64_t noted, SyncZone zone);
    // One batch of the zone's changes after `from` (by default the zone's token), in a snapshot of its own.
    // A read ahead (`ahead`) ends early, with nothing, once the epoch moves.
    // `whole` is handed the records whose files are whole, in their order, as they become so.
    FetchedBatch readBatch(platform::PostgresConnection& database, std::uint64_t noted, SyncZone zone,
                           std::optional<Token> from, bool ahead,
                           const std::function<void(std::vector<SyncRecord>)>& whole = nullptr);
    // A second connection to the database this transport is on, checked as `connection` checks its own.
    std::unique_ptr<platform::PostgresConnection> readAheadConnection();
    std::optional<SyncRecord> storedRecord(platform::PostgresConnection& connection, const RecordName& name);
    std::filesystem::path newAssetPath();

    const Connect connect_;
    const std::string account_;
    const bool automaticallySync_;
    ContinuousClock& clock_;
    const std::string instance_ = UUID::random().uuidString();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::weak_ptr<SyncTransportDelegate> delegate_;
    State state_;
    bool wantsSend_ = false;
    bool wantsFetch_ = false;
    bool isScheduled_ = false;
    std::uint64_t epoch_ = 0;
    bool isStopped_ = true;
    // Cuts the automatic retries' pauses short when the transport stops; a new one at each start.
    std::stop_source pauses_;
    ServerOutcome onOutcome_;
    int deliveries_ = 0;
    std::optional<std::filesystem::path> assets_;
    // Empties the folder of the last fetch's files, moved aside (under the gate).
    std::jthread remover_;

    FifoLock gate_;
    std::unique_ptr<platform::PostgresConnection> connection_; // under the gate
    // Last, so that they end before the fields they reach.
    std::jthread listener_;
    std::jthread scheduled_;
};

} // namespace corvanel
