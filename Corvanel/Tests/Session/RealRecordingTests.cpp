#include "Corvanel/App/PausedVoiceListener.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <cmath>
#include <cstdlib>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The controller with the product's capture engine, on a sound server of the test's own.
class RealRecording : public test::RoadFixture {
protected:
    RealRecording() {
        controller.reset();
        services.captureEngines =
            SessionServices::soundServerEngines(std::make_shared<platform::PulseSoundServer>(daemon.address()));
        services.now = [] { return Date::now(); };
        makeController();
    }
    ~RealRecording() override {
        // Before the daemon goes.
        captions->finishAll();
        controller.reset();
    }

    // Plays the main thread for real time.
    template <class Done> bool waitFor(std::chrono::milliseconds limit, Done&& done) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            mainQueue.runDue();
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    void playFor(std::chrono::milliseconds duration) { waitFor(duration, [] { return false; }); }
    template <class Make> void runReal(Make&& make) {
        bool finished = false;
        start(std::forward<Make>(make), finished);
        ASSERT_TRUE(waitFor(test::patience, [&] { return finished; }));
    }

    static double rms(const std::vector<float>& samples, std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count && i < samples.size(); ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / count);
    }

    test::TestPulseDaemon daemon;
};

TEST_F(RealRecording, APausedRecordingIsSavedWithoutThePauseAndHoldsTheTone) {
    const std::uint64_t askedAt = platform::HostTime::now();
    runReal([this] { return controller->toggleRecording(); });
    ASSERT_TRUE(controller->phase().isRecording()) << controller->errorMessage().value_or("");
    const UUID id = liveID();
    daemon.play("speakers", 440, 0.5, 2, 12);
    // The recording's timeline begins with the first buffer the sound server delivers, which it captured after
    // the recording was asked for and before the engine could place it.
    ASSERT_TRUE(waitFor(test::patience, [&] { return controller->recording()->engine->origin().has_value(); }));
    const double sinceFirstFrame = controller->recording()->engine->sessionSeconds(platform::HostTime::now());
    const auto started = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(sinceFirstFrame));
    EXPECT_GE(sinceFirstFrame, 0.0);
    EXPECT_LE(controller->recording()->engine->sessionSeconds(askedAt), 0.0);
    // Each step is bracketed by when it was asked for and when it had answered: on a loaded machine either end
    // can lie far from the moment the engine really acted, so the saved figures must fall between the two.
    playFor(2000ms);
    const auto pauseAsked = Clock::now();
    runReal([this] { return controller->pause(); });
    const auto pausedAt = Clock::now();
    ASSERT_TRUE(controller->isPaused());
    playFor(2000ms);
    const auto resumeAsked = Clock::now();
    runReal([this] { return controller->resume(); });
    const auto resumedAt = Clock::now();
    playFor(2000ms);
    const auto stopAsked = Clock::now();
    runReal([this] { return controller->toggleRecording(); });
    const auto stoppedAt = Clock::now();
    daemon.stopPlayers();
    ASSERT_TRUE(controller->isIdle());

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const Meeting saved = store.meeting(id);
    EXPECT_EQ(saved.state, Meeting::State::needsTranscription);
    ASSERT_TRUE(saved.pauses);
    ASSERT_EQ(saved.pauses->size(), 1u);
    // A pause is placed on the buffers around it, so either end may move by a batch.
    const double batch = 0.1;
    const double shortestPause = seconds(resumeAsked - pausedAt), longestPause = seconds(resumedAt - pauseAsked);
    EXPECT_GE(saved.pauses->front().duration, shortestPause - batch);
    EXPECT_LE(saved.pauses->front().duration, longestPause + batch);
    // Every pause keeps its first second on the timeline; only what lies beyond it is left out.
    const double leftOut = saved.pauses->front().duration - Meeting::Pause::gap;
    EXPECT_GE(saved.duration, seconds(stopAsked - started) - leftOut - batch);
    EXPECT_LE(saved.duration, seconds(stoppedAt - started) - leftOut + batch);
    ASSERT_TRUE(saved.trackStartOffsets);
    EXPECT_EQ(saved.trackStartOffsets->size(), 2u);
    EXPECT_TRUE(controller->passes().statuses().count(id));

    std::vector<std::filesystem::path> segments = store.segmentURLs(saved, AudioSource::system);
    ASSERT_FALSE(segments.empty());
    std::vector<float> samples = TrackReader(segments, 16000).readAll();
    double loudest = 0;
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600)
        loudest = std::max(loudest, rms(samples, at, 1600));
    EXPECT_GT(loudest, 0.1);
}

