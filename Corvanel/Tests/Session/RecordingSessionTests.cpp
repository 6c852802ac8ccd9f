/*
 * Checks a RecordingSession without a controller: its first values, what teardown ends and keeps,
 * and which setter calls send a signal. The tasks it owns sleep for an hour on a manual queue, so
 * within a test just a stop request can end them.
 */
#include "Corvanel/Session/RecordingSession.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// Logs its name only when the sleep was cut short, so an entry in the log proves a stop. The name
// is taken by value because the coroutine outlives the call; the queue and the log are references
// and must outlive the task.
Task<void> waitAnHour(MainQueue& queue, std::stop_token stop, std::string name, std::vector<std::string>& log) {
    bool slept = co_await sleepFor(queue, 1h, stop);
    if (!slept)
        log.push_back(name);
}

TEST(RecordingSession, ANewSessionIsLiveAndEmpty) {
    RecordingSession session;
    EXPECT_EQ(session.attempt, RecordingSession::Attempt::starting);
    EXPECT_FALSE(session.failedWhileStarting);
    EXPECT_EQ(session.engine, nullptr);
    EXPECT_EQ(session.meeting(), std::nullopt);
    EXPECT_TRUE(session.isLive());
    EXPECT_EQ(session.meetingAppReading(), SessionState::MeetingAppReading::off());
    EXPECT_TRUE(session.consumers.empty());
    EXPECT_EQ(session.pausedTime(), 0);
}

TEST(RecordingSession, TeardownStopsEveryTaskOnceAndKeepsTheRecordedFields) {
    ManualMainQueue mainQueue;
    TaskGroup group(mainQueue);
    std::vector<std::string> stopped;
    auto start = [&](std::string name) {
        return group.start([&, name](std::stop_token stop) { return waitAnHour(mainQueue, stop, name, stopped); });
    };
    RecordingSession session;
    session.titleDetection = start("title");
    session.speakerCheckpoint = start("checkpoint");
    session.liveVocabulary = start("vocabulary");
    session.pausedListening = start("paused");
    session.consumers = {start("levels"), start("captions")};
    bool shown = false;
    session.showsLinesInProgress = [&](bool value) { shown = value; };
    session.setPausedTime(12);
    session.setLivePauses({{3, 4}});
    // Lets the tasks begin and reach their sleep before the teardown.
    mainQueue.runDue();

    QSignalSpy live(&session, &RecordingSession::isLiveChanged);
    session.teardown();
    // The second call must change nothing: still one signal and one log entry for each task.
    session.teardown();
    mainQueue.runDue();
    EXPECT_FALSE(session.isLive());
    EXPECT_EQ(live.count(), 1);
    // Four single tasks and two consumers.
    EXPECT_EQ(stopped.size(), 6u);
    EXPECT_TRUE(session.consumers.empty());
    EXPECT_FALSE(session.showsLinesInProgress);
    EXPECT_EQ(session.pausedTime(), 12);
    EXPECT_EQ(session.livePauses(), (std::vector<Meeting::Pause>{{3, 4}}));
}

TEST(RecordingSession, SettersSkipEqualValues) {
    RecordingSession session;
    QSignalSpy pauses(&session, &RecordingSession::livePausesChanged);
    QSignalSpy reading(&session, &RecordingSession::meetingAppReadingChanged);
    session.setLivePauses({{1, 2}});
    session.setLivePauses({{1, 2}});
    // Only the length differs, 2.5 against 2, and that is enough for a second signal.
    session.setLivePauses({{1, 2.5}});
    // Off is already the first value, so just the change to looking is signalled.
    session.setMeetingAppReading(SessionState::MeetingAppReading::off());
    session.setMeetingAppReading(SessionState::MeetingAppReading::looking());
    EXPECT_EQ(pauses.count(), 2);
    EXPECT_EQ(reading.count(), 1);
}

} // namespace
} // namespace corvanel
