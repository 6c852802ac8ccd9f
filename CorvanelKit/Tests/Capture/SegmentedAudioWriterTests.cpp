/*
 * Runs a segmenting audio writer against temporary folders and reads back the 16-bit mono CAF
 * files it leaves. Constant-valued float buffers go in, finish() returns the file list and frame
 * total, and the tests compare both with what a reader or ffprobe finds on disk. Segment limits
 * are checked at whole-buffer boundaries, since a buffer is never split between files. Two tests
 * cover abrupt ends: a forked child that is killed in mid-segment, and a file opener that makes
 * one chosen file operation throw.
 */
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

using platform::AudioFileError;
using platform::AudioFileReader;
using platform::AudioFormat;
using platform::PcmBuffer;
using test::TemporaryFolder;

// Fills each block with frames times its samples per frame, so one loop serves interleaved and
// separate channel layouts. With zero frames nothing is filled and the buffer is valid but empty.
PcmBuffer buffer(double rate, std::uint32_t frames, float value = 0.25f, std::uint32_t channels = 1,
                 bool interleaved = false) {
    PcmBuffer b(AudioFormat::float32(rate, channels, interleaved), frames);
    b.setFrameLength(frames);
    for (std::uint32_t block = 0; block < b.blockCount(); ++block)
        std::fill_n(b.channelData(block), frames * b.samplesPerFrameInBlock(), value);
    return b;
}

std::vector<std::int16_t> readShorts(const std::filesystem::path& path) {
    auto reader = AudioFileReader::open(path);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(reader->length()) * reader->info().channels);
    // The vector is first sized from the reported length, then cut to the frames actually decoded,
    // so a short read cannot leave trailing zeros that pass for samples.
    samples.resize(reader->readInt16(samples.data(), reader->length()) * reader->info().channels);
    return samples;
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A command that cannot be started yields an empty string, which fails the callers' checks on
    // the text instead of stopping the test run.
    if (!pipe)
        return output;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        output += line;
    ::pclose(pipe);
    return output;
}

TEST(SegmentedAudioWriterTest, AWriterFinishedUnusedReportsNothingAndMakesNoFile) {
    TemporaryFolder folder;
    SegmentedAudioWriter writer(folder.path() / "audio" / "microphone", AudioFormat::float32(48000, 1, false), 60);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "audio" / "microphone"));
    // 48,000 frames per second for 60 seconds gives 2,880,000.
    EXPECT_EQ(writer.framesPerSegment(), 2'880'000);
    // The constructor makes the directory, parents included, but a file appears only with the
    // first write. That is why the list stays empty here while the sample rate is still reported.
    EXPECT_EQ(writer.finish(), (SegmentedAudioWriter::TrackSummary{{}, 0, 48000}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "audio" / "microphone"));
}

TEST(SegmentedAudioWriterTest, AnEmptyBufferOpensTheFirstSegmentAndCountsNothing) {
    TemporaryFolder folder;
    SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(44100, 1, false), 60);
    EXPECT_EQ(writer.framesPerSegment(), 2'646'000);
    // Even a buffer of no frames counts as the first write, so the summary names a file that opens
    // normally and holds no samples.
    writer.write(buffer(44100, 0));
    auto summary = writer.finish();
    EXPECT_EQ(summary.segmentURLs, std::vector{folder.path() / "0000.caf"});
    EXPECT_EQ(summary.totalFrames, 0);
    EXPECT_TRUE(readShorts(summary.segmentURLs[0]).empty());
}

TEST(SegmentedAudioWriterTest, RollsOverBeforeTheBufferThatFindsTheSegmentFull) {
    struct Row {
        std::uint32_t bufferFrames;
        std::int64_t firstSegment;
    };
    // At 4,800 frames, 600 buffers fill the segment exactly. At 4,096 the limit falls inside the
    // 704th buffer (2,880,000 / 4,096 = 703.125), which is still written whole, so the file ends
    // at 704 × 4,096 = 2,883,584 frames.
    for (Row row : {Row{4800, 2'880'000}, Row{4096, 2'883'584}}) {
        TemporaryFolder folder;
        SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(48000, 1, false), 60);
        PcmBuffer b = buffer(48000, row.bufferFrames);
        // One buffer more than the first segment takes, 601 or 705 in all, so that the second file
        // holds exactly one.
        const std::int64_t buffers = row.firstSegment / row.bufferFrames + 1;
        for (std::int64_t i = 0; i < buffers; ++i)
            writer.write(b);
        auto summary = writer.finish();
        ASSERT_EQ(summary.segmentURLs.size(), 2u) << row.bufferFrames;
        EXPECT_EQ(AudioFileReader::open(summary.segmentURLs[0])->length(), row.firstSegment);
        EXPECT_EQ(AudioFileReader::open(summary.segmentURLs[1])->length(), row.bufferFrames);
        EXPECT_EQ(summary.totalFrames, row.firstSegment + row.bufferFrames);
        EXPECT_DOUBLE_EQ(summary.duration(), (row.firstSegment + row.bufferFrames) / 48000.0);
    }
}

