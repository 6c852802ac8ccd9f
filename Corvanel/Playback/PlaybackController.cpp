#include "Corvanel/Playback/PlaybackController.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace corvanel {

namespace {

constexpr auto progressInterval = std::chrono::milliseconds(250);
// How close to the end a position counts as the end: a play from there starts again from the top, and a
// seek goes no further.
constexpr double endMargin = 0.05;

} // namespace

std::chrono::nanoseconds PlaybackController::steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

PlaybackController::PlaybackController(MainQueue& mainQueue, UserDefaults& defaults,
                                       platform::AudioPlayerFactory makePlayer, Clock now, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), defaults_(defaults), makePlayer_(std::move(makePlayer)),
      now_(std::move(now)), tasks_(mainQueue), syncDate_(now_()), rate_(storedRate(defaults)) {}

PlaybackController::~PlaybackController() {
    if (player_)
        player_->stop();
}

float PlaybackController::storedRate(const UserDefaults& defaults) {
    const std::optional<JsonValue> value = defaults.object(rateKey);
    if (!value || !value->is_number())
        return 1;
    const auto stored = value->get<float>();
    return std::find(std::begin(rates), std::end(rates), stored) != std::end(rates) ? stored : 1.0f;
}

double PlaybackController::playerTime() const { return player_ ? player_->currentTime() : 0; }

std::unique_ptr<platform::AudioPlayer> PlaybackController::makePlayer(const platform::AudioPlayerFactory& factory,
                                                                      const std::filesystem::path& url) {
    std::error_code ignored;
    if (!std::filesystem::exists(url, ignored))
        throw PlaybackError(PlaybackError::Code::missingFile);
    std::unique_ptr<platform::AudioPlayer> player;
    try {
        player = factory(url);
    } catch (const platform::AudioPlayerError& error) {
        if (error.code() == platform::AudioPlayerError::Code::unavailable)
            throw PlaybackError(PlaybackError::Code::preparationFailed, error.what());
        FileLog::write("playback: " + url.filename().string() + " is unreadable — " + error.what());
        throw PlaybackError(PlaybackError::Code::unreadable, error.what());
    }
    if (!player)
        throw PlaybackError(PlaybackError::Code::preparationFailed);
    const double duration = player->duration();
    if (!std::isfinite(duration) || duration <= 0)
        throw PlaybackError(PlaybackError::Code::invalidAudio);
    player->setEnableRate(true);
    if (!player->prepareToPlay())
        throw PlaybackError(PlaybackError::Code::preparationFailed);
    return player;
}

Task<void> PlaybackController::load(std::filesystem::path url, std::stop_token stop) {
    if (loadedURL_ == url && isLoaded_)
        co_return;
    unload();
    const std::uint64_t generation = loadGeneration_;
    QPointer<PlaybackController> self(this);
    // The failure comes back as a value and is thrown here, and the work holds its inputs on the heap:
    // g++ 12 mishandles what a co_await expression holds when its resumption throws, or when it is moved
    // with members that point into themselves (a path's short string).
    struct Made {
        std::unique_ptr<platform::AudioPlayer> player;
        std::optional<PlaybackError> error;
    };
    struct Request {
        platform::AudioPlayerFactory factory;
        std::filesystem::path url;
    };
    auto request = std::make_shared<const Request>(Request{makePlayer_, url});
    auto work = [request]() -> Made {
        try {
            return {makePlayer(request->factory, request->url), std::nullopt};
        } catch (const PlaybackError& error) {
            return {nullptr, error};
        }
    };
    Made made = co_await inBackground(mainQueue_, background_, std::move(work));
    if (made.error)
        throw *made.error;
    if (!self || stop.stop_requested())
        throw CancellationError();
    // An unload or a newer load came first: the player made here is dropped.
    if (generation != loadGeneration_)
        throw CancellationError();
    player_ = std::move(made.player);
    loadedURL_ = url;
    setDuration(player_->duration());
    setCurrentTime(0);
    syncDate_ = now_();
    setLoaded(true);
}

