/*
 * Supplies speech as test input: a synthesizer writes a WAV file, the file is read into float
 * samples, and slices of those samples become mono buffers of the kind capture code receives. Each
 * step takes what the one before returns, and the sample rate travels with the samples.
 */
#pragma once

#include "Platform/Audio/PcmBuffer.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvanel::test {

// espeak-ng's reading of `text` as a WAV file (22050 Hz, mono, 16-bit) in `folder`.
inline std::filesystem::path spokenWav(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& text) {
    const auto path = folder / (name + ".wav");
    const std::string command = "espeak-ng -v en -s 160 -w '" + path.string() + "' '" + text + "'";
    // Records a failure without ending the test, and the path is returned all the same.
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "espeak-ng is missing: run scripts/bootstrap";
    return path;
}

struct MonoSamples {
    std::vector<float> samples;
    double sampleRate = 0;
};

inline MonoSamples readMono(const std::filesystem::path& path) {
    auto reader = platform::AudioFileReader::open(path);
    MonoSamples read{std::vector<float>(std::size_t(reader->length()) * std::size_t(reader->info().channels)),
                     reader->info().sampleRate};
    // Trims the vector to the count the reader returns, which may be below the reported length.
    read.samples.resize(reader->readFloat(read.samples.data(), std::size_t(reader->length())));
    return read;
}

// Samples [from, from + count) as a mono float buffer; zeros past the end.
inline std::shared_ptr<platform::PcmBuffer> monoBuffer(const std::vector<float>& samples, double sampleRate,
                                                       std::size_t from, std::size_t count) {
    auto buffer = std::make_shared<platform::PcmBuffer>(platform::AudioFormat::float32(sampleRate, 1, false),
                                                        std::uint32_t(count));
    buffer->setFrameLength(std::uint32_t(count));
    // Stops at whichever ends first, the request or the source. With 1,000 samples, from 900 and
    // count 200, it copies 100, yet the buffer's length stays 200.
    for (std::size_t i = 0; i < count && from + i < samples.size(); ++i)
        buffer->channelData(0)[i] = samples[from + i];
    return buffer;
}

} // namespace corvanel::test
