#include "CorvanelSync/Server/PostgresTransport.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Server/PostgresAssets.h"
#include "CorvanelSync/Server/PostgresTransaction.h"
#include "CorvanelSync/Server/SyncServerError.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "CorvanelSync/Transport/OfflineRetry.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"
#include "CorvanelSync/Transport/SyncTransportError.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvanel {
namespace {

using platform::PostgresConnection;
using platform::PostgresError;
using Parameter = platform::PostgresParameter;

// The zones this transport fetches, in order; Media reaches the computer only through the media transport.
constexpr SyncZone fetchedZones[] = {SyncZone::library, SyncZone::transcripts};

std::string zoneText(SyncZone zone) {
    return std::string(rawValue(zone));
}

Parameter bytesOf(const std::vector<std::uint8_t>& bytes) {
    return Parameter::bytes(bytes);
}

std::vector<std::uint8_t> bytesOf(std::string_view bytes) {
    return {bytes.begin(), bytes.end()};
}

// The tag travels in the record's system fields as the JSON text of the integer.
std::vector<std::uint8_t> systemFields(std::int64_t tag) {
    std::string text = std::to_string(tag);
    return {text.begin(), text.end()};
}

std::optional<std::int64_t> tagOf(const std::optional<std::vector<std::uint8_t>>& fields) {
    if (!fields)
        return std::nullopt;
    JsonValue value = JsonValue::parse(fields->begin(), fields->end(), nullptr, false);
    if (value.is_discarded() || !value.is_number_integer())
        return std::nullopt;
    return value.get<std::int64_t>();
}

SyncZoneDeletion deletionReason(const std::string& text) {
    if (text == "purged")
        return SyncZoneDeletion::purged;
    if (text == "encryptedDataReset")
        return SyncZoneDeletion::encryptedDataReset;
    return SyncZoneDeletion::deleted;
}

} // namespace

// One batch of a zone's changes as read. It holds its records' files until it hands them over to be
// delivered: a batch read ahead and never delivered takes them away with it.
struct PostgresTransport::FetchedBatch {
    enum class End {
        none,   // a batch
        noZone, // the server has no such zone
        stale,  // the epoch moved, or the zone was made again since the token
    };
    End end = End::none;
    std::vector<SyncRecord> modified;
    std::vector<RecordName> deleted;
    // A row that breaks the rules of the schema, told in a sentence: the zone's fetch stops before it.
    std::optional<std::string> bad;
    Token next;            // the token once the batch is delivered
    bool complete = false; // the batch reaches the zone's change count
    // The zone's changes after `next` when the batch was read: at most that many rows are left.
    std::int64_t rest = 0;

    FetchedBatch() = default;
    FetchedBatch(FetchedBatch&& other) noexcept { *this = std::move(other); }
    FetchedBatch& operator=(FetchedBatch&& other) noexcept {
        if (this == &other)
            return *this;
        removeFiles();
        end = other.end;
        modified = std::exchange(other.modified, {});
        deleted = std::exchange(other.deleted, {});
        bad = std::move(other.bad);
        next = other.next;
        complete = other.complete;
        rest = other.rest;
        return *this;
    }
    ~FetchedBatch() { removeFiles(); }

    // The event that delivers the batch; its files are then the delegate's.
    SyncEvent handedOver() {
        return SyncEvent::fetched(std::exchange(modified, {}), std::exchange(deleted, {}));
    }

private:
    void removeFiles() noexcept {
        for (const SyncRecord& record : modified) {
            std::error_code ignored;
            if (record.asset)
                std::filesystem::remove(*record.asset, ignored);
        }
        modified.clear();
    }
};

// A batch read on the fetch's second connection while the fetching thread delivers the one before.
struct PostgresTransport::ReadAhead {
    std::optional<SyncZone> zone; // of the batch read
    std::optional<FetchedBatch> batch;
    std::exception_ptr failed;
    // Last, so that it is joined before the batch it read, never delivered, takes its files away.
    std::jthread reading;
};

// The next zone's batches, read on a connection of their own from the start of a zone of several batches,
// a few ahead of the one delivered, and told to the delegate (comingUp) before the deliveries ahead of
// them: a delegate that takes long over each record, writing each file it brings, can begin on them then.
struct PostgresTransport::ReadEarly {
    struct Read {
        FetchedBatch batch;
        std::size_t told = 0; // of its records, the first ones
    };
    std::optional<SyncZone> zone; // of the batches read; none once they are all taken
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Read> batches; // read and not yet taken, in their order, at most `earlyBatches`
    // The records of the batch being read whose files are whole, and how many of them were told: a batch
    // of large files takes a while to read, and its first records need not wait for its last.
    std::vector<SyncRecord> reading;
    std::size_t readingTold = 0;
    bool done = false;        // no more is read
    std::exception_ptr failed;
    std::unique_ptr<PostgresConnection> connection;
    // Last, so that it is joined before the batches it read, never delivered, take their files away, and
    // before the connection it reads on closes.
    std::jthread reader;

    // Whether a batch of `of` is still to be taken from here.
    bool holds(SyncZone of) {
        std::lock_guard lock(mutex);
        return zone == of && (!batches.empty() || !done);
    }
};

struct PostgresTransport::Batch {
    SyncEvent::Sent sent;
    std::vector<RecordName> retry;
    std::size_t records = 0;
};

std::vector<std::uint8_t> PostgresTransport::State::encoded() const {
    JsonValue tokenMap = JsonValue::object();
    for (const auto& [zone, token] : tokens)
        tokenMap[zoneText(zone)] = JsonValue::array({token.epoch, token.change});
    JsonValue object = JsonValue::object();
    object["tokens"] = std::move(tokenMap);
    OutgoingQueue::encodeInto(object, pendingZones, pendingSaves, pendingDeletes);
    if (account)
        object["account"] = *account;
    if (library)
        object["library"] = *library;
    std::string text = JsonWriter::compact(object);
    return {text.begin(), text.end()};
}

