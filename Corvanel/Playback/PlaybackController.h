#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Playback/PlaybackError.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "Platform/Audio/AudioPlayer.h"
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#endif

namespace corvanel {

// The player of one meeting's playback file, as the reader, the player bar and the playback keys see it:
// whether a file is loaded and playing, the position, the duration and the rate. The meeting's reader
// model makes one for its life; the meeting page loads the file into it and unloads it.
//
// Every property tells its observers only when a write changes it; `revealRequest` is a counter that
// every seek with reveal raises. While playing, the position is copied from the player every 250 ms by
// a progress task (which holds the controller weakly); `projectedTime` fills in between.
//
// Main thread only. Only the making of the player runs elsewhere (`inBackground`).
class PlaybackController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting reader")
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(int revealRequest READ revealRequest NOTIFY revealRequestChanged)

public:
    // The steady clock (host time), in which `syncDate` and the dates given to `projectedTime` count.
    using Clock = std::function<std::chrono::nanoseconds()>;
    static std::chrono::nanoseconds steadyNow();

    // The rates a user can pick; any other stored value reads as 1.
    static constexpr float rates[] = {0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    static constexpr const char* rateKey = "playbackRate";

    PlaybackController(MainQueue& mainQueue, UserDefaults& defaults, platform::AudioPlayerFactory makePlayer,
                       Clock now = &PlaybackController::steadyNow, QObject* parent = nullptr);
    ~PlaybackController() override;

    // The rate stored in `defaults`, or 1.
    static float storedRate(const UserDefaults& defaults);

    bool isLoaded() const noexcept { return isLoaded_; }
    bool isPlaying() const noexcept { return isPlaying_; }
    double currentTime() const noexcept { return currentTime_; }
    double duration() const noexcept { return duration_; }
    float rate() const noexcept { return rate_; }
    int revealRequest() const noexcept { return revealRequest_; }
    std::chrono::nanoseconds syncDate() const noexcept { return syncDate_; }
    const std::optional<std::filesystem::path>& loadedURL() const noexcept { return loadedURL_; }
    // The player's own position now (0 without a player): what the playback keys skip from.
    double playerTime() const;

    // Loads the file: returns once it is loaded; throws PlaybackError, or CancellationError when `stop`
    // was requested or an unload or a newer load came first meanwhile.
    Task<void> load(std::filesystem::path url, std::stop_token stop = {});
    Q_INVOKABLE void unload();
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(double target, bool reveal);
    // Every write applies the rate to the player and stores it, the same value again included.
    void setRate(float rate);

    // The position expected at `date` (on the steady clock).
    double projectedTime(std::chrono::nanoseconds date) const;
    // The same, now: for views that draw between the progress updates.
    Q_INVOKABLE double projectedTime() const { return projectedTime(now_()); }

    // Made away from the main thread: the player of `url`, ready to play. Throws PlaybackError.
    static std::unique_ptr<platform::AudioPlayer> makePlayer(const platform::AudioPlayerFactory& factory,
                                                             const std::filesystem::path& url);

signals:
    void isLoadedChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void rateChanged();
    void revealRequestChanged();

private:
    void syncCurrentTime();
    void startProgress();
    void stopProgress();
    void applyRate();
    // Holds the controller weakly: `alive_` goes with it.
    static Task<void> progress(std::weak_ptr<PlaybackController*> controller, MainQueue* mainQueue,
                               std::stop_token stop);

    void setLoaded(bool value);
    void setPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);

    MainQueue& mainQueue_;
    UserDefaults& defaults_;
    platform::AudioPlayerFactory makePlayer_;
    Clock now_;
    BackgroundThreads background_;
    std::shared_ptr<PlaybackController*> alive_ = std::make_shared<PlaybackController*>(this);
    TaskGroup tasks_;

    std::shared_ptr<platform::AudioPlayer> player_;
    std::optional<std::filesystem::path> loadedURL_;
    std::uint64_t loadGeneration_ = 0;
    TaskHandle progressTask_;
    std::chrono::nanoseconds syncDate_;
    int revealRequest_ = 0;
    bool isLoaded_ = false;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    float rate_ = 1;
};

} // namespace corvanel
