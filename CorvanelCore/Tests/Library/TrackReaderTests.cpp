/*
 * Checks that a TrackReader turns a list of segment files into one continuous stream of float
 * samples at the asked rate. Segments are written into a temporary folder from 16-bit audio and
 * read back, then compared with that audio divided by 32768 when the rates match, or with a
 * one-file reading when they differ. Reading moves the reader forward, so the order of calls
 * inside a test matters. The rest covers bad rates, damaged files, ranges, chunked delivery and
 * cancellation.
 */
#include "CorvanelCore/Library/TrackReader.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/AudioFile/CafFlacWriter.h"

#include <bit>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>

using namespace corvanel;
using corvanel::test::TemporaryFolder;

namespace {

// Leaves the reader at the end of its track. The loop stops at the first missing buffer, so a
// reader that used an empty buffer to mean the end would fail the check inside.
std::vector<float> drainBuffers(TrackReader& reader) {
    std::vector<float> all;
    while (auto buffer = reader.nextBuffer()) {
        EXPECT_FALSE(buffer->empty());
        all.insert(all.end(), buffer->begin(), buffer->end());
    }
    return all;
}

// ASSERT leaves this helper, not the test that called it, so the caller goes on after a mismatch.
// The size check comes first because it keeps the loop inside both vectors.
void expectSameSamples(const std::vector<float>& got, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], tolerance) << "sample " << i;
}

} // namespace

// A track cut into segments of uneven length reads exactly as the same audio in one file: the resampler
// carries its state over each boundary, so nothing clicks and nothing is dropped, and 48 kHz read at
// 16 kHz gives one third as many samples.
TEST(TrackReaderTest, SegmentBoundariesAreSeamless) {
    TemporaryFolder folder;
    auto audio = test::tone(60000, 48000, 440);
    auto segments = test::writeSegments(folder.path() / "track", audio, 48000, {20001, 30000, 9999});
    auto whole = test::writeSegments(folder.path() / "whole", audio, 48000, {60000});

    TrackReader reader(segments, 16000);
    auto got = drainBuffers(reader);
    EXPECT_EQ(got.size(), 20000u);
    EXPECT_FALSE(reader.nextBuffer());

    TrackReader single(whole, 16000);
    expectSameSamples(got, single.readAll(), 1e-6f);

    // And it is the tone itself at the new rate, away from the filter's edges.
    auto reference = test::tone(20000, 16000, 440);
    for (std::size_t i = 100; i < 19900; ++i)
        ASSERT_NEAR(got[i], reference[i] / 32768.0f, 2e-3f) << i;
    EXPECT_EQ(TrackReader::estimatedCount(segments, 16000), 20000);
}

// Stereo segments give their first channel, resampled; the converter's tail comes once, at the end.
TEST(TrackReaderTest, MultiChannelFilesGiveTheirFirstChannel) {
    TemporaryFolder folder;
    auto left = test::tone(48000, 48000, 300);
    std::vector<std::int16_t> stereo;
    // Samples are interleaved left, right, so 48000 frames become 96000 values, while the segment
    // lengths below count frames: 24000 + 24000.
    for (std::int16_t sample : left) {
        stereo.push_back(sample);
        stereo.push_back(static_cast<std::int16_t>(12000)); // a channel that must not leak in
    }
    auto segments = test::writeSegments(folder.path() / "stereo", stereo, 48000, {24000, 24000}, 2);
    auto mono = test::writeSegments(folder.path() / "mono", left, 48000, {48000});

    TrackReader reader(segments, 16000);
    auto got = reader.readAll();
    // 48000 frames at a third of the rate are 16000 samples; a second tail added at the segment
    // boundary would raise the count.
    EXPECT_EQ(got.size(), 16000u);
    EXPECT_TRUE(reader.read(10).empty());
    EXPECT_FALSE(reader.nextBuffer());
    TrackReader reference(mono, 16000);
    expectSameSamples(got, reference.readAll(), 1e-6f);
}

TEST(TrackReaderTest, EmptyTracksAndEmptySegments) {
    TemporaryFolder folder;
    TrackReader none({}, 16000);
    EXPECT_TRUE(none.read(10).empty());
    EXPECT_FALSE(none.nextBuffer());
    EXPECT_FALSE(none.nextBuffer());

    auto empties = test::writeSegments(folder.path() / "empty", {}, 48000, {0, 0});
    TrackReader onlyEmpty(empties, 16000);
    EXPECT_TRUE(onlyEmpty.readAll().empty());

    // Zero-frame segments among others are passed over; at the recorded rate nothing is converted.
    auto audio = test::tone(70000, 16000, 500);
    auto mixed = test::writeSegments(folder.path() / "mixed", audio, 16000, {0, 30000, 0, 40000, 0});
    TrackReader reader(mixed, 16000);
    // Asking for nothing uses nothing up: the next read still returns 30000 + 40000 samples. An
    // empty result marks the end only when the count asked for was above zero.
    EXPECT_TRUE(reader.read(0).empty());
    auto got = reader.read(100000);
    ASSERT_EQ(got.size(), 70000u);
    // Exact equality holds because a 16-bit integer divided by a power of two has an exact float
    // value.
    for (std::size_t i = 0; i < audio.size(); ++i)
        ASSERT_EQ(got[i], audio[i] / 32768.0f) << i;
    EXPECT_TRUE(reader.read(100000).empty());
}