TEST(SegmentedAudioWriterTest, StoresTheFirstChannelQuantizedAndClipped) {
    TemporaryFolder folder;
    SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(48000, 2, true), 60);
    PcmBuffer stereo(AudioFormat::float32(48000, 2, true), 6);
    stereo.setFrameLength(6);
    const float left[] = {1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0.0f};
    for (int i = 0; i < 6; ++i) {
        // Interleaved layout puts left sample i at 2i and right at 2i + 1. The constant 0.125 on
        // the right would show up as 4096, or shift the expected values, if that channel were
        // picked or mixed in.
        stereo.channelData(0)[i * 2] = left[i];
        stereo.channelData(0)[i * 2 + 1] = 0.125f;
    }
    writer.write(stereo);
    auto summary = writer.finish();
    // Samples are scaled by 32768 and clipped to the 16-bit range: 0.5 becomes 16384, -1.0 fits
    // exactly as -32768, while 1.0 would be 32768 and is held at 32767, as is 2.0.
    EXPECT_EQ(readShorts(summary.segmentURLs[0]), (std::vector<std::int16_t>{32767, -32768, 16384, 32767, -32768, 0}));
    auto reader = AudioFileReader::open(summary.segmentURLs[0]);
    EXPECT_EQ(reader->info(), (platform::AudioStreamInfo{"lpcm", 48000, 1, 16}));
    struct stat status{};
    ASSERT_EQ(::stat(summary.segmentURLs[0].c_str(), &status), 0);
    // The mask keeps the permission bits only: the owner may read and write, group and others get
    // nothing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(SegmentedAudioWriterTest, RefusesBuffersAndFormatsItCannotStore) {
    TemporaryFolder folder;
    SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(48000, 1, false), 60);
    try {
        // The buffer's 44,100 Hz differs from the writer's 48,000 Hz. An explicit try block is
        // used because both the code and the wording of the error are checked.
        writer.write(buffer(44100, 100));
        FAIL();
    } catch (const SegmentedAudioWriter::WriterError& error) {
        EXPECT_EQ(error.code(), SegmentedAudioWriter::WriterError::Code::unsupportedFormat);
        EXPECT_STREQ(error.what(), "The recorded audio arrived in a format Corvanel can’t save.");
    }
    // The refusal comes before a segment is opened, so finish() still reports no files.
    EXPECT_EQ(writer.finish().segmentURLs.size(), 0u);
    AudioFormat int16{48000, 1, false, AudioFormat::SampleFormat::int16};
    EXPECT_THROW(SegmentedAudioWriter(folder.path() / "x", int16, 60), SegmentedAudioWriter::WriterError);
    // Segment files are opened with an integer rate, which cannot carry 44100.5, so the
    // constructor refuses it up front.
    EXPECT_THROW(SegmentedAudioWriter(folder.path() / "y", AudioFormat::float32(44100.5, 1, false), 60),
                 SegmentedAudioWriter::WriterError);
    // A regular file where a parent directory is needed makes directory creation fail. The
    // filesystem error reaches the caller as it is, not wrapped in a WriterError.
    std::ofstream(folder.path() / "file") << "in the way";
    EXPECT_THROW(SegmentedAudioWriter(folder.path() / "file" / "system", AudioFormat::float32(48000, 1, false), 60),
                 std::filesystem::filesystem_error);
}

TEST(SegmentedAudioWriterTest, NamesSegmentsWithFourDigitsAndMoreWhenNeeded) {
    EXPECT_EQ(SegmentedAudioWriter::segmentName(0), "0000.caf");
    EXPECT_EQ(SegmentedAudioWriter::segmentName(42), "0042.caf");
    EXPECT_EQ(SegmentedAudioWriter::segmentName(9999), "9999.caf");
    // Four digits are a minimum width, not a limit. From here on, sorting names as text no longer
    // gives recording order, because "10000.caf" sorts before "9999.caf".
    EXPECT_EQ(SegmentedAudioWriter::segmentName(10000), "10000.caf");
}

TEST(SegmentedAudioWriterTest, SegmentsOpenInFfprobeAsMonoSixteenBitCaf) {
    TemporaryFolder folder;
    SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(44100, 1, false), 60);
    writer.write(buffer(44100, 4410));
    auto summary = writer.finish();
    // Standard error is folded into the output so that a failed expectation prints ffprobe's own
    // complaint.
    const std::string probe = run("ffprobe -v error -show_entries format=format_name:stream=codec_name,sample_rate,channels "
                                  "-of default=noprint_wrappers=1 '" + summary.segmentURLs[0].string() + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("format_name=caf"), std::string::npos) << probe;
}

