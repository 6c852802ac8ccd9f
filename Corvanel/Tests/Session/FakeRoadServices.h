#pragma once

#include "Corvanel/Session/Services.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanel::test {

// Live captions whose two event streams the test feeds. Like the real pipeline, the streams of a recording
// end once the engine's live audio has ended, unless `endsWithTheAudio` is off; every start makes new ones.
class FakeLiveCaptions final : public LiveCaptionService {
public:
    std::atomic<bool> followsLanguages = false;
    std::atomic<bool> endsWithTheAudio = true;
    std::atomic<int> starts = 0;
    std::shared_ptr<Channel<TranscriptionEvent>> microphone = std::make_shared<Channel<TranscriptionEvent>>();
    std::shared_ptr<Channel<TranscriptionEvent>> system = std::make_shared<Channel<TranscriptionEvent>>();
    std::mutex mutex;
    std::vector<std::vector<std::string>> vocabularies;
    std::vector<bool> linesInProgress;
    // The session clock the latest start was given.
    std::function<double(std::uint64_t)> sessionSeconds;
    // Handed to the next start's streams, which then hold its only reference (as a real run's recognizer).
    std::shared_ptr<void> heldByStreams;

    ~FakeLiveCaptions() override { finishAll(); }

    bool beginLiveSession() override { return followsLanguages; }
    std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                                 std::string, std::function<double(std::uint64_t)> clock) override {
        std::lock_guard lock(mutex);
        vocabularies.push_back(vocabulary);
        sessionSeconds = std::move(clock);
        if (starts > 0) {
            microphone = std::make_shared<Channel<TranscriptionEvent>>();
            system = std::make_shared<Channel<TranscriptionEvent>>();
        }
        auto audio = std::make_shared<CaptureEngine::TrackStreams>(std::move(tracks));
        watchers_.emplace_back([audio, microphone = microphone, system = system, this](std::stop_token stop) {
            while (audio->microphone.next(stop)) {
            }
            if (endsWithTheAudio || stop.stop_requested()) {
                microphone->finish();
                system->finish();
            }
        });
        Streams streams{microphone, system,
                       [this, held = std::exchange(heldByStreams, nullptr)](std::vector<std::string> words) {
                           std::lock_guard lock(mutex);
                           vocabularies.push_back(std::move(words));
                       },
                       [this](bool shown) {
                           std::lock_guard lock(mutex);
                           linesInProgress.push_back(shown);
                       }};
        ++starts;
        return streams;
    }
    void finishAll() {
        std::vector<std::jthread> watchers;
        {
            std::lock_guard lock(mutex);
            microphone->finish();
            system->finish();
            watchers.swap(watchers_);
        }
        for (auto& watcher : watchers)
            watcher.request_stop();
    }

private:
    std::vector<std::jthread> watchers_;
};

// A calendar that hands out one event while access is allowed and notes every window it was asked about.
class FakeStartCalendar final : public CalendarService {
public:
    std::atomic<Access> allowed = Access::allowed;
    std::optional<Meeting::Event> event;
    std::mutex mutex;
    std::vector<std::pair<Date, Date>> windows;
    std::vector<Recording> recordings;

    Access access() const override { return allowed; }
    std::optional<Meeting::Event> eventForRecording(Date, const std::optional<Meeting::Origin>&) override {
        return std::nullopt;
    }
    std::optional<Meeting::Event> bestEvent(const Recording& recording, Date from, Date to) override {
        std::lock_guard lock(mutex);
        windows.emplace_back(from, to);
        recordings.push_back(recording);
        return event;
    }
};

class FakeSpeakerMonitor final : public MeetingSpeakerMonitorService {
public:
    std::optional<SpeakerActivity> activityToFinish;
    int pauses = 0;
    int resumes = 0;
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    std::optional<SpeakerActivity> finish() override { return activityToFinish; }
    std::optional<SessionState::LiveSpeaker> activity(double, double) override { return std::nullopt; }
    void start() override {}
    std::optional<SpeakerActivity> currentActivity() override { return std::nullopt; }
};

// Listens until the paused audio ends or the stop comes, and tells of one voice on the system track first.
class FakePausedVoices final : public PausedVoiceService {
public:
    static constexpr PausedVoices::Speech heard{AudioSource::system, 1'000'000'000, 1'500'000'000, false};

    void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio,
                std::function<void(const PausedVoices::Speech&)> onSpeech, std::stop_token stop) override {
        onSpeech(heard);
        while (audio->receive(stop)) {
        }
    }
};

class FakeMutedMicrophone final : public MutedMicrophoneService {
public:
    std::mutex mutex;
    std::vector<std::vector<SpeakerActivity::Span>> leftOut;
    bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>& muted, const Meeting&, double) override {
        std::lock_guard lock(mutex);
        leftOut.push_back(muted);
        return !muted.empty();
    }
};

} // namespace corvanel::test
