#include "Corvanel/Tests/Session/FakeMeetingApps.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Found = MeetingPlaceWatch::Found;

class TitleDetection : public test::RoadFixture {
protected:
    TitleDetection() {
        services.meetingApps = apps;
        makeController();
    }
    ~TitleDetection() override {
        captions->finishAll();
        controller.reset();
    }

    static Found inApp(MeetingAppDetector::Kind kind, std::string bundleID) {
        return Found{{std::string(MeetingAppDetector::rawValue(kind)), std::nullopt, bundleID},
                     std::string(MeetingAppDetector::rawValue(kind)) + " (" + bundleID + ")", false,
                     MeetingHost::ofApp(kind)};
    }
    // Moves the clock on a second at a time until the place has been looked at `count` times.
    bool untilLooks(int count) {
        for (int i = 0; i < 400 && place().looks < count; ++i) {
            mainQueue.advance(1s);
            mainQueue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        return place().looks >= count;
    }
    test::ScriptedMeetingPlace& place() { return *apps->place; }
    long linesOf(const std::string& text) {
        auto lines = log.messages();
        return std::count(lines.begin(), lines.end(), text);
    }

    std::shared_ptr<test::FakeMeetingApps> apps =
        std::make_shared<test::FakeMeetingApps>([this] { return mainQueue.now(); });
};

TEST_F(TitleDetection, LooksAfterOneFiveFifteenFortyFiveOneHundredFiveAndOneHundredSixtyFiveSecondsThenEveryMinute) {
    const auto start = mainQueue.now();
    startRecording();
    // The only timer left is the detection's own sleep; a look has been answered once it is set again.
    const std::size_t quiet = mainQueue.pending();
    std::vector<std::chrono::seconds> waits{1s, 4s, 10s, 30s, 60s, 60s};
    waits.insert(waits.end(), 240, 60s);
    std::chrono::seconds at{0};
    mainQueue.advance(999ms);
    EXPECT_EQ(place().looks, 0);
    mainQueue.advance(1ms);
    for (std::size_t n = 1; n <= waits.size(); ++n) {
        at += waits[n - 1];
        if (n > 1)
            mainQueue.advance(waits[n - 1]);
        ASSERT_TRUE(drainUntil([&] {
            return place().looks == static_cast<int>(n) && (mainQueue.pending() == quiet || place().stopped);
        })) << "look " << n;
        std::lock_guard lock(place().mutex);
        ASSERT_EQ(place().lookTimes.back() - start, at) << "look " << n;
    }
    EXPECT_EQ(at, 4h + 2min + 45s);
    // After the 246th look the detection ends and lets go of its audio watch.
    ASSERT_TRUE(drainUntil([&] { return place().stopped.load(); }));
    mainQueue.advance(1h);
    letAnswersArrive();
    EXPECT_EQ(place().looks, 246);
    EXPECT_TRUE(controller->phase().isRecording());
}

TEST_F(TitleDetection, AFoundApplicationNamesTheMeetingAndAMoveElsewhereIsNotedOnce) {
    using Kind = MeetingAppDetector::Kind;
    place().script = {inApp(Kind::zoom, "us.zoom.xos"), inApp(Kind::zoom, "us.zoom.xos"),
                      inApp(Kind::teams, "com.microsoft.teams2"), inApp(Kind::teams, "com.microsoft.teams2")};
    startRecording();
    const UUID id = liveID();
    EXPECT_EQ(store.meeting(id).origin, std::nullopt);

    ASSERT_TRUE(untilLooks(1));
    const std::string zoomTitle = MeetingTitles::defaultMeetingTitle(Kind::zoom);
    ASSERT_TRUE(drainUntil([&] { return linesOf("capture: named meeting after zoom (us.zoom.xos)") == 1; }));
    EXPECT_EQ(store.meeting(id).title, zoomTitle);
    EXPECT_EQ(store.meeting(id).origin->app, "zoom");

    ASSERT_TRUE(untilLooks(4));
    ASSERT_TRUE(drainUntil([&] {
        return linesOf("capture: the meeting went on in teams (com.microsoft.teams2)") == 1 &&
               !controller->meetings().empty() && controller->meetings()[0].laterOrigins;
    }));
    letAnswersArrive();
    EXPECT_EQ(linesOf("capture: the meeting went on in teams (com.microsoft.teams2)"), 1);
    EXPECT_EQ(linesOf("capture: named meeting after zoom (us.zoom.xos)"), 1);
    const Meeting meeting = store.meeting(id);
    EXPECT_EQ(meeting.title, zoomTitle);
    ASSERT_TRUE(meeting.laterOrigins);
    ASSERT_EQ(meeting.laterOrigins->size(), 1u);
    EXPECT_EQ((*meeting.laterOrigins)[0].app, "teams");
    // Each look prefers the host the one before found.
    std::lock_guard lock(place().mutex);
    EXPECT_EQ(place().preferred[0], std::nullopt);
    EXPECT_EQ(place().preferred[1], MeetingHost::ofApp(Kind::zoom));
    EXPECT_EQ(place().preferred[3], MeetingHost::ofApp(Kind::teams));
}

TEST_F(TitleDetection, StoppingTheRecordingEndsTheLooksAndTheAudioWatch) {
    startRecording();
    ASSERT_TRUE(untilLooks(2));
    run([this] { return controller->stopRecording(); });
    ASSERT_TRUE(drainUntil([&] { return place().stopped.load(); }));
    const int looks = place().looks;
    mainQueue.advance(10min);
    letAnswersArrive();
    EXPECT_EQ(place().looks, looks);
}

} // namespace
} // namespace corvanel
