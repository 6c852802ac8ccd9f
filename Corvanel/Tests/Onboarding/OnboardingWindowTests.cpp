// The onboarding window's life, offscreen, on a manual main queue.
#include "Corvanel/Onboarding/OnboardingWindow.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

using Step = OnboardingPlan::Step;

class OnboardingWindowLife : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start({.softwareQuick = false});
        OnboardingWindow::Context context;
        context.defaults = &defaults;
        context.log = [this](const std::string& line) { log.push_back(line); };
        context.services = [this] {
            Onboarding::Services s;
            s.mainQueue = &queue;
            s.defaults = &defaults;
            s.log = [this](const std::string& line) { log.push_back(line); };
            s.canReadMeetingApps = [] { return false; };
            s.startAccessibilityGuide = [this] { guideRuns = true; };
            s.accessibilityGuideRuns = [this] { return guideRuns; };
            s.stopAccessibilityGuide = [this] {
            guideRuns = false;
            log.push_back("accessibility guide: stopped");
        };
            s.confirmRecordingConsent = [this] {
                EXPECT_EQ(window->window(), nullptr) << "the window closes before the recording starts";
                ++recordings;
            };
            return s;
        };
        context.situation = [this] { return situation; };
        context.makeWindow = [](Onboarding&) { return new QQuickWindow; };
        context.bringForward = [this](QQuickWindow& window) {
            window.show();
            ++raised;
        };
        context.withdrawConsentRequest = [this] { ++withdrawals; };
        window = std::make_unique<OnboardingWindow>(std::move(context));
    }
    void TearDown() override {
        window.reset();
        gui.stop();
    }
    void show(bool startsRecording) {
        TaskGroup group(queue);
        group.start([this, startsRecording](std::stop_token) { return window->show(startsRecording); });
        queue.runDue();
    }

    test::GuiTestApplication<> gui;
    ManualMainQueue queue;
    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    Onboarding::SituationSources situation;
    std::vector<std::string> log;
    bool guideRuns = false;
    int recordings = 0, withdrawals = 0, raised = 0;
    std::unique_ptr<OnboardingWindow> window;
};

TEST_F(OnboardingWindowLife, NothingToAskOpensNothing) {
    defaults.set(Onboarding::consentKey, true);
    defaults.set(Onboarding::speakerIdentificationKey, "voice");
    show(false);
    EXPECT_EQ(window->window(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(OnboardingWindowLife, ARecordingRequestWhileOpenEndsItWithStartRecording) {
    defaults.set(Onboarding::speakerIdentificationKey, "voice");
    defaults.set(Onboarding::askedSystemAudioKey, true);
    show(false);
    ASSERT_NE(window->window(), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"onboarding: welcome, ready"});
    QQuickWindow* first = window->window();
    show(true);
    EXPECT_EQ(window->window(), first) << "no second window";
    EXPECT_TRUE(window->run()->startsRecording());
    show(false);
    EXPECT_TRUE(window->run()->startsRecording()) << "a launch request does not turn it back";
    EXPECT_EQ(raised, 3);

    Onboarding* run = window->run();
    run->next();
    run->pressMain();
    queue.runDue();
    EXPECT_EQ(window->window(), nullptr);
    EXPECT_EQ(recordings, 1);
    EXPECT_EQ(withdrawals, 1);
    EXPECT_TRUE(defaults.boolean(Onboarding::consentKey).value_or(false));
}

TEST_F(OnboardingWindowLife, ClosingDuringTheSpeakersWaitStopsTheGuide) {
    defaults.set(Onboarding::consentKey, true);
    show(false);
    ASSERT_NE(window->run(), nullptr);
    ASSERT_EQ(window->run()->steps(), std::vector<Step>{Step::speakers});
    window->run()->pressMain();
    queue.runDue();
    ASSERT_TRUE(guideRuns);
    window->window()->close();
    EXPECT_EQ(window->window(), nullptr);
    EXPECT_EQ(withdrawals, 1);
    queue.advance(500ms);
    EXPECT_FALSE(guideRuns);
    EXPECT_EQ(log.back(), "accessibility guide: stopped");
    EXPECT_EQ(recordings, 0);
}

} // namespace
} // namespace corvanel
