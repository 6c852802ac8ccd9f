// The playback export of a generated call (a one-minute espeak-ng call through a synthetic room, repeated
// to the call's length, both tracks as 60-second 16-bit segments at 48 kHz, the offline canceller's echo
// estimate beside them): our export beside ffmpeg decoding the same two tracks, mixing them and encoding
// AAC at 48 kb/s. Wall time and peak memory, each run in a child process of its own (ru_maxrss from
// wait4). Memory should stay flat in the call's length, so ours also runs on a quarter of it.
//
//   bench/run playback [minutes]   (default 30)

#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int rate = 48000;

struct Measured {
    double wall = 0;
    double peakMiB = 0;
};

// A child process to its end.
Measured run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + words.front());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + words.front() + " " + (words.size() > 1 ? words[1] : ""));
    return {wall, double(usage.ru_maxrss) / 1024.0};
}

// The one-minute call repeated into `minutes` segments of one track.
std::vector<fs::path> writeTrack(const std::vector<float>& minute, const fs::path& folder, int minutes) {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int m = 0; m < minutes; ++m) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.caf", m);
        files.push_back(folder / name);
        platform::PcmFileWriter file(files.back(), platform::PcmFileWriter::Container::caf,
                                     platform::PcmFileWriter::Sample::int16, rate, 1);
        file.writeFloat(minute.data(), minute.size());
        file.close();
    }
    return files;
}

std::vector<fs::path> listed(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The child's part: one export of the call in `folder`.
int exportCall(const fs::path& folder) {
    const auto microphone = listed(folder / "microphone"), system = listed(folder / "system");
    double delay = 0;
    std::ifstream(folder / "delay.txt") >> delay;
    const auto destination = folder / "playback.m4a";
    PlaybackExporter::exportPlayback(microphone, system, PlaybackExporter::EchoReference{folder / "echo.caf", delay},
                                     std::nullopt, destination, {}, 0, 0);
    return 0;
}

// Both tracks of the call, and the estimate that the canceller made of the repeated call at 16 kHz.
void prepare(const test::GeneratedCall& call, const fs::path& folder, int minutes) {
    const auto microphone48 = test::atRate(call.microphone, rate), system48 = test::atRate(call.system, rate);
    const auto microphoneFiles = writeTrack(microphone48, folder / "microphone", minutes);
    writeTrack(system48, folder / "system", minutes);
    // The estimate is made once over two minutes of the repeated call; its second minute (settled) is the
    // estimate of every minute of the long call, and its first minute that of the first.
    std::vector<float> microphone(call.microphone), system(call.system);
    microphone.insert(microphone.end(), call.microphone.begin(), call.microphone.end());
    system.insert(system.end(), call.system.begin(), call.system.end());
    std::vector<float> estimate;
    const auto outcome = EchoCanceller::cancelIntoSink(
        microphone, system, {}, 0, test::GeneratedCall::rate,
        [&](std::span<const float> block) { estimate.insert(estimate.end(), block.begin(), block.end()); });
    if (!outcome.isApplied)
        throw std::runtime_error("the generated call's echo was not found");
    SampleFileWriter writer(folder / "echo.caf");
    const std::size_t minute = call.microphone.size();
    writer.write(std::span<const float>(estimate).first(minute));
    for (int m = 1; m < minutes; ++m)
        writer.write(std::span<const float>(estimate).subspan(minute, minute));
    writer.close();
    std::ofstream(folder / "delay.txt") << outcome.delay;
}

void result(const char* what, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.2f %s reference %.2f %s ratio %.3f\n", what, ours, unit, reference, unit,
                reference > 0 ? ours / reference : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--export") {
        try {
            return exportCall(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_playback: %s\n", error.what());
            return 1;
        }
    }
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
    if (minutes < 4) {
        std::cerr << "bench_playback: give at least 4 minutes\n";
        return 64;
    }
    std::string pattern = (fs::temp_directory_path() / "corvanel-bench-playback-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    int status = 0;
    try {
        const fs::path full = root / "full", quarter = root / "quarter";
        // Made in a child: a process spawned from this one starts its peak at what this one holds, so this
        // one holds nothing of the call.
        const pid_t maker = ::fork();
        if (maker == 0) {
            try {
                const auto call = test::generateCall(test::GeneratedCall::Room::linear, 60);
                prepare(call, full, minutes);
                prepare(call, quarter, minutes / 4);
                ::_exit(0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "bench_playback: %s\n", error.what());
                ::_exit(1);
            }
        }
        int made = 0;
        ::waitpid(maker, &made, 0);
        if (!WIFEXITED(made) || WEXITSTATUS(made) != 0)
            throw std::runtime_error("the call could not be made");
        const std::string self = fs::read_symlink("/proc/self/exe").string();

        const Measured ours = run({self, "--export", full.string()});
        const Measured oursQuarter = run({self, "--export", quarter.string()});

        for (const char* track : {"microphone", "system"}) {
            std::ofstream list(root / (std::string(track) + ".txt"));
            for (const auto& file : listed(full / track))
                list << "file '" << file.string() << "'\n";
        }
        const Measured reference = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                        (root / "microphone.txt").string(), "-f", "concat", "-safe", "0", "-i",
                                        (root / "system.txt").string(), "-filter_complex",
                                        "[0:a][1:a]amix=inputs=2:duration=longest:normalize=0[mix]", "-map", "[mix]",
                                        "-c:a", "aac", "-b:a", "48k", "-ar", "48000", "-ac", "1",
                                        (root / "reference.m4a").string()});

        std::printf("%d-minute call: ours %.1f s, %.1f MiB (quarter length %.1f s, %.1f MiB); ffmpeg %.1f s, "
                    "%.1f MiB; playback file %.1f MiB\n",
                    minutes, ours.wall, ours.peakMiB, oursQuarter.wall, oursQuarter.peakMiB, reference.wall,
                    reference.peakMiB, double(fs::file_size(full / "playback.m4a")) / 1048576.0);
        result("playback-wall", ours.wall, reference.wall, "s");
        result("playback-memory", ours.peakMiB, reference.peakMiB, "MiB");
        result("playback-memory-growth", ours.peakMiB, oursQuarter.peakMiB, "MiB");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_playback: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
