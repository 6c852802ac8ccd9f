#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/Transport/SyncTransportError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace corvanel {
namespace {

template <typename T> bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::int64_t assetSize(const SyncRecord& record) {
    if (!record.asset)
        return 0;
    std::error_code error;
    auto size = std::filesystem::file_size(*record.asset, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

std::optional<SyncZone> readZone(const JsonValue& value) {
    return value.is_string() ? syncZone(value.get<std::string>()) : std::nullopt;
}

} // namespace

std::vector<std::uint8_t> FakeSyncTransport::State::encoded() const {
    JsonValue tokenList = JsonValue::array();
    for (const auto& [zone, token] : tokens) {
        tokenList.push_back(std::string(rawValue(zone)));
        tokenList.push_back(token);
    }
    JsonValue object = JsonValue::object();
    object["tokens"] = std::move(tokenList);
    OutgoingQueue::encodeInto(object, pendingZones, pendingSaves, pendingDeletes);
    if (user)
        object["user"] = *user;
    std::string text = JsonWriter::compact(object);
    return {text.begin(), text.end()};
}

std::optional<FakeSyncTransport::State>
FakeSyncTransport::State::decode(const std::vector<std::uint8_t>& data) {
    JsonValue object = JsonValue::parse(data.begin(), data.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    State state;
    auto tokens = object.find("tokens");
    if (tokens == object.end() || !tokens->is_array() || tokens->size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < tokens->size(); i += 2) {
        auto zone = readZone((*tokens)[i]);
        const JsonValue& token = (*tokens)[i + 1];
        if (!zone || !token.is_number_integer())
            return std::nullopt;
        state.tokens[*zone] = token.get<std::int64_t>();
    }
    if (!state.queue().decodeFrom(object))
        return std::nullopt;
    if (auto user = object.find("user"); user != object.end() && !user->is_null()) {
        if (!user->is_string())
            return std::nullopt;
        state.user = user->get<std::string>();
    }
    return state;
}

FakeSyncTransport::FakeSyncTransport(std::shared_ptr<FakeCloudServer> server, std::optional<std::string> user,
                                     std::optional<std::vector<std::uint8_t>> savedState,
                                     bool automaticallySync, ContinuousClock& clock)
    : server_(std::move(server)), clock_(clock), automaticallySync_(automaticallySync),
      user_(std::move(user)) {
    if (savedState)
        if (auto decoded = State::decode(*savedState))
            state_ = std::move(*decoded);
}

FakeSyncTransport::~FakeSyncTransport() {
    {
        std::lock_guard lock(mutex_);
        isStopped_ = true;
        ++epoch_;
    }
    // Ends a download wait of the scheduled sync; its other steps end at the next check.
    if (scheduled_.joinable()) {
        scheduled_.request_stop();
        scheduled_.join();
    }
    server_->unsubscribe(this);
}

bool FakeSyncTransport::epochChanged(std::uint64_t noted) const {
    std::lock_guard lock(mutex_);
    return epoch_ != noted;
}

void FakeSyncTransport::setDelegate(std::weak_ptr<SyncTransportDelegate> delegate) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    activate();
}

void FakeSyncTransport::start(std::weak_ptr<SyncTransportDelegate> delegate,
                              std::optional<std::vector<std::uint8_t>> savedState) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        std::optional<State> decoded = savedState ? State::decode(*savedState) : std::nullopt;
        if (savedState && !decoded)
            FileLog::write(
                "sync: the saved state of the in-memory transport does not read; starting from scratch");
        state_ = decoded ? std::move(*decoded) : freshState();
    }
    activate();
}

void FakeSyncTransport::activate() {
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
        isStopped_ = false;
    }
    if (!automaticallySync_)
        return;
    auto self = weak_from_this().lock();
    if (!self)
        throw std::logic_error("a transport that syncs on its own must be held by a shared_ptr");
    server_->subscribe(self);
    std::lock_guard lock(mutex_);
    scheduleSync(true, true);
}

