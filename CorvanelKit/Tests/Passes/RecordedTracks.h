#pragma once

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::test {

// A track recorded into a meeting of the store as the recorder leaves it: 16-bit CAF segments of
// `segmentSeconds` each, written by the real segment writer. Every sample is audible and none is zero,
// so a silenced stretch shows as zeros. Answers the files in order.
inline std::vector<std::filesystem::path> recordTrack(MeetingStore& store, const Meeting& meeting, AudioSource source,
                                                      double seconds, double rate, double segmentSeconds) {
    const auto folder = store.audioDirectory(meeting) / std::string(rawValue(source));
    SegmentedAudioWriter writer(folder, platform::AudioFormat::float32(rate, 1, false), segmentSeconds);
    const auto total = std::int64_t(seconds * rate);
    constexpr std::uint32_t block = 500;
    platform::PcmBuffer buffer(platform::AudioFormat::float32(rate, 1, false), block);
    for (std::int64_t at = 0; at < total; at += block) {
        const auto count = std::uint32_t(std::min<std::int64_t>(block, total - at));
        for (std::uint32_t i = 0; i < count; ++i)
            buffer.channelData(0)[i] = 0.1f + 0.2f * float((at + i) % 7) / 7.0f;
        buffer.setFrameLength(count);
        writer.write(buffer);
    }
    return writer.finish().segmentURLs;
}

// Every sample of the files, in order, as stored.
inline std::vector<std::int16_t> storedSamples(const std::vector<std::filesystem::path>& files) {
    std::vector<std::int16_t> samples;
    for (const auto& file : files) {
        const auto reader = platform::AudioFileReader::open(file);
        std::size_t at = samples.size();
        samples.resize(at + std::size_t(reader->length()));
        while (at < samples.size()) {
            const std::size_t read = reader->readInt16(samples.data() + at, samples.size() - at);
            if (read == 0)
                break;
            at += read;
        }
        samples.resize(at);
    }
    return samples;
}

} // namespace corvanel::test
