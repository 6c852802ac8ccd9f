// The playback controller over the real player: FFmpeg decoding the playback file and a sound server of
// the test's own playing it.
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/FilePlayer.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using corvanel::platform::HostTime;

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


// The time a stretch of the generated tone tells, taken as the one nearest `near`; none when the stretch
// holds no clean tone of the file (silence, a seam the server made under load) or lies where the tone starts
// its climb again, which a short stretch cannot place.
std::optional<double> toldTime(std::span<const float> samples, double sampleRate, double near) {
    const double frequency = test::toneFrequency(samples, sampleRate);
    const double within = (frequency - baseFrequency) / slope;
    if (!(within > 0.1 && within < period - 0.1))
        return std::nullopt;
    const double nearWithin = std::fmod(near, period);
    if (nearWithin < 0.15 || nearWithin > period - 0.15)
        return std::nullopt;
    double told = near - nearWithin + within;
    if (told - near > period / 2)
        told -= period;
    else if (near - told > period / 2)
        told += period;
    return told;
}

// What the default output's monitor hears, each frame placed at its host time, on a connection of its own
// so that its work is no part of the player's. The last half minute is kept.
class Monitor {
public:
    explicit Monitor(const std::string& address) : server_(address) {
        const auto device = server_.device(platform::CaptureDevice::systemOutput);
        channels_ = device.format.channelCount;
        rate_ = device.format.sampleRate;
        capture_ = server_.startCapture(
            device, 240,
            platform::CaptureHandlers{[this](std::span<const platform::CaptureBuffer> buffers,
                                             const platform::CaptureTime& time) { take(buffers[0], time); },
                                      nullptr, nullptr});
    }
    ~Monitor() { capture_->stop(); }

    double sampleRate() const { return rate_; }

    // The first channel from `from` for `seconds`; none when that stretch has not all been captured yet, or
    // when the capture has a hole in it or placed it anew on the host clock (a loaded machine's doing).
    std::optional<std::vector<float>> heard(std::uint64_t from, double seconds) {
        std::lock_guard lock(mutex_);
        const std::uint64_t until = from + HostTime::ticks(seconds);
        std::vector<float> samples;
        std::optional<std::uint64_t> next;
        for (const Block& block : blocks_) {
            const std::uint64_t end = block.hostTime + HostTime::ticks(double(block.samples.size()) / rate_);
            if (end <= from)
                continue;
            if (block.hostTime >= until)
                return std::nullopt;
            if (!next && block.hostTime > from)
                return std::nullopt;
            if (next && std::fabs(HostTime::secondsBetween(*next, block.hostTime)) > 0.002)
                return std::nullopt;
            const std::size_t skip =
                block.hostTime < from ? std::size_t(HostTime::secondsBetween(block.hostTime, from) * rate_) : 0;
            const std::size_t wanted = std::size_t(seconds * rate_);
            for (std::size_t i = skip; i < block.samples.size() && samples.size() < wanted; ++i)
                samples.push_back(block.samples[i]);
            if (samples.size() >= wanted)
                return samples;
            next = end;
        }
        return std::nullopt;
    }

    // Waits until the capture has reached `hostTime`.
    bool reach(std::uint64_t hostTime) {
        return test::QtTestApplication::runUntil([&] {
            std::lock_guard lock(mutex_);
            return !blocks_.empty() &&
                   blocks_.back().hostTime + HostTime::ticks(double(blocks_.back().samples.size()) / rate_) > hostTime;
        });
    }

    // The host time of the last loud frame before `until`, if any came after `from`.
    std::optional<std::uint64_t> lastSound(std::uint64_t from, std::uint64_t until) {
        std::lock_guard lock(mutex_);
        std::optional<std::uint64_t> last;
        for (const Block& block : blocks_)
            for (std::size_t i = 0; i < block.samples.size(); ++i) {
                const std::uint64_t at = block.hostTime + HostTime::ticks(double(i) / rate_);
                if (at > from && at < until && std::fabs(block.samples[i]) > 0.05f)
                    last = at;
            }
        return last;
    }

private:
    struct Block {
        std::uint64_t hostTime;
        std::vector<float> samples;
    };

    void take(const platform::CaptureBuffer& buffer, const platform::CaptureTime& time) {
        const auto* data = static_cast<const float*>(buffer.data);
        const std::size_t frames = buffer.byteSize / sizeof(float) / channels_;
        Block block{time.hostTime, std::vector<float>(frames)};
        for (std::size_t i = 0; i < frames; ++i)
            block.samples[i] = data[i * channels_];
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        while (!blocks_.empty() && HostTime::secondsBetween(blocks_.front().hostTime, time.hostTime) > 30)
            blocks_.pop_front();
    }