TEST(TrackReaderTest, AnUnusableRateIsAnInvalidFormat) {
    for (double rate : {0.0, -16000.0, double(NAN), double(INFINITY)}) {
        try {
            TrackReader reader({}, rate);
            FAIL() << rate;
        } catch (const TrackReader::ReadError& error) {
            EXPECT_EQ(error, TrackReader::ReadError::invalidFormat());
            EXPECT_STREQ(error.what(), "Corvanel could not create the transcription audio format.");
        }
    }
}

// A file whose stated rate no recording has would size the conversion from it (0.001 Hz asks for hundreds
// of gigabytes, 1e-300 Hz for more than a size can hold): the file is damaged, and said so by name.
TEST(TrackReaderTest, AFileStatingAnUnusableRateIsUnreadable) {
    TemporaryFolder folder;
    auto compacted = folder.path() / "track.caf";
    {
        platform::CafFlacWriter writer(compacted, 16000);
        auto audio = test::tone(5000, 16000, 440);
        writer.write(audio.data(), audio.size());
        writer.finish();
    }
    // Copies the good file and replaces its eight rate bytes, leaving the rest as it was, so a
    // failure can be put down to the rate.
    auto stating = [&](double rate) {
        // to_string keeps six decimals: 0.001 gives rate-0.001000 and 1e-300 gives rate-0.000000.
        // Another rate that prints as zero would get the same name, and copy_file throws when its
        // target exists.
        auto path = folder.path() / ("rate-" + std::to_string(rate) + ".caf");
        std::filesystem::copy_file(compacted, path);
        // Opening for both reading and writing keeps the existing bytes; output alone would empty
        // the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(20); // the stream description's rate, a big-endian double
        auto bits = std::bit_cast<std::uint64_t>(rate);
        // The most significant byte goes first, whatever the byte order of the machine. 500000 is
        // 0x411E848000000000 as a double, so the file receives 41, 1E, 84, 80 and then four zero
        // bytes.
        for (int shift = 56; shift >= 0; shift -= 8)
            file.put(static_cast<char>(bits >> shift));
        return path;
    };
    struct Row {
        const char* label;
        std::filesystem::path file;
    };
    const Row rows[] = {
        {"0.001 Hz", stating(0.001)},
        {"1e-300 Hz", stating(1e-300)},
        {"500 kHz", stating(500000)},
        {"a PCM segment at 10 Hz", test::writeSegments(folder.path() / "pcm", test::tone(100, 10, 1), 10, {100})[0]},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            TrackReader reader({row.file}, TrackReader::transcriptionRate);
            reader.readAll();
            ADD_FAILURE() << "read";
        } catch (const TrackReader::ReadError& error) {
            // A bad rate stated by a file is blamed on the segment, while a bad rate asked for by
            // the caller is an invalid format.
            EXPECT_EQ(error.code(), TrackReader::ReadError::Code::unreadableSegment);
            EXPECT_EQ(error.reason(), "The file “" + row.file.filename().string() +
                                          "” couldn’t be read because it is damaged.");
        }
    }
}

// A missing or damaged segment names itself when the reader reaches it, not before; the estimate, which
// opens every file, fails at once.
TEST(TrackReaderTest, AnUnreadableSegmentFailsWhenReached) {
    TemporaryFolder folder;
    auto audio = test::tone(3 * 16000, 16000, 440);
    auto files = test::writeSegments(folder.path() / "track", audio, 16000, {16000, 16000, 16000});
    auto damaged = folder.path() / "track" / "0003.caf";
    std::ofstream(damaged) << "caff but not really";
    files.push_back(damaged);
    files.push_back(folder.path() / "track" / "0004.caf"); // missing

    for (std::size_t broken : {3u, 4u}) {
        std::vector<std::filesystem::path> track(files.begin(), files.begin() + 3);
        track.push_back(files[broken]);
        TrackReader reader(track, 16000);
        // 3 × 16000 samples use up the good segments exactly. That read must succeed although the
        // fourth file is bad, and the single sample asked for next is what reaches it.
        EXPECT_EQ(reader.read(48000).size(), 48000u);
        try {
            reader.read(1);
            FAIL() << "segment " << broken << " read";
        } catch (const TrackReader::ReadError& error) {
            EXPECT_EQ(error.code(), TrackReader::ReadError::Code::unreadableSegment);
            EXPECT_EQ(error.name(), files[broken].filename().string());
            EXPECT_EQ(std::string(error.what()),
                      "Recorded audio segment " + error.name() + " could not be read. " + error.reason());
            EXPECT_FALSE(error.reason().empty());
        }
        EXPECT_THROW(TrackReader::estimatedCount(track, 16000), TrackReader::ReadError);
    }
}

