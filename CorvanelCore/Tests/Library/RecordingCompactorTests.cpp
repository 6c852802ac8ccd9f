/*
 * Checks that compaction turns a track's numbered segments into one verified `track.caf`, and that
 * a failure, a cancellation or a crash on the way never costs the recording. The tests write
 * synthetic tones as segments, run the compactor, and compare folder contents and samples with
 * what was there before. The work goes through two sibling folders: the new file is built in
 * `compacting`, the segments are moved aside to `original`, and the new folder then takes the
 * track's name. Tests of interruption use the step callback to stop, delay or sabotage a run at a
 * chosen point of that sequence. Those that need a real process to die or to hold a lock fork a
 * child.
 */
#include "CorvanelCore/Library/RecordingCompactor.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/Crypto/Sha256.h"

#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvanel;
using corvanel::test::TemporaryFolder;
using Compactor = RecordingCompactor;

namespace {

// What a track folder holds, file by file, so a test can tell that nothing was lost or changed.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    // Keyed by file name with the full bytes as value, so comparing two snapshots reveals added,
    // missing, renamed and altered files alike. A folder that does not exist gives the same empty
    // map as an empty one.
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

std::vector<std::int16_t> samplesOf(const std::filesystem::path& file) {
    auto reader = platform::AudioFileReader::open(file);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(reader->length()));
    // Cut to the count actually read, so a file that yields fewer frames than its header claims
    // shows up as a shorter vector instead of one padded with zeros.
    samples.resize(reader->readInt16(samples.data(), samples.size()));
    return samples;
}

Compactor::Written digestOf(const std::vector<std::int16_t>& samples) {
    // The digest runs over the raw 16-bit samples, not over the encoded file, so it can be
    // compared before and after a lossless encoding. For 5000 samples it covers 10000 bytes. The
    // sample count serves as the frame count, which holds for the one-channel tracks used here.
    auto digest = platform::Sha256::of(
        {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(std::int16_t)});
    return {static_cast<std::int64_t>(samples.size()), digest};
}

// The track as the compactor must store it: the reader's samples at the compacted rate, in 16 bits.
std::vector<std::int16_t> expectedTrack(const std::vector<std::filesystem::path>& segments, double rate) {
    std::vector<std::int16_t> out;
    // Full scale is 32768, so 0.5 becomes 16384 and -1.0 becomes -32768. A sample of 1.0 would
    // give 32768, one more than 16 bits hold, and without the clamp the cast would wrap it to the
    // most negative value.
    for (float sample : TrackReader(segments, rate).readAll())
        out.push_back(
            static_cast<std::int16_t>(std::lrintf(std::clamp(sample * 32768.0f, -32768.0f, 32767.0f))));
    return out;
}

// True when neither sibling folder is left beside the track. That is the state required after a
// finished run, and also after a refused, cancelled or settled one.
bool noWorkFolders(const std::filesystem::path& track) {
    return !std::filesystem::exists(Compactor::workFolder(track, Compactor::WorkFolder::compacting)) &&
           !std::filesystem::exists(Compactor::workFolder(track, Compactor::WorkFolder::original));
}

// A "microphone" track on disk inside its own temporary folder. `audio` and `path` are built from
// the members above them, so the order of declaration matters.
struct Track {
    TemporaryFolder folder;
    std::filesystem::path audio = folder.path() / "audio";
    std::filesystem::path path = audio / "microphone";
    std::vector<std::filesystem::path> segments;

    Track(int rate, const std::vector<std::size_t>& lengths) {
        // One tone is generated for the whole track and then cut up, so the wave runs on across
        // segment borders. A compactor that dropped, repeated or reordered frames at a border
        // would produce different samples.
        std::size_t total = 0;
        for (auto length : lengths)
            total += length;
        segments = test::writeSegments(path, test::tone(total, rate, 440, 0.7), rate, lengths);
    }
};

} // namespace

