#include "Corvanel/Sync/SyncController.h"

#include "CorvanelSync/Media/LibrarySyncMediaEngine.h"
#include "CorvanelSync/Media/MediaTransfer.h"

namespace corvanel {
namespace {

// The engine's media transfer, as the controller drives it.
class EngineMediaTransfer final : public SyncController::AudioTransfer {
public:
    EngineMediaTransfer(LibrarySync& engine, MediaTransport& media, const std::filesystem::path& cacheDirectory,
                        std::int64_t partSize, SyncController::Wait wait)
        : engine_(engine), transfer_(engine_, media, cacheDirectory, std::move(wait), partSize) {}

    void uploadPending() override { transfer_.uploadPending(); }
    bool hasCurrentPlayback(const UUID& meeting) override { return transfer_.hasPlayback(meeting); }
    void downloadPlayback(const UUID& meeting, const Progress& progress) override {
        transfer_.ensurePlaybackFile(meeting, progress);
    }
    void downloadTracks(const UUID& meeting, const Progress& progress) override {
        transfer_.ensureTracks(meeting, progress);
    }

private:
    LibrarySyncMediaEngine engine_;
    MediaTransfer transfer_;
};

} // namespace

SyncController::MakeTransfer SyncController::mediaTransfer() {
    return [](LibrarySync& engine, MediaTransport& media, const std::filesystem::path& cacheDirectory,
              std::int64_t partSize, Wait wait) -> std::unique_ptr<AudioTransfer> {
        return std::make_unique<EngineMediaTransfer>(engine, media, cacheDirectory, partSize, std::move(wait));
    };
}

SyncController::EngineCalls SyncController::EngineCalls::ofEngine() {
    EngineCalls calls;
    calls.turnOn = [](LibrarySync& engine) { return engine.turnOn(); };
    calls.adoptLibraryKey = [](LibrarySync& engine) { engine.adoptLibraryKey(); };
    calls.unlockWithRecoveryKey = [](LibrarySync& engine, const RecoveryKey& key) { engine.unlockWithRecoveryKey(key); };
    calls.runHousekeeping = [](LibrarySync& engine, Date now) { engine.runHousekeeping(now); };
    calls.retryWaitingForSpace = [](LibrarySync& engine) { engine.retryWaitingForSpace(); };
    calls.meetingFacts = [](LibrarySync& engine, const UUID& meeting) { return engine.meetingFacts(meeting); };
    return calls;
}

} // namespace corvanel
