// One hour of 48 kHz stereo system audio and 48 kHz mono microphone pushed through the capture engine as
// fast as its sources can hand buffers on (each live stream read by a consumer, as live captions would),
// beside parecord recording the same two streams from a sound server of its own for a while in real time.
// Both are measured in processor seconds per hour of recorded audio; the engine's figure also gives the
// largest number of seconds that waited between a source and its live consumer, at a hundred times real
// time, since flat out the sources outrun the writers by as much as they are allowed.
#include "../common/CpuTime.h"

#include "CorvanelKit/Capture/CaptureEngine.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

using namespace corvanel;
using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;

using bench::cpuSeconds;
using bench::processSeconds;

namespace {

constexpr double recordedSeconds = 3600;
constexpr std::uint32_t framesPerBuffer = 4096;
constexpr double referenceSeconds = 20;
constexpr double pacedSpeed = 100;

// A source the bench drives from its own thread.
struct Source {
    std::mutex mutex;
    CaptureEngine::OnChunk onChunk;
    void deliver(std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
        std::lock_guard lock(mutex);
        if (onChunk)
            onChunk(std::move(buffer), hostTime);
    }
};

struct System final : CaptureEngine::SystemSource {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    void start(CaptureEngine::OnChunk onChunk, CaptureEngine::OnMessage) override {
        std::lock_guard lock(source->mutex);
        source->onChunk = std::move(onChunk);
    }
    void stop() override {
        std::lock_guard lock(source->mutex);
        source->onChunk = nullptr;
    }
    std::optional<AudioFormat> format() const override { return AudioFormat::float32(48000, 2, true); }
};

struct Microphone final : CaptureEngine::MicrophoneSource {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    void start(CaptureEngine::OnChunk onChunk, std::function<void()>, CaptureEngine::OnMessage) override {
        std::lock_guard lock(source->mutex);
        source->onChunk = std::move(onChunk);
    }
    std::optional<AudioFormat> format() const override { return AudioFormat::float32(48000, 1, false); }
    bool restartAfterInputChange() override { return false; }
    void stop() override {
        std::lock_guard lock(source->mutex);
        source->onChunk = nullptr;
    }
};

std::shared_ptr<PcmBuffer> tone(const AudioFormat& format, std::int64_t first, double hz) {
    auto buffer = std::make_shared<PcmBuffer>(format, framesPerBuffer);
    buffer->setFrameLength(framesPerBuffer);
    for (std::uint32_t i = 0; i < framesPerBuffer; ++i) {
        const float sample = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * (first + i) / format.sampleRate));
        for (std::uint32_t c = 0; c < format.channelCount; ++c)
            buffer->channelData(format.interleaved ? 0 : c)[format.interleaved ? i * format.channelCount + c : i] = sample;
    }
    return buffer;
}

struct Result {
    double cpuPerHour = 0;
    double largestLag = 0;
    double wall = 0;
};

// `pace` times real time, or as fast as the engine takes the buffers when 0.
Result runEngine(const std::filesystem::path& folder, double pace) {
    auto system = std::make_unique<System>();
    auto microphone = std::make_unique<Microphone>();
    auto systemSource = system->source;
    auto micSource = microphone->source;
    // The sources' host times run ahead of the machine's clock; the engine reads its own clock only for levels.
    const std::uint64_t anchor = HostTime::now();
    std::atomic<std::uint64_t> fakeNow{anchor};
    CaptureEngine::Options options;
    options.now = [&] { return fakeNow.load(); };
    CaptureEngine engine(std::move(system), std::move(microphone), options);

    const double cpuBefore = processSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    auto started = engine.start(folder, {}, {});
    // Microseconds of audio each consumer has taken: the engine hands on chunks of its own length.
    std::atomic<std::int64_t> taken[2]{0, 0};
    std::vector<std::jthread> consumers;
    consumers.emplace_back([&, stream = std::move(started.tracks.microphone)]() mutable {
        while (auto chunk = stream.next())
            taken[0] += std::llround(chunk->duration() * 1e6);
    });
    consumers.emplace_back([&, stream = std::move(started.tracks.system)]() mutable {
        while (auto chunk = stream.next())
            taken[1] += std::llround(chunk->duration() * 1e6);
    });

    const AudioFormat stereo = AudioFormat::float32(48000, 2, true);
    const AudioFormat mono = AudioFormat::float32(48000, 1, false);
    // A second of each tone, reused round-robin: making the audio is not what is measured.
    std::vector<std::shared_ptr<PcmBuffer>> systemBuffers, micBuffers;
    for (int i = 0; i < 12; ++i) {
        systemBuffers.push_back(tone(stereo, static_cast<std::int64_t>(i) * framesPerBuffer, 440));
        micBuffers.push_back(tone(mono, static_cast<std::int64_t>(i) * framesPerBuffer, 1000));
    }
    const auto buffers = static_cast<std::int64_t>(recordedSeconds * 48000 / framesPerBuffer);
    const double bufferSeconds = framesPerBuffer / 48000.0;
    double largestWaiting = 0;
    for (std::int64_t i = 0; i < buffers; ++i) {
        if (pace > 0)
            std::this_thread::sleep_until(wallBefore + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(i * bufferSeconds / pace)));
        const std::uint64_t hostTime = anchor + HostTime::ticks(i * bufferSeconds);
        fakeNow = hostTime;
        micSource->deliver(micBuffers[i % micBuffers.size()], hostTime);
        systemSource->deliver(systemBuffers[i % systemBuffers.size()], hostTime);
        // As fast as the engine takes them: a source never gets more than 30 s ahead of its consumer, short
        // of the 45 s at which the engine would end the live stream.
        for (;;) {
            const double waiting = (i + 1) * bufferSeconds - std::min(taken[0].load(), taken[1].load()) / 1e6;
            largestWaiting = std::max(largestWaiting, waiting);
            if (waiting < 30)
                break;
            std::this_thread::yield();
        }
    }
    auto result = engine.stop();
    consumers.clear();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = processSeconds() - cpuBefore;
    if (!result || result->microphone.totalFrames != buffers * framesPerBuffer ||
        result->system.totalFrames != buffers * framesPerBuffer) {
        std::fprintf(stderr, "capture: the engine lost audio\n");
        std::exit(1);
    }
    return {cpu / (recordedSeconds / 3600), largestWaiting, wall};
}

