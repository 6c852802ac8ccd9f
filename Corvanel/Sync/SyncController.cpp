/*
 * Builds the sync stack once sync is available, runs the engine's operations and publishes the
 * outcome as the object's properties. Blocking work goes to the background, and the coroutines
 * started through `tasks_` take up its result on the main queue, where status, errors and
 * downloads are written without a lock. `mutex_` guards what other threads share: the stack, the
 * wish to start and the remote-change handler. The stack has to be built before turning on,
 * unlocking, syncing or downloading does anything, and until then those calls return early. After
 * that, requests, refreshes and retries drive the transport, and its outcomes feed the server
 * problem shown to the user.
 */
#include "Corvanel/Sync/SyncController.h"

#include "CorvanelCore/Foundation/DefaultsWatch.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelSync/Encryption/KeychainError.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Server/SyncServerError.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"
#include "CorvanelSync/Transport/SyncSendFailure.h"

#include <QGuiApplication>

#include <system_error>
#include <utility>

namespace corvanel {
namespace {

// An engine operation this build does not have yet.
class SyncUnavailable : public Error {
public:
    SyncUnavailable() : Error("Sync can’t be turned on in this version of Corvanel.") {}
};

// What the server's transports say, in the user's words; none for what the user cannot act on (a stop
// while sync turned off).
std::optional<std::string> transportErrorSentence(const std::exception_ptr& failure) {
    // `failure` must hold an exception, since rethrowing a null pointer is undefined.
    // noteTransportOutcome deals with null before it comes here.
    try {
        std::rethrow_exception(failure);
    } catch (const SyncConnectionError& error) {
        return std::string(error.what());
    } catch (const SyncServerError& error) {
        return std::string(error.what());
    } catch (const SyncSendFailure&) {
        return std::string("Your sync server couldn’t take the changes just now. Corvanel tries again later.");
    } catch (...) {
        return std::nullopt;
    }
}

// The sentence of a failed start, turn-on or turn-off. Library errors and paths go to the log only.
std::string syncErrorSentence(const std::exception_ptr& failure) {
    // Transport failures are sorted first, so that their text is the very text
    // transportErrorSentence gives. setServerProblem relies on that when it compares the last
    // error with the server problem to decide whether both can go.
    if (std::optional<std::string> sentence = transportErrorSentence(failure))
        return *sentence;
    try {
        std::rethrow_exception(failure);
    } catch (const SyncUnavailable& error) {
        return error.what();
    } catch (const LibrarySync::SyncError& error) {
        // There is no default: a code not listed leaves the switch and the handler, and ends at
        // the general sentence at the bottom.
        switch (error.code()) {
        case LibrarySync::SyncError::Code::noLibraryKey:
            return "This computer doesn’t have the library key yet. Enter the recovery key to open your meetings.";
        case LibrarySync::SyncError::Code::notEnabled:
            return "Sync isn’t on for this library.";
        case LibrarySync::SyncError::Code::keptChanging:
            return "The library kept changing while sync wrote to it. Corvanel tries again later.";
        }
    } catch (const SyncCryptoError& error) {
        if (error.code() == SyncCryptoError::Code::wrongRecoveryKey)
            return "That recovery key doesn’t open this library.";
        return "The library key on your sync server can’t be read.";
    } catch (const KeychainError&) {
        return "Corvanel couldn’t use your keyring. Unlock it and try again.";
    } catch (const FileError&) {
        return "Corvanel couldn’t read or write its sync files in your library folder.";
    } catch (...) {
    }
    return "Sync couldn’t finish. The details are in the log.";
}

} // namespace

// One build of the sync stack. The engine holds the parts by reference, and the transfer the engine and
// the media transport: each goes before what it holds, the record transport stopped first.
struct SyncController::Stack {
    Parts parts;
    std::shared_ptr<LibrarySync> engine;
    std::unique_ptr<AudioTransfer> transfer;

    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
        // The transport is null when makeParts threw, because the stack is created before its
        // parts are filled in.
        if (parts.transport)
            parts.transport->stop();
        transfer.reset();
        engine.reset();
    }
};

// `self_` is a shared cell holding this object's address. Queued closures keep a weak pointer to
// the cell and look through it, so they do nothing once the destructor has emptied it.
// `lastHousekeeping_` starts at the present time, so a refresh right after launch finds no
// housekeeping due; buildAndStart does the first run itself. Nothing is built here: that waits for
// start().
SyncController::SyncController(MeetingStore& store, MainQueue& mainQueue, Options options, QObject* parent)
    : QObject(parent), store_(store), mainQueue_(mainQueue), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : ContinuousClock::system()),
      self_(std::make_shared<SyncController*>(this)), lastHousekeeping_(options_.now()), tasks_(mainQueue) {
    if (options_.settingsDefaults)
        settingsWatch_ = std::make_unique<DefaultsWatch>(*options_.settingsDefaults, options_.settingsKeys, mainQueue_,
                                                         [this] { reloadAvailability(); });
}

