/*
 * Runs compaction jobs through a controller and its pass queue, on segment files written to a
 * temporary library, and checks how the jobs ended, what was logged and which files are left. The
 * fixture notes an ended job and then asks for the next, so one start() works through the meetings
 * that are due until none is chosen. settle() plays the main queue until no job is current and the
 * background work is idle, which is when the endings can be counted.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"

#include <cmath>

namespace corvanel {
namespace {

using Ending = PassQueue::Ending;
using Holds = PassQueue::Holds;

class CompactionJobTest : public test::ControllerHarness {
protected:
    // The base constructor has already made the controller, so its queue can be hooked here. The
    // hook belongs to that controller: a test that calls makeController must set it again, or
    // later endings go unnoticed.
    CompactionJobTest() {
        controller->passes().onJobEnded = [this](const PassQueue::Job& job, const Ending& ending) {
            endings.emplace_back(job, ending);
            controller->queueNextCompaction();
        };
    }

    // Both tracks of the meeting as the recorder writes them: segment files of 16-bit samples at `rate`.
    void record(const Meeting& meeting, int microphoneRate = 16000, int systemRate = 16000) {
        for (auto [track, rate] : {std::pair{"microphone", microphoneRate}, std::pair{"system", systemRate}}) {
            std::filesystem::path folder = store.audioDirectory(meeting) / track;
            std::filesystem::create_directories(folder);
            for (int segment = 0; segment < 2; ++segment) {
                auto file = SegmentedAudioWriter::openCafSegment(folder / SegmentedAudioWriter::segmentName(segment), rate);
                // Half a second of samples: 8000 at 16 kHz, so the two segments make one second
                // per track.
                std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) / 2);
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
                file->write(samples.data(), samples.size());
            }
        }
    }
    // The list is loaded before the launch hold goes, so the choice that follows has meetings to
    // look at. The name hides the harness's start(make, finished); run() still reaches that one
    // from the base class.
    void start() {
        run([&] { return controller->reloadLibrary(); });
        controller->releaseLaunchHold();
        controller->queueNextCompaction();
    }
    std::vector<std::string> storageLines() const { return log.starting("storage: "); }

    std::vector<std::pair<PassQueue::Job, Ending>> endings;
};

TEST_F(CompactionJobTest, EnhancedMeetingsAreCompactedNewestFirstAndOnlyOncePerRun) {
    Meeting older = makeMeeting(700'000'000, Meeting::State::enhanced);
    Meeting newer = makeMeeting(700'100'000, Meeting::State::enhanced);
    // Newest of the three, so it would come first if the state did not count.
    Meeting transcribed = makeMeeting(700'200'000, Meeting::State::transcribed);
    record(older);
    record(newer);
    record(transcribed);
    start();
    settle();

    ASSERT_EQ(endings.size(), 2u);
    EXPECT_EQ(endings[0].first.meetingID, newer.id);
    EXPECT_EQ(endings[1].first.meetingID, older.id);
    EXPECT_EQ(endings[0].second, Ending::done());
    std::vector<std::string> lines = storageLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("storage: compacted " + shortID(newer) + " from ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" KB to "), std::string::npos) << lines[0];
    EXPECT_EQ(fakes.sync->requests > 0, true);
    EXPECT_EQ(controller->compactionChecked(), (std::set<UUID>{older.id, newer.id}));
    EXPECT_TRUE(store.compactedTrackURL(newer, AudioSource::microphone));
    EXPECT_FALSE(store.compactedTrackURL(transcribed, AudioSource::microphone));

    // Nothing is chosen twice in one run; a new controller (the next launch) finds them compacted.
    controller->queueNextCompaction();
    settle();
    EXPECT_EQ(endings.size(), 2u);
    makeController();
    // This hook does not queue the next compaction, so start() brings one job, the newest enhanced
    // meeting's, and the count goes from two to three. The checked set did not carry over to the
    // new controller, which is why that meeting is chosen again.
    controller->passes().onJobEnded = [this](const PassQueue::Job& job, const Ending& ending) {
        endings.emplace_back(job, ending);
    };
    start();
    settle();
    ASSERT_EQ(endings.size(), 3u);
    EXPECT_EQ(endings[2].second, Ending::done());
    EXPECT_EQ(storageLines().size(), 2u); // nothing left to join: no line
    EXPECT_TRUE(controller->compactionChecked().count(newer.id));
}

TEST_F(CompactionJobTest, ARecordingStartStopsItAndTheMeetingIsChosenAgain) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
    record(meeting);
    start();
    // The job must already be current here: the hold below is meant to stop it, not to keep it
    // waiting.
    ASSERT_TRUE(controller->passes().current());
    // The recording hold arrives before the compactor has copied its first block.
    controller->passes().setHold(Holds::recording(), true);
    settle();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].second, Ending::stopped());
    EXPECT_EQ(storageLines(), std::vector<std::string>{"storage: compacting " + shortID(meeting) +
                                                       " stopped; it waits its turn again"});
    // Being left out of the checked set is what lets queueNextCompaction choose the meeting a
    // second time; a failure, by contrast, puts it in.
    EXPECT_FALSE(controller->compactionChecked().count(meeting.id));
    EXPECT_FALSE(store.compactedTrackURL(meeting, AudioSource::microphone));

    controller->passes().setHold(Holds::recording(), false);
    controller->queueNextCompaction();
    settle();
    ASSERT_EQ(endings.size(), 2u);
    EXPECT_EQ(endings[1].second, Ending::done());
    EXPECT_TRUE(store.compactedTrackURL(meeting, AudioSource::microphone));
}

TEST_F(CompactionJobTest, AFailureKeepsTheSegmentsAndIsNotRetriedInThisRun) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
    record(meeting);
    // A segment of another rate among the microphone's: the compactor refuses to join them.
    auto odd = SegmentedAudioWriter::openCafSegment(
        store.audioDirectory(meeting) / "microphone" / SegmentedAudioWriter::segmentName(2), 48000);
    std::vector<std::int16_t> samples(4800, 100);
    odd->write(samples.data(), samples.size());
    // Lets go of the writer before the job reads the folder, as record() does at the end of each
    // turn of its loop.
    odd.reset();
    start();
    settle();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].second.kind, Ending::Kind::failed);
    EXPECT_EQ(storageLines(), std::vector<std::string>{"storage: kept " + shortID(meeting) + " as recorded — " +
                                                       endings[0].second.message});
    // Two segments from record() and the odd one: the failed job removed none.
    EXPECT_EQ(store.segmentURLs(meeting, AudioSource::microphone).size(), 3u);
    EXPECT_TRUE(controller->compactionChecked().count(meeting.id));
    EXPECT_FALSE(controller->errorMessage());
    controller->queueNextCompaction();
    EXPECT_FALSE(controller->passes().hasCompaction());
}

TEST_F(CompactionJobTest, AJobWhoseMeetingLeftTheListTouchesNothing) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
    record(meeting);
    run([&] { return controller->reloadLibrary(); });
    // The job waits behind the launch hold while the meeting leaves the list.
    ASSERT_TRUE(controller->passes().enqueueCompaction(meeting.id));
    // Takes away the file that keeps the meeting in the list but leaves its audio, so the last
    // check can show that both system segments are still there.
    std::filesystem::remove(store.directory(meeting) / "meeting.json");
    run([&] { return controller->reloadLibrary(); });
    controller->releaseLaunchHold();
    settle();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].second, Ending::stopped());
    EXPECT_TRUE(storageLines().empty());
    EXPECT_EQ(store.segmentURLs(meeting, AudioSource::system).size(), 2u);
}

} // namespace
} // namespace corvanel
