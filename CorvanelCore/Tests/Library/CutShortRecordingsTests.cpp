#include "CorvanelCore/Library/CutShortRecordings.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/RecordingHold.h"

#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

class RecordingsCutShort : public ::testing::Test {
protected:
    // A meeting as a recording leaves it when its process dies: still marked as recording, no duration,
    // the offsets of the checkpoint and the segment files written so far.
    Meeting cutShort(std::optional<std::map<std::string, double>> offsets) {
        Meeting meeting{.id = UUID::random(), .title = "Standup", .createdAt = Date::now(), .localeIdentifier = "en_US"};
        meeting.state = Meeting::State::recording;
        meeting.trackStartOffsets = std::move(offsets);
        store.create(meeting);
        return meeting;
    }
    void record(const Meeting& meeting, AudioSource source, int rate, std::vector<std::size_t> lengths) {
        std::size_t total = 0;
        for (std::size_t length : lengths)
            total += length;
        test::writeSegments(store.audioDirectory(meeting) / std::string(rawValue(source)),
                            test::tone(total, rate, 440), rate, lengths);
    }

    test::TemporaryFolder folder;
    MeetingStore store{folder.path()};
};

TEST_F(RecordingsCutShort, TakeTheLengthOfTheirSegmentsOnceAndWaitForTranscription) {
    // Microphone 1.5 s at 48 kHz from 0.2 s, system 2 s at 16 kHz from 0.5 s: the system track ends last.
    const Meeting both = cutShort(std::map<std::string, double>{{"microphone", 0.2}, {"system", 0.5}});
    record(both, AudioSource::microphone, 48000, {48000, 24000});
    record(both, AudioSource::system, 16000, {32000});
    // Killed before both tracks started: no offsets, one track.
    const Meeting early = cutShort(std::nullopt);
    record(early, AudioSource::microphone, 16000, {8000});
    // Killed before any audio reached the disk.
    const Meeting silent = cutShort(std::nullopt);
    // Still being recorded by another process.
    const Meeting held = cutShort(std::nullopt);
    record(held, AudioSource::microphone, 16000, {16000});
    std::optional<RecordingHold> hold = RecordingHold::take(store.directory(held));
    ASSERT_TRUE(hold);
    // Stopped as it should be: not touched.
    Meeting stopped = cutShort(std::nullopt);
    stopped.state = Meeting::State::needsTranscription;
    stopped.duration = 600;
    store.save(stopped);

    std::vector<UUID> settled = CutShortRecordings::settle(store);
    std::sort(settled.begin(), settled.end());
    std::vector<UUID> expected{both.id, early.id, silent.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settled, expected);

    const struct {
        const Meeting& meeting;
        Meeting::State state;
        double duration;
    } rows[] = {
        {both, Meeting::State::needsTranscription, 2.5},
        {early, Meeting::State::needsTranscription, 0.5},
        {silent, Meeting::State::needsTranscription, 0},
        {held, Meeting::State::recording, 0},
        {stopped, Meeting::State::needsTranscription, 600},
    };
    for (const auto& row : rows) {
        const Meeting stored = store.meeting(row.meeting.id);
        EXPECT_EQ(stored.state, row.state) << row.meeting.id.uuidString();
        EXPECT_NEAR(stored.duration, row.duration, 1e-6) << row.meeting.id.uuidString();
    }
    EXPECT_EQ(store.meeting(both.id).trackStartOffsets, both.trackStartOffsets);

    // Once: a second launch finds nothing more while the hold lasts; let go of, the held one is settled.
    EXPECT_TRUE(CutShortRecordings::settle(store).empty());
    hold.reset();
    EXPECT_EQ(CutShortRecordings::settle(store), std::vector<UUID>{held.id});
    const Meeting later = store.meeting(held.id);
    EXPECT_EQ(later.state, Meeting::State::needsTranscription);
    EXPECT_NEAR(later.duration, 1.0, 1e-6);
}

} // namespace
} // namespace corvanel
