#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/Cancellation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel::test {

// Holds a background call until the test opens it, so a test can look at the controller mid-road. A
// call waits at most five seconds, so a failing test never hangs on it.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(5), [this] { return !closed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
};

// A capture engine that records nothing and answers at once; a test can make its start fail.
class FakeCaptureEngine final : public CaptureEngineService {
public:
    struct Log {
        std::mutex mutex;
        int starts = 0;
        int stops = 0;
        std::optional<std::string> startFailure;
        Gate stopGate;

        // --- The roads of a recording.
        // Thrown by the start instead of `startFailure`.
        std::exception_ptr startError;
        // Thrown by the factory instead of making an engine.
        std::exception_ptr createError;
        Gate startGate;
        // What the stop gives, and what pausing gives (the engine pauses only while `pausable`).
        std::optional<CaptureEngine::SessionResult> result;
        bool pausable = true;
        std::vector<Meeting::Pause> pauses;
        // The session time of the first frame; session seconds count from it, as the engine's do.
        double origin = 0;
        int pauseCalls = 0;
        int resumeCalls = 0;
        Gate pauseGate;
        // What the last start was handed and gave.
        CaptureEngine::FailureHandler onFailure;
        CaptureEngine::CheckpointHandler onCheckpoint;
        std::shared_ptr<Channel<CaptureEngine::Levels>> levels;
        std::shared_ptr<Channel<CaptureEngine::PausedAudio>> paused;
        // Runs inside the start once it has its callbacks, before it returns.
        std::function<void()> duringStart;
        // What the recording is told when the sound server goes away (true) and comes back.
        std::function<void(bool)> onInterruption;
    };

    explicit FakeCaptureEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    CaptureEngine::Started start(const std::filesystem::path&, CaptureEngine::FailureHandler onFailure,
                                 CaptureEngine::CheckpointHandler onCheckpoint) override {
        std::function<void()> during;
        {
            std::lock_guard lock(log_->mutex);
            log_->onFailure = onFailure;
            log_->onCheckpoint = onCheckpoint;
            during = log_->duringStart;
        }
        if (during)
            during();
        log_->startGate.pass();
        std::lock_guard lock(log_->mutex);
        ++log_->starts;
        if (log_->startError)
            std::rethrow_exception(log_->startError);
        if (log_->startFailure)
            throw Error(*log_->startFailure);
        log_->levels = std::make_shared<Channel<CaptureEngine::Levels>>();
        levels_ = log_->levels;
        return CaptureEngine::Started{{microphone_.stream(), system_.stream()}, log_->levels};
    }
    std::shared_ptr<Channel<CaptureEngine::PausedAudio>> pause() override {
        log_->pauseGate.pass();
        std::lock_guard lock(log_->mutex);
        ++log_->pauseCalls;
        if (!log_->pausable)
            return nullptr;
        log_->paused = std::make_shared<Channel<CaptureEngine::PausedAudio>>();
        return log_->paused;
    }
    void resume() override {
        std::lock_guard lock(log_->mutex);
        ++log_->resumeCalls;
        if (log_->paused)
            log_->paused->finish();
    }
    std::optional<CaptureEngine::SessionResult> stop() override {
        log_->stopGate.pass();
        std::lock_guard lock(log_->mutex);
        ++log_->stops;
        // The engine finishes its streams when it stops.
        if (levels_)
            levels_->finish();
        microphone_.finish();
        system_.finish();
        return log_->result;
    }
    std::optional<double> origin() const override {
        std::lock_guard lock(log_->mutex);
        return log_->origin;
    }
    std::vector<Meeting::Pause> pauses() const override {
        std::lock_guard lock(log_->mutex);
        return log_->pauses;
    }
    double sessionSeconds(std::uint64_t hostTime) const override {
        std::lock_guard lock(log_->mutex);
        return std::max(0.0, static_cast<double>(hostTime) / 1e9 - log_->origin);
    }
    void watchInterruptions(std::function<void(bool)> onChange) override {
        std::lock_guard lock(log_->mutex);
        log_->onInterruption = std::move(onChange);
    }

private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<Channel<CaptureEngine::Levels>> levels_;
    LiveAudioQueue microphone_;
    LiveAudioQueue system_;
};

