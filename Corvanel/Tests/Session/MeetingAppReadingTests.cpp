/*
 * These tests follow how a recording gets a monitor that reads the meeting application, and what
 * becomes of the monitor's reports. Starting a recording asks whether reading is possible; if it
 * is not, a wait polls every two seconds until a monitor can start. From then on the monitor's
 * statuses become the published reading, and its activity is saved to the store by a checkpoint
 * and kept when the recording stops. Time is that of the main queue, moved on by pass, so waits
 * can be compared exactly.
 */
#include "Corvanel/Tests/Session/FakeMeetingApps.h"
#include "Corvanel/AccessibilityGuide/AccessibilityTrustConfirmation.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Reading = SessionState::MeetingAppReading;

// Compared as a whole with the logged messages, so it has to match the controller's line to the
// letter.
constexpr const char* missingAccessLine = "speakers: Accessibility access not granted; naming by voice alone";

class MeetingAppReading : public test::RoadFixture {
protected:
    // The setting and the services are changed before makeController, so that the controller is
    // built with them. The sandbox answer is false here because a sandboxed application reads
    // nothing.
    MeetingAppReading() {
        defaults.set("speakerIdentification", "meetingApp");
        services.meetingApps = apps;
        services.isSandboxed = [] { return false; };
        makeController();
    }
    ~MeetingAppReading() override {
        // The tasks go with the controller before the fakes they hold.
        captions->finishAll();
        controller.reset();
    }

    std::chrono::nanoseconds since(std::chrono::nanoseconds start) const { return mainQueue.now() - start; }
    // One poll of the wait at a time, so that each answer comes in before the clock moves on.
    void polls(int count) {
        for (int i = 0; i < count; ++i)
            pass(2000ms);
    }
    // Polls every 2 s until the monitor exists or `limit` has passed; the time it took.
    std::chrono::nanoseconds untilMonitor(std::chrono::seconds limit) {
        // The result is a multiple of 2 s. Without a monitor a limit of 10 s gives five polls and
        // returns 10 s, so callers whose limit could be the answer must also check that the
        // monitor exists.
        const auto start = mainQueue.now();
        while (!apps->monitor() && since(start) < limit)
            pass(2000ms);
        return since(start);
    }
    const Reading& reading() { return controller->recording()->meetingAppReading(); }
    long missingAccessLines() {
        auto lines = log.messages();
        return std::count(lines.begin(), lines.end(), missingAccessLine);
    }

    // The fake stamps its checks with the main queue's clock, so readCheckTimes can be set against
    // mainQueue.now().
    std::shared_ptr<test::FakeMeetingApps> apps =
        std::make_shared<test::FakeMeetingApps>([this] { return mainQueue.now(); });
};