    platform::PulseSoundServer server_;
    std::uint32_t channels_ = 2;
    double rate_ = 48000;
    std::unique_ptr<platform::CaptureStream> capture_;
    std::mutex mutex_;
    std::deque<Block> blocks_;
};

// The three-hour file. Encoding it takes a while, and each case runs in a process of its own: it is kept
// in the folder the tests run in (the build's), made once under a name of its own and renamed into place.
std::filesystem::path longFile() {
    const auto file = std::filesystem::current_path() / "heard-playback-3h-v1.m4a";
    if (!std::filesystem::exists(file)) {
        const auto partial = file.string() + "." + std::to_string(::getpid());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        writeTimedTone(partial, 3 * 3600);
        std::filesystem::rename(partial, file);
    }
    return file;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? std::nan("") : values[values.size() / 2];
}

std::uint64_t hostTimeOf(std::chrono::nanoseconds date) { return static_cast<std::uint64_t>(date.count()); }

struct HeardPlayback : RealPlayback {
    std::unique_ptr<Monitor> monitor;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(load(longFile()));
        monitor = std::make_unique<Monitor>(daemon.address());
    }

    // A moment between two of the controller's position updates, and the position it projects for it.
    struct Projection {
        std::uint64_t hostTime;
        double time;
    };

    // Plays from `from` until `wanted` projections have been made, each halfway between two updates of the
    // position, as the views draw them.
    std::vector<Projection> project(double from, std::size_t wanted) {
        std::vector<Projection> made;
        auto connection = QObject::connect(&controller, &PlaybackController::currentTimeChanged, [&] {
            if (controller.isPlaying()) {
                const auto date = controller.syncDate() + 125ms;
                made.push_back({hostTimeOf(date), controller.projectedTime(date)});
            }
        });
        controller.seek(from, false);
        controller.play();
        test::QtTestApplication::runUntil([&] { return made.size() >= wanted; });
        QObject::disconnect(connection);
        return made;
    }

    // The time heard at each projection's moment less the projected one, for those whose moment the capture
    // heard cleanly; the pitch heard over the pitch the projected time has, beside.
    void compare(const std::vector<Projection>& projections, std::vector<double>& offsets, std::vector<double>& pitches) {
        for (const Projection& projection : projections) {
            constexpr double window = 0.030;
            const std::uint64_t start = projection.hostTime - HostTime::ticks(window / 2);
            if (!monitor->reach(start + HostTime::ticks(window)))
                continue;
            const auto samples = monitor->heard(start, window);
            if (!samples)
                continue;
            const auto told = toldTime(*samples, monitor->sampleRate(), projection.time);
            if (!told)
                continue;
            offsets.push_back(*told - projection.time);
            pitches.push_back(test::toneFrequency(*samples, monitor->sampleRate()) / frequencyAt(projection.time));
        }
    }
};

TEST_F(HeardPlayback, theTimeHeardIsTheProjectedTimeAtEachRate) {
    const float playbackRates[] = {1.0f, 0.75f, 1.5f};
    double from = 1000.5;
    for (const float rate : playbackRates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        controller.setRate(rate);
        std::vector<double> offsets, pitches;
        // A sample the capture could not hear cleanly is left out; play on until enough were.
        for (int round = 0; round < 6 && offsets.size() < 12; ++round) {
            const auto projections = project(from, 16);
            controller.pause();
            compare(projections, offsets, pitches);
            from += 20;
        }
        ASSERT_GE(offsets.size(), 12u);
        std::ostringstream heard;
        for (double offset : offsets)
            heard << " " << std::lround(offset * 1000);
        EXPECT_LT(std::fabs(median(offsets)), 0.040) << "heard less projected, in ms:" << heard.str();
        const auto close = std::count_if(offsets.begin(), offsets.end(), [](double o) { return std::fabs(o) < 0.040; });
        EXPECT_GE(close * 4, std::ptrdiff_t(offsets.size()) * 3) << "heard less projected, in ms:" << heard.str();
        EXPECT_LT(std::fabs(median(pitches) - 1), 0.01) << "pitch heard over pitch of the projected time";
    }
}

