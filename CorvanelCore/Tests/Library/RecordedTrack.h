#pragma once

#include "Platform/AudioFile/PcmFileWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::test {

// Samples of a sine tone, 16-bit as the recorder stores them.
inline std::vector<std::int16_t> tone(std::size_t count, double rate, double frequency,
                                      double amplitude = 0.5) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(32767 * amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate)));
    return samples;
}

inline std::filesystem::path segmentName(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.caf", number);
    return name;
}

// Writes a track folder as the recorder leaves it: CAF files of 16-bit samples named "%04d.caf", one per
// entry of `lengths` (frames each, taken in order from `samples`, which holds `channels` interleaved).
inline std::vector<std::filesystem::path> writeSegments(const std::filesystem::path& folder,
                                                        const std::vector<std::int16_t>& samples, int rate,
                                                        const std::vector<std::size_t>& lengths,
                                                        int channels = 1, std::size_t firstNumber = 0) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        auto path = folder / segmentName(firstNumber + i);
        platform::PcmFileWriter writer(path, platform::PcmFileWriter::Container::caf,
                                       platform::PcmFileWriter::Sample::int16, rate, channels);
        writer.writeInt16(samples.data() + at * static_cast<std::size_t>(channels), lengths[i]);
        writer.close();
        at += lengths[i];
        files.push_back(path);
    }
    return files;
}

} // namespace corvanel::test
