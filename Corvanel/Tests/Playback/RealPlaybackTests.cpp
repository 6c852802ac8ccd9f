// The playback controller over the real player: FFmpeg decoding the playback file and a sound server of
// the test's own playing it.
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/FilePlayer.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

// The tone of the generated file tells its own time: its frequency climbs from 400 Hz by 150 Hz a second
// and starts again every 7 seconds, so a 20 ms stretch of it says where in its 7 seconds it is.
constexpr double period = 7;
constexpr double baseFrequency = 400;
constexpr double slope = 150;
constexpr int fileRate = 16000;

double frequencyAt(double seconds) { return baseFrequency + slope * std::fmod(seconds, period); }

void writeTimedTone(const std::filesystem::path& path, double seconds) {
    platform::AacFileWriter writer(path, fileRate, 48000);
    std::vector<float> block(16000);
    const auto frames = static_cast<std::int64_t>(seconds * fileRate);
    double phase = 0;
    for (std::int64_t at = 0; at < frames;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(block.size()), frames - at));
        for (std::size_t i = 0; i < n; ++i, ++at) {
            block[i] = static_cast<float>(0.3 * std::sin(phase));
            phase = std::fmod(phase + 2 * M_PI * frequencyAt(double(at) / fileRate) / fileRate, 2 * M_PI);
        }
        writer.write(block.data(), n);
    }
    writer.close();
}

// The test's own frame holds what the load writes back: a coroutine lambda's captures would be gone by the
// time the task runs.
Task<void> loading(PlaybackController& controller, std::filesystem::path file, bool& done, std::exception_ptr& error) {
    try {
        co_await controller.load(file);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

struct RealPlayback : ::testing::Test {
    test::QtTestApplication application;
    test::TemporaryFolder folder;
    test::TestPulseDaemon daemon;
    std::shared_ptr<platform::PulseSoundServer> server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    QtMainQueue queue;
    UserDefaults defaults{folder.path() / "defaults.json"};
    PlaybackController controller{queue, defaults, platform::FilePlayer::factory(server)};
    TaskGroup group{queue};

    // Loads the file; rethrows what the load threw.
    void load(const std::filesystem::path& file) {
        bool done = false;
        std::exception_ptr error;
        group.start([&](std::stop_token) { return loading(controller, file, done, error); });
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return done; }));
        if (error)
            std::rethrow_exception(error);
    }

    void turn(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        test::QtTestApplication::runUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
};

PlaybackError::Code loadError(RealPlayback& test, const std::filesystem::path& file) {
    try {
        test.load(file);
    } catch (const PlaybackError& error) {
        return error.code();
    }
    ADD_FAILURE() << file << " loaded";
    return PlaybackError::Code::unreadable;
}

TEST_F(RealPlayback, eachLoadErrorOfARealFile) {
    test::LogLines log;
    EXPECT_EQ(loadError(*this, folder.path() / "playback.m4a"), PlaybackError::Code::missingFile);

    const auto text = folder.path() / "notes.m4a";
    std::ofstream(text) << "these are notes, not audio\n";
    EXPECT_EQ(loadError(*this, text), PlaybackError::Code::unreadable);
    const auto lines = log.starting("playback: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("playback: notes.m4a is unreadable — ", 0), 0u) << lines[0];

    const auto video = folder.path() / "picture.m4a";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=black:s=16x16:d=0.5 "
                           "-c:v mpeg4 -f mp4 '" + video.string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(loadError(*this, video), PlaybackError::Code::invalidAudio);
    EXPECT_FALSE(controller.isLoaded());
    EXPECT_EQ(log.starting("playback: ").size(), 1u) << "only the unreadable file is logged";
}

TEST_F(RealPlayback, noSoundServerFailsThePreparation) {
    const auto file = folder.path() / "playback.m4a";
    writeTimedTone(file, 2);
    test::TemporaryFolderForSocket nowhere;
    auto absent = std::make_shared<platform::PulseSoundServer>("unix:" + (nowhere.path / "native").string());
    PlaybackController alone(queue, defaults, platform::FilePlayer::factory(absent));
    bool done = false;
    std::exception_ptr error;
    group.start([&](std::stop_token) { return loading(alone, file, done, error); });
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return done; }));
    try {
        if (error)
            std::rethrow_exception(error);
        ADD_FAILURE() << "loaded";
    } catch (const PlaybackError& failure) {
        EXPECT_EQ(failure.code(), PlaybackError::Code::preparationFailed);
    }
    EXPECT_FALSE(alone.isLoaded());
}

} // namespace
} // namespace corvanel
