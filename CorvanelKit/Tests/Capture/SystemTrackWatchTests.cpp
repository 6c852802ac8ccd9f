#include "CorvanelKit/Capture/SystemTrackWatch.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Change = SystemTrackWatch::Change;

TEST(SystemTrackWatchTest, ReportsAStallOnceWhenItOpensAndOnceWhenItCloses) {
    SystemTrackWatch watch;
    EXPECT_FALSE(watch.note(AudioSource::system, 10.0));
    EXPECT_FALSE(watch.note(AudioSource::microphone, 12.0));
    EXPECT_FALSE(watch.note(AudioSource::microphone, 13.0));
    EXPECT_EQ(watch.note(AudioSource::microphone, 13.5), Change::stalled(10.0, 3.5));
    EXPECT_FALSE(watch.note(AudioSource::microphone, 20.0));
    EXPECT_EQ(watch.note(AudioSource::system, 14.0), Change::resumed(10.0)); // the microphone had reached 20
    EXPECT_FALSE(watch.note(AudioSource::system, 21.0));
}

TEST(SystemTrackWatchTest, TheLaterOfTheTwoEndsClosesAStall) {
    SystemTrackWatch watch;
    watch.note(AudioSource::system, 10.0);
    watch.note(AudioSource::microphone, 13.5);
    EXPECT_EQ(watch.note(AudioSource::system, 14.0), Change::resumed(4.0));
}

TEST(SystemTrackWatchTest, SaysNothingBeforeTheFirstSystemChunk) {
    SystemTrackWatch watch;
    for (double end = 1; end < 60; end += 1)
        EXPECT_FALSE(watch.note(AudioSource::microphone, end));
}

} // namespace
} // namespace corvanel
