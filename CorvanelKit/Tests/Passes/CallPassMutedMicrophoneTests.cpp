#include "CorvanelKit/Passes/CallPassTracks.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Speakers/MutedMicrophone.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Passes/RecordedTracks.h"
#include "Platform/AudioFile/AudioFileError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace corvanel {
namespace {

using Span = SpeakerActivity::Span;
using Stretch = std::pair<double, double>; // seconds of microphone-track time

constexpr double trackRate = 4000;

class MutedMicrophoneTrack : public ::testing::Test {
protected:
    Meeting makeMeeting(double microphoneOffset, double systemOffset) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Call";
        meeting.createdAt = Date{800'000'000};
        meeting.state = Meeting::State::needsTranscription;
        meeting.trackStartOffsets = std::map<std::string, double>{{"microphone", microphoneOffset},
                                                                  {"system", systemOffset}};
        store.create(meeting);
        return store.meeting(meeting.id);
    }
    // The spans as the stop road stored them and the pass reads them back.
    std::vector<Span> storedMutedSpans(const Meeting& meeting, std::vector<Span> spans) {
        SpeakerActivity activity;
        activity.app = "zoom";
        activity.selfMuted = std::move(spans);
        store.saveSpeakerActivity(activity, meeting);
        return store.speakerActivity(meeting)->selfMuted.value_or(std::vector<Span>{});
    }
    static std::vector<std::int16_t> withZeros(std::vector<std::int16_t> samples, const std::vector<Stretch>& zeros) {
        for (const auto& [from, to] : zeros)
            std::fill(samples.begin() + std::ptrdiff_t(from * trackRate), samples.begin() + std::ptrdiff_t(to * trackRate), 0);
        return samples;
    }

    test::TemporaryFolder folder;
    test::LogLines log;
    MeetingStore store{folder.path() / "Library"};
};