std::optional<PostgresTransport::State>
PostgresTransport::State::decode(const std::vector<std::uint8_t>& data) {
    JsonValue object = JsonValue::parse(data.begin(), data.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    State state;
    auto tokens = object.find("tokens");
    if (tokens == object.end() || !tokens->is_object())
        return std::nullopt;
    for (const auto& [key, value] : tokens->items()) {
        auto zone = syncZone(key);
        if (!zone || !value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
            !value[1].is_number_integer())
            return std::nullopt;
        state.tokens[*zone] = {value[0].get<std::int64_t>(), value[1].get<std::int64_t>()};
    }
    if (!state.queue().decodeFrom(object))
        return std::nullopt;
    for (auto [key, field] : {std::pair{"account", &state.account}, std::pair{"library", &state.library}}) {
        auto it = object.find(key);
        if (it == object.end())
            continue;
        if (!it->is_string())
            return std::nullopt;
        *field = it->get<std::string>();
    }
    return state;
}

PostgresTransport::PostgresTransport(Connect connect, std::string account, bool automaticallySync,
                                     ContinuousClock& clock)
    : connect_(std::move(connect)), account_(std::move(account)), automaticallySync_(automaticallySync),
      clock_(clock) {}

std::shared_ptr<PostgresTransport> PostgresTransport::make(const SyncServerSettings& settings,
                                                           bool automaticallySync) {
    return std::make_shared<PostgresTransport>(
        [settings] { return PostgresConnection::open(settings.connectionParameters()); }, settings.account(),
        automaticallySync);
}

PostgresTransport::~PostgresTransport() {
    {
        std::lock_guard lock(mutex_);
        isStopped_ = true;
        ++epoch_;
        pauses_.request_stop();
    }
    for (std::jthread* thread : {&listener_, &scheduled_}) {
        if (thread->joinable()) {
            thread->request_stop();
            thread->join();
        }
    }
    if (remover_.joinable())
        remover_.join();
    if (assets_) {
        std::error_code ignored;
        std::filesystem::remove_all(*assets_, ignored);
    }
}

PostgresTransport::State PostgresTransport::freshState() const {
    State state;
    state.account = state_.account;
    state.library = state_.library;
    return state;
}

bool PostgresTransport::epochChanged(std::uint64_t noted) const {
    std::lock_guard lock(mutex_);
    return epoch_ != noted;
}

void PostgresTransport::start(std::weak_ptr<SyncTransportDelegate> delegate,
                              std::optional<std::vector<std::uint8_t>> savedState) {
    if (listener_.joinable()) {
        listener_.request_stop();
        listener_.join();
    }
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        std::optional<State> decoded = savedState ? State::decode(*savedState) : std::nullopt;
        if (savedState && !decoded)
            FileLog::write(
                "sync: the saved state of the sync server transport does not read; starting from scratch");
        state_ = decoded ? std::move(*decoded) : State{};
        ++epoch_;
        isStopped_ = false;
        pauses_ = std::stop_source();
    }
    if (!automaticallySync_)
        return;
    if (!weak_from_this().lock())
        throw std::logic_error("a transport that syncs on its own must be held by a shared_ptr");
    listener_ = std::jthread(ThreadGuard::guarded("sync", [this](std::stop_token stop) { listen(stop); }));
    std::lock_guard lock(mutex_);
    scheduleSync(true, true);
}

void PostgresTransport::stop() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        isStopped_ = true;
        ++epoch_;
        wantsSend_ = false;
        wantsFetch_ = false;
        pauses_.request_stop();
    }
    listener_.request_stop();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return deliveries_ == 0; });
    state_ = freshState();
}

void PostgresTransport::queueZones(const std::vector<SyncZone>& zones) {
    std::lock_guard lock(mutex_);
    if (isStopped_)
        return;
    state_.queue().queueZones(zones);
    scheduleSync(true, false);
}

void PostgresTransport::queueSaves(const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    if (isStopped_ || names.empty())
        return;
    state_.queue().queueSaves(names);
    scheduleSync(true, false);
}

void PostgresTransport::queueDeletes(const std::vector<RecordName>& names) {
    std::lock_guard lock(mutex_);
    if (isStopped_ || names.empty())
        return;
    state_.queue().queueDeletes(names);
    scheduleSync(true, false);
}

std::unordered_set<RecordName> PostgresTransport::pendingSaves() {
    std::lock_guard lock(mutex_);
    return state_.queue().pendingSaves();
}

void PostgresTransport::resetState() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        state_ = freshState();
        // A send or fetch under way ends at its next check and reports nothing more, no `caughtUp` either.
        ++epoch_;
    }
    deliverSnapshot();
    std::lock_guard lock(mutex_);
    scheduleSync(false, true);
}

PostgresTransport::State PostgresTransport::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void PostgresTransport::settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !isScheduled_; });
}

SyncSendFailure PostgresTransport::failure(const PostgresError& error) {
    const std::string& state = error.sqlState();
    if (state == "40001" || state == "40P01" || state == "53300" || state == "57P01" ||
        state.starts_with("08"))
        return SyncSendFailure::retryLater();
    if (state == "53100" || state == "CV001")
        return SyncSendFailure::quotaExceeded();
    return SyncSendFailure::other("SQLSTATE " + (state.empty() ? std::string("none") : state));
}

void PostgresTransport::rethrow(const PostgresError& error) {
    switch (error.kind()) {
    case PostgresError::Kind::unreachable:
        throw SyncConnectionError(SyncConnectionError::Code::couldNotConnect, error.what());
    case PostgresError::Kind::connectionLost:
        throw SyncConnectionError(SyncConnectionError::Code::connectionLost, error.what());
    case PostgresError::Kind::certificateRejected:
        throw SyncServerError::certificateRejected(error.what());
    case PostgresError::Kind::authenticationRefused:
        throw SyncServerError::refused(error.what());
    case PostgresError::Kind::statement:
        break;
    }
    throw failure(error);
}

template <typename Body> auto PostgresTransport::guarded(Body&& body) {
    try {
        return body();
    } catch (const PostgresError& error) {
        if (error.connectionFailed())
            connection_.reset();
        FileLog::write("sync: the sync server failed: " + std::string(error.what()));
        rethrow(error);
    }
}

PostgresConnection& PostgresTransport::connection() {
    if (connection_ && !connection_->isBroken())
        return *connection_;
    connection_.reset();
    std::unique_ptr<PostgresConnection> opened = connect_();
    auto library = opened->exec("SELECT schema_version, id::text FROM library");
    if (library.rows() != 1 || library.integer(0, 0) != schemaVersion)
        throw SyncServerError::wrongSchema("the library table holds no schema " +
                                           std::to_string(schemaVersion));
    std::string id = library.text(0, 1);

    std::optional<SyncAccountChange> change;
    {
        std::lock_guard lock(mutex_);
        std::string user = account_ + "#" + id;
        if (!state_.account)
            change = SyncAccountChange::signedIn(user);
        else if (*state_.account != account_ || state_.library != id) {
            change = SyncAccountChange::switched(*state_.account + "#" + state_.library.value_or(""), user);
            state_ = State{};
        }
        state_.account = account_;
        state_.library = id;
    }
    connection_ = std::move(opened);
    if (change) {
        deliver(SyncEvent::accountChanged(*change));
        deliverSnapshot();
    }
    return *connection_;
}

