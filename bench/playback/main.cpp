// The playback export of a generated call (a one-minute espeak-ng call through a synthetic room, repeated
// to the call's length, both tracks as 60-second 16-bit segments at 48 kHz, the offline canceller's echo
// estimate beside them): our export beside ffmpeg decoding the same two tracks, mixing them and encoding
// AAC at 48 kb/s. Wall time and peak memory, each run in a child process of its own (ru_maxrss from
// wait4). Memory should stay flat in the call's length, so ours also runs on a quarter of it.
//
//   bench/run playback [minutes]   (default 30)

#include "../common/CallTracks.h"
#include "../common/Harness.h"

#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;
using bench::Measured;

namespace {

// The child's part: one export of the call in `folder`.
int exportCall(const fs::path& folder) {
    const auto microphone = bench::filesIn(folder / "microphone"), system = bench::filesIn(folder / "system");
    double delay = 0;
    std::ifstream(folder / "delay.txt") >> delay;
    const auto destination = folder / "playback.m4a";
    PlaybackExporter::exportPlayback(microphone, system, PlaybackExporter::EchoReference{folder / "echo.caf", delay},
                                     std::nullopt, destination, {}, 0, 0);
    return 0;
}

// Both tracks of the call, and the estimate that the canceller made of the repeated call at 16 kHz.
void prepare(const test::GeneratedCall& call, const fs::path& folder, int minutes) {
    bench::writeSegments(test::atRate(call.microphone, bench::recordedRate), folder / "microphone", minutes);
    bench::writeSegments(test::atRate(call.system, bench::recordedRate), folder / "system", minutes);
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
        bench::runInChild(
            [&] {
                const auto call = test::generateCall(test::GeneratedCall::Room::linear, 60);
                prepare(call, full, minutes);
                prepare(call, quarter, minutes / 4);
                return 0;
            },
            "making the call");
        const std::string self = fs::read_symlink("/proc/self/exe").string();

        const Measured ours = bench::runProgram({self, "--export", full.string()});
        const Measured oursQuarter = bench::runProgram({self, "--export", quarter.string()});
        const Measured reference = bench::ffmpegMixAndAac(full / "microphone", full / "system", root);

        std::printf("%d-minute call: ours %.1f s, %.1f s CPU, %.1f MiB (quarter length %.1f s, %.1f MiB); ffmpeg "
                    "%.1f s, %.1f s CPU, %.1f MiB; playback file %.1f MiB\n",
                    minutes, ours.wall, ours.cpu, ours.peakMiB, oursQuarter.wall, oursQuarter.peakMiB, reference.wall,
                    reference.cpu, reference.peakMiB, double(fs::file_size(full / "playback.m4a")) / 1048576.0);
        bench::printResult("playback-wall", ours.wall, reference.wall, "s");
        bench::printResult("playback-cpu", ours.cpu, reference.cpu, "s");
        bench::printResult("playback-memory", ours.peakMiB, reference.peakMiB, "MiB");
        bench::printResult("playback-memory-growth", ours.peakMiB, oursQuarter.peakMiB, "MiB");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_playback: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