SyncController::~SyncController() {
    // The order counts. The settings watch goes first, so it brings no new availability check.
    // Then the cell is emptied, so that closures still waiting on the main queue find null even
    // while `self_` itself exists.
    settingsWatch_.reset();
    *self_ = nullptr;
    // Sends and fetches under way end at their next step, so that the background work joined below does
    // not hold the application's quit on the server.
    if (std::shared_ptr<Stack> built = stack())
        built->parts.transport->stop();
    // Not joinable when startWatching never began a thread. Joining here ends the thread while the
    // other members are still there.
    if (networkWatch_.joinable()) {
        networkWatch_.request_stop();
        networkWatch_.join();
    }
}

// --- Properties.

QString SyncController::recoveryKeyText() const {
    if (!recoveryKeyToShow_)
        return {};
    const platform::SecureString text = recoveryKeyToShow_->formatted();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString SyncController::lastErrorText() const {
    return lastError_ ? QString::fromStdString(*lastError_) : QString();
}

QString SyncController::serverProblemText() const {
    return serverProblem_ ? QString::fromStdString(*serverProblem_) : QString();
}

// Keyed by the meeting's id as text. An id that is absent has no download under way, which differs
// from one present at 0.
QVariantMap SyncController::downloadsMap() const {
    QVariantMap map;
    for (const auto& [meeting, fraction] : downloads_)
        map.insert(QString::fromStdString(meeting.uuidString()), fraction);
    return map;
}

// Null until a build has stored its stack. The result shares the engine alone, not the stack whose
// parts the engine refers to, so a caller must not keep it longer than the stack lives.
std::shared_ptr<LibrarySync> SyncController::engine() const {
    std::shared_ptr<Stack> built = stack();
    return built ? built->engine : nullptr;
}

// Words for the log, not for the user interface.
std::string SyncController::statusText(LibrarySync::Status status) {
    switch (status) {
    case LibrarySync::Status::off:
        return "off";
    case LibrarySync::Status::locked:
        return "locked";
    case LibrarySync::Status::on:
        return "on";
    case LibrarySync::Status::pausedSignedOut:
        return "paused(signedOut)";
    case LibrarySync::Status::pausedAccountChanged:
        return "paused(accountChanged)";
    // The log is the user's to read: it names the server, not the code's word for the cloud.
    case LibrarySync::Status::pausedDeletedFromICloud:
        return "paused(deletedFromServer)";
    case LibrarySync::Status::pausedStorageFull:
        return "paused(storageFull)";
    }
    return "unknown";
}

// Like the setters below, this belongs on the main thread, as it writes without the mutex. Each
// returns early for an unchanged value, so a signal stands for a real change and callers may set
// the same value repeatedly.
void SyncController::setAvailable(bool available) {
    if (available == isAvailable_)
        return;
    isAvailable_ = available;
    emit isAvailableChanged();
}

void SyncController::setStatus(LibrarySync::Status status) {
    if (status == status_)
        return;
    status_ = status;
    FileLog::write("sync: " + statusText(status));
    emit statusChanged();
    // With sync off the server's state is nothing the user needs to hear of.
    if (status == LibrarySync::Status::off && serverProblem_) {
        // Reset directly and not through setServerProblem, which would log that the server answers
        // again when sync has merely been turned off.
        serverProblem_.reset();
        emit problemsChanged();
    }
}

void SyncController::setRecoveryKeyToShow(std::optional<RecoveryKey> key) {
    if (key == recoveryKeyToShow_)
        return;
    recoveryKeyToShow_ = std::move(key);
    emit recoveryKeyToShowChanged();
}

void SyncController::clearRecoveryKeyToShow() { setRecoveryKeyToShow(std::nullopt); }

void SyncController::setWorking(bool working) {
    if (working == isWorking_)
        return;
    isWorking_ = working;
    emit isWorkingChanged();
}

void SyncController::setLastError(std::optional<std::string> error) {
    if (error == lastError_)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void SyncController::setServerProblem(std::optional<std::string> problem) {
    if (problem == serverProblem_)
        return;
    if (!problem) {
        FileLog::write("sync: the sync server answers again");
        // A turn-on that failed only because the server did not answer no longer holds either.
        if (lastError_ == serverProblem_)
            setLastError(std::nullopt);
    }
    // Replaced only after the comparison above, which needs the old problem to recognise a last
    // error with the same text.
    serverProblem_ = std::move(problem);
    emit problemsChanged();
}

void SyncController::setEngineProblems(LibrarySync::Problems problems) {
    if (problems == engineProblems_)
        return;
    if (problems.damagedRecords != engineProblems_.damagedRecords)
        FileLog::write("sync: records refused as damaged: " + std::to_string(problems.damagedRecords));
    engineProblems_ = problems;
    emit problemsChanged();
}

// A number adds or updates the meeting's entry and nullopt removes it. The calls 0.0, 0.5, 0.5 and
// nullopt give three signals: the repeated 0.5 changes nothing and returns early. Removing an
// entry that is not there is silent too.
void SyncController::setDownload(const UUID& meeting, std::optional<double> fraction) {
    auto it = downloads_.find(meeting);
    if (!fraction) {
        if (it == downloads_.end())
            return;
        downloads_.erase(it);
    } else {
        if (it != downloads_.end() && it->second == *fraction)
            return;
        downloads_[meeting] = *fraction;
    }
    emit downloadsChanged();
    if (onDownloadsChanged_)
        onDownloadsChanged_();
}

// Background threads use this to reach main-thread state. The work receives the controller as its
// argument and should use that rather than a captured `this`, because the check for a living
// controller is made only when the closure runs.
void SyncController::onMain(std::function<void(SyncController&)> work) {
    std::weak_ptr<SyncController*> self = self_;
    mainQueue_.post([self, work = std::move(work)] {
        auto alive = self.lock();
        if (alive && *alive)
            work(**alive);
    });
}

// Hands out a shared copy taken under the lock. Whoever holds the copy keeps the whole stack
// alive, so background work can use the engine, transport and transfer without holding `mutex_`.
std::shared_ptr<SyncController::Stack> SyncController::stack() const {
    std::lock_guard lock(mutex_);
    return stack_;
}

bool SyncController::hasBackgroundWork() const { return !background_.idle(); }

// The service knows one paused state, so the signed-out, account-changed, deleted and storage-full
// kinds all fall to the default.
SyncService::Status SyncController::status() const {
    switch (status_) {
    case LibrarySync::Status::off:
        return Status::off;
    case LibrarySync::Status::locked:
        return Status::locked;
    case LibrarySync::Status::on:
        return Status::on;
    default:
        return Status::paused;
    }
}

// Written under the lock because it may be replaced while a delivery is being prepared. Both
// places that call the handler copy it first.
void SyncController::setOnRemoteChange(std::function<void(std::set<UUID>)> onRemoteChange) {
    std::lock_guard lock(mutex_);
    onRemoteChange_ = std::move(onRemoteChange);
}

// --- Availability and the start.

void SyncController::reloadAvailability() {
    if (!options_.isAvailable) {
        setAvailable(false);
        return;
    }
    // The keyring is asked whether it holds the password: not on the main thread.
    background_.run([this] {
        const bool available = options_.isAvailable();
        onMain([available](SyncController& controller) { controller.setAvailable(available); });
        bool wanted;
        {
            // `wantsStart_` stays set after a start that found sync unavailable. When the settings
            // change later, this picks that start up again. The test is only a first filter:
            // buildAndStart looks at `stack_` again under its own lock, so two checks at once
            // still give one stack.
            std::lock_guard lock(mutex_);
            wanted = wantsStart_ && !stack_;
        }
        if (available && wanted)
            buildAndStart();
    });
}

// The build runs on the calling thread, which also waits here for a build already under way.
void SyncController::start() { buildAndStart(); }

bool SyncController::buildAndStart() {
    // Held for the whole build, so that two callers cannot both make a stack. `mutex_` is taken
    // inside it for short moments only, which leaves stack() quick for others during a slow build.
    // The locks are taken in this order, and code holding `mutex_` must not call in here. The
    // result is true when a stack exists, even one whose engine failed to start.
    std::lock_guard building(startMutex_);
    {
        std::lock_guard lock(mutex_);
        wantsStart_ = true;
        if (stack_)
            return true;
    }
    const bool available = options_.isAvailable && options_.isAvailable();
    onMain([available](SyncController& controller) { controller.setAvailable(available); });
    // Returning here leaves `wantsStart_` set and `stack_` empty, which is what reloadAvailability
    // looks for when it tries again.
    if (!available || !options_.makeParts)
        return false;

    auto built = std::make_shared<Stack>();
    try {
        built->parts = options_.makeParts(store_.rootDirectory());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        FileLog::write("sync: couldn't build the sync stack: " + describeError(failure, "unknown failure"));
        onMain([text = syncErrorSentence(failure)](SyncController& controller) { controller.setLastError(text); });
        return false;
    }
    const LibrarySync::Role role = LibrarySync::Role::mac;
    const LocalRecords::DeviceSetup device =
        options_.device ? options_.device() : LocalRecords::DeviceSetup::current(role);
    Parts& parts = built->parts;
    // The engine refers to the state, keys and transport inside `built`, so makeParts has to
    // supply all three and they must not be replaced afterwards. Media is optional: without it the
    // engine gets a null pointer and no transfer is made.
    built->engine = std::make_shared<LibrarySync>(
        store_, *parts.state, *parts.keys, *parts.transport, parts.media.get(), role,
        options_.hardware ? options_.hardware() : std::nullopt, std::nullopt, device.name,
        LocalRecords::DeviceSetup::platform, device.appVersion, options_.now);
    if (options_.makeTransfer && parts.media) {
        ContinuousClock* clock = &clock_;
        // Turns a pause in seconds into a deadline on the controller's clock, so a test that
        // supplies its own clock also governs the transfer's waits. The stop token is passed on to
        // the sleep.
        Wait wait = [clock](double seconds, std::stop_token stop) {
            const auto span = std::chrono::duration_cast<ContinuousClock::Instant>(std::chrono::duration<double>(seconds));
            clock->sleepUntil(clock->now() + span, std::move(stop));
        };
        built->transfer = options_.makeTransfer(*built->engine, *parts.media, parts.state->directory() / downloadsFolder,
                                                partSize, std::move(wait));
    }

    // The engine calls these on its own threads; the controller takes them up on the main thread, if it
    // is still there.
    std::weak_ptr<SyncController*> self = self_;
    // The callbacks capture the queue and the weak cell rather than `this`. Calling onMain from an
    // engine thread would already touch the controller before any check that it still exists. The
    // queue itself has to outlive the callbacks.
    MainQueue* queue = &mainQueue_;
    built->engine->setOnStatus([self, queue](LibrarySync::Status status) {
        queue->post([self, status] {
            auto alive = self.lock();
            if (alive && *alive)
                (*alive)->setStatus(status);
        });
    });
    built->engine->setOnProblems([self, queue](const LibrarySync::Problems& problems) {
        queue->post([self, problems] {
            auto alive = self.lock();
            if (alive && *alive)
                (*alive)->setEngineProblems(problems);
        });
    });
    // These reports come with retries set to false: they set or clear the problem shown, but do
    // not begin the retry loop. A null failure means the server answered.
    if (parts.watchServer)
        parts.watchServer([self, queue](std::exception_ptr failure) {
            queue->post([self, failure] {
                auto alive = self.lock();
                if (alive && *alive)
                    (*alive)->noteTransportOutcome(failure, false);
            });
        });
    built->engine->setOnChange([self, queue](const std::set<UUID>& meetings) {
        queue->post([self, meetings] {
            auto alive = self.lock();
            if (!alive || !*alive)
                return;
            // Copied under the lock and called after it is released, so a handler that calls back
            // into the controller does not find the lock held.
            std::function<void(std::set<UUID>)> onRemoteChange;
            {
                std::lock_guard lock((*alive)->mutex_);
                onRemoteChange = (*alive)->onRemoteChange_;
            }
            if (onRemoteChange)
                onRemoteChange(meetings);
        });
    });

    std::optional<std::string> startError;
    try {
        // The callbacks are set before this call, so what the engine reports while starting is not
        // lost. A failure does not discard the stack: it is stored all the same, and the error is
        // shown beside whatever status the engine has.
        built->engine->start();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        FileLog::write("sync: couldn't start: " + describeError(failure, "unknown failure"));
        startError = syncErrorSentence(failure);
    }
    {
        std::lock_guard lock(mutex_);
        stack_ = built;
    }
    const LibrarySync::Status status = built->engine->status();
    // The status is set before resume is started, because refresh and requestSync return at once
    // while `status_` is off. With sync off the transport stays unstarted, and runTurnOn connects
    // it later.
    onMain([built, status, startError](SyncController& controller) {
        if (startError)
            controller.setLastError(startError);
        controller.setStatus(status);
        controller.startWatching();
        if (status != LibrarySync::Status::off)
            controller.tasks_.start([&controller, built](std::stop_token) { return controller.resume(built); });
    });
    // Has to follow the storing of `stack_`, which runHousekeeping reads through stack(). It runs
    // on this thread, before start() returns.
    if (status != LibrarySync::Status::off)
        runHousekeeping();
    return true;
}

void SyncController::startWatching() {
    // The flag keeps the application's signal from being connected twice and a second network
    // thread from replacing the first.
    if (isWatching_)
        return;
    isWatching_ = true;
    // The cast gives null when the application is not a graphical one, such as a plain
    // QCoreApplication, and window activation is then not followed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refresh();
        });
    if (!options_.networkReturns)
        return;
    std::weak_ptr<SyncController*> self = self_;
    MainQueue* queue = &mainQueue_;
    // The factory is copied into the thread, so that the thread does not read `options_`. If it
    // throws a standard exception, only the following of the network is lost; activating the
    // application still refreshes.
    networkWatch_ = std::jthread(ThreadGuard::guarded("sync", [self, queue, make = options_.networkReturns](
                                                                  std::stop_token stop) {
        std::unique_ptr<OfflineRetry::NetworkReturns> returns;
        try {
            returns = make();
        } catch (const std::exception& error) {
            FileLog::write(std::string("sync: not following the network: ") + error.what());
            return;
        }
        // Each true answer stands for one refresh on the main thread. A false answer, or no object
        // from the factory, ends the thread.
        while (returns && returns->next(stop))
            queue->post([self] {
                auto alive = self.lock();
                if (alive && *alive)
                    (*alive)->refresh();
            });
    }));
}

