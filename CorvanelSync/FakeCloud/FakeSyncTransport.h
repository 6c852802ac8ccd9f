#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/FifoLock.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Records/SyncZone.h"
#include "CorvanelSync/Transport/OutgoingQueue.h"
#include "CorvanelSync/Transport/SyncEvent.h"
#include "CorvanelSync/Transport/SyncTransport.h"
#include "CorvanelSync/Transport/SyncTransportDelegate.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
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

class FakeCloudServer;

// A record transport over a FakeCloudServer, standing for one computer of the user: several transports on
// one server let the sync engine run end to end without a network. Sends go in batches of 250 operations;
// fetches go zone by zone (library, transcripts, media) with an optional simulated download speed. On top of
// the interface: failures injected into the next send and fetch, an action run before the next send batch,
// and a switch of the signed-in user.
//
// Thread-safe. One mutex guards the fields and is never held across a call to the delegate, the server, the
// before-send action or a download wait; sends and fetches also hold a first-come-first-served gate for their
// whole main part, and re-check the epoch (which every start and stop moves) after each of those calls, so a
// stop or restart ends them quietly at the next check. With automatic sync the transport must be held by a
// std::shared_ptr: the server holds it weakly to tell it of changes, and queued work runs on a thread of its
// own, joined by the destructor.
class FakeSyncTransport : public SyncTransport, public std::enable_shared_from_this<FakeSyncTransport> {
public:
    // What the delegate keeps for the next start: change tokens and queued work.
    struct State {
        std::map<SyncZone, std::int64_t> tokens;
        std::vector<SyncZone> pendingZones;
        std::vector<RecordName> pendingSaves;
        std::vector<RecordName> pendingDeletes;
        std::optional<std::string> user; // carried along, compared by nobody

        // One JSON object: "tokens" as an array alternating a zone's raw value and its token, the three
        // lists, and "user" when there is one.
        std::vector<std::uint8_t> encoded() const;
        // None for data that is not that form: a required key missing or of another shape.
        static std::optional<State> decode(const std::vector<std::uint8_t>& data);
        // The three lists as the queue they are; the transport changes it under its mutex.
        OutgoingQueue queue() { return {pendingZones, pendingSaves, pendingDeletes}; }

        bool operator==(const State&) const = default;
    };

    using Action = std::function<void()>;

    FakeSyncTransport(std::shared_ptr<FakeCloudServer> server, std::optional<std::string> user,
                      std::optional<std::vector<std::uint8_t>> savedState, bool automaticallySync,
                      ContinuousClock& clock = ContinuousClock::system());
    ~FakeSyncTransport() override;
    FakeSyncTransport(const FakeSyncTransport&) = delete;
    FakeSyncTransport& operator=(const FakeSyncTransport&) = delete;

    // Keeps the delegate (weakly) and starts.
    void setDelegate(std::weak_ptr<SyncTransportDelegate> delegate);
    // Keeps the delegate, takes the saved state (a fresh one when absent or unreadable) and starts.
    void start(std::weak_ptr<SyncTransportDelegate> delegate,
               std::optional<std::vector<std::uint8_t>> savedState);
    // Starts or restarts with the delegate, state and controls as they are.
    void activate();
    // Must not be called from inside a call to the delegate, which it waits for.
    void stop() override;
    // Drops the queued work and tokens and reports the change of account, if any.
    void changeAccount(std::optional<std::string> user);

    void queueZones(const std::vector<SyncZone>& zones) override;
    void queueSaves(const std::vector<RecordName>& names) override;
    void queueDeletes(const std::vector<RecordName>& names) override;
    std::unordered_set<RecordName> pendingSaves() override;
    std::unordered_set<RecordName> pendingDeletes();
    void resetState() override;

    void sendChanges() override;
    void fetchChanges() override;
    // A stop of `stop` ends a download wait with CancellationError.
    void fetchChanges(const std::vector<SyncZone>& zones, std::stop_token stop = {});

    // Bytes per second; none, zero, negative or not finite: no delay.
    void setDownloadRate(std::optional<double> bytesPerSecond);
    // The next fetch delivers `afterZones` of its zones, then throws `error`.
    void failNextFetch(std::exception_ptr error, int afterZones);
    void failNextSend(std::exception_ptr error);
    // Runs once before the next send batch; an action it replaces never runs.
    void onNextSend(Action action);

    bool isSyncingOnItsOwn() const;
    // Sends and fetches holding the operation gate or waiting for it.
    std::uint64_t operationsQueued() const { return gate_.queued(); }
    // Waits until no automatic sync runs or is due. Not from inside a call to the delegate.
    void settle();

    std::optional<std::string> user() const;
    bool automaticallySync() const noexcept { return automaticallySync_; }
    State state() const;

    // The server's request after another transport changed something: fetch soon, if syncing on its own.
    void serverChanged();

    static constexpr std::size_t batchLimit = 250;

private:
    struct FetchFailure {
        std::exception_ptr error;
        int afterZones = 0;
    };

    State freshState() const { return State{{}, {}, {}, {}, user_}; }
    bool epochChanged(std::uint64_t noted) const;
    // Called with mutex_ held.
    void scheduleSync(bool send, bool fetch);
    void runScheduledSync(std::stop_token stop);
    // The delivery rule: skipped once stopped or without a delegate, counted while under way.
    void deliver(const SyncEvent& event);
    std::optional<SyncRecord> requestRecord(const RecordName& name);
    void deliverSnapshot();
    bool runFetch(const std::vector<SyncZone>& zones, const std::optional<FetchFailure>& failure,
                  const std::stop_token& stop);

    const std::shared_ptr<FakeCloudServer> server_;
    ContinuousClock& clock_;
    const bool automaticallySync_;

    mutable std::mutex mutex_;
    std::condition_variable changed_; // deliveries reached 0, or the scheduled sync ended
    std::weak_ptr<SyncTransportDelegate> delegate_;
    State state_;
    std::optional<std::string> user_;
    std::optional<double> downloadRate_;
    std::optional<FetchFailure> nextFetchFailure_;
    std::exception_ptr nextSendFailure_;
    Action beforeNextSend_;
    bool wantsSend_ = false;
    bool wantsFetch_ = false;
    bool isScheduled_ = false;
    std::uint64_t epoch_ = 0;
    bool isStopped_ = false;
    int deliveries_ = 0;

    FifoLock gate_;
    // Last, so that it ends before the fields it reaches.
    std::jthread scheduled_;
};

} // namespace corvanel