TEST_F(MeetingAppReading, NamingByVoiceOrASandboxReadsNothingAndRunsNoTask) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool sandboxed;
    } cases[] = {
        {"nothing stored", std::nullopt, false},
        {"voice", "voice", false},
        {"meetingApp in a Flatpak", "meetingApp", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            defaults.set("speakerIdentification", *row.stored);
        else
            defaults.remove("speakerIdentification");
        // The setting and the sandbox answer change first and the controller is built anew after
        // them, so each row starts with its own configuration.
        services.isSandboxed = [sandboxed = row.sandboxed] { return sandboxed; };
        makeController();
        startRecording();
        // A minute would hold thirty polls of the wait and two 30 s checkpoints, so a task that
        // ran by mistake would show in the checks below.
        pass(60'000ms);
        EXPECT_EQ(reading(), Reading::off());
        EXPECT_EQ(controller->recording()->speakerMonitor, nullptr);
        EXPECT_FALSE(controller->recording()->speakerCheckpoint.isValid());
        EXPECT_TRUE(apps->readCheckTimes().empty());
        run([this] { return controller->stopRecording(); });
        ASSERT_TRUE(controller->isIdle());
    }
    EXPECT_EQ(missingAccessLines(), 0);
}

TEST_F(MeetingAppReading, MissingAccessIsLoggedOnceAndTheMonitorStartsWithinTwoSecondsOfTheGrant) {
    // Two separate answers: trusted is whether the process has the permission, readable is whether
    // a read would work. The wait treats them differently, as the next tests show.
    apps->trusted = false;
    apps->readable = false;
    startRecording();
    EXPECT_EQ(reading(), Reading::needsPermission());
    EXPECT_EQ(controller->recording()->speakerMonitor, nullptr);
    EXPECT_TRUE(controller->recording()->speakerCheckpoint.isValid());
    EXPECT_EQ(missingAccessLines(), 1);

    // While the process is not trusted nothing is asked; once it is, the next poll asks at once, even
    // before the ten seconds that a refused start waits otherwise.
    polls(2);
    // The single check is the one made at the start. The polls at 2 s and 4 s see no trust and ask
    // nothing; the poll at 6 s finds it, asks and starts the monitor, 2 s after the grant and well
    // before 10 s.
    EXPECT_EQ(apps->readCheckTimes().size(), 1u);
    apps->trusted = true;
    apps->readable = true;
    EXPECT_EQ(untilMonitor(10s), 2s);
    ASSERT_NE(apps->monitor(), nullptr);
    EXPECT_EQ(controller->recording()->speakerMonitor, apps->monitor());
    EXPECT_EQ(reading(), Reading::looking());
    EXPECT_EQ(apps->monitor()->callList(), std::vector<std::string>{"start"});
    EXPECT_EQ(missingAccessLines(), 1);
}

TEST_F(MeetingAppReading, TheApplicationsTrustConfirmationDecidesOverTheReader) {
    // The reader would read, but the application's confirmation finds no trust.
    AccessibilityTrustConfirmation::Environment environment;
    environment.isProcessTrusted = [] { return false; };
    environment.isSandboxed = [] { return false; };
    environment.continuousNow = [this] { return mainQueue.now(); };
    // The shared pointer refers to this local object. The guard below is declared after it and so
    // is destroyed first, clearing the pointer while the object still exists.
    AccessibilityTrustConfirmation confirmation(mainQueue, std::move(environment));
    AccessibilityTrustConfirmation::setShared(&confirmation);
    struct Unset {
        ~Unset() { AccessibilityTrustConfirmation::setShared(nullptr); }
    } unset;
    startRecording();
    EXPECT_EQ(reading(), Reading::needsPermission());
    EXPECT_EQ(apps->monitor(), nullptr);
    // A process without trust is refused straight away, without starting a probe.
    EXPECT_EQ(confirmation.probesStarted(), 0);
    // The fixture's destructor runs only after this body, when the confirmation is gone. The
    // controller has to go now, so that its wait cannot ask a destroyed object.
    controller.reset();
}

TEST_F(MeetingAppReading, TrustWithoutAccessIsAskedAgainAfterTenSecondsThenNotForThirty) {
    apps->readable = false;
    const auto start = mainQueue.now();
    startRecording();
    ASSERT_EQ(reading(), Reading::needsPermission());
    // Five polls of 2 s reach the second ask at 10 s. Its refusal makes the next wait 30 s, and
    // since trust was there all along nothing cuts that short: access given at 10 s is noticed
    // only at 40 s.
    polls(5); // refused again at 10 s
    apps->readable = true;
    EXPECT_EQ(untilMonitor(60s), 30s);
    std::vector<std::chrono::nanoseconds> asked;
    for (auto time : apps->readCheckTimes())
        asked.push_back(time - start);
    // The start's ask, the wait's two, and the restarted reading's own.
    EXPECT_EQ(asked, (std::vector<std::chrono::nanoseconds>{0s, 10s, 40s, 40s}));
    EXPECT_EQ(reading(), Reading::looking());
}

TEST_F(MeetingAppReading, ARecordingPausedBeforeTheMonitorStartsGetsAPausedMonitor) {
    // The refused start leaves a gap in which the recording can be paused before there is a
    // monitor.
    apps->readable = false;
    startRecording();
    run([this] { return controller->pause(); });
    ASSERT_TRUE(controller->isPaused());
    apps->readable = true;
    untilMonitor(20s);
    ASSERT_NE(apps->monitor(), nullptr);
    // The pause comes before the start, so the monitor never runs unpaused while the recording is
    // paused.
    EXPECT_EQ(apps->monitor()->callList(), (std::vector<std::string>{"pause", "start"}));
    run([this] { return controller->resume(); });
    EXPECT_EQ(apps->monitor()->callList(), (std::vector<std::string>{"pause", "start", "resume"}));
}

TEST_F(MeetingAppReading, StatusesFromTheMonitorsThreadBecomeTheReadingPublishedOnlyOnChange) {
    startRecording();
    ASSERT_NE(apps->monitor(), nullptr);
    EXPECT_EQ(reading(), Reading::looking());
    EXPECT_EQ(missingAccessLines(), 0);
    int published = 0;
    QObject::connect(controller->recording(), &RecordingSession::meetingAppReadingChanged, [&] { ++published; });
    const SessionState::MeetingAppStatus muted{"zoom", 3, true, true, true};
    auto report = [&](std::optional<SessionState::MeetingAppStatus> status) {
        // The status is sent from another thread, as a real monitor would do. The join makes sure
        // that it was sent before letAnswersArrive lets the main queue take it in.
        std::thread([monitor = apps->monitor(), status] { monitor->onStatus(status); }).join();
        letAnswersArrive();
    };
    report(muted);
    EXPECT_EQ(reading(), Reading::reading(muted));
    EXPECT_TRUE(controller->leavesOutMutedMicrophoneNow());
    // An equal status leaves the reading as it is, so the count stays at 1 after two reports.
    report(muted);
    EXPECT_EQ(published, 1);
    report(std::nullopt);
    EXPECT_EQ(reading(), Reading::looking());
    EXPECT_EQ(published, 2);
}

TEST_F(MeetingAppReading, TheCheckpointSavesWhatTheAppShowedOnceThereIsSome) {
    // The name is stored before the recording starts, since the monitor is given the known names
    // when it is made.
    ASSERT_TRUE(store.learnYourName("Ada L"));
    startRecording();
    const UUID id = liveID();
    auto monitor = apps->monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->yourNames, std::vector<std::string>{"Ada L"});
    pass(30'000ms);
    // A checkpoint that finds no activity stores nothing at all, not an empty record.
    EXPECT_EQ(store.speakerActivity(store.meeting(id)), std::nullopt);

    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"zoom:7", "Grace Hopper", false, std::nullopt}};
    activity.speaking = {{"zoom:7", 3, 9, std::nullopt, std::nullopt}};
    activity.seen = {{0, 20}};
    {
        // The mutex guards activitySoFar, which the checkpoint may read meanwhile.
        std::lock_guard lock(monitor->mutex);
        monitor->activitySoFar = activity;
    }
    pass(30'000ms);
    ASSERT_TRUE(drainUntil([&] { return store.speakerActivity(store.meeting(id)).has_value(); }));
    // The shift is 0 because the times already lie on the meeting's timeline; only the
    // participants' ids are replaced by keys.
    EXPECT_EQ(store.speakerActivity(store.meeting(id)), activity.shifted(0).withParticipantKeys());
    // The automatic title takes in who spoke.
    ASSERT_TRUE(drainUntil([&] { return store.meeting(id).title.find("Grace") != std::string::npos; }));
}