// The coroutines here take the stack by value: the parameter lives in the coroutine's frame and
// keeps the stack alive across each wait, where a reference could dangle. Connecting comes first
// because the fetch and the send both go through the transport.
Task<void> SyncController::resume(std::shared_ptr<Stack> stack) {
    co_await connect(stack);
    refresh();
    requestSync();
}

Task<void> SyncController::connect(std::shared_ptr<Stack> stack) {
    if (isConnected_ || !stack)
        co_return;
    // Before anything is awaited, so that a second connect meanwhile returns.
    isConnected_ = true;
    auto startTransport = [stack] {
        // Read in the background together with the start, so the main thread does not wait for
        // either. An empty optional means there is no saved state to resume from.
        std::optional<std::vector<std::uint8_t>> saved = stack->engine->state().transportState();
        stack->parts.startTransport(stack->engine, std::move(saved));
    };
    try {
        co_await inBackground(mainQueue_, background_, std::move(startTransport));
    } catch (...) {
        FileLog::write("sync: couldn't start the transport: " +
                       describeError(std::current_exception(), "unknown failure"));
    }
}

// --- Turning on and off, the recovery key.

void SyncController::turnOn() {
    std::shared_ptr<Stack> built = stack();
    if (!built || isWorking_)
        return;
    // Set before the task is started, so a second call made meanwhile returns at the check above.
    // runTurnOn clears it as its last step, on success and on failure.
    setWorking(true);
    setLastError(std::nullopt);
    tasks_.start([this, built](std::stop_token) { return runTurnOn(built); });
}

