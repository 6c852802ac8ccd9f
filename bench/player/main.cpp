// The playback-file player beside ffplay, both playing the same ten-minute AAC playback file (48 kHz mono,
// 48 kb/s) into the same output of a sound server of the bench's own: processor time per second played
// at rates 1 and 2 (ffplay with "-af atempo=2"), and the time from a key press (ours: `play`; ffplay: its
// start) to the first sound the output's monitor hears, in host times.
//
//   bench/run player
#include "../common/CpuTime.h"

#include "Platform/Audio/FilePlayer.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace corvanel;
using platform::HostTime;

using bench::cpuSeconds;
using bench::processSeconds;

namespace {

constexpr double fileSeconds = 600;
constexpr double measuredSeconds = 10;
constexpr int presses = 5;

void writeFile(const std::filesystem::path& path) {
    platform::AacFileWriter writer(path, 48000, 48000);
    std::vector<float> block(48000);
    for (int second = 0; second < int(fileSeconds); ++second) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = float(0.3 * std::sin(2 * M_PI * (300 + second % 7 * 50) * double(i) / 48000));
        writer.write(block.data(), block.size());
    }
    writer.close();
}

// The host time of the first loud cycle the monitor hears after `armed`.
class Onset {
public:
    explicit Onset(platform::SoundServer& server) {
        auto device = server.device(platform::CaptureDevice::systemOutput);
        channels_ = device.format.channelCount;
        rate_ = device.format.sampleRate;
        capture_ = server.startCapture(device, 240,
                                       platform::CaptureHandlers{[this](std::span<const platform::CaptureBuffer> buffers,
                                                                        const platform::CaptureTime& time) {
                                                                     if (!armed_ || heard_)
                                                                         return;
                                                                     const auto* data = static_cast<const float*>(buffers[0].data);
                                                                     for (std::size_t i = 0; i < buffers[0].byteSize / sizeof(float); ++i)
                                                                         if (std::abs(data[i]) > 0.05f) {
                                                                             heardAt_ = time.hostTime + HostTime::ticks(double(i / channels_) / rate_);
                                                                             heard_ = true;
                                                                             return;
                                                                         }
                                                                 },
                                                                 nullptr, nullptr});
    }
    void arm() {
        heard_ = false;
        armed_ = true;
    }
    // Seconds from `from` to the first sound; NaN when none came within ten seconds.
    double after(std::uint64_t from) {
        if (!test::waitUntil(std::chrono::seconds(10), [&] { return heard_.load(); }))
            return std::nan("");
        armed_ = false;
        return HostTime::secondsBetween(from, heardAt_.load());
    }

private:
    std::uint32_t channels_ = 2;
    double rate_ = 48000;
    std::unique_ptr<platform::CaptureStream> capture_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> heard_{false};
    std::atomic<std::uint64_t> heardAt_{0};
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? std::nan("") : values[values.size() / 2];
}

pid_t startFfplay(const test::TestPulseDaemon& daemon, const std::filesystem::path& file, double rate, double from) {
    std::vector<std::string> arguments = {"/usr/bin/ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "-ss",
                                          std::to_string(from)};
    if (rate != 1) {
        arguments.push_back("-af");
        arguments.push_back("atempo=" + std::to_string(rate));
    }
    arguments.push_back(file.string());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string server = "PULSE_SERVER=" + daemon.address();
    std::string home = "HOME=" + daemon.folder().string();
    std::string driver = "SDL_AUDIODRIVER=pulseaudio";
    std::vector<char*> envp = {server.data(), home.data(), driver.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start ffplay");
    return pid;
}

// Processor seconds per second of ffplay playing from `from` for the measured time.
double ffplayLoad(const test::TestPulseDaemon& daemon, const std::filesystem::path& file, double rate) {
    const pid_t pid = startFfplay(daemon, file, rate, 30);
    std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return cpuSeconds(usage) / measuredSeconds;
}

double oursLoad(platform::FilePlayer& player, float rate) {
    player.setRate(rate);
    player.setCurrentTime(30);
    const double before = processSeconds();
    player.play();
    std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
    player.pause();
    return (processSeconds() - before) / measuredSeconds;
}

void result(const char* name, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.3f %s reference %.3f %s ratio %.3f\n", name, ours, unit, reference, unit,
                ours / reference);
}

} // namespace

int main() {
    test::TestPulseDaemon daemon;
    const auto file = daemon.folder() / "playback.m4a";
    writeFile(file);

    auto server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    platform::FilePlayer player(server, file);
    player.setEnableRate(true);
    if (!player.prepareToPlay()) {
        std::fprintf(stderr, "bench_player: the player could not be prepared\n");
        return 1;
    }

    const double ours1 = oursLoad(player, 1), ours2 = oursLoad(player, 2);
    const double reference1 = ffplayLoad(daemon, file, 1), reference2 = ffplayLoad(daemon, file, 2);

    // The monitor listens on a connection of its own, so its work is no part of either player's.
    platform::PulseSoundServer listener(daemon.address());
    Onset onset(listener);
    std::vector<double> oursFirst, referenceFirst;
    for (int press = 0; press < presses; ++press) {
        player.setRate(1);
        player.setCurrentTime(60.0 * (press + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        onset.arm();
        const std::uint64_t pressed = HostTime::now();
        player.play();
        oursFirst.push_back(onset.after(pressed));
        player.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        onset.arm();
        const std::uint64_t started = HostTime::now();
        const pid_t pid = startFfplay(daemon, file, 1, 60.0 * (press + 1));
        referenceFirst.push_back(onset.after(started));
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    std::printf("cpu per second played at rate 1: ours %.4f s, ffplay %.4f s\n", ours1, reference1);
    std::printf("cpu per second played at rate 2: ours %.4f s, ffplay %.4f s\n", ours2, reference2);
    std::printf("first sound after the press (median of %d): ours %.1f ms, ffplay %.1f ms\n", presses,
                median(oursFirst) * 1000, median(referenceFirst) * 1000);
    result("player-cpu-rate-1", ours1 * 1000, reference1 * 1000, "ms/s");
    result("player-cpu-rate-2", ours2 * 1000, reference2 * 1000, "ms/s");
    result("player-first-sound", median(oursFirst) * 1000, median(referenceFirst) * 1000, "ms");
    return 0;
}
