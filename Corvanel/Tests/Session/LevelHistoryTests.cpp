#include "Corvanel/Session/LevelHistory.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvanel {
namespace {

TEST(LevelHistory, ActivityThreshold) {
    struct Case {
        float level;
        bool active;
    };
    for (Case c : {Case{0.0f, false}, Case{0.004f, false}, Case{0.012f, false}, Case{0.0121f, true}, Case{0.5f, true},
                   Case{2.0f, true}})
        EXPECT_EQ(LevelHistory::isActive(c.level), c.active) << c.level;
}

TEST(LevelHistory, TheMicrophoneSeemsSilentFromTheNinetiethQuietReadingUntilALouderOne) {
    LevelHistory history;
    QSignalSpy silent(&history, &LevelHistory::microphoneSeemsSilentChanged);
    for (int i = 0; i < 89; ++i)
        history.record(0.001f, 0.3f, false);
    EXPECT_FALSE(history.microphoneSeemsSilent());
    history.record(0.001f, 0.3f, false);
    EXPECT_TRUE(history.microphoneSeemsSilent());
    history.record(0.0f, 0.3f, false);
    EXPECT_EQ(silent.count(), 1);

    history.record(0.002f, 0.3f, false);
    EXPECT_FALSE(history.microphoneSeemsSilent());
    EXPECT_EQ(silent.count(), 2);
    // The count started again.
    for (int i = 0; i < 89; ++i)
        history.record(0.001f, 0.3f, false);
    EXPECT_FALSE(history.microphoneSeemsSilent());
}

TEST(LevelHistory, KeepsTheLatestTwoHundredReadingsOfEachList) {
    LevelHistory history;
    for (int i = 0; i < 250; ++i)
        history.record(static_cast<float>(i), static_cast<float>(-i), i % 2 == 0);
    ASSERT_EQ(history.microphone().size(), 200);
    ASSERT_EQ(history.system().size(), 200);
    ASSERT_EQ(history.microphoneLeftOut().size(), 200);
    EXPECT_EQ(history.microphone().front(), 50.0f);
    EXPECT_EQ(history.microphone().back(), 249.0f);
    EXPECT_EQ(history.system().front(), -50.0f);
    EXPECT_TRUE(history.microphoneLeftOut().front());
    EXPECT_FALSE(history.microphoneLeftOut().back());
}

TEST(LevelHistory, FlagsNotifyOnlyOnChangeAndResetKeepsTheLists) {
    LevelHistory history;
    QSignalSpy micActive(&history, &LevelHistory::isMicrophoneActiveChanged);
    QSignalSpy systemActive(&history, &LevelHistory::isSystemActiveChanged);
    QSignalSpy lists(&history, &LevelHistory::microphoneChanged);
    history.record(0.5f, 0.0f, false);
    history.record(0.4f, 0.0f, false);
    EXPECT_TRUE(history.isMicrophoneActive());
    EXPECT_EQ(micActive.count(), 1);
    EXPECT_EQ(systemActive.count(), 0);
    EXPECT_EQ(lists.count(), 2);

    history.resetActivity();
    EXPECT_FALSE(history.isMicrophoneActive());
    EXPECT_EQ(micActive.count(), 2);
    EXPECT_EQ(systemActive.count(), 0);
    EXPECT_EQ(history.microphone().size(), 2);

    history.clear();
    EXPECT_TRUE(history.microphone().isEmpty());
    EXPECT_TRUE(history.system().isEmpty());
    EXPECT_TRUE(history.microphoneLeftOut().isEmpty());
    EXPECT_EQ(lists.count(), 3);
}

} // namespace
} // namespace corvanel