void PostgresTransport::scheduleSync(bool send, bool fetch) {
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

void PostgresTransport::setOnServerOutcome(ServerOutcome onOutcome) {
    std::lock_guard lock(mutex_);
    onOutcome_ = std::move(onOutcome);
}

void PostgresTransport::tellOutcome(std::exception_ptr failure) {
    ServerOutcome onOutcome;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            return;
        onOutcome = onOutcome_;
    }
    if (onOutcome)
        onOutcome(std::move(failure));
}

bool PostgresTransport::pauseAfter(std::size_t failures, std::stop_token stop) {
    std::stop_token stopped;
    {
        std::lock_guard lock(mutex_);
        stopped = pauses_.get_token();
    }
    std::stop_source cut;
    std::stop_callback byThread(stop, [&] { cut.request_stop(); });
    std::stop_callback byTransport(stopped, [&] { cut.request_stop(); });
    const auto pause = OfflineRetry::pauses[std::min(failures, OfflineRetry::pauses.size()) - 1];
    clock_.sleepUntil(clock_.now() + pause, cut.get_token());
    return !cut.stop_requested();
}

void PostgresTransport::runScheduledSync(std::stop_token stop) {
    // Failed attempts in a row that only meant the server could not be reached: the work is tried again
    // after OfflineRetry's pauses, for as long as that lasts, so that it does not wait for a change or a
    // NOTIFY that may never come (a listener that came back finds nothing new to tell).
    std::size_t offline = 0;
    while (true) {
        bool send = false;
        {
            std::lock_guard lock(mutex_);
            if (isStopped_ || stop.stop_requested() || (!wantsSend_ && !wantsFetch_)) {
                isScheduled_ = false;
                changed_.notify_all();
                return;
            }
            send = std::exchange(wantsSend_, false);
            if (!send)
                wantsFetch_ = false;
        }
        try {
            if (send)
                sendChanges();
            else
                fetchChanges();
            if (offline > 0)
                FileLog::write(std::string("sync: ") + (send ? "sending" : "fetching") + " works again");
            offline = 0;
            tellOutcome(nullptr);
        } catch (const SyncTransportError&) {
            // Stopped under way: nothing to tell.
        } catch (const std::exception& error) {
            // Any other failure leaves the work queued for the next turn: the next change, NOTIFY or start.
            if (!OfflineRetry::isOffline(error) || offline == 0)
                FileLog::write(std::string("sync: ") + (send ? "sending" : "fetching") + " failed: " + error.what());
            tellOutcome(std::current_exception());
            if (!OfflineRetry::isOffline(error))
                continue;
            {
                std::lock_guard lock(mutex_);
                (send ? wantsSend_ : wantsFetch_) = true;
            }
            // The first retry goes at once: a connection that broke while idle (the server restarted) is
            // dropped by the failure, and a fresh one may well work.
            if (++offline > 1 && !pauseAfter(offline - 1, stop))
                continue;
        }
    }
}

void PostgresTransport::listen(std::stop_token stop) {
    std::size_t failures = 0;
    while (!stop.stop_requested()) {
        try {
            std::unique_ptr<PostgresConnection> connection = connect_();
            connection->exec("LISTEN corvanel_changes");
            if (failures > 0)
                FileLog::write("sync: listening to the sync server again");
            failures = 0;
            tellOutcome(nullptr);
            {
                // Whatever changed while nobody listened.
                std::lock_guard lock(mutex_);
                scheduleSync(false, true);
            }
            while (!stop.stop_requested()) {
                auto notifications = connection->waitForNotifications(stop);
                bool fromElsewhere =
                    std::any_of(notifications.begin(), notifications.end(),
                                [&](const auto& notification) { return notification.payload != instance_; });
                if (fromElsewhere) {
                    std::lock_guard lock(mutex_);
                    scheduleSync(false, true);
                }
            }
        } catch (const std::exception& error) {
            if (stop.stop_requested())
                break;
            if (failures == 0)
                FileLog::write(std::string("sync: not listening to the sync server: ") + error.what());
            std::exception_ptr failure = std::current_exception();
            if (const auto* failed = dynamic_cast<const PostgresError*>(&error)) {
                try {
                    rethrow(*failed);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            tellOutcome(failure);
            ++failures;
            pauseAfter(failures, stop);
        }
    }
}

template <typename Call> bool PostgresTransport::callDelegate(Call&& call) {
    std::shared_ptr<SyncTransportDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (isStopped_ || !(delegate = delegate_.lock()))
            return false;
        ++deliveries_;
    }
    struct EndDelivery {
        PostgresTransport& transport;
        ~EndDelivery() {
            std::lock_guard lock(transport.mutex_);
            if (--transport.deliveries_ == 0)
                transport.changed_.notify_all();
        }
    } end{*this};
    call(*delegate);
    return true;
}

void PostgresTransport::deliver(const SyncEvent& event) {
    callDelegate([&](SyncTransportDelegate& delegate) { delegate.handle(event); });
}

void PostgresTransport::requestRecords(const std::vector<RecordName>& names,
                                       const SyncTransportDelegate::TakeRecord& take) {
    if (callDelegate([&](SyncTransportDelegate& delegate) { delegate.records(names, take); }))
        return;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!take(i, std::nullopt))
            return;
}

void PostgresTransport::deliverSnapshot() {
    std::vector<std::uint8_t> data;
    {
        std::lock_guard lock(mutex_);
        data = state_.encoded();
    }
    deliver(SyncEvent::stateChanged(std::move(data)));
}

std::filesystem::path PostgresTransport::newAssetPath() {
    std::lock_guard lock(mutex_);
    if (!assets_) {
        assets_ = AppPaths::temporaryDirectory() / ("sync-server-" + instance_);
        AppPaths::createPrivateDirectories(*assets_);
    }
    return *assets_ / UUID::random().uuidString();
}

std::optional<SyncRecord> PostgresTransport::storedRecord(PostgresConnection& connection,
                                                          const RecordName& name) {
    std::string zone = zoneText(name.zone());
    auto row = connection.exec("SELECT kind, body, tag, asset_size FROM record WHERE zone = $1 AND name = $2",
                               {Parameter::text(zone), Parameter::text(name.text())});
    if (row.rows() == 0)
        return std::nullopt;
    if (row.text(0, 0) != name.recordType())
        throw SyncSendFailure::other("The server’s copy of " + name.text() + " is of another kind.");
    SyncRecord record{name, bytesOf(row.bytes(0, 1)), std::nullopt, systemFields(row.integer(0, 2))};
    if (!row.isNull(0, 3)) {
        std::int64_t size = row.integer(0, 3);
        if (size < 0 || size > assetLimit)
            throw SyncSendFailure::other("The server’s copy of " + name.text() +
                                         " has a file of an impossible size.");
        record.asset = newAssetPath();
        PostgresAssets::read(connection, zone, name.text(), size, *record.asset);
    }
    return record;
}

