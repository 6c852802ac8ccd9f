#pragma once

#include "Platform/Audio/AudioPlayer.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanel::test {

// A player the test drives: its position moves only when the test sets it, and it "reaches the end" when
// the test clears `playing`. What the controller did to it stays readable after the controller dropped it.
struct FakePlayerState {
    std::filesystem::path file;
    double duration = 60;
    double time = 0;
    float rate = 1;
    bool rateEnabled = false;
    bool prepared = false;
    bool playing = false;
    bool refusesToStart = false;
    bool preparesAnswer = true;
    int rateWrites = 0;
    int stops = 0;
};

class FakeAudioPlayer final : public platform::AudioPlayer {
public:
    explicit FakeAudioPlayer(std::shared_ptr<FakePlayerState> state) : state_(std::move(state)) {}

    double duration() override { return state_->duration; }
    void setEnableRate(bool enabled) override { state_->rateEnabled = enabled; }
    bool prepareToPlay() override { return state_->prepared = state_->preparesAnswer; }
    bool play() override { return state_->playing = !state_->refusesToStart; }
    void pause() override { state_->playing = false; }
    void stop() override {
        state_->playing = false;
        ++state_->stops;
    }
    double currentTime() override { return state_->time; }
    void setCurrentTime(double seconds) override { state_->time = seconds; }
    float rate() override { return state_->rate; }
    void setRate(float rate) override {
        state_->rate = rate;
        ++state_->rateWrites;
    }
    bool isPlaying() override { return state_->playing; }

private:
    std::shared_ptr<FakePlayerState> state_;
};

// Makes fake players, each with the state `next` holds then; while `held`, a making waits (on its background
// thread) until the test lets it go, so a test can act while a load waits for its player.
class FakePlayers {
public:
    FakePlayerState next;

    platform::AudioPlayerFactory factory() {
        return [this](const std::filesystem::path& file) -> std::unique_ptr<platform::AudioPlayer> {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            --waiting_;
            auto state = std::make_shared<FakePlayerState>(next);
            state->file = file;
            made_.push_back(state);
            return std::make_unique<FakeAudioPlayer>(state);
        };
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Blocks until `count` makings wait while held.
    void waitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    std::vector<std::shared_ptr<FakePlayerState>> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    std::vector<std::shared_ptr<FakePlayerState>> made_;
};

} // namespace corvanel::test