class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    std::atomic<bool> granted = true;
    Gate gate;
    bool requestAccess() override {
        gate.pass();
        return granted;
    }
};

// Counts the power activity it was asked to hold.
class FakePowerActivity final : public PowerActivityService {
public:
    int begins = 0;
    int ends = 0;
    bool isHeld() const { return begins > ends; }
    void begin(const std::string&) override { ++begins; }
    void end() override { ++ends; }
};

class FakeSync final : public SyncService {
public:
    int requests = 0;
    void requestSync() override { ++requests; }
    bool missingMediaFiles(const Meeting&) override { return missingMedia; }
    void downloadMeeting(const Meeting&, std::stop_token stop) override {
        downloadGate.pass();
        ++meetingDownloads;
        if (stop.stop_requested())
            throw CancellationError();
        if (downloadFailure)
            throw Error(*downloadFailure);
    }

    // --- Final passes and deletions.
    Status syncStatus = Status::off;
    bool missingMedia = false;
    std::atomic<int> meetingDownloads = 0;
    std::optional<std::string> downloadFailure;
    Gate downloadGate;
    std::atomic<int> housekeepingRuns = 0;
    Status status() const override { return syncStatus; }
    void downloadAudioIfMissing(const Meeting&, std::stop_token) override {}
    void runHousekeeping() override { ++housekeepingRuns; }

    // --- The launch and changes from other devices.
    std::atomic<int> starts = 0;
    // While false, no library sync runs and nobody owns anything.
    std::atomic<bool> runsLibrarySync = false;
    // Meetings this device owns while a library sync runs.
    std::set<UUID> ownedHere;
    std::mutex hookMutex;
    std::function<void(std::set<UUID>)> onRemoteChange;
    void start() override { ++starts; }
    void setOnRemoteChange(std::function<void(std::set<UUID>)> hook) override {
        std::lock_guard lock(hookMutex);
        onRemoteChange = std::move(hook);
    }
    std::optional<bool> isOwnedHere(const UUID& meetingID) override {
        if (!runsLibrarySync)
            return std::nullopt;
        return ownedHere.count(meetingID) > 0;
    }
    // What sync does when a fetch changed meetings.
    void reportRemoteChange(std::set<UUID> meetingIDs) {
        std::function<void(std::set<UUID>)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = onRemoteChange;
        }
        if (hook)
            hook(std::move(meetingIDs));
    }

    // --- Playback files arriving; main thread only, as the seam says.
    std::map<UUID, double> running;
    std::function<void()> onDownloadsChanged;
    std::map<UUID, double> downloads() const override { return running; }
    void setOnDownloadsChanged(std::function<void()> onChange) override { onDownloadsChanged = std::move(onChange); }
    // A download of `meetingID` moved on to `fraction`, or ended with none.
    void reportDownload(const UUID& meetingID, std::optional<double> fraction) {
        if (fraction)
            running[meetingID] = *fraction;
        else
            running.erase(meetingID);
        if (onDownloadsChanged)
            onDownloadsChanged();
    }
};

// Services for a controller under test: the capture engine, the microphone and the power activity are
// fakes the test can look at; everything else is a null binding.
struct FakeServices {
    std::shared_ptr<FakeCaptureEngine::Log> capture = std::make_shared<FakeCaptureEngine::Log>();
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakePowerActivity> power = std::make_shared<FakePowerActivity>();
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();

    SessionServices services(MainQueue& mainQueue, UserDefaults& defaults, std::function<Date()> now) const {
        SessionServices services;
        services.mainQueue = &mainQueue;
        services.defaults = &defaults;
        services.now = std::move(now);
        auto log = capture;
        services.captureEngines = [log] {
            if (log->createError)
                std::rethrow_exception(log->createError);
            return std::make_unique<FakeCaptureEngine>(log);
        };
        services.microphone = microphone;
        services.power = power;
        services.sync = sync;
        // Tests of the launch work turn it on; the others drive the controller without it.
        services.startsLaunchWork = false;
        return services;
    }
};

} // namespace corvanel::test