void PostgresTransport::sendChanges() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            throw SyncTransportError::stopped();
        if (delegate_.expired())
            return;
    }
    std::lock_guard gate(gate_);
    std::uint64_t noted = 0;
    {
        std::lock_guard lock(mutex_);
        noted = epoch_;
    }
    guarded([&] {
        PostgresConnection& database = connection();
        while (!epochChanged(noted)) {
            std::vector<SyncZone> zones;
            {
                std::lock_guard lock(mutex_);
                zones = state_.pendingZones;
            }
            if (!zones.empty()) {
                for (SyncZone zone : zones)
                    database.exec("INSERT INTO zone (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                                  {Parameter::text(zoneText(zone))});
                std::lock_guard lock(mutex_);
                if (epoch_ != noted)
                    return;
                // A zone queued during the call waits for the next send.
                state_.queue().removeZones(zones);
            }
            OutgoingQueue::Batch batch;
            {
                std::lock_guard lock(mutex_);
                batch = state_.queue().nextBatch(batchLimit);
            }
            if (batch.saves.empty() && batch.deletes.empty())
                return;
            if (!sendBatch(noted, batch))
                return;
        }
    });
}

namespace {

// How many records of a send go to the server in one round trip at most.
constexpr std::size_t recordsPerTrip = 8;
// The savepoints of a trip's records by their place in it, each nested in the one before.
constexpr const char* tripSavepoints[recordsPerTrip] = {"record_1", "record_2", "record_3", "record_4",
                                                        "record_5", "record_6", "record_7", "record_8"};

// One record of a send on its way: its zone's change counter, and its file opened.
struct Outgoing {
    const SyncRecord* record;
    std::string zone;
    std::int64_t* counter;
    std::unique_ptr<PostgresAssets::Upload> upload;
};

// Counts what goes through a pipeline.
class CountedPipeline final : public platform::PostgresPipeline {
public:
    explicit CountedPipeline(platform::PostgresPipeline& pipeline) : pipeline_(pipeline) {}
    void send(std::string_view sql, const std::vector<Parameter>& parameters, bool keep) override {
        pipeline_.send(sql, parameters, keep);
        ++sent;
    }
    std::size_t sent = 0;

private:
    platform::PostgresPipeline& pipeline_;
};

// Writes the records of `trip` inside their batch's transaction in one round trip, in order, each in a
// savepoint nested in the one before, and answers how many of them are done: saved (handed to `saved` with
// the new tag) or refused (into `failures`, and `retry` when it may go again). The savepoints of the trip
// before (`holdsSavepoints`) are released on the way. A row carries its file's size from the start, and
// whether it was written is known only from the answers: a refusal takes back that record with what was
// written on top of it, the records after it, which are the caller's to send again; the server's copy is
// read (`stored`) once it is taken back.
std::size_t saveRecords(PostgresConnection& database, std::vector<Outgoing>& trip, bool& holdsSavepoints,
                        std::vector<RecordName>& retry, std::vector<SyncEvent::Failed>& failures,
                        const std::function<void(const SyncRecord&, std::int64_t)>& saved,
                        const std::function<std::optional<SyncRecord>(const RecordName&)>& stored) {
    const bool releases = std::exchange(holdsSavepoints, false);
    std::vector<std::size_t> statements(trip.size(), 0);
    std::size_t queued = 0;
    std::optional<FileError> unread; // of the last record queued
    std::vector<platform::PostgresOutcome> outcomes =
        database.pipeline([&](platform::PostgresPipeline& inner) {
            CountedPipeline pipeline(inner);
            if (releases)
                pipeline.send("RELEASE SAVEPOINT record_1", {}, false);
            // Each row's change as if the records before it in the trip were saved.
            std::map<std::string, std::int64_t> changes;
            for (; queued < trip.size() && !unread; ++queued) {
                const Outgoing& item = trip[queued];
                const SyncRecord& record = *item.record;
                const RecordName& name = record.name;
                const std::size_t before = pipeline.sent;
                pipeline.send(std::string("SAVEPOINT ") + tripSavepoints[queued], {}, false);
                std::int64_t change = ++changes.try_emplace(item.zone, *item.counter).first->second;
                std::vector<Parameter> values{Parameter::text(item.zone),
                                              Parameter::text(name.text()),
                                              Parameter::text(std::string(name.recordType())),
                                              bytesOf(record.body),
                                              Parameter::integer(change),
                                              item.upload ? Parameter::integer(item.upload->size())
                                                          : Parameter::null()};
                if (std::optional<std::int64_t> carried = tagOf(record.systemFields)) {
                    values.push_back(Parameter::integer(*carried));
                    // A record sent without a file keeps the one it has.
                    pipeline.send(
                        "WITH revived AS (DELETE FROM deletion WHERE zone = $1 AND name = $2) "
                        "UPDATE record SET kind = $3, body = $4, tag = nextval('record_tag'), "
                        "change = $5, modified = now(), asset_size = coalesce($6::bigint, asset_size) "
                        "WHERE zone = $1 AND name = $2 AND tag = $7 RETURNING tag",
                        values, true);
                    if (item.upload)
                        pipeline.send("DELETE FROM asset_chunk WHERE zone = $1 AND name = $2",
                                      {values[0], values[1]}, true);
                } else {
                    // A new row has no chunks to replace: a chunk cannot name a record that is not there.
                    pipeline.send("WITH revived AS (DELETE FROM deletion WHERE zone = $1 AND name = $2) "
                                  "INSERT INTO record (zone, name, kind, body, tag, change, asset_size) "
                                  "VALUES ($1, $2, $3, $4, nextval('record_tag'), $5, $6) "
                                  "ON CONFLICT (zone, name) DO NOTHING RETURNING tag",
                                  values, true);
                }
                if (item.upload) {
                    try {
                        PostgresAssets::queueChunks(pipeline, item.zone, name.text(), *item.upload);
                    } catch (const FileError& error) {
                        unread = error;
                    }
                }
                statements[queued] = pipeline.sent - before;
            }
        });

    std::size_t at = 0;
    // The savepoints fail only with the transaction, which takes the whole batch back.
    auto savepoint = [&](const platform::PostgresOutcome& outcome) {
        if (outcome.error)
            throw *outcome.error;
        if (!outcome.result)
            throw PostgresError(PostgresError::Kind::statement, "", "postgres: a savepoint was skipped");
    };
    if (releases)
        savepoint(outcomes[at++]);
    for (std::size_t k = 0; k < queued; ++k) {
        const Outgoing& item = trip[k];
        const RecordName& name = item.record->name;
        const std::size_t first = at;
        at += statements[k];
        savepoint(outcomes[first]);
        holdsSavepoints = true;
        const platform::PostgresOutcome& written = outcomes[first + 1];
        std::optional<PostgresError> refused = written.error;
        for (std::size_t s = first + 2; s < at && !refused; ++s)
            refused = outcomes[s].error;
        const bool rowWritten = written.result && written.result->rows() > 0;
        const bool fileRead = k + 1 < queued || !unread;
        if (rowWritten && !refused && fileRead) {
            *item.counter += 1;
            saved(*item.record, written.result->integer(0, 0));
            continue;
        }

        auto unreadable = [&](const FileError& error) {
            FileLog::write("sync: the file of " + name.text() + " could not be read: " + error.what());
            failures.push_back({name, SyncSendFailure::other("The file of the record could not be read.")});
        };
        auto refusedBy = [&](const PostgresError& error) {
            SyncSendFailure failed = PostgresTransport::failure(error);
            if (failed.code() == SyncSendFailure::Code::retryLater)
                retry.push_back(name);
            failures.push_back({name, std::move(failed)});
        };
        const std::string rollback = std::string("ROLLBACK TO SAVEPOINT ") + tripSavepoints[k];
        database.exec(rollback);
        if (written.result && !rowWritten) {
            // The row as it stands in this transaction, which holds the zone: no writer can move it.
            try {
                std::optional<SyncRecord> server = stored(name);
                failures.push_back({name, server ? SyncSendFailure::conflict(std::move(*server))
                                                 : SyncSendFailure::missing()});
            } catch (const PostgresError& error) {
                if (error.connectionFailed())
                    throw;
                database.exec(rollback);
                refusedBy(error);
            } catch (const SyncSendFailure& failed) {
                failures.push_back({name, failed});
            } catch (const FileError& error) {
                unreadable(error);
            }
        } else if (refused) {
            refusedBy(*refused);
        } else {
            unreadable(*unread);
        }
        return k + 1;
    }
    return queued;
}

} // namespace