void FakeSyncTransport::stop() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        isStopped_ = true;
        ++epoch_;
        wantsSend_ = false;
        wantsFetch_ = false;
    }
    server_->unsubscribe(this);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return deliveries_ == 0; });
    state_ = freshState();
}

void FakeSyncTransport::changeAccount(std::optional<std::string> user) {
    std::optional<SyncAccountChange> change;
    {
        std::lock_guard lock(mutex_);
        std::optional<std::string> old = std::exchange(user_, std::move(user));
        state_ = freshState();
        if (!old && user_)
            change = SyncAccountChange::signedIn(*user_);
        else if (old && !user_)
            change = SyncAccountChange::signedOut(*old);
        else if (old && user_ && *old != *user_)
            change = SyncAccountChange::switched(*old, *user_);
    }
    if (change)
        deliver(SyncEvent::accountChanged(*change));
    deliverSnapshot();
}

void FakeSyncTransport::queueZones(const std::vector<SyncZone>& zones) {
    std::lock_guard lock(mutex_);
    if (isStopped_)
        return;
    state_.queue().queueZones(zones);
    scheduleSync(true, false);
}

void FakeSyncTransport::queueSaves(const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    if (isStopped_ || names.empty())
        return;
    state_.queue().queueSaves(names);
    scheduleSync(true, false);
}

void FakeSyncTransport::queueDeletes(const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    if (isStopped_ || names.empty())
        return;
    state_.queue().queueDeletes(names);
    scheduleSync(true, false);
}

std::unordered_set<RecordName> FakeSyncTransport::pendingSaves() {
    std::lock_guard lock(mutex_);
    return state_.queue().pendingSaves();
}

std::unordered_set<RecordName> FakeSyncTransport::pendingDeletes() {
    std::lock_guard lock(mutex_);
    return state_.queue().pendingDeletes();
}

void FakeSyncTransport::resetState() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        state_ = freshState();
    }
    deliverSnapshot();
    std::lock_guard lock(mutex_);
    scheduleSync(false, true);
}

void FakeSyncTransport::setDownloadRate(std::optional<double> bytesPerSecond) {
    std::lock_guard lock(mutex_);
    downloadRate_ = bytesPerSecond;
}

void FakeSyncTransport::failNextFetch(std::exception_ptr error, int afterZones) {
    std::lock_guard lock(mutex_);
    nextFetchFailure_ = FetchFailure{std::move(error), afterZones};
}

void FakeSyncTransport::failNextSend(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    nextSendFailure_ = std::move(error);
}

void FakeSyncTransport::onNextSend(Action action) {
    std::lock_guard lock(mutex_);
    beforeNextSend_ = std::move(action);
}

bool FakeSyncTransport::isSyncingOnItsOwn() const {
    std::lock_guard lock(mutex_);
    return isScheduled_;
}

void FakeSyncTransport::settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !isScheduled_; });
}

std::optional<std::string> FakeSyncTransport::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

FakeSyncTransport::State FakeSyncTransport::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FakeSyncTransport::serverChanged() {
    std::lock_guard lock(mutex_);
    scheduleSync(false, true);
}

void FakeSyncTransport::scheduleSync(bool send, bool fetch) {
    if (!automaticallySync_ || isStopped_ || delegate_.expired())
        return;
    wantsSend_ = wantsSend_ || send;
    wantsFetch_ = wantsFetch_ || fetch;
    if (isScheduled_)
        return;
    isScheduled_ = true;
    // A sync that ended has nothing left to do but return, without this lock: joining it here is brief.
    if (scheduled_.joinable())
        scheduled_.join();
    scheduled_ = std::jthread(ThreadGuard::guarded("sync", [this](std::stop_token stop) {
        try {
            runScheduledSync(stop);
        } catch (...) {
            // The next change schedules a sync again rather than finding one said to run.
            {
                std::lock_guard lock(mutex_);
                isScheduled_ = false;
            }
            changed_.notify_all();
            throw;
        }
    }));
}