void PlaybackController::unload() {
    ++loadGeneration_;
    if (player_)
        player_->stop();
    player_.reset();
    loadedURL_.reset();
    setLoaded(false);
    setPlaying(false);
    stopProgress();
    setCurrentTime(0);
    setDuration(0);
}

void PlaybackController::play() {
    if (!player_)
        return;
    if (player_->currentTime() >= std::max(duration_ - endMargin, 0.0))
        player_->setCurrentTime(0);
    player_->setRate(rate_);
    const bool started = player_->play();
    // The position first: what observes the start projects from it.
    syncCurrentTime();
    setPlaying(started);
    if (isPlaying_)
        startProgress();
}

void PlaybackController::pause() {
    if (player_)
        player_->pause();
    stopProgress();
    syncCurrentTime();
    setPlaying(false);
}

void PlaybackController::seek(double target, bool reveal) {
    if (!player_)
        return;
    target = std::isnan(target) ? 0 : std::clamp(target, 0.0, std::max(duration_ - endMargin, 0.0));
    player_->setCurrentTime(target);
    syncCurrentTime();
    if (reveal) {
        ++revealRequest_;
        emit revealRequestChanged();
    }
}

void PlaybackController::setRate(float rate) {
    if (rate != rate_) {
        rate_ = rate;
        emit rateChanged();
    }
    applyRate();
}

void PlaybackController::applyRate() {
    if (player_)
        player_->setRate(rate_);
    try {
        defaults_.set(rateKey, JsonValue(static_cast<double>(rate_)));
    } catch (const std::exception& error) {
        // The rate still holds for this run; the defaults keep it in memory.
        FileLog::write(std::string("playback: the playback rate could not be stored — ") + error.what());
    }
}

double PlaybackController::projectedTime(std::chrono::nanoseconds date) const {
    if (!isPlaying_)
        return currentTime_;
    const double elapsed = std::chrono::duration<double>(date - syncDate_).count();
    return std::min(currentTime_ + std::max(elapsed * static_cast<double>(rate_), 0.0), duration_);
}

void PlaybackController::syncCurrentTime() {
    // The date before the change is told: an observer of the new time projects from it at once, and with
    // the date of the previous update it would run ahead by a whole update interval.
    const double time = player_ ? player_->currentTime() : 0;
    syncDate_ = now_();
    setCurrentTime(time);
}

void PlaybackController::startProgress() {
    stopProgress();
    progressTask_ = tasks_.start([weak = std::weak_ptr(alive_), queue = &mainQueue_](std::stop_token stop) {
        return progress(weak, queue, std::move(stop));
    });
}

void PlaybackController::stopProgress() {
    progressTask_.cancel();
    progressTask_ = TaskHandle();
}

Task<void> PlaybackController::progress(std::weak_ptr<PlaybackController*> controller, MainQueue* mainQueue,
                                        std::stop_token stop) {
    if (stop.stop_requested())
        co_return;
    while (co_await sleepFor(*mainQueue, progressInterval, stop)) {
        const auto alive = controller.lock();
        if (!alive)
            co_return;
        PlaybackController& self = **alive;
        self.syncCurrentTime();
        // The player reached the end of the file by itself.
        if (self.player_ && !self.player_->isPlaying() && self.isPlaying_) {
            self.setPlaying(false);
            self.stopProgress();
            co_return;
        }
        if (stop.stop_requested())
            co_return;
    }
}

void PlaybackController::setLoaded(bool value) {
    if (value != isLoaded_) {
        isLoaded_ = value;
        emit isLoadedChanged();
    }
}

void PlaybackController::setPlaying(bool value) {
    if (value != isPlaying_) {
        isPlaying_ = value;
        emit isPlayingChanged();
    }
}

void PlaybackController::setCurrentTime(double value) {
    if (value != currentTime_) {
        currentTime_ = value;
        emit currentTimeChanged();
    }
}

void PlaybackController::setDuration(double value) {
    if (value != duration_) {
        duration_ = value;
        emit durationChanged();
    }
}

} // namespace corvanel