Task<void> SyncController::runTurnOn(std::shared_ptr<Stack> stack) {
    co_await connect(stack);
    try {
        // A missing engine operation is thrown as an error, so it takes the same path as a real
        // failure: logged, then shown by its sentence. The operation is copied into the lambda so
        // that the background thread does not read `options_`.
        auto turnOn = [stack, call = options_.engine.turnOn]() -> std::optional<RecoveryKey> {
            if (!call)
                throw SyncUnavailable();
            return call(*stack->engine);
        };
        std::optional<RecoveryKey> key = co_await inBackground(mainQueue_, background_, std::move(turnOn));
        setRecoveryKeyToShow(std::move(key));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        FileLog::write("sync: couldn't turn on: " + describeError(failure, "unknown failure"));
        setLastError(syncErrorSentence(failure));
        // The transport tells once the server answers.
        if (std::optional<std::string> sentence = transportErrorSentence(failure))
            setServerProblem(std::move(sentence));
    }
    // Read straight from the engine instead of waiting for its posted callback: requestSync just
    // below returns without scanning if `status_` is still off. This also runs after a failure, so
    // the status shown is the engine's own.
    setStatus(stack->engine->status());
    setEngineProblems(stack->engine->problems());
    requestSync();
    setWorking(false);
}

void SyncController::turnOff() {
    std::shared_ptr<Stack> built = stack();
    if (!built)
        return;
    tasks_.start([this, built](std::stop_token) { return runTurnOff(built); });
}