TEST(TrackReaderTest, RangesSeekInNativeTracksAndSkipInOthers) {
    TemporaryFolder folder;
    auto audio = test::tone(50000, 16000, 700);
    auto native = test::writeSegments(folder.path() / "native", audio, 16000, {20000, 0, 30000});
    struct Case {
        std::int64_t start, end;
        std::size_t count;
    };
    // A range runs from start up to but not including end. 19995 to 20005 takes five samples from
    // each side of the empty segment, and 49990 to 60000 is cut to the ten that exist. A negative
    // start gives nothing: -1 to 5 is not trimmed to 0 to 5.
    for (Case c : {Case{0, 10, 10}, Case{19995, 20005, 10}, Case{20000, 20001, 1}, Case{49990, 60000, 10},
                   Case{7, 7, 0}, Case{60000, 60010, 0}, Case{-1, 5, 0}}) {
        auto got = TrackReader::samples(c.start, c.end, native, 16000);
        ASSERT_EQ(got.size(), c.count) << c.start;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], audio[static_cast<std::size_t>(c.start) + i] / 32768.0f);
    }

    auto recorded = test::tone(48000, 48000, 440);
    auto converted = test::writeSegments(folder.path() / "converted", recorded, 48000, {30000, 18000});
    auto all = TrackReader(converted, 16000).readAll();
    // Positions count samples at the asked rate, not recorded ones. The recorded boundary at 30000
    // lands at 10000, in the middle of this range, and the result must match the same stretch of a
    // full reading.
    auto range = TrackReader::samples(9000, 11000, converted, 16000);
    expectSameSamples(range, std::vector<float>(all.begin() + 9000, all.begin() + 11000), 1e-6f);
    EXPECT_TRUE(TrackReader::samples(20000, 20010, converted, 16000).empty());
}

TEST(TrackReaderTest, ChunksHandOutThePendingSamplesFirst) {
    TemporaryFolder folder;
    auto audio = test::tone(200000, 16000, 440);
    auto files = test::writeSegments(folder.path() / "track", audio, 16000, {100000, 100000});
    TrackReader reader(files, 16000);
    // Takes 1000 samples off the front, so the chunks must begin with sample 1000; restarting, or
    // dropping what was already decoded, would change the first value or the total.
    auto head = reader.read(1000);
    std::vector<float> rest;
    int calls = 0;
    reader.readChunks([&](const float* samples, std::size_t count) {
        ++calls;
        rest.insert(rest.end(), samples, samples + count);
    });
    EXPECT_GT(calls, 2);
    ASSERT_EQ(head.size() + rest.size(), audio.size());
    EXPECT_EQ(rest.front(), audio[1000] / 32768.0f);
    EXPECT_EQ(rest.back(), audio.back() / 32768.0f);

    TrackReader failing(files, 16000);
    EXPECT_THROW(failing.readChunks([](const float*, std::size_t) { throw std::runtime_error("full"); }),
                 std::runtime_error);
}

TEST(TrackReaderTest, StopsWhenItsTaskIsCancelled) {
    TemporaryFolder folder;
    auto files =
        test::writeSegments(folder.path() / "track", test::tone(20000, 48000, 440), 48000, {10000, 10000});
    std::stop_source stop;
    TrackReader reader(files, 16000, stop.get_token());
    // The track converts to over 6600 samples, so plenty remain after this read. The next one must
    // still throw rather than hand out what is left.
    EXPECT_FALSE(reader.read(100).empty());
    stop.request_stop();
    EXPECT_THROW(reader.read(100), CancellationError);
    EXPECT_THROW(TrackReader::estimatedCount(files, 16000, stop.get_token()), CancellationError);
}

// The playback exporter pulls through its sample-source interface.
TEST(TrackReaderTest, AnswersThePlaybackSampleSource) {
    TemporaryFolder folder;
    auto files = test::writeSegments(folder.path() / "track", test::tone(1000, 48000, 440), 48000, {1000});
    TrackReader reader(files, 48000);
    PlaybackSampleSource& source = reader;
    EXPECT_EQ(source.read(600).size(), 600u);
    EXPECT_EQ(source.read(600).size(), 400u);
    EXPECT_TRUE(source.read(600).empty());
}