// Rates above 16 kHz come down to 16 kHz (within one frame of the exact count), lower ones keep their
// rate and their exact frames; a track shorter than one FLAC packet and one that is no whole number of
// packets read back with exactly the frames and digest written.
TEST(RecordingCompactorTest, CompactsToAVerifiedTrack) {
    // `compactedRate` is the rate the stored file must have, 16000 at most. The zero lengths put
    // an empty segment between two full ones, which must neither fail nor add frames.
    struct Case {
        const char* name;
        int rate;
        std::vector<std::size_t> lengths;
        double compactedRate;
    };
    for (const Case& c :
         {Case{"48 kHz with an empty segment", 48000, {96007, 0, 33333}, 16000},
          Case{"16 kHz, not whole packets", 16000, {5000, 0, 1234}, 16000},
          Case{"shorter than one packet", 8000, {100}, 8000}, Case{"44.1 kHz", 44100, {44100}, 16000}}) {
        SCOPED_TRACE(c.name);
        Track track(c.rate, c.lengths);
        // The size and the expected samples are taken before the run, because a successful
        // compaction removes the segments they are read from.
        std::int64_t bytesBefore = Compactor::byteCount(track.segments);
        auto expected = expectedTrack(track.segments, c.compactedRate);

        auto bytes = Compactor::compactTrack(track.path);
        ASSERT_TRUE(bytes);
        auto compacted = track.path / "track.caf";
        // The new file is alone in the folder: the segments are gone and nothing else was left
        // behind.
        EXPECT_EQ(folderContents(track.path).size(), 1u);
        EXPECT_TRUE(noWorkFolders(track.path));
        EXPECT_EQ(bytes->first, bytesBefore);
        EXPECT_EQ(bytes->second, static_cast<std::int64_t>(std::filesystem::file_size(compacted)));
        EXPECT_TRUE(Compactor::isCompact(track.path));

        auto reader = platform::AudioFileReader::open(compacted);
        EXPECT_EQ(reader->info().sampleRate, c.compactedRate);
        std::size_t total = 0;
        for (auto length : c.lengths)
            total += length;
        // For the first case 96007 + 0 + 33333 = 129340 frames at 48 kHz come to 43113.33 at 16
        // kHz, rounded to 43113. The resampler may end one frame to either side. Where the rate is
        // kept, no difference is allowed.
        auto exact = std::llround(c.compactedRate * static_cast<double>(total) / c.rate);
        EXPECT_LE(std::llabs(reader->length() - exact), c.rate > 16000 ? 1 : 0);
        auto stored = samplesOf(compacted);
        EXPECT_EQ(stored, expected);
        EXPECT_NO_THROW(Compactor::verify(compacted, digestOf(expected)));
        if (c.rate <= 16000) { // kept at its rate, the track is the recording itself, sample for sample
            EXPECT_EQ(stored, test::tone(total, c.rate, 440, 0.7));
        }

        // The second run finds nothing to do.
        EXPECT_EQ(Compactor::compactTrack(track.path), std::nullopt);
    }
}

TEST(RecordingCompactorTest, NothingToCompactIsAbsent) {
    TemporaryFolder folder;
    auto audio = folder.path() / "audio";
    // The track folder does not exist yet, which counts as nothing to do and not as an error.
    EXPECT_EQ(Compactor::compactTrack(audio / "microphone"), std::nullopt);
    std::filesystem::create_directories(audio / "microphone");
    std::ofstream(audio / "microphone" / "notes.txt") << "x";
    // A folder whose files are not segments is treated like an empty one, and its stray file is no
    // reason to fail.
    EXPECT_EQ(Compactor::compactTrack(audio / "microphone"), std::nullopt);
    EXPECT_EQ(Compactor::compactRecording(audio), std::nullopt);
    EXPECT_TRUE(Compactor::segmentFiles(audio / "system").empty());
}

TEST(RecordingCompactorTest, CompactsBothTracksOfARecording) {
    Track track(48000, {48000, 24000});
    auto system = test::writeSegments(track.audio / "system", test::tone(30000, 48000, 300), 48000, {30000});
    std::int64_t before = Compactor::byteCount(track.segments) + Compactor::byteCount(system);
    auto result = Compactor::compactRecording(track.audio);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bytesBefore, before);
    EXPECT_EQ(result->bytesAfter,
              Compactor::byteCount({track.path / "track.caf", track.audio / "system" / "track.caf"}));
    // Going from 48 kHz to 16 kHz alone takes the 102000 frames down to about 34000, a third of
    // the size. Falling below a third therefore shows that the encoding saves space as well.
    EXPECT_LT(result->bytesAfter, result->bytesBefore / 3);
    EXPECT_TRUE(Compactor::isCompact(track.path));
    EXPECT_TRUE(Compactor::isCompact(track.audio / "system"));
    EXPECT_EQ(Compactor::compactRecording(track.audio), std::nullopt);
}

