#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/FfmpegCodecs.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>
#include <vector>

using namespace corvanel::platform;
using corvanel::test::TemporaryFolder;

namespace {

constexpr int rate = 48000;

// A loud tone whose neighbouring samples differ a lot, so a read one frame off shows at once.
float sampleAt(std::int64_t i) {
    const double t = double(i) / rate;
    return float(0.5 * std::sin(2 * M_PI * (2500 + 40 * std::sin(t)) * t));
}

std::filesystem::path writeFile(const TemporaryFolder& folder, double seconds) {
    const auto path = folder.path() / "playback.m4a";
    AacFileWriter writer(path, rate, 96000);
    std::vector<float> block(4800);
    const auto frames = std::int64_t(seconds * rate);
    for (std::int64_t at = 0; at < frames; at += std::int64_t(block.size())) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(block.size()), frames - at));
        for (std::size_t i = 0; i < n; ++i)
            block[i] = sampleAt(at + std::int64_t(i));
        writer.write(block.data(), n);
    }
    writer.close();
    return path;
}

} // namespace

// A seek into the playback file gives the frames a read from the start gives at that place, to the frame,
// near the start, across packet edges and near the end.
TEST(PlaybackDecoding, aSeekLandsOnTheExactFrame) {
    TemporaryFolder folder;
    const auto path = writeFile(folder, 30);
    auto reader = AudioFileReader::open(path);
    std::vector<float> all(std::size_t(reader->length()));
    ASSERT_EQ(reader->readFloat(all.data(), all.size()), all.size());

    for (std::int64_t target : {std::int64_t(0), std::int64_t(1), std::int64_t(1023), std::int64_t(8192),
                                std::int64_t(8193), std::int64_t(rate * 7 + 17), std::int64_t(rate * 29 + 5),
                                reader->length() - 100}) {
        reader->seek(target);
        EXPECT_EQ(reader->position(), target);
        std::vector<float> read(100);
        ASSERT_EQ(reader->readFloat(read.data(), read.size()), read.size()) << target;
        double worst = 0;
        for (std::size_t i = 0; i < read.size(); ++i)
            worst = std::max(worst, double(std::abs(read[i] - all[std::size_t(target) + i])));
        // The decoder's state after a seek is not bit for bit the state of a read from the start (its first
        // frame differs by a few thousandths); one frame off would differ by more than a tenth.
        EXPECT_LT(worst, 0.02) << "at frame " << target;
    }
    reader->seek(reader->length() + 5);
    float after[16];
    EXPECT_EQ(reader->readFloat(after, 16), 0u);
}

// The playback file opened for playing tells a file FFmpeg cannot read from one that holds no audio.
TEST(PlaybackDecoding, aFileWithoutAudioIsApartFromAnUnreadableOne) {
    TemporaryFolder folder;
    const auto text = folder.path() / "notes.m4a";
    std::ofstream(text) << "these are notes, not audio\n";
    EXPECT_THROW(FfmpegCodecs::shared().openPlaybackFile(text), AudioFileError);
    const auto video = folder.path() / "picture.m4a";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=black:s=16x16:d=0.5 "
                           "-c:v mpeg4 -f mp4 '" + video.string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(FfmpegCodecs::shared().openPlaybackFile(video), nullptr);
}

// Each speed keeps the tone's pitch and plays the input in 1/tempo of its time.
TEST(PlaybackDecoding, theTempoFilterKeepsThePitch) {
    const int seconds = 6;
    std::vector<float> tone(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.4 * std::sin(2 * M_PI * 440 * double(i) / rate));
    for (double tempo : {0.75, 1.25, 1.5, 1.75, 2.0}) {
        auto filter = FfmpegCodecs::shared().createTempo(rate, 1, tempo);
        std::vector<float> out, block(1000);
        for (std::size_t at = 0; at < tone.size(); at += 4096) {
            filter->push(tone.data() + at, std::min<std::size_t>(4096, tone.size() - at));
            while (std::size_t n = filter->pull(block.data(), block.size()))
                out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        }
        filter->finish();
        while (std::size_t n = filter->pull(block.data(), block.size()))
            out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        EXPECT_NEAR(double(out.size()), double(tone.size()) / tempo, 0.02 * rate) << tempo;
        const std::span<const float> middle(out.data() + out.size() / 4, out.size() / 2);
        EXPECT_NEAR(corvanel::test::toneFrequency(middle, rate), 440, 4.4) << tempo;
    }
}
