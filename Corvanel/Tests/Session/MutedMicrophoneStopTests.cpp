#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelKit/Tests/Passes/RecordedTracks.h"

namespace corvanel {
namespace {

// The stop road with the application's own binding: the muted microphone goes out of the library's
// segment files, and the pass that follows is told so.
class MutedMicrophoneStop : public test::RoadFixture {
protected:
    MutedMicrophoneStop() {
        services.mutedMicrophone = SessionServices::silencedMicrophone(store);
        passFakes.bind(services, folder.path() / "tmp");
        services.calendar = calendar; // the roads' own
        makeController();
    }
};

TEST_F(MutedMicrophoneStop, TheMutedStretchIsSilencedOnDiskAndThePassIsToldItIsDone) {
    constexpr double rate = 4000;
    CaptureEngine::SessionResult result;
    result.microphone.totalFrames = std::int64_t(20 * rate);
    result.microphone.sampleRate = rate;
    result.system.totalFrames = std::int64_t(20 * rate);
    result.system.sampleRate = rate;
    result.microphoneStart = 1;
    result.origin = 2;
    fakes.capture->result = result;
    startRecording();
    const UUID id = liveID();
    const Meeting recorded = store.meeting(id);
    const auto files = test::recordTrack(store, recorded, AudioSource::microphone, 20, rate, 10);
    test::recordTrack(store, recorded, AudioSource::system, 20, rate, 10);
    const auto before = test::storedSamples(files);

    auto monitor = std::make_shared<test::FakeSpeakerMonitor>();
    SpeakerActivity activity;
    activity.app = "zoom";
    // 7 to 12 s on the meeting's timeline, 6 to 11 s of the microphone track.
    activity.selfMuted = std::vector<SpeakerActivity::Span>{{7, 12}};
    monitor->activityToFinish = activity;
    controller->recording()->speakerMonitor = monitor;
    run([this] { return controller->toggleRecording(); });

    auto expected = before;
    std::fill(expected.begin() + std::ptrdiff_t(6 * rate), expected.begin() + std::ptrdiff_t(11 * rate), 0);
    EXPECT_EQ(test::storedSamples(files), expected);
    EXPECT_EQ(log.starting("speakers: left out"),
              std::vector<std::string>{"speakers: left out 5 s of your microphone, muted in the meeting app"});
    EXPECT_TRUE(controller->mutedMicrophoneLeftOut.count(id));

    controller->releaseLaunchHold();
    settle();
    ASSERT_EQ(passFakes.finalPass->runs(), 1u);
    EXPECT_TRUE(passFakes.finalPass->options[0].mutedMicrophoneLeftOut);
}

} // namespace
} // namespace corvanel