bool PostgresTransport::sendBatch(std::uint64_t noted, const OutgoingQueue::Batch& queued) {
    const std::vector<RecordName>& saves = queued.saves;
    const std::vector<RecordName>& deletes = queued.deletes;

    // The engine takes longer to build a record than the server to write it: a helper asks for the
    // records one by one, in their order, while this thread writes each as soon as it is built. What the
    // server receives is what it received when every record was built first.
    struct Built {
        std::mutex mutex;
        std::condition_variable ready;
        std::vector<std::optional<SyncRecord>> records;
        std::size_t count = 0;     // records[0, count) are built
        bool epochMoved = false;   // the transport was stopped or reset on the way: nothing is sent
        std::exception_ptr error;  // the request of records[count] threw
        bool finished = false;     // no more records come
    } built;
    built.records.resize(saves.size());
    std::jthread builder([&](std::stop_token stop) {
        try {
            requestRecords(saves, [&](std::size_t i, std::optional<SyncRecord> record) {
                const bool moved = epochChanged(noted);
                {
                    std::lock_guard lock(built.mutex);
                    built.records[i] = std::move(record);
                    built.count = i + 1;
                    built.epochMoved = moved;
                }
                built.ready.notify_all();
                return !moved && !stop.stop_requested();
            });
        } catch (...) {
            std::lock_guard lock(built.mutex);
            built.error = std::current_exception();
        }
        // A delegate that handed over fewer records than asked sent nothing for the rest.
        {
            std::lock_guard lock(built.mutex);
            built.finished = true;
        }
        built.ready.notify_all();
    });
    // Record i as built, or false when nothing of the batch may go; rethrows what its request threw.
    auto awaitRecord = [&](std::size_t i) {
        std::unique_lock lock(built.mutex);
        built.ready.wait(lock, [&] { return built.count > i || built.epochMoved || built.error || built.finished; });
        if (built.count <= i && built.error)
            std::rethrow_exception(built.error);
        return !built.epochMoved;
    };

    PostgresConnection& database = *connection_;
    Batch batch;
    {
        PostgresTransaction transaction(database, "BEGIN");
        // Every writer locks its zones in the order of their names, so two sends never wait for each other
        // in a circle; the lock also orders the changes of a zone as they commit.
        std::set<std::string> zoneNames;
        for (const RecordName& name : saves)
            zoneNames.insert(zoneText(name.zone()));
        for (const RecordName& name : deletes)
            zoneNames.insert(zoneText(name.zone()));
        std::map<std::string, std::int64_t> counters, started;
        for (const std::string& zone : zoneNames) {
            auto row =
                database.exec("SELECT change FROM zone WHERE name = $1 FOR UPDATE", {Parameter::text(zone)});
            if (row.rows() == 1)
                counters[zone] = row.integer(0, 0);
        }
        started = counters;

        // One record's statements in a savepoint of their own: a refusal takes back that record alone.
        auto attempt = [&](const RecordName& name, std::vector<SyncEvent::Failed>& failures, auto&& body) {
            database.exec("SAVEPOINT one_record");
            try {
                body();
                database.exec("RELEASE SAVEPOINT one_record");
                return;
            } catch (const PostgresError& error) {
                if (error.connectionFailed())
                    throw;
                database.exec("ROLLBACK TO SAVEPOINT one_record");
                SyncSendFailure failed = failure(error);
                if (failed.code() == SyncSendFailure::Code::retryLater)
                    batch.retry.push_back(name);
                failures.push_back({name, std::move(failed)});
            } catch (const SyncSendFailure& failed) {
                database.exec("ROLLBACK TO SAVEPOINT one_record");
                failures.push_back({name, failed});
            } catch (const FileError& error) {
                database.exec("ROLLBACK TO SAVEPOINT one_record");
                FileLog::write("sync: the file of " + name.text() + " could not be read: " + error.what());
                failures.push_back(
                    {name, SyncSendFailure::other("The file of the record could not be read.")});
            }
        };

        // Records go to the server a trip of those built at a time; a trip's savepoints are released with
        // the next trip's statements, not in a round trip of their own.
        auto isBuilt = [&](std::size_t i) {
            std::lock_guard lock(built.mutex);
            return built.count > i && !built.epochMoved;
        };
        std::vector<bool> done(saves.size(), false);
        std::size_t counted = 0; // records[0, counted) are counted in the batch
        bool holdsSavepoints = false;
        for (std::size_t next = 0; next < saves.size();) {
            std::vector<Outgoing> trip;
            std::vector<std::size_t> places;
            std::size_t i = next;
            for (; i < saves.size() && trip.size() < recordsPerTrip; ++i) {
                if (done[i])
                    continue;
                // The first waits for its build; the others go along only when built already.
                if (trip.empty() && i == next) {
                    if (!awaitRecord(i))
                        return false;
                } else if (!isBuilt(i)) {
                    break;
                }
                if (!built.records[i]) {
                    done[i] = true;
                    continue;
                }
                const SyncRecord& record = *built.records[i];
                if (i >= counted) {
                    ++batch.records;
                    counted = i + 1;
                }
                const RecordName& name = record.name;
                std::string zone = zoneText(name.zone());
                auto counter = counters.find(zone);
                if (counter == counters.end()) {
                    batch.sent.failedSaves.push_back({name, SyncSendFailure::zoneMissing()});
                    done[i] = true;
                    continue;
                }
                Outgoing item{&record, zone, &counter->second, nullptr};
                if (record.asset) {
                    try {
                        item.upload = std::make_unique<PostgresAssets::Upload>(*record.asset);
                    } catch (const FileError& error) {
                        FileLog::write("sync: the file of " + name.text() +
                                       " could not be read: " + error.what());
                        batch.sent.failedSaves.push_back(
                            {name, SyncSendFailure::other("The file of the record could not be read.")});
                        done[i] = true;
                        continue;
                    }
                    if (item.upload->size() > assetLimit) {
                        batch.sent.failedSaves.push_back(
                            {name, SyncSendFailure::other(
                                       "The file of the record is larger than the server takes.")});
                        done[i] = true;
                        continue;
                    }
                }
                trip.push_back(std::move(item));
                places.push_back(i);
            }
            if (trip.empty()) {
                next = i;
                continue;
            }
            std::size_t settled = saveRecords(
                database, trip, holdsSavepoints, batch.retry, batch.sent.failedSaves,
                [&](const SyncRecord& record, std::int64_t tag) {
                    batch.sent.saved.push_back({record.name, record.body, record.asset, systemFields(tag)});
                },
                [&](const RecordName& name) { return storedRecord(database, name); });
            for (std::size_t k = 0; k < settled; ++k)
                done[places[k]] = true;
            // The records after a refused one went back with it and go again.
            next = settled < trip.size() ? places[settled] : i;
        }
        if (holdsSavepoints)
            database.exec("RELEASE SAVEPOINT record_1");

        for (const RecordName& name : deletes) {
            std::string zone = zoneText(name.zone());
            auto counter = counters.find(zone);
            if (counter == counters.end()) {
                batch.sent.failedDeletes.push_back({name, SyncSendFailure::zoneMissing()});
                continue;
            }
            attempt(name, batch.sent.failedDeletes, [&] {
                std::vector<Parameter> key{Parameter::text(zone), Parameter::text(name.text())};
                auto removed =
                    database.exec("DELETE FROM record WHERE zone = $1 AND name = $2 RETURNING tag", key);
                if (removed.rows() > 0) {
                    std::int64_t change = counter->second + 1;
                    database.exec("INSERT INTO deletion (zone, name, change) VALUES ($1, $2, $3) "
                                  "ON CONFLICT (zone, name) DO UPDATE SET change = excluded.change",
                                  {key[0], key[1], Parameter::integer(change)});
                    counter->second = change;
                }
                batch.sent.deleted.push_back(name);
            });
        }

        bool changed = false;
        for (const auto& [zone, change] : counters) {
            if (change == started[zone])
                continue;
            changed = true;
            database.exec("UPDATE zone SET change = $2 WHERE name = $1",
                          {Parameter::text(zone), Parameter::integer(change)});
        }
        if (changed)
            database.exec("SELECT pg_notify($1, $2)", {Parameter::text(channel), Parameter::text(instance_)});
        transaction.commit();
    }

    {
        std::lock_guard lock(mutex_);
        if (epoch_ != noted)
            return false;
        state_.queue().removeSent(queued, batch.retry);
    }
    std::size_t retried = batch.retry.size();
    deliver(SyncEvent::sent(std::move(batch.sent)));
    deliverSnapshot();
    // A batch that came back whole for a retry goes again with the next send, not in a loop now.
    return retried == 0 || retried < batch.records + deletes.size();
}

