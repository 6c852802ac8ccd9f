#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

namespace corvanel {
namespace {

constexpr std::int64_t rate = 16000;

// 16-bit mono PCM from a RIFF file or headerless, at the file's rate.
std::vector<float> readPcm16(const std::filesystem::path& path, int& fileRate) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t offset = 0, length = bytes.size();
    fileRate = int(rate);
    if (bytes.size() > 12 && bytes.compare(0, 4, "RIFF") == 0) {
        std::size_t at = 12;
        length = 0;
        while (at + 8 <= bytes.size()) {
            std::uint32_t size = 0;
            std::memcpy(&size, bytes.data() + at + 4, 4);
            if (bytes.compare(at, 4, "fmt ") == 0 && at + 16 <= bytes.size())
                std::memcpy(&fileRate, bytes.data() + at + 12, 4);
            if (bytes.compare(at, 4, "data") == 0) {
                offset = at + 8;
                length = std::min<std::size_t>(size, bytes.size() - offset);
                break;
            }
            at += 8 + size + (size & 1);
        }
    }
    std::vector<float> out(length / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + offset + 2 * i, 2);
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

// Linear interpolation to 16 kHz: rough, but voice activity does not hear the difference.
std::vector<float> to16k(const std::vector<float>& in, int fileRate) {
    if (fileRate == rate)
        return in;
    const double step = double(fileRate) / double(rate);
    std::vector<float> out(std::size_t(double(in.size()) / step));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * step;
        const std::size_t k = std::size_t(at);
        const double f = at - double(k);
        out[i] = float(in[k] * (1 - f) + (k + 1 < in.size() ? in[k + 1] : 0.0f) * f);
    }
    return out;
}

struct Heard {
    std::vector<std::pair<std::int64_t, LiveVoiceActivity::Event>> events; // block end, event
};

Heard listen(LiveVoiceActivity& detector, const std::vector<float>& samples) {
    Heard heard;
    LiveVoiceActivity::StreamState state;
    for (std::size_t at = 0; at + 4096 <= samples.size(); at += 4096) {
        auto step = detector.process(std::span<const float>(samples).subspan(at, 4096), std::move(state),
                                     LiveCaptionPipeline::speechSegmentation);
        state = std::move(step.state);
        if (step.event)
            heard.events.push_back({std::int64_t(at + 4096), *step.event});
    }
    return heard;
}

// The first 10 ms frame of the speech whose level is clearly above the recording's floor.
std::int64_t onset(const std::vector<float>& samples, std::int64_t from) {
    for (std::size_t at = std::size_t(from); at + 160 <= samples.size(); at += 160) {
        double energy = 0;
        for (std::size_t i = at; i < at + 160; ++i)
            energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / 160) > 0.02)
            return std::int64_t(at);
    }
    return -1;
}

std::vector<float> lowNoise(std::size_t count) {
    std::vector<float> out(count);
    std::uint32_t seed = 12345;
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.004f * (float(seed >> 8) / float(1 << 24) - 0.5f);
    }
    return out;
}

TEST(VoiceActivitySpeech, opensSoonAfterSpeechBeginsAndStaysShutOverSilenceAndLowNoise) {
    test::TemporaryFolder folder;
    // The published file where a download puts it; nothing is fetched for a model already there.
    const SpeechModelDownload models(SpeechModelFiles(folder.path() / "Models", {}));
    const auto modelPath = models.files().toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
    std::filesystem::create_directories(modelPath.parent_path());
    std::filesystem::copy_file(CORVANEL_SILERO_VAD, modelPath);
    const auto detector = LiveCaptionPipeline::loadDetector(models);
    const auto spoken = folder.path() / "spoken.wav";
    const std::string command = "espeak-ng -v en -s 160 -w '" + spoken.string() +
                                "' 'The meeting starts at nine tomorrow morning, in the small room.'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng is missing: run scripts/bootstrap";

    const std::filesystem::path testdata = "/usr/share/pocketsphinx/test/data";
    const std::filesystem::path recordings[] = {
        spoken, testdata / "goforward.raw", testdata / "cards/001.wav",
        testdata / "librivox/sense_and_sensibility_01_austen_64kb-0870.wav"};
    for (const auto& path : recordings) {
        SCOPED_TRACE(path.string());
        int fileRate = 0;
        const std::vector<float> read = readPcm16(path, fileRate);
        const std::vector<float> speech = to16k(read, fileRate);
        ASSERT_GT(speech.size(), std::size_t(rate)) << "missing or empty: run scripts/bootstrap";
        // A second of low noise first, so the speech begins inside the stream.
        std::vector<float> track = lowNoise(std::size_t(rate));
        track.insert(track.end(), speech.begin(), speech.end());
        const std::int64_t begins = onset(track, rate);
        ASSERT_GE(begins, rate);
        const Heard heard = listen(*detector, track);
        ASSERT_FALSE(heard.events.empty()) << "no speech heard";
        const auto& [reportedAt, first] = heard.events.front();
        EXPECT_EQ(first.kind, LiveVoiceActivity::Event::Kind::speechStart);
        // Opened no later than 0.3 s into the speech. It may open earlier: a start lies on the edge of the
        // block whose score rose, less the padding, and soft sounds before the loud onset count as speech.
        EXPECT_LE(first.sampleIndex, begins + rate * 3 / 10) << "start " << first.sampleIndex << ", speech from "
                                                             << begins;
        EXPECT_GE(first.sampleIndex, begins - 4096 - rate / 10 - rate * 3 / 10)
            << "start " << first.sampleIndex << ", speech from " << begins;
        // Reported with the block that holds 0.3 s of the speech, or the one before.
        EXPECT_LE(reportedAt, begins + rate * 3 / 10 + 4096);
    }

    const std::pair<const char*, std::vector<float>> quiet[] = {
        {"silence", std::vector<float>(std::size_t(10 * rate), 0.0f)}, {"low noise", lowNoise(std::size_t(10 * rate))}};
    for (const auto& [label, samples] : quiet) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(listen(*detector, samples).events.empty());
    }
}

} // namespace
} // namespace corvanel