TEST(RecordingCompactorTest, ErrorsKeepTheOriginalsAndSayWhy) {
    struct Case {
        // `mismatch` takes the expected count first and the count found second, the reverse of
        // their order in the message.
        Compactor::CompactionError error;
        const char* message;
    };
    for (const Case& c :
         {Case{Compactor::CompactionError::mismatch(48000, 47998),
               "The compacted track holds 47998 frames where 48000 were expected; the originals were kept."},
          Case{Compactor::CompactionError::format(), "The compact audio format could not be created."},
          Case{Compactor::CompactionError::mixedFormats(),
               "The track's segments were recorded in different formats; the originals were kept."},
          Case{Compactor::CompactionError::leftover(),
               "An earlier version of the track is still beside it; both were kept."},
          Case{Compactor::CompactionError::corrupt(),
               "The compacted track did not read back as written; the originals were kept."}})
        EXPECT_EQ(c.error.errorDescription(), c.message);

    // Segments of two rates.
    Track mixed(48000, {4800});
    // Numbered from 1, so this 16 kHz segment becomes 0001.caf beside the 48 kHz 0000.caf and does
    // not overwrite it.
    test::writeSegments(mixed.path, test::tone(1600, 16000, 440), 16000, {1600}, 1, 1);
    auto before = folderContents(mixed.path);
    try {
        Compactor::compactTrack(mixed.path);
        FAIL();
    } catch (const Compactor::CompactionError& error) {
        EXPECT_EQ(error, Compactor::CompactionError::mixedFormats());
    }
    // The refusal must come without touching the segments, and whatever was started must be
    // cleared away.
    EXPECT_EQ(folderContents(mixed.path), before);
    EXPECT_TRUE(noWorkFolders(mixed.path));

    // An original folder left beside the segments: both stay as they are.
    Track leftover(16000, {1600});
    // With segments under both names, the compactor cannot tell which are the ones to keep, so it
    // must refuse rather than delete either.
    auto original = Compactor::workFolder(leftover.path, Compactor::WorkFolder::original);
    test::writeSegments(original, test::tone(800, 16000, 440), 16000, {800});
    auto segments = folderContents(leftover.path), earlier = folderContents(original);
    // Run twice, because a first refusal that tidied away or moved something would let the second
    // attempt through.
    for (int run = 0; run < 2; ++run)
        EXPECT_THROW(Compactor::compactTrack(leftover.path), Compactor::CompactionError);
    EXPECT_EQ(folderContents(leftover.path), segments);
    EXPECT_EQ(folderContents(original), earlier);
}

TEST(RecordingCompactorTest, VerificationCatchesAFileThatDiffersFromWhatWasWritten) {
    Track track(16000, {5000});
    auto out = track.folder.path() / "track.caf";
    auto written = Compactor::write(track.segments, out);
    // At 16 kHz the rate is kept, so the digest returned by `write` must be that of the recorded
    // samples themselves.
    EXPECT_EQ(written, digestOf(test::tone(5000, 16000, 440, 0.7)));
    EXPECT_NO_THROW(Compactor::verify(out, written));

    // Claims 5001 frames for a file that holds 5000.
    auto longer = written;
    longer.frames += 1;
    // The lambda turns the thrown error into a value so that its counts can be compared too. If
    // `verify` throws nothing, it returns a `format` error, which differs from the expected one
    // and fails the test.
    EXPECT_EQ(
        [&] {
            try {
                Compactor::verify(out, longer);
            } catch (const Compactor::CompactionError& error) {
                return error;
            }
            return Compactor::CompactionError::format();
        }(),
        Compactor::CompactionError::mismatch(5001, 5000));
    auto otherDigest = written;
    // Flips a single bit of the digest and leaves the frame count right, so the comparison of
    // contents is all that can catch it.
    otherDigest.digest[0] ^= 1;
    try {
        Compactor::verify(out, otherDigest);
        FAIL();
    } catch (const Compactor::CompactionError& error) {
        EXPECT_EQ(error.code(), Compactor::CompactionError::Code::corrupt);
    }
}

