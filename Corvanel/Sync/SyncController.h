#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/Services/SyncService.h"
#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Encryption/LibraryKeyStore.h"
#include "CorvanelSync/Encryption/RecoveryKey.h"
#include "CorvanelSync/Engine/LibrarySync.h"
#include "CorvanelSync/Records/LocalRecords.h"
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/MeetingFacts.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Transport/MediaTransport.h"
#include "CorvanelSync/Transport/OfflineRetry.h"
#include "CorvanelSync/Transport/SyncTransport.h"
#include "CorvanelSync/Transport/SyncTransportDelegate.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>
#endif

namespace corvanel {

class DefaultsWatch;
class MeetingStore;
class UserDefaults;

// The application's side of sync: it builds the sync stack on the library folder (the sync state store,
// the record and media transports to the user's sync server, the keyring's key store, the `LibrarySync`
// engine and the media transfer), turns sync on and off for the user, takes a recovery key, asks the
// engine for a scan one second after the last change, catches up when the application becomes active or
// the network comes back, runs housekeeping at most once an hour from those occasions, downloads a
// meeting's audio when a pass or the reader needs it, and publishes what the views show.
//
// Threads. The object lives on the main thread: its properties change there, in a later turn than the
// engine's callbacks, and its main-thread operations return at once, their work running in the
// background. The operations of `SyncService` that the session controller calls from its background
// threads (`start`, `runHousekeeping`, `missingMediaFiles`, the downloads, `isOwnedHere`) block on the
// calling thread and reach the properties only through the main queue. Nothing here blocks the main
// thread on the engine, the stores, the keyring or the network.
//
// Without a sync server set up (`isAvailable` false) nothing is built; availability is read again when
// the server settings change (`reloadAvailability`), and a start asked for earlier then goes ahead, so a
// server set up later needs no relaunch. There is no teardown but the object's end.
class SyncController : public QObject, public SyncService {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    // The engine's status code (`LibrarySync::Status`: 0 to 3 paused by reason, 4 off, 5 locked, 6 on).
    Q_PROPERTY(int status READ statusCode NOTIFY statusChanged)
    // The recovery key to show once, formatted; empty when there is none.
    Q_PROPERTY(QString recoveryKeyToShow READ recoveryKeyText NOTIFY recoveryKeyToShowChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    // Meeting UUID text → fraction downloaded (0 to 1).
    Q_PROPERTY(QVariantMap downloads READ downloadsMap NOTIFY downloadsChanged)
    // What keeps the server from answering, in the user's words; empty while it answers.
    Q_PROPERTY(QString serverProblem READ serverProblemText NOTIFY problemsChanged)

public:
    // What one build of the sync stack is made of besides the engine and the media transfer, which the
    // controller makes over it.
    struct Parts {
        std::unique_ptr<SyncStateStore> state;
        std::unique_ptr<LibraryKeyStore> keys;
        std::shared_ptr<SyncTransport> transport;
        // Starts the record transport, or starts it again, with the delegate and the saved state.
        std::function<void(std::weak_ptr<SyncTransportDelegate>, std::optional<std::vector<std::uint8_t>>)>
            startTransport;
        std::shared_ptr<MediaTransport> media;
        // Hands the record transport a callback for what its own sends, fetches and listening came to (null
        // once the server answered); none when it does nothing of its own.
        std::function<void(std::function<void(std::exception_ptr)>)> watchServer;
    };
    // Called once, on a background thread, with the library folder. Throws what building throws.
    using MakeParts = std::function<Parts(const std::filesystem::path& libraryFolder)>;

    // The media transfer as the controller drives it. Any thread; each call blocks until its work ends.
    class AudioTransfer {
    public:
        using Progress = std::function<void(double fraction)>;
        virtual ~AudioTransfer() = default;
        // One upload pass; never throws.
        virtual void uploadPending() = 0;
        // Whether the cloud holds the playback file of the meeting's current playback generation.
        virtual bool hasCurrentPlayback(const UUID& meeting) = 0;
        // Throw the transfer's error; progress comes from the transfer's own threads.
        virtual void downloadPlayback(const UUID& meeting, const Progress& progress) = 0;
        virtual void downloadTracks(const UUID& meeting, const Progress& progress) = 0;
    };
    // Waits `seconds` on the continuous clock, or less when `stop` is requested; never throws.
    using Wait = std::function<void(double seconds, std::stop_token stop)>;
    using MakeTransfer = std::function<std::unique_ptr<AudioTransfer>(
        LibrarySync& engine, MediaTransport& media, const std::filesystem::path& cacheDirectory,
        std::int64_t partSize, Wait wait)>;
    // The engine's own MediaTransfer.
    static MakeTransfer mediaTransfer();

    // The engine's operations on the roads of turning on, unlocking and housekeeping, one seam so that the
    // roads can be driven apart from the engine's own. An empty operation counts as one this build lacks.
    struct EngineCalls {
        std::function<std::optional<RecoveryKey>(LibrarySync&)> turnOn;
        std::function<void(LibrarySync&)> adoptLibraryKey;
        std::function<void(LibrarySync&, const RecoveryKey&)> unlockWithRecoveryKey;
        std::function<void(LibrarySync&, Date now)> runHousekeeping;
        std::function<void(LibrarySync&)> retryWaitingForSpace;
        std::function<std::optional<MeetingFacts>(LibrarySync&, const UUID& meeting)> meetingFacts;
        // The engine's own.
        static EngineCalls ofEngine();
    };

    struct Options {
        // The continuous clock of the transfer's retries; the system's when null. The one-second wait of a
        // request is the main queue's, which runs on the continuous clock too.
        ContinuousClock* clock = nullptr;
        std::function<Date()> now = [] { return Date::now(); };
        // Whether a sync server is set up; read on a background thread. None: never available.
        std::function<bool()> isAvailable;
        MakeParts makeParts;
        // None: no media transfer, so no audio moves.
        MakeTransfer makeTransfer;
        EngineCalls engine = EngineCalls::ofEngine();
        // This computer's hardware identifier, read once; none when absent.
        std::function<std::optional<std::string>()> hardware;
        // This computer as its device record shows it; `LocalRecords::DeviceSetup::current` when empty.
        std::function<LocalRecords::DeviceSetup()> device;
        // The network's returns after a loss; none: no network task.
        std::function<std::unique_ptr<OfflineRetry::NetworkReturns>()> networkReturns;
        // The defaults whose `settingsKeys` changing make availability be read again; none: not watched.
        const UserDefaults* settingsDefaults = nullptr;
        std::vector<std::string> settingsKeys;
    };

    // The part size of audio files moved to and from the server.
    static constexpr std::int64_t partSize = MediaFile::partSize;
    // The wait of a sync request before its scan.
    static constexpr std::chrono::seconds requestDelay{1};
    // How long after a refresh that ran housekeeping the next one runs it again.
    static constexpr double housekeepingInterval = 3600;
    // The folder of the media transfer's cache inside the sync folder.
    static constexpr const char* downloadsFolder = "downloads";

    // Builds nothing; the main queue and the store must outlive it.
    SyncController(MeetingStore& store, MainQueue& mainQueue, Options options, QObject* parent = nullptr);
    ~SyncController() override;

    // The running application's: the sync server of `defaults`' SyncServerSettings (its keys watched),
    // PostgreSQL transports, the keyring under the shared access group, this computer's hardware
    // identifier and NetworkManager's returns. The defaults must outlive the controller.
    static Options production(UserDefaults& defaults);

    // --- What the views read (main thread).
    bool isAvailable() const noexcept { return isAvailable_; }
    LibrarySync::Status syncStatus() const noexcept { return status_; }
    int statusCode() const noexcept { return LibrarySync::code(status_); }
    const std::optional<RecoveryKey>& recoveryKeyToShow() const noexcept { return recoveryKeyToShow_; }
    QString recoveryKeyText() const;
    bool isWorking() const noexcept { return isWorking_; }
    const std::optional<std::string>& lastError() const noexcept { return lastError_; }
    QString lastErrorText() const;
    QVariantMap downloadsMap() const;
    const std::optional<std::string>& serverProblem() const noexcept { return serverProblem_; }
    QString serverProblemText() const;
    // The engine's problems as last told: records refused as damaged, a key this computer lacks.
    const LibrarySync::Problems& engineProblems() const noexcept { return engineProblems_; }
    // The engine once built; null before. Any thread.
    std::shared_ptr<LibrarySync> engine() const;
    // "on", "off", "locked", or "paused(storageFull)" and the like: the status as the log writes it.
    static std::string statusText(LibrarySync::Status status);

    // --- What the views do (main thread; each returns at once).
    // Turns sync on; a second call while one runs does nothing.
    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void turnOff();
    // The sheet that showed a new recovery key closed.
    Q_INVOKABLE void clearRecoveryKeyToShow();
    // Unlocks the library with the key as typed; `answered` hears, on the main thread, whether it did. Text
    // that is no recovery key answers no without asking the engine; a refused key changes neither
    // `lastError` nor the status.
    void enterRecoveryKey(std::string text, std::function<void(bool)> answered);
    // The "Try Again" of a full storage: the engine sends what waited for space, then a sync is requested.
    Q_INVOKABLE void retryWaitingForSpace();
    // Reads again whether a sync server is set up (after its settings or its password changed).
    Q_INVOKABLE void reloadAvailability();
    // Catches up with the server: adopts the key while locked, fetches, collects a recovery key made
    // meanwhile, and runs housekeeping when an hour has passed since it last did.
    Q_INVOKABLE void refresh();
    // What the activation observer calls.
    Q_INVOKABLE void applicationBecameActive() { refresh(); }

    // --- SyncService.
    // Main thread: a scan one second from now; a newer request replaces a waiting one. Nothing while sync
    // is off or nothing is built, and a request already waiting is then left alone.
    void requestSync() override;
    // Background thread: whether a recorded track that the server holds is missing here.
    bool missingMediaFiles(const Meeting& meeting) override;
    // Background threads: the tracks, then the playback file, with their entries in `downloads`.
    void downloadMeeting(const Meeting& meeting, std::stop_token stop) override;
    void downloadAudioIfMissing(const Meeting& meeting, std::stop_token stop) override;
    Status status() const override;
    // Background thread: the engine's housekeeping now.
    void runHousekeeping() override;
    // Background thread: builds and starts the stack once, when a server is set up; returns once it runs or
    // stays off. Without a server it only notes the start, which then happens once one is set up.
    void start() override;
    void setOnRemoteChange(std::function<void(std::set<UUID>)> onRemoteChange) override;
    std::optional<bool> isOwnedHere(const UUID& meetingID) override;
    std::map<UUID, double> downloads() const override { return downloads_; }
    void setOnDownloadsChanged(std::function<void()> onChange) override { onDownloadsChanged_ = std::move(onChange); }

    // Background threads: the agreed facts of a meeting, none without an engine or a synced meeting.
    std::optional<MeetingFacts> meetingFacts(const UUID& meeting);

    // Work of the controller runs on a thread of its own (main thread; for tests).
    bool hasBackgroundWork() const;

signals:
    void isAvailableChanged();
    void statusChanged();
    void recoveryKeyToShowChanged();
    void isWorkingChanged();
    void lastErrorChanged();
    void downloadsChanged();
    void problemsChanged();

private:
    struct Stack;

    void setAvailable(bool available);
    void setStatus(LibrarySync::Status status);
    void setRecoveryKeyToShow(std::optional<RecoveryKey> key);
    void setWorking(bool working);
    void setLastError(std::optional<std::string> error);
    void setServerProblem(std::optional<std::string> problem);
    void setEngineProblems(LibrarySync::Problems problems);
    void setDownload(const UUID& meeting, std::optional<double> fraction);
    // Runs `work` on the main thread while the controller lives; from any thread.
    void onMain(std::function<void(SyncController&)> work);

    std::shared_ptr<Stack> stack() const;
    // The stack's build and start, on the calling thread; false when no server is set up.
    bool buildAndStart();
    void startWatching();
    // After a start that found sync on: the transport, then a refresh and a sync request.
    Task<void> resume(std::shared_ptr<Stack> stack);
    Task<void> connect(std::shared_ptr<Stack> stack);
    Task<void> runTurnOn(std::shared_ptr<Stack> stack);
    Task<void> runTurnOff(std::shared_ptr<Stack> stack);
    Task<void> runRecoveryKey(std::shared_ptr<Stack> stack, RecoveryKey key, std::function<void(bool)> answered);
    Task<void> scanSoon(std::shared_ptr<Stack> stack, std::stop_token stop);
    Task<void> uploadPass(std::shared_ptr<Stack> stack);
    Task<void> catchUp(std::shared_ptr<Stack> stack, bool housekeepingDue);
    Task<void> retrySpace(std::shared_ptr<Stack> stack);
    // The transport's failure in the user's words while it lasts; none again once a send or fetch went
    // through. `retries`: a server that cannot be reached is tried again from here.
    void noteTransportOutcome(std::exception_ptr failure, bool retries = true);
    // Sends again after the pauses of `OfflineRetry` until the server answers or sync is off.
    Task<void> retryServer(std::shared_ptr<Stack> stack, std::stop_token stop);
    // A download's entry from 0 to its end, around `work`.
    void withDownloadEntry(const UUID& meeting, const std::function<void(const AudioTransfer::Progress&)>& work);

    MeetingStore& store_;
    MainQueue& mainQueue_;
    Options options_;
    ContinuousClock& clock_;
    // Held only here; what is posted to the main queue holds it weakly.
    std::shared_ptr<SyncController*> self_;

    // Main-thread state.
    bool isAvailable_ = false;
    LibrarySync::Status status_ = LibrarySync::Status::off;
    std::optional<RecoveryKey> recoveryKeyToShow_;
    bool isWorking_ = false;
    std::optional<std::string> lastError_;
    std::optional<std::string> serverProblem_;
    LibrarySync::Problems engineProblems_;
    std::map<UUID, double> downloads_;
    std::function<void()> onDownloadsChanged_;
    TaskHandle pendingScan_;
    TaskHandle retryTask_;
    bool isConnected_ = false;
    Date lastHousekeeping_;
    std::unique_ptr<DefaultsWatch> settingsWatch_;
    bool isWatching_ = false;

    // Any thread.
    mutable std::mutex mutex_;
    std::shared_ptr<Stack> stack_;
    bool wantsStart_ = false;
    std::function<void(std::set<UUID>)> onRemoteChange_;
    std::mutex startMutex_; // one build at a time
    std::jthread networkWatch_;

    // Last: joined, then destroyed, before the fields their work reaches.
    BackgroundThreads background_;
    TaskGroup tasks_;
};

} // namespace corvanel