TEST_F(RealRecording, SpeechPlayedWhilePausedIsHeardOnTheSystemTrack) {
    // The product's listener over the published voice-activity model, where a download puts it.
    const SpeechModelFiles models(folder.path() / "Models", {});
    const auto model = models.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
    std::filesystem::create_directories(model.parent_path());
    std::filesystem::copy_file(CORVANEL_SILERO_VAD, model);
    controller.reset();
    services.pausedVoices = std::make_shared<PausedVoiceListener>(models);
    makeController();
    const auto spoken = folder.path() / "spoken.wav";
    const std::string command = "espeak-ng -v en -s 160 -w '" + spoken.string() +
                                "' 'The meeting starts at nine tomorrow morning in the small room'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng is missing: run scripts/bootstrap";
    std::vector<PausedVoices::Speech> heard;
    controller->onSpeechWhilePaused = [&](const PausedVoices::Speech& speech) { heard.push_back(speech); };

    runReal([this] { return controller->toggleRecording(); });
    ASSERT_TRUE(controller->phase().isRecording()) << controller->errorMessage().value_or("");
    ASSERT_TRUE(waitFor(test::patience, [&] { return controller->recording()->engine->origin().has_value(); }));
    runReal([this] { return controller->pause(); });
    ASSERT_TRUE(controller->isPaused());
    const std::uint64_t pausedAt = platform::HostTime::now();
    // A speech start is dated up to the segmentation's padding (0.1 s) before its first sound, so the voice
    // begins well after that much time from the pause; waiting longer under load only widens the gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    daemon.playFile("speakers", spoken);
    ASSERT_TRUE(waitFor(test::patience, [&] {
        return std::any_of(heard.begin(), heard.end(), [](const auto& speech) { return speech.isOver; });
    }));
    daemon.stopPlayers();
    const auto& first = heard.front();
    EXPECT_EQ(first.source, AudioSource::system);
    EXPECT_EQ(first.start, first.end);
    EXPECT_GT(first.start, pausedAt);
    EXPECT_LT(first.start, platform::HostTime::now());
    // The microphone heard nothing but silence.
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(),
                            [](const auto& speech) { return speech.source == AudioSource::system; }));
    runReal([this] { return controller->resume(); });
    runReal([this] { return controller->toggleRecording(); });
    EXPECT_TRUE(controller->isIdle());
}

TEST_F(RealRecording, ASoundServerThatDiesMidRecordingEndsInASentenceAndASavedMeeting) {
    runReal([this] { return controller->toggleRecording(); });
    ASSERT_TRUE(controller->phase().isRecording()) << controller->errorMessage().value_or("");
    const UUID id = liveID();
    ASSERT_TRUE(waitFor(test::patience, [&] { return controller->recording()->engine->origin().has_value(); }));
    playFor(1000ms);
    daemon.stop(SIGKILL);
    ASSERT_TRUE(waitFor(test::patience, [&] { return controller->isIdle(); }));
    ASSERT_TRUE(controller->errorMessage());
    EXPECT_EQ(controller->errorMessage()->rfind("Recording stopped ", 0), 0u) << *controller->errorMessage();
    const Meeting saved = store.meeting(id);
    EXPECT_EQ(saved.state, Meeting::State::needsTranscription);
    EXPECT_GT(saved.duration, 0.5);
}

} // namespace
} // namespace corvanel
