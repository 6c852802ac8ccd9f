/*
 * Checks what the store answers about a meeting's audio, using real files in a temporary folder.
 * Each test builds its own library holding one stored meeting, puts segments, a playback file or
 * plain text files into that meeting's folders, and then queries the store. Several tests change
 * the files step by step and ask again, so their later expectations depend on the earlier writes.
 */
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/RecordingCompactor.h"
#include "Platform/AudioFile/AudioFileError.h"

#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanel;
using corvanel::test::TemporaryFolder;

namespace {

// Member order matters: `store` is built from `folder.path()`, and members are destroyed in
// reverse, so the folder outlives the store that uses it.
struct AudioLibrary {
    TemporaryFolder folder;
    MeetingStore store{folder.path()};
    Meeting meeting{
        .id = UUID::random(), .title = "Standup", .createdAt = Date::now(), .localeIdentifier = "en_US"};

    AudioLibrary() { store.create(meeting); }
    // Gives the path only; a test that writes there directly must make the folder first.
    std::filesystem::path track(AudioSource source) const {
        return store.audioDirectory(meeting) / std::string(rawValue(source));
    }
    // One entry in `lengths` per segment, in frames: {0, 1600} asks for an empty segment followed
    // by one of 0.1 s at 16,000 frames a second. The tone is made once for the sum and divided
    // among them.
    std::vector<std::filesystem::path> record(AudioSource source, std::vector<std::size_t> lengths,
                                              int rate = 16000) {
        std::size_t total = 0;
        for (auto length : lengths)
            total += length;
        return test::writeSegments(track(source), test::tone(total, rate, 440), rate, lengths);
    }
    void writePlayback(std::size_t frames) const {
        // Any audio file that opens serves to stand for the exported AAC file here.
        platform::PcmFileWriter writer(store.playbackURL(meeting), platform::PcmFileWriter::Container::wav,
                                       platform::PcmFileWriter::Sample::int16, 48000, 1);
        // With `frames` 0 the file still gets opened and closed, which gives a playback file that
        // exists but holds no sound.
        std::vector<std::int16_t> silence(frames);
        writer.writeInt16(silence.data(), frames);
        writer.close();
    }
};

std::vector<std::string> names(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> out;
    for (const auto& file : files)
        out.push_back(file.filename().string());
    return out;
}

} // namespace

// Segment names are "%04d.caf", which grows a fifth digit after 9,999 minutes: the order is by number.
TEST(MeetingStoreAudioTest, SegmentsComeInRecordingOrder) {
    AudioLibrary library;
    // The track folder does not exist yet; a missing folder gives an empty list just as the empty
    // one below does.
    EXPECT_TRUE(library.store.segmentURLs(library.meeting, AudioSource::microphone).empty());
    auto folder = library.track(AudioSource::microphone);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(library.store.segmentURLs(library.meeting, AudioSource::microphone).empty());
    // As text "10000.caf" would sort before "9999.caf". The last part of the rule is what gets
    // left out: another extension, a name without a number, and an extension in capitals. The
    // contents are not audio, so listing has to go by name alone.
    for (const char* name :
         {"10000.caf", "9999.caf", "0002.caf", "10001.caf", "notes.txt", "0010.caf", ".caf", "0001.CAF"})
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(names(library.store.segmentURLs(library.meeting, AudioSource::microphone)),
              (std::vector<std::string>{"0002.caf", "0010.caf", "9999.caf", "10000.caf", "10001.caf"}));
}

TEST(MeetingStoreAudioTest, AudioPresenceAndAvailability) {
    AudioLibrary library;
    EXPECT_FALSE(library.store.hasOriginalAudio(library.meeting));
    EXPECT_EQ(library.store.recordingAudioAvailability(library.meeting), RecordingAudioAvailability::empty);

    // A segment without frames counts as original audio because the file is there, yet leaves
    // nothing to hear.
    library.record(AudioSource::system, {0});
    EXPECT_TRUE(library.store.hasOriginalAudio(library.meeting));
    EXPECT_EQ(library.store.recordingAudioAvailability(library.meeting), RecordingAudioAvailability::empty);

    // One segment with frames is enough, even behind an empty one and beside an empty system
    // track.
    library.record(AudioSource::microphone, {0, 1600});
    EXPECT_EQ(library.store.recordingAudioAvailability(library.meeting),
              RecordingAudioAvailability::available);

    // Every file is opened: a damaged one behind a good one still fails.
    std::ofstream(library.track(AudioSource::system) / "0001.caf") << "damaged";
    EXPECT_THROW(library.store.recordingAudioAvailability(library.meeting), platform::AudioFileError);
}

TEST(MeetingStoreAudioTest, PlaybackIsKeptOnlyBesideCompactedTracks) {
    AudioLibrary library;
    EXPECT_FALSE(library.store.keepsPlayback(library.meeting));
    library.record(AudioSource::microphone, {16000});
    library.record(AudioSource::system, {16000});
    // The playback file has frames from here on, so the next two refusals come from the remaining
    // segments alone.
    library.writePlayback(4800);
    EXPECT_FALSE(library.store.keepsPlayback(library.meeting)) << "both tracks still have segments";

    ASSERT_TRUE(RecordingCompactor::compactTrack(library.track(AudioSource::microphone)));
    EXPECT_FALSE(library.store.keepsPlayback(library.meeting)) << "the system track still has segments";
    EXPECT_EQ(library.store.compactedTrackURL(library.meeting, AudioSource::microphone),
              library.track(AudioSource::microphone) / "track.caf");
    EXPECT_EQ(library.store.compactedTrackURL(library.meeting, AudioSource::system), std::nullopt);

    ASSERT_TRUE(RecordingCompactor::compactTrack(library.track(AudioSource::system)));
    EXPECT_TRUE(library.store.keepsPlayback(library.meeting));

    library.writePlayback(0);
    EXPECT_FALSE(library.store.keepsPlayback(library.meeting)) << "a playback file without frames";
    std::filesystem::remove(library.store.playbackURL(library.meeting));
    EXPECT_FALSE(library.store.keepsPlayback(library.meeting)) << "no playback file";
}

TEST(MeetingStoreAudioTest, LaunchRemovesOnlyUnfinishedPlaybackFiles) {
    AudioLibrary library;
    auto folder = library.store.directory(library.meeting);
    // Only names with both the ".playback-" start and the ".m4a" end go; the other two each match
    // just one half.
    for (const char* name : {".playback-1234.m4a", ".playback-1234.tmp", "playback.m4a", ".playback-9.m4a"})
        std::ofstream(folder / name) << "x";
    library.store.removeUnfinishedPlayback();
    EXPECT_FALSE(std::filesystem::exists(folder / ".playback-1234.m4a"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".playback-9.m4a"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".playback-1234.tmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "playback.m4a"));
    EXPECT_TRUE(std::filesystem::exists(folder / "meeting.json"));
}

TEST(MeetingStoreAudioTest, TrackDestinationMakesAPrivateTrackFolder) {
    AudioLibrary library;
    auto destination = library.store.trackDestination(library.meeting, AudioSource::system);
    EXPECT_EQ(destination, library.track(AudioSource::system) / "track.caf");
    struct stat status;
    // Must stop the test on failure, since `status` would otherwise be read unset.
    ASSERT_EQ(::stat(library.track(AudioSource::system).c_str(), &status), 0);
    // The mask drops the file type bits: a folder's 040700 becomes 0700, access for the owner
    // only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Asking for the destination makes the folder but not the track file.
    EXPECT_FALSE(std::filesystem::exists(destination));
}