void PostgresTransport::fetchChanges() {
    {
        std::lock_guard lock(mutex_);
        if (isStopped_)
            throw SyncTransportError::stopped();
        if (delegate_.expired())
            return;
    }
    bool completed = false;
    std::uint64_t noted = 0;
    {
        std::lock_guard gate(gate_);
        // The last fetch's files are long removed by now, all but always.
        if (remover_.joinable())
            remover_.join();
        std::optional<std::filesystem::path> spent;
        {
            std::lock_guard lock(mutex_);
            noted = epoch_;
            // The files of the last fetch were the delegate's to take at once. Removing a first fetch's
            // thousand takes as long as reading a batch: their folder is moved aside in one step and emptied
            // beside this fetch, whose files go into a new one.
            if (assets_) {
                std::filesystem::path aside = *assets_;
                aside += ".spent";
                if (::rename(assets_->c_str(), aside.c_str()) == 0) {
                    spent = std::move(aside);
                    assets_.reset();
                } else {
                    std::error_code ignored;
                    for (const auto& entry : std::filesystem::directory_iterator(*assets_, ignored))
                        std::filesystem::remove(entry.path(), ignored);
                }
            }
        }
        if (spent)
            remover_ = std::jthread(ThreadGuard::guarded("sync", [folder = std::move(*spent)] {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }));
        completed = guarded([&] {
            PostgresConnection& database = connection();
            std::vector<SyncEvent::ZoneDeleted> gone;
            for (SyncZone zone : fetchedZones) {
                std::optional<Token> token;
                {
                    std::lock_guard lock(mutex_);
                    if (auto it = state_.tokens.find(zone); it != state_.tokens.end())
                        token = it->second;
                }
                if (!token)
                    continue;
                auto row = database.exec("SELECT epoch FROM zone WHERE name = $1",
                                         {Parameter::text(zoneText(zone))});
                if (row.rows() == 1 && row.integer(0, 0) == token->epoch)
                    continue;
                auto why = database.exec("SELECT reason FROM zone_deletion WHERE name = $1 AND epoch = $2",
                                         {Parameter::text(zoneText(zone)), Parameter::integer(token->epoch)});
                gone.push_back(
                    {zone, why.rows() == 1 ? deletionReason(why.text(0, 0)) : SyncZoneDeletion::deleted});
            }
            if (!gone.empty()) {
                {
                    std::lock_guard lock(mutex_);
                    if (epoch_ != noted)
                        return false;
                    for (const auto& deletion : gone)
                        state_.tokens.erase(deletion.zone);
                }
                deliver(SyncEvent::zonesDeleted(std::move(gone)));
                deliverSnapshot();
            }
            bool everyZone = true;
            // Declared in this order so that a read ahead under way ends before the connection it reads on.
            std::unique_ptr<PostgresConnection> second;
            ReadAhead ahead;
            ReadEarly early;
            for (std::size_t i = 0; i < std::size(fetchedZones); ++i) {
                if (epochChanged(noted))
                    return false;
                std::optional<SyncZone> nextZone;
                if (i + 1 < std::size(fetchedZones))
                    nextZone = fetchedZones[i + 1];
                everyZone = fetchZone(noted, fetchedZones[i], nextZone, second, ahead, early) && everyZone;
            }
            return everyZone;
        });
    }
    if (completed && !epochChanged(noted))
        deliver(SyncEvent::caughtUp());
}