Task<void> SyncController::runTurnOff(std::shared_ptr<Stack> stack) {
    try {
        auto turnOff = [stack] { stack->engine->turnOff(); };
        co_await inBackground(mainQueue_, background_, std::move(turnOff));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        FileLog::write("sync: couldn't turn off: " + describeError(failure, "unknown failure"));
        setLastError(syncErrorSentence(failure));
    }
    // The next turn-on starts the record transport again; the status callback brings the new status.
    isConnected_ = false;
}

void SyncController::enterRecoveryKey(std::string text, std::function<void(bool)> answered) {
    std::shared_ptr<Stack> built = stack();
    std::optional<RecoveryKey> key = built ? RecoveryKey::parse(text) : std::nullopt;
    // Text that does not parse, a missing stack and a missing engine operation are all answered
    // with false before this function returns. A key that parses is answered later, from the task,
    // so `answered` must cope with both. It may also be empty.
    if (!key || !options_.engine.unlockWithRecoveryKey) {
        if (answered)
            answered(false);
        return;
    }
    // The lambda is mutable so that the key and the handler can be moved out of it, which suits a
    // single call only.
    tasks_.start([this, built, key = std::move(*key), answered = std::move(answered)](std::stop_token) mutable {
        return runRecoveryKey(built, std::move(key), std::move(answered));
    });
}