TEST(SegmentedAudioWriterTest, AKilledWriterLeavesEverySegmentReadableToItsLastWrite) {
    TemporaryFolder folder;
    // The writer runs in a child process so that SIGKILL ends it without finish() or any
    // destructor running, while the test process survives to inspect the files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Half-second segments of 4,000 frames; the third is open when the process dies.
        SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(8000, 1, false), 0.5);
        // Ten buffers of 1,000 frames fall into segments as 0 to 3, 4 to 7, and 8 to 9. Each has
        // its own level, i / 16, so a sample tells which buffer it came from.
        for (int i = 0; i < 10; ++i)
            writer.write(buffer(8000, 1000, static_cast<float>(i) / 16));
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the child died from a signal. An ordinary exit would mean the kill never
    // happened and the checks below proved nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::int64_t lengths[] = {4000, 4000, 2000};
    for (int segment = 0; segment < 3; ++segment) {
        auto path = folder.path() / SegmentedAudioWriter::segmentName(segment);
        auto samples = readShorts(path);
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), lengths[segment]) << path;
        // Gives the index of the last buffer in the segment times 2048, since i / 16 × 32768 = i ×
        // 2048. For the third segment that is 8 + 2 - 1 = 9, so 18432.
        EXPECT_EQ(samples.back(), static_cast<std::int16_t>(std::lround((segment * 4 + lengths[segment] / 1000 - 1) * 2048.0)));
    }
    const auto open = folder.path() / "0002.caf";
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + open.string() + "' 2>&1");
    EXPECT_EQ(probe, "pcm_s16le\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "0003.caf"));
}

// Fails the n-th creation or write of a segment file, counting both.
struct FaultyFiles {
    int failAt = 0;
    int calls = 0;

    // Wraps a real segment file and counts each write before passing it on, so an injected fault
    // leaves the real file untouched by that write. The owner is a plain pointer and must outlive
    // the file.
    struct File : SegmentedAudioWriter::SegmentFile {
        FaultyFiles* owner;
        std::unique_ptr<SegmentFile> real;
        void write(const std::int16_t* samples, std::size_t count) override {
            owner->step();
            real->write(samples, count);
        }
    };

    void step() {
        // Equality makes the fault strike once: later calls go through again. A failAt of 0 never
        // matches, because the count is already 1 at the first comparison.
        if (++calls == failAt)
            throw AudioFileError(AudioFileError::Code::writeFailed, "injected");
    }

    SegmentedAudioWriter::SegmentFileOpener opener() {
        return [this](const std::filesystem::path& path, int rate) -> std::unique_ptr<SegmentedAudioWriter::SegmentFile> {
            // Counted before the real file is created, so a failed creation leaves nothing on
            // disk.
            step();
            auto file = std::make_unique<File>();
            file->owner = this;
            file->real = SegmentedAudioWriter::openCafSegment(path, rate);
            return file;
        };
    }
};

TEST(SegmentedAudioWriterTest, EveryInjectedFaultLeavesTheWrittenFramesCountedAndReadable) {
    // Moves the fault one operation further on each round, with a fresh folder and writer, until a
    // round finishes without meeting it. By then every creation and write has failed once.
    for (int failAt = 1;; ++failAt) {
        TemporaryFolder folder;
        FaultyFiles faults{failAt};
        // Segments are 8,000 × 0.25 = 2,000 frames, so an undisturbed one is full after three
        // buffers of 900. Seven buffers therefore reach creations as well as writes in several
        // segments.
        SegmentedAudioWriter writer(folder.path(), AudioFormat::float32(8000, 1, false), 0.25, faults.opener());
        std::int64_t accepted = 0;
        int failures = 0;
        for (int i = 0; i < 7; ++i) {
            try {
                writer.write(buffer(8000, 900, 0.5f));
                // Reached only when the write returned, so a buffer that met the fault is not
                // counted as accepted.
                accepted += 900;
            } catch (const AudioFileError& error) {
                EXPECT_STREQ(error.what(), "injected");
                ++failures;
            }
        }
        auto summary = writer.finish();
        EXPECT_EQ(summary.totalFrames, accepted) << failAt;
        std::int64_t stored = 0;
        for (const auto& url : summary.segmentURLs)
            for (std::int16_t sample : readShorts(url)) {
                EXPECT_EQ(sample, 16384);
                ++stored;
            }
        EXPECT_EQ(stored, accepted) << failAt;
        // A failed creation uses up its number: the next file takes the one after.
        for (std::size_t i = 1; i < summary.segmentURLs.size(); ++i)
            EXPECT_LT(summary.segmentURLs[i - 1].filename(), summary.segmentURLs[i].filename());
        // No failure means failAt lies beyond the last operation of the run, which ends the outer
        // loop.
        if (failures == 0)
            break;
        EXPECT_EQ(failures, 1) << failAt;
    }
}

} // namespace
} // namespace corvanel
