// Compacting a recorded meeting: both tracks of a generated meeting (60-second 16-bit segments at 48 kHz)
// become 16 kHz FLAC "track.caf" files. Beside it, the same audio through outside tools: ffmpeg reading the
// concatenated segments and writing 16 kHz FLAC, and `flac -5` compressing each track (from a WAV made
// beforehand, not timed; flac neither resamples nor reads CAF).
//
// Wall time of the whole job and peak memory, each run in a child process (wall time, and ru_maxrss from
// wait4).
// Memory should not grow with the meeting's length, so ours also runs on a quarter of the length.
//
//   bench/run compaction [minutes]   (default 120)

#include "../common/ChildProcess.h"
#include "../common/Harness.h"

#include "CorvanelCore/Library/RecordingCompactor.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <cmath>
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

constexpr int inputRate = 48000;
constexpr int segmentSeconds = 60;

// Something between speech and noise for the encoder: voiced tones that come and go at a syllable rate
// over a quiet noise floor, different on each track.
void writeTrack(const fs::path& trackFolder, const fs::path& wav, int minutes, int seed) {
    fs::create_directories(trackFolder);
    platform::PcmFileWriter whole(wav, platform::PcmFileWriter::Container::wav,
                                  platform::PcmFileWriter::Sample::int16, inputRate, 1);
    std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(inputRate) * segmentSeconds);
    std::int64_t n = 0;
    for (int segment = 0; segment < minutes; ++segment) {
        for (auto& sample : samples) {
            double t = static_cast<double>(n++) / inputRate;
            double pitch = 120 + 40 * seed + 30 * std::sin(2 * M_PI * 0.3 * t);
            double envelope = std::max(0.0, std::sin(2 * M_PI * 3.1 * t + seed));
            double voiced = envelope * (0.3 * std::sin(2 * M_PI * pitch * t) + 0.15 * std::sin(2 * M_PI * 2 * pitch * t)
                                        + 0.08 * std::sin(2 * M_PI * 3 * pitch * t));
            state = state * 1664525u + 1013904223u;
            double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.01;
            sample = static_cast<std::int16_t>(std::lround((voiced + noise) * 32767 * 0.8));
        }
        char name[16];
        std::snprintf(name, sizeof name, "%04d.caf", segment);
        platform::PcmFileWriter file(trackFolder / name, platform::PcmFileWriter::Container::caf,
                                     platform::PcmFileWriter::Sample::int16, inputRate, 1);
        file.writeInt16(samples.data(), samples.size());
        file.close();
        whole.writeInt16(samples.data(), samples.size());
    }
    whole.close();
}

// In a child of its own, so that its peak resident size is its own and not what an earlier run left.
Measured compactCopy(const fs::path& generated, const fs::path& work) {
    fs::remove_all(work);
    fs::copy(generated, work, fs::copy_options::recursive);
    ::sync();
    const Measured measured = bench::runInChild(
        [&] { return RecordingCompactor::compactRecording(work) ? 0 : 2; }, "bench_compaction: compaction");
    fs::remove_all(work);
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    int minutes = argc > 1 ? std::atoi(argv[1]) : 120;
    if (minutes < 4) {
        std::cerr << "bench_compaction: give at least 4 minutes\n";
        return 64;
    }
    std::string pattern = (fs::temp_directory_path() / "corvanel-bench-compaction-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    try {
        const fs::path full = root / "full", quarter = root / "quarter";
        std::vector<fs::path> wavs;
        for (AudioSource source : allAudioSources) {
            int seed = source == AudioSource::microphone ? 0 : 1;
            fs::path wav = root / (std::string(rawValue(source)) + ".wav");
            writeTrack(full / std::string(rawValue(source)), wav, minutes, seed);
            writeTrack(quarter / std::string(rawValue(source)), root / "unused.wav", minutes / 4, seed);
            wavs.push_back(wav);
        }

        Measured ours = compactCopy(full, root / "work");
        Measured oursQuarter = compactCopy(quarter, root / "work");

        Measured ffmpeg, flac;
        for (AudioSource source : allAudioSources) {
            fs::path list = root / (std::string(rawValue(source)) + ".list");
            {
                std::ofstream out(list);
                for (int segment = 0; segment < minutes; ++segment) {
                    char name[16];
                    std::snprintf(name, sizeof name, "%04d.caf", segment);
                    out << "file '" << (full / std::string(rawValue(source)) / name).string() << "'\n";
                }
            }
            Measured one = bench::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                    list.string(), "-ar", "16000", "-c:a", "flac", (root / "out.flac").string()});
            ffmpeg.wall += one.wall;
            ffmpeg.cpu += one.cpu;
            ffmpeg.peakMiB = std::max(ffmpeg.peakMiB, one.peakMiB);
        }
        for (const auto& wav : wavs) {
            Measured one = bench::runProgram({"flac", "-5", "-s", "-f", "-o", (root / "out.flac").string(), wav.string()});
            flac.wall += one.wall;
            flac.cpu += one.cpu;
            flac.peakMiB = std::max(flac.peakMiB, one.peakMiB);
        }

        std::printf("%d min, two tracks at 48 kHz: ours %.2f s, %.2f s CPU (peak %.1f MiB; %d min: %.1f MiB), "
                    "ffmpeg %.2f s, %.2f s CPU (peak %.1f MiB), flac -5 %.2f s, %.2f s CPU (peak %.1f MiB)\n",
                    minutes, ours.wall, ours.cpu, ours.peakMiB, minutes / 4, oursQuarter.peakMiB, ffmpeg.wall,
                    ffmpeg.cpu, ffmpeg.peakMiB, flac.wall, flac.cpu, flac.peakMiB);
        bench::printResult("compaction_wall", ours.wall, ffmpeg.wall, "s");
        bench::printResult("compaction_cpu", ours.cpu, ffmpeg.cpu, "s");
        bench::printResult("compaction_wall_vs_flac", ours.wall, flac.wall, "s");
        bench::printResult("compaction_peak", ours.peakMiB, ffmpeg.peakMiB, "MiB");
        bench::printResult("compaction_peak_full_vs_quarter", ours.peakMiB, oursQuarter.peakMiB, "MiB");
    } catch (const std::exception& error) {
        std::cerr << "bench_compaction: " << error.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