void FakeSyncTransport::runScheduledSync(std::stop_token stop) {
    while (true) {
        bool send = false;
        {
            std::lock_guard lock(mutex_);
            if (isStopped_ || stop.stop_requested() || (!wantsSend_ && !wantsFetch_)) {
                isScheduled_ = false;
                changed_.notify_all();
                return;
            }
            send = wantsSend_;
            if (send)
                wantsSend_ = false;
            else
                wantsFetch_ = false;
        }
        bool fetch = !send;
        if (send) {
            try {
                sendChanges();
            } catch (...) {
                // A failed send leaves its work queued for the next turn; the scheduled sync has no one to
                // tell.
            }
            std::lock_guard lock(mutex_);
            fetch = std::exchange(wantsFetch_, false);
        }
        if (fetch) {
            try {
                fetchChanges({allSyncZones().begin(), allSyncZones().end()}, stop);
            } catch (...) {
            }
        }
    }
}

void FakeSyncTransport::deliver(const SyncEvent& event) {
    std::shared_ptr<SyncTransportDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_ || !(delegate = delegate_.lock()))
            return;
        ++deliveries_;
    }
    struct EndDelivery {
        FakeSyncTransport& transport;
        ~EndDelivery() {
            std::lock_guard lock(transport.mutex_);
            if (--transport.deliveries_ == 0)
                transport.changed_.notify_all();
        }
    } end{*this};
    delegate->handle(event);
}

std::optional<SyncRecord> FakeSyncTransport::requestRecord(const RecordName& name) {
    std::shared_ptr<SyncTransportDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_ || !(delegate = delegate_.lock()))
            return std::nullopt;
        ++deliveries_;
    }
    struct EndDelivery {
        FakeSyncTransport& transport;
        ~EndDelivery() {
            std::lock_guard lock(transport.mutex_);
            if (--transport.deliveries_ == 0)
                transport.changed_.notify_all();
        }
    } end{*this};
    return delegate->record(name);
}

void FakeSyncTransport::deliverSnapshot() {
    std::vector<std::uint8_t> data;
    {
        std::lock_guard lock(mutex_);
        data = state_.encoded();
    }
    deliver(SyncEvent::stateChanged(std::move(data)));
}

void FakeSyncTransport::sendChanges() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            throw SyncTransportError::stopped();
        if (!user_ || delegate_.expired())
            return;
        failure = std::exchange(nextSendFailure_, nullptr);
    }
    if (failure)
        std::rethrow_exception(failure);

    std::lock_guard gate(gate_);
    std::uint64_t noted = 0;
    {
        std::lock_guard lock(mutex_);
        noted = epoch_;
    }
    while (!epochChanged(noted)) {
        std::vector<SyncZone> zones;
        {
            std::lock_guard lock(mutex_);
            zones = state_.pendingZones;
        }
        if (!zones.empty()) {
            server_->createZones(zones);
            std::lock_guard lock(mutex_);
            if (epoch_ != noted)
                return;
            // Only what was created leaves the queue: a zone queued during the call waits for the next cycle.
            state_.queue().removeZones(zones);
        }
        Action action;
        {
            std::lock_guard lock(mutex_);
            if (state_.pendingSaves.empty() && state_.pendingDeletes.empty())
                return;
            action = std::exchange(beforeNextSend_, nullptr);
        }
        if (action) {
            action();
            if (epochChanged(noted))
                return;
        }

        OutgoingQueue::Batch batch;
        {
            std::lock_guard lock(mutex_);
            batch = state_.queue().nextBatch(batchLimit);
        }
        const std::vector<RecordName>& saves = batch.saves;
        const std::vector<RecordName>& deletes = batch.deletes;
        if (saves.empty() && deletes.empty())
            return; // the action emptied the queues

        std::vector<SyncRecord> records;
        for (const RecordName& name : saves) {
            if (auto record = requestRecord(name))
                records.push_back(std::move(*record));
            if (epochChanged(noted))
                return;
        }

        FakeCloudServer::SendResult result = server_->send(records, deletes);

        std::vector<RecordName> retry;
        for (const auto& failed : result.failures)
            if (failed.failure.code() == SyncSendFailure::Code::retryLater)
                retry.push_back(failed.name);
        {
            std::lock_guard lock(mutex_);
            if (epoch_ != noted)
                return;
            // `retry` holds saves alone: the deletes of the batch all leave.
            state_.queue().removeSent(batch, retry);
        }
        if (!result.saved.empty() || !result.deleted.empty())
            server_->notifySubscribers(this);
        deliver(SyncEvent::sent({std::move(result.saved), std::move(result.failures),
                                 std::move(result.deleted), std::move(result.deleteFailures)}));
        deliverSnapshot();
        if (!retry.empty() && retry.size() == records.size() && deletes.empty())
            return;
    }
}