TEST_F(MeetingAppReading, WhatTheMonitorTimedIsStoredAtTheTimesItTook) {
    // The first frame came 1.7 s into the session: the recording's clock counts from there, and what the
    // monitor times by it lies on the meeting's timeline already, checkpoint, stop and muted spans alike.
    fakes.capture->origin = 1.7;
    CaptureEngine::SessionResult result;
    // 480,000 frames at 48,000 a second make 10 s for either track, so the activity below, which
    // ends at 7.3 s, lies within the recording.
    result.microphone.totalFrames = 480'000;
    result.microphone.sampleRate = 48'000;
    result.system.totalFrames = 480'000;
    result.system.sampleRate = 48'000;
    result.origin = 1.7;
    fakes.capture->result = result;
    startRecording();
    const UUID id = liveID();
    auto monitor = apps->monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(monitor->sessionSeconds);
    // sessionSeconds takes host time in nanoseconds and gives seconds since the first frame: 5 s
    // becomes 5 - 1.7 = 3.3 s, and 1 s, which would be -0.7 s, becomes 0.
    const auto at = [&](double hostSeconds) { return monitor->sessionSeconds(std::uint64_t(hostSeconds * 1e9)); };
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"zoom:7", "Grace Hopper", false, std::nullopt}};
    activity.speaking = {{"zoom:7", at(5), at(9), std::nullopt, std::nullopt}};
    activity.seen = {{at(1), at(9)}};
    activity.selfMuted = std::vector<SpeakerActivity::Span>{{at(6), at(8)}};
    {
        std::lock_guard lock(monitor->mutex);
        monitor->activitySoFar = activity;
    }
    const auto stored = [&] { return store.speakerActivity(store.meeting(id)); };
    const SpeakerActivity expected = activity.withParticipantKeys();
    ASSERT_NEAR(expected.speaking[0].start, 3.3, 1e-9);
    ASSERT_EQ(expected.seen[0].start, 0); // a look before the first frame falls at its start

    pass(30'000ms);
    ASSERT_TRUE(drainUntil([&] { return stored().has_value(); }));
    // The times must not be shifted a second time: taking off the origin again would move the
    // start from 3.3 s to 1.6 s.
    EXPECT_EQ(stored(), expected);
    run([this] { return controller->stopRecording(); });
    EXPECT_EQ(stored(), expected);
    ASSERT_EQ(mutedMicrophone->leftOut.size(), 1u);
    // The muted span is handed on once and as it was timed, from 4.3 s to 6.3 s.
    EXPECT_EQ(mutedMicrophone->leftOut[0], *activity.selfMuted);
}

} // namespace
} // namespace corvanel