Task<void> SyncController::runRecoveryKey(std::shared_ptr<Stack> stack, RecoveryKey key,
                                          std::function<void(bool)> answered) {
    bool unlocked = true;
    try {
        auto unlock = [stack, key = std::move(key), call = options_.engine.unlockWithRecoveryKey] {
            call(*stack->engine, key);
        };
        co_await inBackground(mainQueue_, background_, std::move(unlock));
    } catch (...) {
        // The sheet says so itself; the error is only the log's.
        FileLog::write("sync: the recovery key didn't unlock the library: " +
                       describeError(std::current_exception(), "unknown failure"));
        unlocked = false;
    }
    if (unlocked) {
        // The new status is taken up at once, because requestSync checks it. The answer is given
        // last, so the caller already sees the library's new state when it hears of success.
        setStatus(stack->engine->status());
        setEngineProblems(stack->engine->problems());
        requestSync();
    }
    if (answered)
        answered(unlocked);
}

void SyncController::retryWaitingForSpace() {
    std::shared_ptr<Stack> built = stack();
    if (!built)
        return;
    tasks_.start([this, built](std::stop_token) { return retrySpace(built); });
}

// A failed or missing retry operation still ends in an ordinary sync request.
Task<void> SyncController::retrySpace(std::shared_ptr<Stack> stack) {
    if (options_.engine.retryWaitingForSpace) {
        auto retry = [stack, call = options_.engine.retryWaitingForSpace] { call(*stack->engine); };
        try {
            co_await inBackground(mainQueue_, background_, std::move(retry));
        } catch (...) {
            FileLog::write("sync: couldn't retry what waited for space: " +
                           describeError(std::current_exception(), "unknown failure"));
        }
    }
    requestSync();
}

// --- Requests, refreshes, housekeeping.

void SyncController::requestSync() {
    std::shared_ptr<Stack> built = stack();
    if (status_ == LibrarySync::Status::off || !built)
        return;
    // Cancelling the waiting scan before starting another gathers a burst into one: three requests
    // that each come within requestDelay of the last give a single scan, requestDelay after the
    // third.
    pendingScan_.cancel();
    pendingScan_ = tasks_.start([this, built](std::stop_token stop) { return scanSoon(built, std::move(stop)); });
}