bool PostgresTransport::fetchZone(std::uint64_t noted, SyncZone zone, std::optional<SyncZone> nextZone,
                                  std::unique_ptr<PostgresConnection>& second, ReadAhead& ahead,
                                  ReadEarly& early) {
    // Applying a batch takes longer than reading one: while a batch is delivered, the next is read on a
    // connection of its own, one batch ahead at most, so that what is held stays two batches' records and
    // files. What the delegate receives, and the token kept after each batch, are what they were when each
    // batch was read only after the one before: the read ahead starts where the batch before ends, and a
    // batch is delivered only once the one before is and its token kept (and, for a zone's first, once the
    // zone before is done and its tokens kept).
    //
    // The next zone's first batch is read from that zone's token, which nothing but that zone's own fetch
    // moves, so it need not wait for this zone's end: it is read ahead once this zone's last batch is known,
    // or earlier, while a batch is delivered after which at most half a batch of this zone is left. That rest
    // is then read on the fetch's own connection, which costs less than the delivery the next zone's read
    // hides behind; the zone's last batch is often a few records, delivered in no time.
    //
    // The second connection is opened only for a zone of more than one batch: a fetch of a few changes would
    // pay more for it than it hides.
    //
    // A zone of more than one batch is a first fetch, or one after long away: then the next zone is read
    // early, from its token too, on a third connection (`early`), up to four batches ahead of the one
    // delivered (so five of its batches' files are held at most), and what is read is told to the delegate
    // before each delivery, so that it can begin on the next zone's records while it applies this zone's,
    // and on the next batch's while it applies one.
    FetchedBatch batch = nextBatch(ahead, early, noted, zone);
    for (bool first = true;; first = false) {
        if (batch.end == FetchedBatch::End::noZone)
            return true; // no zone, nothing to fetch: not a failure
        if (batch.end == FetchedBatch::End::stale)
            return false; // stopped, reset, or the zone deleted since this fetch looked (the next reports it)
        // A return below leaves what is read ahead or early to their owner, which joins each read before it
        // takes away the files of a batch never delivered.
        const bool last = batch.bad || batch.complete;
        if (first && !last && nextZone && !early.zone)
            readEarly(early, noted, *nextZone);
        const bool nextIsEarly = nextZone && early.zone == nextZone;
        if (!nextZone || ahead.zone != nextZone) {
            if (nextZone && !nextIsEarly &&
                (last ? second != nullptr : batch.rest <= std::int64_t(batchLimit / 2)))
                readAhead(ahead, second, noted, *nextZone, std::nullopt);
            else if (!last && !early.holds(zone))
                readAhead(ahead, second, noted, zone, batch.next);
        }
        if (nextIsEarly || early.zone == zone)
            announce(early);
        if (first || !batch.modified.empty() || !batch.deleted.empty())
            deliver(batch.handedOver());
        {
            std::lock_guard lock(mutex_);
            if (epoch_ != noted)
                return false;
            state_.tokens[zone] = batch.next;
        }
        deliverSnapshot();
        if (batch.bad) {
            FileLog::write("sync: zone " + zoneText(zone) + " not fetched: " + *batch.bad);
            return false;
        }
        if (last)
            return true;
        batch = nextBatch(ahead, early, noted, zone);
    }
}

void PostgresTransport::readEarly(ReadEarly& early, std::uint64_t noted, SyncZone zone) {
    early.zone = zone;
    early.reader = std::jthread([this, &early, noted, zone](std::stop_token stop) {
        try {
            early.connection = readAheadConnection();
            std::optional<Token> from;
            while (true) {
                {
                    std::unique_lock lock(early.mutex);
                    if (!early.changed.wait(lock, stop, [&] { return early.batches.size() < earlyBatches; }))
                        return;
                }
                FetchedBatch batch =
                    readBatch(*early.connection, noted, zone, from, true, [&](std::vector<SyncRecord> whole) {
                        std::lock_guard lock(early.mutex);
                        early.reading.insert(early.reading.end(), std::make_move_iterator(whole.begin()),
                                             std::make_move_iterator(whole.end()));
                    });
                const bool more = batch.end == FetchedBatch::End::none && !batch.bad && !batch.complete;
                from = batch.next;
                {
                    // The last one and the end together: a fetch that finds no more to come reads on.
                    std::lock_guard lock(early.mutex);
                    early.batches.push_back({std::move(batch), early.readingTold});
                    early.reading.clear();
                    early.readingTold = 0;
                    early.done = !more;
                }
                early.changed.notify_all();
                if (!more)
                    return;
            }
        } catch (...) {
            std::lock_guard lock(early.mutex);
            early.failed = std::current_exception();
            early.done = true;
        }
        early.changed.notify_all();
    });
}

void PostgresTransport::announce(ReadEarly& early) {
    std::vector<SyncRecord> records;
    {
        std::lock_guard lock(early.mutex);
        for (ReadEarly::Read& read : early.batches) {
            const std::vector<SyncRecord>& modified = read.batch.modified;
            if (read.told < modified.size())
                records.insert(records.end(), modified.begin() + static_cast<std::ptrdiff_t>(read.told),
                               modified.end());
            read.told = modified.size();
        }
        records.insert(records.end(), early.reading.begin() + static_cast<std::ptrdiff_t>(early.readingTold),
                       early.reading.end());
        early.readingTold = early.reading.size();
    }
    if (!records.empty())
        callDelegate([&](SyncTransportDelegate& delegate) { delegate.comingUp(records); });
}

void PostgresTransport::readAhead(ReadAhead& ahead, std::unique_ptr<PostgresConnection>& second,
                                  std::uint64_t noted, SyncZone zone, std::optional<Token> from) {
    ahead.zone = zone;
    ahead.reading = std::jthread([this, &ahead, &second, noted, zone, from] {
        try {
            if (second && second->isBroken())
                second.reset();
            if (!second)
                second = readAheadConnection();
            ahead.batch = readBatch(*second, noted, zone, from, true);
        } catch (...) {
            ahead.failed = std::current_exception();
        }
    });
}