// parecord recording one device of the daemon into a WAV file for `seconds`; its processor seconds.
pid_t startParecord(const test::TestPulseDaemon& daemon, const std::string& device, int channels,
                    const std::filesystem::path& file) {
    std::vector<std::string> arguments = {"/usr/bin/parecord", "--server=" + daemon.address(), "--device=" + device,
                                          "--format=s16le", "--rate=48000", "--channels=" + std::to_string(channels),
                                          "--file-format=wav", file.string()};
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + daemon.folder().string();
    std::string runtime = "XDG_RUNTIME_DIR=" + (daemon.folder() / "runtime").string();
    std::vector<char*> envp = {home.data(), runtime.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "capture: cannot start parecord\n");
        std::exit(1);
    }
    return pid;
}

double stopParecord(pid_t pid) {
    kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return cpuSeconds(usage);
}

double runReference(const std::filesystem::path& folder) {
    test::TestPulseDaemon daemon;
    daemon.play("speakers", 440, 0.3, 2, referenceSeconds + 2);
    daemon.play("micfeed", 1000, 0.3, 1, referenceSeconds + 2);
    const pid_t system = startParecord(daemon, "speakers.monitor", 2, folder / "system.wav");
    const pid_t microphone = startParecord(daemon, "virtualmic", 1, folder / "microphone.wav");
    std::this_thread::sleep_for(std::chrono::duration<double>(referenceSeconds));
    const double cpu = stopParecord(system) + stopParecord(microphone);
    daemon.stopPlayers();
    return cpu * 3600 / referenceSeconds;
}

} // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvanel-bench-capture-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const Result ours = runEngine(folder / "engine", 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder / "engine", ignored);
    // Flat out, the sources outrun the writers and the wait sits at the sources' own bound; at a hundred
    // times real time it shows how far a live consumer falls behind while the engine keeps up.
    const Result paced = runEngine(folder / "paced", pacedSpeed);
    std::filesystem::remove_all(folder / "paced", ignored);
    std::filesystem::create_directories(folder / "reference");
    const double reference = runReference(folder / "reference");
    std::filesystem::remove_all(folder, ignored);
    std::printf("engine: one hour of two tracks in %.1f s of wall time; largest live-queue wait %.2f s of audio\n",
                ours.wall, ours.largestLag);
    std::printf("result capture: ours %.2f cpu-s/h reference %.2f cpu-s/h ratio %.2f\n", ours.cpuPerHour, reference,
                ours.cpuPerHour / reference);
    std::printf("engine at %.0fx real time: largest live-queue wait %.3f s of audio, %.2f cpu-s/h\n", pacedSpeed,
                paced.largestLag, paced.cpuPerHour);
    std::printf("result capture_live_queue: ours %.3f s reference %.2f s ratio %.4f\n", paced.largestLag,
                CaptureEngine::liveLimit, paced.largestLag / CaptureEngine::liveLimit);
    return 0;
}