TEST(RecordingCompactorTest, ACancelledRunKeepsTheSegments) {
    Track track(48000, {48000, 48000});
    auto before = folderContents(track.path);
    std::stop_source stop;
    // Stopped before the run begins, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(Compactor::compactTrack(track.path, stop.get_token()), CancellationError);
    EXPECT_EQ(folderContents(track.path), before);
    EXPECT_TRUE(noWorkFolders(track.path));
}

// The lock is visible to other processes: a track whose audio folder another process holds is skipped.
TEST(RecordingCompactorTest, ATrackLockedElsewhereIsSkipped) {
    Track track(16000, {1600});
    // `ready` carries the child's one-byte report that it holds the lock. `release` carries no
    // data: closing its write end is the signal for the child to exit.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child opens the folder itself after the fork. A descriptor opened earlier would be
    // shared by both processes, and so would a `flock` taken on it.
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]); // else the read below never sees the end
        // The lock sits on the audio folder, one level above the track, so one holder blocks every
        // track of the recording. `LOCK_NB` makes a failed attempt answer 'n' at once instead of
        // hanging.
        int fd = ::open(track.audio.c_str(), O_RDONLY | O_DIRECTORY);
        char byte = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1); // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // Blocks until the child has tried for the lock, so the checks below cannot run too early.
    // Should the child die first, the read returns 0 and the test fails here.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    auto before = folderContents(track.path);
    // A locked track gives the same absent result as one with nothing to do, so it is left for a
    // later run.
    EXPECT_EQ(Compactor::compactTrack(track.path), std::nullopt);
    EXPECT_FALSE(Compactor::lockTrack(track.path));
    EXPECT_EQ(folderContents(track.path), before);

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    // The kernel drops the lock when the child exits. Without waiting for that, the compaction
    // below could still find the folder locked and be skipped.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(Compactor::compactTrack(track.path));
}

// A run stopped dead at each point of the swap (its process ends there, as in a crash) is settled at
// the next launch to the segments or to the checked new file, never to neither, and a later run then
// finishes the job.
TEST(RecordingCompactorTest, ARunCutAtAnyStepIsSettledAtLaunch) {
    using Step = Compactor::Step;
    // The turning point is `movedCompacted`. Up to `movedOriginal` the new file has not taken the
    // track's name, so the segments win, even when the file was already verified and synced. From
    // `movedCompacted` on, the checked file is in place and is kept.
    struct Case {
        Step step;
        bool compacted; // what the settlement must leave
    };
    for (Case c : {Case{Step::settled, false}, Case{Step::workFolderMade, false}, Case{Step::written, false},
                   Case{Step::verified, false}, Case{Step::synced, false}, Case{Step::movedOriginal, false},
                   Case{Step::movedCompacted, true}, Case{Step::removedOriginal, true}}) {
        SCOPED_TRACE(static_cast<int>(c.step));
        TemporaryFolder root;
        MeetingStore store(root.path());
        Meeting meeting{
            .id = UUID::random(), .title = "Cut", .createdAt = Date::now(), .localeIdentifier = "en"};
        store.create(meeting);
        auto track = store.audioDirectory(meeting) / "microphone";
        auto segments = test::writeSegments(track, test::tone(20000, 16000, 440), 16000, {8000, 12000});
        auto recorded = folderContents(track);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                // Leaving by `_exit` inside the callback runs no destructors and no cleanup
                // handlers, so the folders stay exactly as the step left them. Throwing instead
                // would test the compactor's own error handling.
                Compactor::compactTrack(track, {}, [&](Step step) {
                    if (step == c.step)
                        ::_exit(0);
                });
            } catch (...) {
                // A compaction that fails before the step is this child's failure, told by its exit status.
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Status 0 comes from the callback alone. A run that finishes, or fails before the chosen
        // step, ends with 1, so a case cannot pass without having been cut.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run did not reach its step";

        // Settles the track from the parent process, with nothing to go on but what the dead child
        // left on disk.
        store.recoverInterruptedCompactions();
        EXPECT_TRUE(noWorkFolders(track));
        if (c.compacted) {
            EXPECT_TRUE(Compactor::isCompact(track));
            EXPECT_EQ(samplesOf(track / "track.caf"), test::tone(20000, 16000, 440));
        } else {
            EXPECT_EQ(folderContents(track), recorded);
        }
        auto rerun = Compactor::compactTrack(track);
        // A track settled to its segments still has work to do, so the rerun returns sizes. One
        // settled to the new file is compact already, and the rerun returns nothing. For example,
        // a cut at `verified` gives a result and a cut at `removedOriginal` does not.
        EXPECT_EQ(rerun.has_value(), !c.compacted);
        EXPECT_TRUE(Compactor::isCompact(track));
    }
}