void FakeSyncTransport::fetchChanges() {
    fetchChanges({allSyncZones().begin(), allSyncZones().end()});
}

void FakeSyncTransport::fetchChanges(const std::vector<SyncZone>& zones, std::stop_token stop) {
    std::optional<FetchFailure> failure;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            throw SyncTransportError::stopped();
        if (!user_ || delegate_.expired())
            return;
        failure = std::exchange(nextFetchFailure_, std::nullopt);
    }
    if (failure && failure->afterZones == 0)
        std::rethrow_exception(failure->error);
    bool completed = runFetch(zones, failure, stop);
    if (completed && contains(zones, SyncZone::library))
        deliver(SyncEvent::caughtUp());
}

bool FakeSyncTransport::runFetch(const std::vector<SyncZone>& zones,
                                 const std::optional<FetchFailure>& failure, const std::stop_token& stop) {
    std::lock_guard gate(gate_);
    std::uint64_t noted = 0;
    FakeCloudServer::Tokens tokens;
    std::optional<double> rate;
    {
        std::lock_guard lock(mutex_);
        noted = epoch_;
        tokens = state_.tokens;
    }
    FakeCloudServer::Changes changes = server_->changes(tokens, zones);
    if (epochChanged(noted))
        return false;
    if (!changes.zoneDeletions.empty())
        deliver(SyncEvent::zonesDeleted(changes.zoneDeletions));

    int finished = 0;
    for (SyncZone zone : allSyncZones()) {
        if (!contains(zones, zone))
            continue;
        if (epochChanged(noted))
            return false;
        if (failure && finished == failure->afterZones)
            std::rethrow_exception(failure->error);

        std::vector<SyncRecord> records;
        for (const SyncRecord& record : changes.records)
            if (record.name.zone() == zone)
                records.push_back(record);
        std::vector<RecordName> deleted;
        for (const RecordName& name : changes.deletions)
            if (name.zone() == zone)
                deleted.push_back(name);

        if (!records.empty() || !deleted.empty()) {
            {
                std::lock_guard lock(mutex_);
                rate = downloadRate_;
            }
            if (rate && std::isfinite(*rate) && *rate > 0 && !records.empty()) {
                std::int64_t bytes = 0;
                for (const SyncRecord& record : records)
                    bytes += static_cast<std::int64_t>(record.body.size()) + assetSize(record);
                auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(static_cast<double>(bytes) / *rate));
                if (!clock_.sleepUntil(clock_.now() + wait, stop))
                    throw CancellationError();
            }
            deliver(SyncEvent::fetched(std::move(records), std::move(deleted)));
        }
        {
            std::lock_guard lock(mutex_);
            if (epoch_ != noted)
                return false;
            if (auto token = changes.tokens.find(zone); token != changes.tokens.end())
                state_.tokens[zone] = token->second;
            else
                state_.tokens.erase(zone);
        }
        deliverSnapshot();
        ++finished;
    }
    return !epochChanged(noted);
}

} // namespace corvanel