TEST_F(MutedMicrophoneTrack, SilencesTheMutedStretchesAsTheTracksAllow) {
    struct Row {
        const char* name;
        double microphoneSeconds, systemSeconds, microphoneOffset, systemOffset;
        std::vector<Span> muted; // meeting time
        std::vector<Stretch> zeros;
        std::vector<std::string> lines;
    };
    const std::string clipped = "speakers: the system track ends at 31.0 s; your microphone is kept from there, "
                                "muted or not";
    const std::vector<Row> rows = {
        {"no stretches", 60, 30, 0, 0, {}, {}, {}},
        {"45 s past the system end: clipped there", 75, 30, 0, 1, {{25, 40}, {50, 60}}, {{25, 31}},
         {clipped, "speakers: left out 6 s of your microphone, muted in the meeting app"}},
        {"20 s past the system end: kept whole", 50, 30, 0, 0, {{25, 40}}, {{25, 40}},
         {"speakers: left out 15 s of your microphone, muted in the meeting app"}},
        {"0.4 s rounds to 0", 20, 20, 0, 0, {{3, 3.4}}, {{3, 3.4}},
         {"speakers: left out 0 s of your microphone, muted in the meeting app"}},
        {"2.5 s rounds to 3", 20, 20, 0, 0, {{3, 5.5}}, {{3, 5.5}},
         {"speakers: left out 3 s of your microphone, muted in the meeting app"}},
        {"nothing muted inside the track", 20, 20, 0, 0, {{40, 50}}, {},
         {"speakers: left out 0 s of your microphone, muted in the meeting app"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogLines rowLog;
        const Meeting meeting = makeMeeting(row.microphoneOffset, row.systemOffset);
        const auto files = test::recordTrack(store, meeting, AudioSource::microphone, row.microphoneSeconds, trackRate, 60);
        test::recordTrack(store, meeting, AudioSource::system, row.systemSeconds, trackRate, 60);
        const auto before = test::storedSamples(files);

        EXPECT_TRUE(CallPass::leaveOutMutedMicrophone(storedMutedSpans(meeting, row.muted), meeting, store,
                                                      row.microphoneOffset));
        EXPECT_EQ(test::storedSamples(files), withZeros(before, row.zeros));
        EXPECT_EQ(rowLog.starting("speakers: "), row.lines);
    }
}

TEST_F(MutedMicrophoneTrack, StretchesAcrossSegmentFilesAreSilencedInTrackTimeAndOtherFilesStayAlone) {
    const Meeting meeting = makeMeeting(2, 0);
    const auto files = test::recordTrack(store, meeting, AudioSource::microphone, 25, trackRate, 10);
    test::recordTrack(store, meeting, AudioSource::system, 25, trackRate, 10);
    ASSERT_EQ(files.size(), 3u);
    const auto before = test::storedSamples(files);
    struct stat last {};
    ASSERT_EQ(::stat(files[2].c_str(), &last), 0);

    // Before the track began (dropped), across its start, and across the boundary of its first two files.
    const std::vector<Span> muted = storedMutedSpans(meeting, {{0.5, 1.5}, {1, 3}, {7, 13}});
    EXPECT_TRUE(CallPass::leaveOutMutedMicrophone(muted, meeting, store, 2));

    EXPECT_EQ(test::storedSamples(files), withZeros(before, {{0, 1}, {5, 11}}));
    EXPECT_EQ(store.segmentURLs(meeting, AudioSource::microphone), files);
    struct stat after {};
    ASSERT_EQ(::stat(files[2].c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, last.st_ino);
    EXPECT_FALSE(std::filesystem::exists(files[0].string() + ".silencing"));
    EXPECT_EQ(log.starting("speakers: "),
              std::vector<std::string>{"speakers: left out 7 s of your microphone, muted in the meeting app"});

    // Times that are no numbers have no frame: such spans are dropped, not taken from the track's start.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(MutedMicrophone::silence({{nan, 20}, {15, inf}}, files, 2), 0.0);
    EXPECT_EQ(test::storedSamples(files), withZeros(before, {{0, 1}, {5, 11}}));
}

TEST_F(MutedMicrophoneTrack, ACompactedTrackIsLeftAsItIs) {
    const Meeting meeting = makeMeeting(0, 0);
    const auto track = store.audioDirectory(meeting) / "microphone";
    std::filesystem::create_directories(track);
    { std::ofstream(track / "track.caf") << "compacted"; }
    EXPECT_TRUE(CallPass::leaveOutMutedMicrophone({{1, 5}}, meeting, store, 0));
    std::ifstream in(track / "track.caf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "compacted");
    EXPECT_TRUE(log.starting("speakers: ").empty());
}

TEST_F(MutedMicrophoneTrack, ListingFailuresAreReportedForTheMicrophoneAndTakenForNoSystemTrack) {
    const std::string failed = "speakers: could not leave out the muted microphone: ";
    {
        const Meeting meeting = makeMeeting(0, 0);
        // A file where the microphone's folder belongs cannot be listed.
        std::filesystem::create_directories(store.audioDirectory(meeting));
        { std::ofstream(store.audioDirectory(meeting) / "microphone") << "not a folder"; }
        test::LogLines rowLog;
        EXPECT_FALSE(CallPass::leaveOutMutedMicrophone({{1, 5}}, meeting, store, 0));
        const auto lines = rowLog.starting("speakers: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(failed, 0), 0u);
        EXPECT_GT(lines[0].size(), failed.size());
    }
    {
        // The microphone goes on long past where the system files would end, but they cannot be listed: no
        // system track, so nothing is clipped.
        const Meeting meeting = makeMeeting(0, 0);
        const auto files = test::recordTrack(store, meeting, AudioSource::microphone, 60, trackRate, 60);
        { std::ofstream(store.audioDirectory(meeting) / "system") << "not a folder"; }
        const auto before = test::storedSamples(files);
        test::LogLines rowLog;
        EXPECT_TRUE(CallPass::leaveOutMutedMicrophone({{20, 50}}, meeting, store, 0));
        EXPECT_EQ(test::storedSamples(files), withZeros(before, {{20, 50}}));
        EXPECT_EQ(rowLog.starting("speakers: "),
                  std::vector<std::string>{"speakers: left out 30 s of your microphone, muted in the meeting app"});
    }
}

TEST_F(MutedMicrophoneTrack, ASegmentThatCannotBeRewrittenFailsAndKeepsWhatWasDoneBefore) {
    const Meeting meeting = makeMeeting(0, 0);
    const auto files = test::recordTrack(store, meeting, AudioSource::microphone, 20, trackRate, 10);
    const auto before = test::storedSamples(files);
    // The second segment is damaged: the first is silenced and replaced, then the damage ends it.
    { std::ofstream(files[1], std::ios::trunc) << "damaged"; }
    EXPECT_THROW(MutedMicrophone::silence({{5, 15}}, files, 0), platform::AudioFileError);
    EXPECT_EQ(test::storedSamples({files[0]}),
              withZeros(std::vector<std::int16_t>(before.begin(), before.begin() + std::ptrdiff_t(10 * trackRate)),
                        {{5, 10}}));
    EXPECT_FALSE(std::filesystem::exists(files[1].string() + ".silencing"));

    test::LogLines rowLog;
    EXPECT_FALSE(CallPass::leaveOutMutedMicrophone({{5, 15}}, meeting, store, 0));
    const auto lines = rowLog.starting("speakers: could not leave out the muted microphone: ");
    EXPECT_EQ(lines.size(), 1u);
}

TEST(CallPassTrackSeconds, SumsTheReadableFiles) {
    test::TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.createdAt = Date{800'000'000};
    store.create(meeting);
    const auto files = test::recordTrack(store, meeting, AudioSource::microphone, 25, trackRate, 10);
    { std::ofstream(folder.path() / "damaged.caf") << "damaged"; }
    EXPECT_EQ(CallPass::trackSeconds({}), 0.0);
    EXPECT_DOUBLE_EQ(CallPass::trackSeconds(files), 25.0);
    EXPECT_DOUBLE_EQ(CallPass::trackSeconds({files[0], folder.path() / "damaged.caf", folder.path() / "missing.caf"}),
                     10.0);
}

} // namespace
} // namespace corvanel