// A reader that finds the track folder gone between the two moves of a cut-short run puts the segments
// back itself, without waiting for the next launch.
TEST(RecordingCompactorTest, ListingATrackCutBetweenItsMovesSettlesIt) {
    TemporaryFolder root;
    MeetingStore store(root.path());
    Meeting meeting{.id = UUID::random(), .title = "Cut", .createdAt = Date::now(), .localeIdentifier = "en"};
    store.create(meeting);
    auto track = store.audioDirectory(meeting) / "system";
    test::writeSegments(track, test::tone(3200, 16000, 440), 16000, {1600, 1600});
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Compactor::compactTrack(track, {}, [](Compactor::Step step) {
            // The segments have just been moved aside and the new folder is not yet in place, so
            // at this moment nothing exists under the track's name.
            if (step == Compactor::Step::movedOriginal)
                ::_exit(0);
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the gap is real before listing. With the folder still present, the listing
    // would prove nothing about settling.
    ASSERT_FALSE(std::filesystem::exists(track));
    std::vector<std::string> names;
    // `recoverInterruptedCompactions` is deliberately not called: the listing itself has to bring
    // both segments back under their own names.
    for (const auto& file : store.segmentURLs(meeting, AudioSource::system))
        names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"0000.caf", "0001.caf"}));
    EXPECT_TRUE(noWorkFolders(track));
}

// While a running compaction is between its two moves, a reader waits for the swap instead of taking
// the recording for empty.
TEST(RecordingCompactorTest, AReaderWaitsOutTheSwap) {
    TemporaryFolder root;
    MeetingStore store(root.path());
    Meeting meeting{
        .id = UUID::random(), .title = "Swap", .createdAt = Date::now(), .localeIdentifier = "en"};
    store.create(meeting);
    auto track = store.audioDirectory(meeting) / "microphone";
    test::writeSegments(track, test::tone(3200, 16000, 440), 16000, {3200});

    // Set by the compaction thread and polled by the test's thread, hence atomic. It is declared
    // before the thread, which joins on destruction, so the flag and the store outlive the
    // callback that uses them.
    std::atomic<bool> betweenMoves{false};
    std::jthread compaction([&] {
        Compactor::compactTrack(track, {}, [&](Compactor::Step step) {
            if (step == Compactor::Step::movedOriginal) {
                betweenMoves = true;
                // Holds the swap open long enough for the listing below to start while the track
                // folder is missing.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
    });
    while (!betweenMoves)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto files = store.segmentURLs(meeting, AudioSource::microphone);
    ASSERT_EQ(files.size(), 1u);
    // The reader must get the new file: neither an empty list nor the old 0000.caf, which a reader
    // that settled the running swap by itself would have put back.
    EXPECT_EQ(files.front().filename(), "track.caf");
}

// When the second move fails, the segments go back under the track's name and the failure is reported.
TEST(RecordingCompactorTest, AFailedSwapPutsTheSegmentsBack) {
    Track track(16000, {1600, 1600});
    auto before = folderContents(track.path);
    auto compacting = Compactor::workFolder(track.path, Compactor::WorkFolder::compacting);
    try {
        // Deleting the new folder right after the segments were moved aside leaves the second move
        // without a source, so it fails with `noSuchFile`.
        Compactor::compactTrack(track.path, {}, [&](Compactor::Step step) {
            if (step == Compactor::Step::movedOriginal)
                std::filesystem::remove_all(compacting);
        });
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }
    // The first move has been undone, so the segments are back with the same names and bytes,
    // although the caller still receives the error.
    EXPECT_EQ(folderContents(track.path), before);
    EXPECT_TRUE(noWorkFolders(track.path));
}
