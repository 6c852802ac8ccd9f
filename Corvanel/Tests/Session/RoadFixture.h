#pragma once

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Tests/Session/FakeServices.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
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

    ~FakeLiveCaptions() override { finishAll(); }

    bool beginLiveSession() override { return followsLanguages; }
    std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                                 std::string) override {
        std::lock_guard lock(mutex);
        vocabularies.push_back(vocabulary);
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
                       [this](std::vector<std::string> words) {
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
    void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio, std::function<void(AudioSource)> onSpeech,
                std::stop_token stop) override {
        onSpeech(AudioSource::system);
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

// A controller over a real temporary library with fakes for the engine, the captions, the calendar and the
// paused voices. The main queue's clock and the wall clock move together through `pass`.
class RoadFixture : public ::testing::Test {
protected:
    RoadFixture() {
        defaults.set("didConfirmRecordingConsent", true);
        services = fakes.services(mainQueue, defaults, [this] { return clock; });
        services.liveCaptions = captions;
        services.calendar = calendar;
        services.pausedVoices = pausedVoices;
        services.mutedMicrophone = mutedMicrophone;
        services.continuousNow = [this] { return mainQueue.now(); };
        services.userFullName = [] { return std::string("Ada Lovelace"); };
        makeController();
    }
    ~RoadFixture() override {
        // Nothing may wait on a gate when the controller's threads are joined.
        fakes.capture->stopGate.open();
        fakes.capture->startGate.open();
        fakes.capture->pauseGate.open();
        fakes.microphone->gate.open();
        captions->finishAll();
        controller.reset();
    }

    void makeController() { controller = std::make_unique<SessionController>(store, services, true, true); }

    // Plays the main thread until `done` holds; background work answers on its own threads meanwhile.
    template <class Done> bool drainUntil(Done&& done) {
        for (int i = 0; i < 3000; ++i) {
            mainQueue.runDue();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Starts a road and plays the main thread until it has ended.
    template <class Make> void run(Make&& make) {
        bool finished = false;
        start(std::forward<Make>(make), finished);
        ASSERT_TRUE(drainUntil([&] { return finished; }));
    }
    // Starts a road without waiting for it.
    template <class Make> void start(Make&& make, bool& finished) {
        struct Runner {
            static Task<void> run(Task<void> task, bool& finished) {
                co_await std::move(task);
                finished = true;
            }
        };
        controller->tasks().start([&, make](std::stop_token) mutable { return Runner::run(make(), finished); });
        mainQueue.runDue();
    }
    // Moves both clocks on, running what falls due, then lets background answers arrive.
    void pass(std::chrono::milliseconds duration) {
        clock = clock.addingTimeInterval(std::chrono::duration<double>(duration).count());
        mainQueue.advance(duration);
        settle();
    }
    void settle() {
        for (int i = 0; i < 50; ++i) {
            mainQueue.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Starts a recording and waits until its live captions run.
    void startRecording() {
        const int captionStarts = captions->starts;
        run([this] { return controller->toggleRecording(); });
        ASSERT_TRUE(controller->phase().isRecording());
        ASSERT_TRUE(drainUntil([&] { return captions->starts > captionStarts; }));
        settle();
    }
    UUID liveID() const { return *controller->liveMeetingID(); }
    bool folderExists(const UUID& id) { return std::filesystem::exists(store.directory(id)); }

    static TranscriptionEvent finalText(std::string text, std::optional<double> start, std::optional<double> end) {
        TranscriptionEvent event;
        event.kind = TranscriptionEvent::Kind::finalText;
        event.text = std::move(text);
        event.start = start;
        event.end = end;
        return event;
    }
    static TranscriptionEvent ofKind(TranscriptionEvent::Kind kind) {
        TranscriptionEvent event;
        event.kind = kind;
        return event;
    }

    TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    ManualMainQueue mainQueue;
    Date clock{800'000'000};
    FakeServices fakes;
    std::shared_ptr<FakeLiveCaptions> captions = std::make_shared<FakeLiveCaptions>();
    std::shared_ptr<FakeStartCalendar> calendar = std::make_shared<FakeStartCalendar>();
    std::shared_ptr<FakePausedVoices> pausedVoices = std::make_shared<FakePausedVoices>();
    std::shared_ptr<FakeMutedMicrophone> mutedMicrophone = std::make_shared<FakeMutedMicrophone>();
    SessionServices services;
    std::unique_ptr<SessionController> controller;
};

} // namespace corvanel::test
