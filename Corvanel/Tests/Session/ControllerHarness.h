#pragma once

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Tests/Session/FakePassServices.h"
#include "Corvanel/Tests/Session/FakeRoadServices.h"
#include "Corvanel/Tests/Session/FakeServices.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace corvanel::test {

// A controller on a real temporary library, driven through a manual main queue that the test plays:
// `drainUntil` runs it until the background work it waits for has answered. Every controller gets the
// fake engine, microphone, power and sync; its seams say which other fakes it binds. A test
// changes `services` and calls `makeController` for a controller on other seams.
class ControllerHarness : public ::testing::Test {
protected:
    enum class Seams {
        // Every other seam is a null binding.
        plain,
        // The final passes and library actions, with their scratch folder inside the test's folder.
        passes,
        // The roads of a recording: the consent given, live captions, the calendar at the start, the paused
        // voices and the muted microphone; the continuous clock is the main queue's, moved with the wall
        // clock by `pass`.
        roads,
    };

    explicit ControllerHarness(Seams seams = Seams::passes) {
        services = fakes.services(mainQueue, defaults, [this] { return clock; });
        if (seams == Seams::passes)
            passFakes.bind(services, folder.path() / "tmp");
        if (seams == Seams::roads) {
            defaults.set("didConfirmRecordingConsent", true);
            services.liveCaptions = captions;
            services.calendar = calendar;
            services.pausedVoices = pausedVoices;
            services.mutedMicrophone = mutedMicrophone;
            services.continuousNow = [this] { return mainQueue.now(); };
            services.userFullName = [] { return std::string("Ada Lovelace"); };
        }
        makeController();
    }
    ~ControllerHarness() override {
        // Nothing may wait on a gate when the controller's threads are joined.
        fakes.capture->stopGate.open();
        fakes.capture->startGate.open();
        fakes.capture->pauseGate.open();
        fakes.microphone->gate.open();
        captions->finishAll();
        controller.reset();
    }

    // The controller of a new run, on the library and defaults file as they stand.
    void makeController() {
        controller.reset();
        controller = std::make_unique<SessionController>(store, services, true, true);
    }

    // Plays the main thread until `done` holds; background work answers on its own threads meanwhile. The
    // limit leaves room for a loaded machine: it only decides how long a wait that fails takes to say so.
    template <class Done> bool drainUntil(Done&& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            mainQueue.runDue();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs a task of the controller to its end.
    template <class Make> void run(Make&& make) {
        bool finished = false;
        start(std::forward<Make>(make), finished);
        ASSERT_TRUE(drainUntil([&] { return finished; }));
    }
    // Starts a task without waiting for it.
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
    // Runs a task that answers a value, or the error it threw.
    template <class T, class Make> std::variant<T, std::string> answer(Make&& make) {
        std::optional<std::variant<T, std::string>> result;
        struct Runner {
            static Task<void> run(Task<T> task, std::optional<std::variant<T, std::string>>& result) {
                try {
                    result = co_await std::move(task);
                } catch (const std::exception& error) {
                    result = std::string(error.what());
                }
            }
        };
        controller->tasks().start([&](std::stop_token) { return Runner::run(make(), result); });
        EXPECT_TRUE(drainUntil([&] { return result.has_value(); }));
        return result ? *result : std::variant<T, std::string>(std::string("never answered"));
    }
    // Lets every job the queue holds run out.
    void settle() {
        ASSERT_TRUE(drainUntil([&] { return !controller->passes().current() && controller->background().idle(); }));
        mainQueue.runDue();
    }
    // Plays the main thread for a moment, so that the answers of running background work arrive.
    void letAnswersArrive() {
        for (int i = 0; i < 50; ++i) {
            mainQueue.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Moves both clocks on, running what falls due, then lets background answers arrive.
    void pass(std::chrono::milliseconds duration) {
        clock = clock.addingTimeInterval(std::chrono::duration<double>(duration).count());
        mainQueue.advance(duration);
        letAnswersArrive();
    }

    // Starts a recording and waits until its live captions run.
    void startRecording() {
        const int captionStarts = captions->starts;
        run([this] { return controller->toggleRecording(); });
        ASSERT_TRUE(controller->phase().isRecording());
        ASSERT_TRUE(drainUntil([&] { return captions->starts > captionStarts; }));
        letAnswersArrive();
    }
    // Starts a recording whose engine start waits at the fake's gate; true once the engine is being started.
    [[nodiscard]] bool startHeldAtTheEngine(bool& started) {
        fakes.capture->startGate.close();
        start([this] { return controller->toggleRecording(); }, started);
        return drainUntil([&] { return controller->recording() && controller->recording()->engine; });
    }
    UUID liveID() const { return *controller->liveMeetingID(); }
    bool folderExists(const UUID& id) { return std::filesystem::exists(store.directory(id)); }

    Meeting makeMeeting(double createdAt, Meeting::State state = Meeting::State::transcribed,
                        std::string title = "Standup") {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = std::move(title);
        meeting.createdAt = Date{createdAt};
        meeting.localeIdentifier = "en_US";
        meeting.state = state;
        store.create(meeting);
        return store.meeting(meeting.id);
    }
    std::string shortID(const Meeting& meeting) const { return meeting.id.uuidString().substr(0, 8); }
    // A transcript in which "Ann" speaks on the system track.
    static TranscriptDocument transcriptWithAnn() {
        Utterance line;
        line.id = UUID::random();
        line.source = AudioSource::system;
        line.speaker = SpeakerID{"spk-1"};
        line.text = "Shall we start?";
        line.start = 1;
        line.end = 2;
        return TranscriptDocument({line}, {{"spk-1", SpeakerInfo{"Ann", 1}}}, UUID::random());
    }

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
    LogLines log;
    // Fails every write of the file it is told to, as a full disk would.
    std::shared_ptr<TestLibraryWriter> writer = std::make_shared<TestLibraryWriter>();
    MeetingStore store{folder.path() / "Library", writer};
    UserDefaults defaults{folder.path() / "defaults.json"};
    ManualMainQueue mainQueue;
    Date clock{800'000'000};
    FakeServices fakes;
    FakePassServices passFakes;
    std::shared_ptr<FakeLiveCaptions> captions = std::make_shared<FakeLiveCaptions>();
    std::shared_ptr<FakeStartCalendar> calendar = std::make_shared<FakeStartCalendar>();
    std::shared_ptr<FakePausedVoices> pausedVoices = std::make_shared<FakePausedVoices>();
    std::shared_ptr<FakeMutedMicrophone> mutedMicrophone = std::make_shared<FakeMutedMicrophone>();
    // What the next controller that `makeController` makes is given.
    SessionServices services;
    std::unique_ptr<SessionController> controller;
};

// The harness of the recording roads.
class RoadFixture : public ControllerHarness {
protected:
    RoadFixture() : ControllerHarness(Seams::roads) {}
};

} // namespace corvanel::test