TEST_F(HeardPlayback, aFarSeekReadsAtOnceAndIsHeardSoon) {
    std::ostringstream attempts;
    bool heardSoon = false;
    for (int attempt = 0; attempt < 3 && !heardSoon; ++attempt) {
        controller.seek(54 + 20 * attempt, false);
        controller.play();
        monitor->reach(HostTime::now() + HostTime::ticks(0.5));
        const std::uint64_t asked = HostTime::now();
        controller.seek(3600, false);
        // At once: 3600, or already as far past it as the time since the seek was asked for lets it be.
        const double current = controller.currentTime(), player = controller.playerTime();
        const double since = HostTime::secondsBetween(asked, HostTime::now());
        for (const double read : {current, player}) {
            EXPECT_GE(read, 3600 - 0.005);
            EXPECT_LE(read, 3600 + since + 0.005);
        }
        // The first stretch the monitor hears of the new place: its tone is far from the one played before.
        std::optional<double> after;
        for (double at = 0; at < 1 && !after; at += 0.005) {
            const std::uint64_t start = asked + HostTime::ticks(at);
            if (!monitor->reach(start + HostTime::ticks(0.02)))
                break;
            const auto samples = monitor->heard(start, 0.02);
            if (!samples)
                continue;
            if (const auto told = toldTime(*samples, monitor->sampleRate(), 3600.2); told && std::fabs(*told - 3600.2) < 0.3)
                after = at;
        }
        controller.pause();
        attempts << " " << (after ? std::to_string(std::lround(*after * 1000)) + " ms" : "never");
        heardSoon = after && *after <= 0.150;
    }
    EXPECT_TRUE(heardSoon) << "3600 s heard after the seek:" << attempts.str();
}

TEST_F(HeardPlayback, aPauseIsSilentSoon) {
    std::ostringstream attempts;
    bool silent = false;
    for (int attempt = 0; attempt < 3 && !silent; ++attempt) {
        controller.seek(200 + 20 * attempt, false);
        controller.play();
        ASSERT_TRUE(monitor->reach(HostTime::now() + HostTime::ticks(0.5)));
        controller.pause();
        const std::uint64_t paused = HostTime::now();
        ASSERT_TRUE(monitor->reach(paused + HostTime::ticks(0.6)));
        const auto sound = monitor->lastSound(paused - HostTime::ticks(0.3), paused + HostTime::ticks(0.6));
        ASSERT_TRUE(sound) << "nothing was heard before the pause";
        const double tail = HostTime::secondsBetween(paused, *sound);
        attempts << " " << std::lround(tail * 1000) << " ms";
        silent = tail <= 0.100;
    }
    EXPECT_TRUE(silent) << "last sound after the pause:" << attempts.str();
}

TEST_F(HeardPlayback, theEndStopsPlayingSoonAfterTheLastSound) {
    std::ostringstream attempts;
    bool soon = false;
    for (int attempt = 0; attempt < 3 && !soon; ++attempt) {
        // The progress updates the end is seen at: one that came late is the machine's load, not the end's.
        std::vector<std::uint64_t> updates;
        std::optional<std::uint64_t> ended;
        auto progress = QObject::connect(&controller, &PlaybackController::currentTimeChanged,
                                         [&] { updates.push_back(HostTime::now()); });
        auto stopped = QObject::connect(&controller, &PlaybackController::isPlayingChanged, [&] {
            if (!controller.isPlaying())
                ended = HostTime::now();
        });
        const std::uint64_t started = HostTime::now();
        controller.seek(controller.duration() - 1, false);
        controller.play();
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return ended.has_value(); }));
        QObject::disconnect(progress);
        QObject::disconnect(stopped);
        ASSERT_TRUE(monitor->reach(*ended + HostTime::ticks(0.5)));
        const auto last = monitor->lastSound(started, *ended + HostTime::ticks(0.5));
        ASSERT_TRUE(last) << "nothing was heard";
        const double after = HostTime::secondsBetween(*last, *ended);
        attempts << " " << std::lround(after * 1000) << " ms";
        // The end is seen at a position update, every 250 ms: one that came more than 300 ms after the one
        // before says the machine kept the controller waiting, and the attempt tells nothing.
        const bool timely = updates.size() < 2 || HostTime::secondsBetween(updates[updates.size() - 2], *ended) <= 0.3;
        if (!timely)
            attempts << " (late update)";
        EXPECT_GT(after, -0.05) << "playing ended before the last sound";
        soon = timely && after <= 0.300;
    }
    EXPECT_TRUE(soon) << "playing ended after the last sound:" << attempts.str();
}

} // namespace
} // namespace corvanel