Task<void> SyncController::scanSoon(std::shared_ptr<Stack> stack, std::stop_token stop) {
    // The main queue's delays run on the continuous clock, asleep or not; a newer request stops this one.
    const bool waited = co_await sleepFor(mainQueue_, requestDelay, stop);
    // The token is not read again after this point, so a newer request does not cut short a scan
    // and send already begun; it adds its own after them.
    if (!waited || stop.stop_requested())
        co_return;
    // The scan queues; the send that follows goes out now, so that a server that cannot be reached is told.
    auto scanAndSend = [stack]() -> std::exception_ptr {
        stack->engine->scan();
        // The failure is returned as a value and not thrown, so noteTransportOutcome receives both
        // outcomes: null clears the server problem, anything else is sorted and possibly shown.
        try {
            stack->parts.transport->sendChanges();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    std::exception_ptr failure = co_await inBackground(mainQueue_, background_, std::move(scanAndSend));
    noteTransportOutcome(failure);
    if (!stack->transfer)
        co_return;
    // Not awaited: the next request's scan does not wait for audio.
    tasks_.start([this, stack](std::stop_token) { return uploadPass(stack); });
}

Task<void> SyncController::uploadPass(std::shared_ptr<Stack> stack) {
    // Named first: g++ 12 destroys a temporary of a co_await expression twice.
    auto upload = [stack] { stack->transfer->uploadPending(); };
    co_await inBackground(mainQueue_, background_, std::move(upload));
}

void SyncController::refresh() {
    std::shared_ptr<Stack> built = stack();
    if (status_ == LibrarySync::Status::off || !built)
        return;
    const Date now = options_.now();
    // Strictly earlier: a last run exactly housekeepingInterval ago is not due yet. The time is
    // moved on before the work starts, so another refresh during a long run does not begin a
    // second one. A run that fails also waits for the next interval.
    const bool housekeepingDue = lastHousekeeping_ < now.addingTimeInterval(-housekeepingInterval);
    if (housekeepingDue)
        lastHousekeeping_ = now;
    tasks_.start([this, built, housekeepingDue](std::stop_token) { return catchUp(built, housekeepingDue); });
}

Task<void> SyncController::catchUp(std::shared_ptr<Stack> stack, bool housekeepingDue) {
    // A locked library first tries to adopt the key, so the fetch that follows can work with it.
    // If that fails, the failure is logged and the fetch goes ahead anyway.
    if (status_ == LibrarySync::Status::locked && options_.engine.adoptLibraryKey) {
        auto adopt = [stack, call = options_.engine.adoptLibraryKey] { call(*stack->engine); };
        try {
            co_await inBackground(mainQueue_, background_, std::move(adopt));
        } catch (...) {
            FileLog::write("sync: couldn't adopt the library key: " +
                           describeError(std::current_exception(), "unknown failure"));
        }
    }
    auto fetch = [stack]() -> std::exception_ptr {
        try {
            stack->parts.transport->fetchChanges();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    std::exception_ptr failure = co_await inBackground(mainQueue_, background_, std::move(fetch));
    noteTransportOutcome(failure);
    setEngineProblems(stack->engine->problems());
    // Acts only when the engine has a key to give. Setting an empty one on every refresh would
    // take away a key that turning on has just put on show.
    if (std::optional<RecoveryKey> key = stack->engine->takeRecoveryToShow()) {
        setRecoveryKeyToShow(std::move(key));
        setLastError(std::nullopt);
    }
    if (!housekeepingDue || !options_.engine.runHousekeeping)
        co_return;
    // The clock function is copied rather than a time, so housekeeping gets the moment it runs and
    // not the moment it was queued.
    auto housekeeping = [stack, call = options_.engine.runHousekeeping, now = options_.now] { call(*stack->engine, now()); };
    try {
        co_await inBackground(mainQueue_, background_, std::move(housekeeping));
    } catch (...) {
        FileLog::write("sync: housekeeping failed: " + describeError(std::current_exception(), "unknown failure"));
    }
    // The handler is called after housekeeping whether it succeeded or failed, and with an empty
    // set. It must not take an empty set as a reason to do nothing without thought: no particular
    // meeting is named.
    std::function<void(std::set<UUID>)> onRemoteChange;
    {
        std::lock_guard lock(mutex_);
        onRemoteChange = onRemoteChange_;
    }
    if (onRemoteChange)
        onRemoteChange({});
}

// Runs on the calling thread, unlike the pass in catchUp, and leaves `lastHousekeeping_` alone.
void SyncController::runHousekeeping() {
    std::shared_ptr<Stack> built = stack();
    if (!built || !options_.engine.runHousekeeping)
        return;
    options_.engine.runHousekeeping(*built->engine, options_.now());
}

void SyncController::noteTransportOutcome(std::exception_ptr failure, bool retries) {
    if (!failure) {
        setServerProblem(std::nullopt);
        return;
    }
    std::optional<std::string> sentence = transportErrorSentence(failure);
    // Told once for as long as it lasts; the transport logs each of its own failures itself.
    if (retries || sentence != serverProblem_)
        FileLog::write("sync: the sync server didn't answer: " + describeError(failure, "unknown failure"));
    // A failure without a sentence leaves an earlier problem as it was: it neither confirms nor
    // clears it.
    if (!sentence)
        return;
    // Set before the retry is started, because the loop in retryServer runs only while there is a
    // server problem. The isDone check below keeps it to one loop at a time, however many requests
    // fail meanwhile.
    setServerProblem(std::move(sentence));
    // A server that cannot be reached is tried again on its own, so that what waits goes once it is back.
    if (retries && OfflineRetry::isOffline(failure) && retryTask_.isDone()) {
        std::shared_ptr<Stack> built = stack();
        if (built)
            retryTask_ = tasks_.start([this, built](std::stop_token stop) { return retryServer(built, std::move(stop)); });
    }
}

Task<void> SyncController::retryServer(std::shared_ptr<Stack> stack, std::stop_token stop) {
    // The pauses are taken in order and the last one then repeats: with three pauses, attempts 0,
    // 1 and 2 use entries 0, 1 and 2, and attempt 5 uses entry 2 again. The list must not be
    // empty, as size() - 1 would wrap. The loop also ends when another fetch or send has cleared
    // the problem, or sync has been turned off, which is checked before each pause.
    for (std::size_t attempt = 0; serverProblem_ && status_ != LibrarySync::Status::off; ++attempt) {
        const auto pause = OfflineRetry::pauses[std::min(attempt, OfflineRetry::pauses.size() - 1)];
        if (!co_await sleepFor(mainQueue_, pause, stop))
            co_return;
        auto send = [stack]() -> std::exception_ptr {
            try {
                stack->parts.transport->sendChanges();
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };
        std::exception_ptr failure = co_await inBackground(mainQueue_, background_, std::move(send));
        if (!failure) {
            noteTransportOutcome(nullptr);
            co_return;
        }
        // While the server stays out of reach the loop goes round without logging. Any other
        // failure is passed on and ends it, since waiting for the connection would not help.
        if (!OfflineRetry::isOffline(failure)) {
            noteTransportOutcome(failure);
            co_return;
        }
    }
}

// --- Meeting audio.

std::optional<MeetingFacts> SyncController::meetingFacts(const UUID& meeting) {
    // Nullopt stands for no stack or no such engine operation as well as for no facts. isOwnedHere
    // looks at the stack itself first, to tell these apart.
    std::shared_ptr<Stack> built = stack();
    if (!built || !options_.engine.meetingFacts)
        return std::nullopt;
    return options_.engine.meetingFacts(*built->engine, meeting);
}

// Three answers: nullopt when there is no stack to ask, true when the agreed owner is this device,
// and false otherwise, including when the identity cannot be read.
std::optional<bool> SyncController::isOwnedHere(const UUID& meetingID) {
    std::shared_ptr<Stack> built = stack();
    if (!built)
        return std::nullopt;
    // The agreed facts name the owner; a meeting not agreed yet is no one's.
    std::optional<MeetingFacts> facts = meetingFacts(meetingID);
    if (!facts || !facts->owner)
        return false;
    try {
        return *facts->owner == built->engine->loadIdentity().device;
    } catch (const std::exception& error) {
        FileLog::write(std::string("sync: couldn't read this computer's identity: ") + error.what());
        return false;
    }
}

bool SyncController::missingMediaFiles(const Meeting& meeting) {
    std::optional<MeetingFacts> facts = meetingFacts(meeting.id);
    if (!facts || facts->media.tracks.empty())
        return false;
    // A track counts as missing only when the facts name it and no segment of it is here. With
    // both tracks named and only microphone segments on disk the result is true; with just the
    // microphone named it is false. One segment is enough for a track to count as present.
    for (AudioSource source : {AudioSource::microphone, AudioSource::system}) {
        if (!facts->media.tracks.count(std::string(rawValue(source))))
            continue;
        if (store_.segmentURLs(meeting, source).empty())
            return true;
    }
    return false;
}

void SyncController::withDownloadEntry(const UUID& meeting,
                                       const std::function<void(const AudioTransfer::Progress&)>& work) {
    onMain([meeting](SyncController& controller) { controller.setDownload(meeting, 0.0); });
    // Reports reach the map in the order they were made, and all before the entry's removal below.
    std::weak_ptr<SyncController*> self = self_;
    MainQueue* queue = &mainQueue_;
    // Reports must come while `work` runs. One made after it returned would be queued behind the
    // removal and put the entry back for good.
    AudioTransfer::Progress progress = [self, queue, meeting](double fraction) {
        queue->post([self, meeting, fraction] {
            auto alive = self.lock();
            if (alive && *alive)
                (*alive)->setDownload(meeting, fraction);
        });
    };
    // Removing the entry in a destructor covers a `work` that throws as well as one that returns.
    // A download reporting 0.4 and 1.0 is seen on the main thread as 0.0, 0.4, 1.0 and then no
    // entry.
    struct Removal {
        SyncController& controller;
        UUID meeting;
        ~Removal() {
            controller.onMain([id = meeting](SyncController& owner) { owner.setDownload(id, std::nullopt); });
        }
    } removal{*this, meeting};
    work(progress);
}

void SyncController::downloadMeeting(const Meeting& meeting, std::stop_token) {
    // The local copy keeps the transfer alive for the whole download, which runs on the calling
    // thread.
    std::shared_ptr<Stack> built = stack();
    if (!built || !built->transfer || !missingMediaFiles(meeting))
        return;
    withDownloadEntry(meeting.id, [&](const AudioTransfer::Progress& progress) {
        built->transfer->downloadTracks(meeting.id, progress);
    });
}

void SyncController::downloadAudioIfMissing(const Meeting& meeting, std::stop_token) {
    // With an error code the check does not throw. A path that cannot be examined counts as
    // absent, and the download is considered.
    std::error_code error;
    if (std::filesystem::exists(store_.playbackURL(meeting), error))
        return;
    std::shared_ptr<Stack> built = stack();
    if (!built || !built->transfer || !built->transfer->hasCurrentPlayback(meeting.id))
        return;
    withDownloadEntry(meeting.id, [&](const AudioTransfer::Progress& progress) {
        built->transfer->downloadPlayback(meeting.id, progress);
    });
}

} // namespace corvanel
