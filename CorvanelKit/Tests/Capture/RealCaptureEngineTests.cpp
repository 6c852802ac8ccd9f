#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Capture/CaptureEngine.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

constexpr double rate = 16000;

double rms(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / count);
}

// Session seconds (from the origin) at which the track first carries a tone after `after`.
std::optional<double> onset(const std::vector<float>& samples, double trackStart, double after) {
    const std::size_t window = 800;
    for (std::size_t i = static_cast<std::size_t>(std::max(0.0, (after - trackStart) * rate)); i + window <= samples.size();
         i += window / 4)
        if (rms(samples, i, window) > 0.05)
            return trackStart + i / rate;
    return std::nullopt;
}

double frequency(const std::vector<float>& samples, double from, double seconds) {
    const auto first = std::min(samples.size(), static_cast<std::size_t>(from * rate));
    const auto count = std::min(samples.size() - first, static_cast<std::size_t>(seconds * rate));
    return test::toneFrequency(std::span(samples).subspan(first, count), rate);
}

TEST(RealCaptureEngine, ATwentySecondRecordingWithAPauseKeepsBothTonesWhereTheyWerePlayed) {
    test::TestPulseDaemon daemon;
    test::LogLines log;
    test::TemporaryFolder folder;
    auto server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    CaptureEngine engine(server);
    std::vector<CaptureEngine::Failure> failures;
    std::mutex mutex;
    auto started = engine.start(
        folder.path(),
        [&](const CaptureEngine::Failure& failure) {
            std::lock_guard lock(mutex);
            failures.push_back(failure);
        },
        {});
    const auto begin = std::chrono::steady_clock::now();
    auto until = [&](double seconds) { std::this_thread::sleep_until(begin + std::chrono::duration<double>(seconds)); };
    // A loaded machine wakes the test late, so what is checked is measured from when each step really came:
    // the host time of each call, on the engine's session clock where the engine places it.
    std::uint64_t playedHost = 0, pausedHost = 0, resumedHost = 0, replayedHost = 0, stoppedHost = 0;

    until(2);
    playedHost = platform::HostTime::now();
    daemon.play("speakers", 440, 0.5, 2, 3);
    daemon.play("micfeed", 1000, 0.5, 1, 3);
    until(8);
    pausedHost = platform::HostTime::now();
    ASSERT_TRUE(engine.pause());
    until(11);
    resumedHost = platform::HostTime::now();
    engine.resume();
    until(12);
    replayedHost = platform::HostTime::now();
    daemon.play("speakers", 440, 0.5, 2, 3);
    daemon.play("micfeed", 1000, 0.5, 1, 3);
    until(20);
    stoppedHost = platform::HostTime::now();
    const auto clock = engine.clock();
    auto result = engine.stop();
    daemon.stopPlayers();
    ASSERT_TRUE(result);
    EXPECT_TRUE(failures.empty());

    // Positions count from the origin, the first frame either track received, which a sound server of its
    // own on a loaded machine delivers a while after the start; and its null output renders off real time,
    // so the tolerances are loose.
    const double origin = result->origin;
    EXPECT_LT(origin, 3);
    auto session = [&](std::uint64_t hostTime) { return clock.seconds(hostTime) - origin; };
    ASSERT_EQ(result->pauses.size(), 1u);
    const Meeting::Pause pause = result->pauses[0];
    EXPECT_NEAR(pause.at, session(pausedHost), 0.5);
    EXPECT_NEAR(pause.duration, platform::HostTime::secondsBetween(pausedHost, resumedHost), 0.3);
    // The time to the stop less what the pause left out of it (all but the second every pause keeps).
    EXPECT_NEAR(result->microphone.duration(), session(stoppedHost) - result->microphoneStart, 1.2);
    EXPECT_NEAR(result->system.duration(), session(stoppedHost) - result->systemStart, 1.2);
    EXPECT_TRUE(result->microphoneStart == 0 || result->systemStart == 0);

    const auto mic = AudioSampleLoader::samples(result->microphone.segmentURLs, rate);
    const auto sys = AudioSampleLoader::samples(result->system.segmentURLs, rate);
    const auto micFirst = onset(mic, result->microphoneStart, 0);
    const auto sysFirst = onset(sys, result->systemStart, 0);
    ASSERT_TRUE(micFirst && sysFirst);
    // A tone is heard no sooner than it was played, and later by as long as its player takes to start and
    // reach the null output: at five times as many running processes as cores that was 1.3 s, and the two
    // players, started one after the other, were 0.5 s apart. A pause that were not cut would put the
    // second tones two seconds late.
    auto expectHeardAfter = [](double heard, double played) {
        EXPECT_GE(heard, played - 0.8);
        EXPECT_LE(heard, played + 1.5);
    };
    expectHeardAfter(*micFirst, session(playedHost));
    expectHeardAfter(*sysFirst, session(playedHost));
    EXPECT_NEAR(*micFirst, *sysFirst, 0.8);
    // The second tones come after the pause's silence, about ten session seconds in.
    const auto micSecond = onset(mic, result->microphoneStart, *micFirst + 4);
    const auto sysSecond = onset(sys, result->systemStart, *sysFirst + 4);
    ASSERT_TRUE(micSecond && sysSecond);
    EXPECT_GT(*micSecond, pause.at + 1);
    expectHeardAfter(*micSecond, session(replayedHost));
    expectHeardAfter(*sysSecond, session(replayedHost));
    EXPECT_NEAR(*micSecond, *sysSecond, 0.8);
    // Each track holds its own tone.
    EXPECT_NEAR(frequency(mic, *micFirst - result->microphoneStart + 0.5, 1.5), 1000, 100);
    EXPECT_NEAR(frequency(sys, *sysFirst - result->systemStart + 0.5, 1.5), 440, 44);
    // The second the pause keeps is silent in both tracks.
    EXPECT_LT(rms(mic, static_cast<std::size_t>((pause.at - result->microphoneStart + 0.2) * rate), 8000), 0.01);
    EXPECT_LT(rms(sys, static_cast<std::size_t>((pause.at - result->systemStart + 0.2) * rate), 8000), 0.01);
    EXPECT_EQ(log.starting("engine: paused at t=").size(), 1u);
}

} // namespace
} // namespace corvanel