PostgresTransport::FetchedBatch PostgresTransport::nextBatch(ReadAhead& ahead, ReadEarly& early,
                                                             std::uint64_t noted, SyncZone zone) {
    if (early.zone == zone) {
        std::unique_lock lock(early.mutex);
        early.changed.wait(lock, [&] { return !early.batches.empty() || early.done; });
        if (!early.batches.empty()) {
            FetchedBatch read = std::move(early.batches.front().batch);
            early.batches.pop_front();
            lock.unlock();
            early.changed.notify_all();
            return read;
        }
        early.zone.reset();
        if (std::exception_ptr failed = std::exchange(early.failed, nullptr))
            FileLog::write("sync: the next changes of zone " + zoneText(zone) +
                           " could not be read early: " + describeError(failed, "Unknown error."));
    }
    // A read of the next zone goes on beside this one.
    if (ahead.zone == zone) {
        if (ahead.reading.joinable())
            ahead.reading.join();
        ahead.zone.reset();
        std::optional<FetchedBatch> read = std::exchange(ahead.batch, std::nullopt);
        std::exception_ptr failed = std::exchange(ahead.failed, nullptr);
        if (read)
            return std::move(*read);
        // Read again on the fetch's own connection, from the token kept: a server that is gone or a row that
        // is bad fails there as it did before there was a read ahead.
        if (failed)
            FileLog::write("sync: the next changes of zone " + zoneText(zone) +
                           " could not be read ahead: " + describeError(failed, "Unknown error."));
    }
    return readBatch(*connection_, noted, zone, std::nullopt, false);
}

PostgresTransport::FetchedBatch PostgresTransport::readBatch(
    PostgresConnection& database, std::uint64_t noted, SyncZone zone, std::optional<Token> from, bool ahead,
    const std::function<void(std::vector<SyncRecord>)>& whole) {
    const std::string zoneName = zoneText(zone);
    FetchedBatch batch;
    auto ended = [&](FetchedBatch::End end) {
        batch = FetchedBatch{};
        batch.end = end;
        return std::move(batch);
    };
    // One snapshot for the zone's counter, its rows and their files.
    PostgresTransaction transaction(database, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    auto counter =
        database.exec("SELECT epoch, change FROM zone WHERE name = $1", {Parameter::text(zoneName)});
    if (counter.rows() == 0)
        return ended(FetchedBatch::End::noZone);
    Token current{counter.integer(0, 0), counter.integer(0, 1)};
    {
        std::lock_guard lock(mutex_);
        if (epoch_ != noted)
            return ended(FetchedBatch::End::stale);
        if (!from)
            if (auto it = state_.tokens.find(zone); it != state_.tokens.end())
                from = it->second;
    }
    if (from && from->epoch != current.epoch)
        return ended(FetchedBatch::End::stale);
    const Token start = from.value_or(Token{current.epoch, 0});
    batch.next = start;
    if (start.change > current.change) {
        batch.bad = "its change count went back from " + std::to_string(start.change) + " to " +
                    std::to_string(current.change);
    } else {
        auto rows = database.exec("SELECT false, name, kind, body, change, asset_size, tag FROM record "
                                  "WHERE zone = $1 AND change > $2 "
                                  "UNION ALL SELECT true, name, NULL::text, NULL::bytea, change, "
                                  "NULL::bigint, NULL::bigint "
                                  "FROM deletion WHERE zone = $1 AND change > $2 "
                                  "ORDER BY 5 LIMIT $3",
                                  {Parameter::text(zoneName), Parameter::integer(start.change),
                                   Parameter::integer(static_cast<std::int64_t>(batchLimit))});
        // The files of the rows taken are read together after them, in a few round trips: each with where
        // the batch stood before its record, so that a damaged one ends the batch there as a bad row does.
        struct Before {
            std::size_t modified, deleted;
            std::int64_t change;
        };
        std::vector<PostgresAssets::Wanted> files;
        std::vector<Before> before;
        for (int i = 0; i < rows.rows() && !batch.bad; ++i) {
            // A read ahead is of no use once the fetch has stopped: it ends rather than read every file.
            if (ahead && epochChanged(noted))
                return ended(FetchedBatch::End::stale);
            std::int64_t change = rows.integer(i, 4);
            auto name = RecordName::parse(rows.text(i, 1));
            if (change > current.change)
                batch.bad = "a change past its count";
            else if (!name || name->zone() != zone)
                batch.bad = "a record whose name is no record name of the zone";
            else if (rows.boolean(i, 0)) {
                batch.deleted.push_back(*name);
            } else if (rows.text(i, 2) != name->recordType()) {
                batch.bad = "the record " + name->text() + " is of a kind its name does not have";
            } else if (static_cast<std::int64_t>(rows.bytes(i, 3).size()) > bodyLimit ||
                       (!rows.isNull(i, 5) && (rows.integer(i, 5) < 0 || rows.integer(i, 5) > assetLimit))) {
                batch.bad = "the record " + name->text() + " is larger than a record may be";
            } else {
                SyncRecord record{*name, bytesOf(rows.bytes(i, 3)), std::nullopt,
                                  systemFields(rows.integer(i, 6))};
                if (!rows.isNull(i, 5)) {
                    record.asset = newAssetPath();
                    files.push_back({name->text(), rows.integer(i, 5), *record.asset});
                    before.push_back({batch.modified.size(), batch.deleted.size(), batch.next.change});
                }
                batch.modified.push_back(std::move(record));
            }
            if (!batch.bad)
                batch.next.change = change;
        }
        std::size_t handed = 0;
        auto handWhole = [&](std::size_t count) {
            std::vector<SyncRecord> records;
            for (; handed < count; ++handed)
                records.push_back(batch.modified[before[handed].modified]);
            whole(std::move(records));
        };
        auto read = PostgresAssets::readFiles(
            database, zoneName, files, [&] { return ahead && epochChanged(noted); },
            whole ? std::function<void(std::size_t)>(handWhole) : nullptr);
        if (read.damaged) {
            const Before& cut = before[read.read];
            batch.modified.erase(batch.modified.begin() + static_cast<std::ptrdiff_t>(cut.modified),
                                 batch.modified.end());
            batch.deleted.erase(batch.deleted.begin() + static_cast<std::ptrdiff_t>(cut.deleted),
                                batch.deleted.end());
            batch.next.change = cut.change;
            batch.bad = read.damaged->text();
        } else if (read.read < files.size()) {
            return ended(FetchedBatch::End::stale);
        }
        batch.complete = !batch.bad && rows.rows() < static_cast<int>(batchLimit);
        if (batch.complete)
            batch.next.change = current.change;
        batch.rest = current.change - batch.next.change;
    }
    transaction.commit();
    return batch;
}

std::unique_ptr<PostgresConnection> PostgresTransport::readAheadConnection() {
    std::unique_ptr<PostgresConnection> opened = connect_();
    auto library = opened->exec("SELECT schema_version, id::text FROM library");
    std::lock_guard lock(mutex_);
    if (library.rows() != 1 || library.integer(0, 0) != schemaVersion || state_.library != library.text(0, 1))
        throw std::runtime_error("a second connection reached another library than the fetch's");
    return opened;
}

} // namespace corvanel
