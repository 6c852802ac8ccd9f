#include "Corvanel/Live/FloatingCaptions.h"
#include "Corvanel/Live/FloatingCaptionsWindow.h"
#include "Corvanel/Tests/Live/FakeFloatingPanel.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// A window that only counts what the controller asks of it.
class CountingWindow : public FloatingCaptionsWindow {
public:
    CountingWindow(SessionController& session, ManualMainQueue& queue, UserDefaults& defaults,
                   std::vector<std::string>& calls)
        : FloatingCaptionsWindow(session, false, surroundings(queue, defaults)), calls_(calls) {}

    void show() override { calls_.push_back("show"); }
    void hide() override { calls_.push_back("hide"); }
    void showSaving() override { calls_.push_back("saving"); }

private:
    static Surroundings surroundings(ManualMainQueue& queue, UserDefaults& defaults) {
        Surroundings made;
        made.makePanel = [&queue](FloatingCaptionsModel&) { return std::make_unique<test::FakeFloatingPanel>(queue); };
        made.screens = std::make_unique<test::FakeFloatingScreens>();
        made.mainQueue = &queue;
        made.defaults = &defaults;
        made.now = [&queue] { return queue.now(); };
        made.measure = [](Stage) { return ScreenSize{120, 34}; };
        return made;
    }

    std::vector<std::string>& calls_;
};

class FloatingCaptionsController : public test::RoadFixture {
protected:
    void makeFloating() {
        floating = std::make_unique<FloatingCaptions>(*controller, [this](SessionController& session) {
            ++windowsMade;
            return std::make_unique<CountingWindow>(session, mainQueue, defaults, calls);
        });
        floating->start();
        mainQueue.runDue();
    }
    std::vector<std::string> floatingLog() const { return log.starting("floating captions: "); }
    void stopRecording() {
        run([this] { return controller->stopRecording(); });
        mainQueue.runDue();
    }

    std::unique_ptr<FloatingCaptions> floating;
    std::vector<std::string> calls;
    int windowsMade = 0;
};

TEST_F(FloatingCaptionsController, ARecordingShowsTheCardThenTheSavingPillThenNothing) {
    // Anything but a Boolean reads as the default, on.
    for (JsonValue stored : {JsonValue(), JsonValue("no"), JsonValue(0)}) {
        SCOPED_TRACE(stored.dump());
        calls.clear();
        if (stored.is_null())
            defaults.remove(FloatingCaptions::settingKey);
        else
            defaults.set(FloatingCaptions::settingKey, stored);
        makeFloating();
        startRecording();
        mainQueue.runDue();
        EXPECT_TRUE(floating->isWanted());
        EXPECT_EQ(calls, std::vector<std::string>{"show"});
        stopRecording();
        EXPECT_EQ(calls, (std::vector<std::string>{"show", "saving", "hide"}));
        EXPECT_EQ(floatingLog().back(), "floating captions: on for this recording");
        floating.reset();
    }
    EXPECT_EQ(windowsMade, 3);
}

TEST_F(FloatingCaptionsController, OffInSettingsNoWindowIsMadeAndTheSettingWaitsForTheNextRecording) {
    defaults.set(FloatingCaptions::settingKey, false);
    makeFloating();
    // While idle the setting changes nothing but what the next recording reads.
    defaults.set(FloatingCaptions::settingKey, true);
    defaults.set(FloatingCaptions::settingKey, false);
    mainQueue.runDue();
    EXPECT_TRUE(floatingLog().empty());
    // A switch flipped while idle logs, but only hides.
    floating->toggleWanted("a menu");
    mainQueue.runDue();
    EXPECT_TRUE(floating->isWanted());

    startRecording();
    mainQueue.runDue();
    EXPECT_FALSE(floating->isWanted());
    stopRecording();
    EXPECT_EQ(windowsMade, 0);
    EXPECT_EQ(floatingLog(), (std::vector<std::string>{"floating captions: shown from a menu",
                                                       "floating captions: off in Settings for this recording"}));
}

TEST_F(FloatingCaptionsController, SwitchesTheCloseButtonAndTheSettingDuringARecording) {
    makeFloating();
    startRecording();
    mainQueue.runDue();
    FloatingCaptionsModel& model = floating->window().model();

    model.closeCard();
    mainQueue.runDue();
    EXPECT_FALSE(floating->isWanted());
    // Already closed: turning the setting off says nothing; on again shows the card.
    defaults.set(FloatingCaptions::settingKey, false);
    mainQueue.runDue();
    defaults.set("someOtherKey", 1);
    mainQueue.runDue();
    defaults.set(FloatingCaptions::settingKey, true);
    mainQueue.runDue();
    EXPECT_TRUE(floating->isWanted());
    floating->setWanted("the recording's page");
    floating->toggleWanted("a menu");
    mainQueue.runDue();
    EXPECT_TRUE(floating->isWanted());

    EXPECT_EQ(calls, (std::vector<std::string>{"show", "hide", "show", "show"}));
    EXPECT_EQ(floatingLog(), (std::vector<std::string>{
                                 "floating captions: on for this recording",
                                 "floating captions: closed",
                                 "floating captions: shown from Settings",
                                 "floating captions: closed from the recording's page",
                                 "floating captions: shown from a menu",
                             }));
    // The stored setting is the user's; closing the card leaves it.
    EXPECT_EQ(defaults.boolean(FloatingCaptions::settingKey), true);
}

TEST_F(FloatingCaptionsController, TheCardsActionsActOnTheRecording) {
    makeFloating();
    int opened = 0;
    floating->openRecording = [&] { ++opened; };
    startRecording();
    mainQueue.runDue();
    FloatingCaptionsModel& model = floating->window().model();

    model.togglePauseRecording();
    ASSERT_TRUE(drainUntil([&] { return controller->isPaused(); }));
    model.togglePauseRecording();
    ASSERT_TRUE(drainUntil([&] { return !controller->isPaused() && !controller->recording()->isChangingPause(); }));
    model.openRecording();
    EXPECT_EQ(opened, 1);
    model.stopRecording();
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle(); }));
    EXPECT_EQ(floatingLog(), (std::vector<std::string>{
                                 "floating captions: on for this recording",
                                 "floating captions: pausing the recording",
                                 "floating captions: resuming the recording",
                                 "floating captions: opening the recording",
                                 "floating captions: stopping the recording",
                             }));
}

TEST_F(FloatingCaptionsController, NothingRunsOnceTheControllerIsGone) {
    makeFloating();
    startRecording();
    mainQueue.runDue();
    floating->toggleWanted("a menu");
    defaults.set(FloatingCaptions::settingKey, false);
    // Its window goes with it; what it left on the queue finds nothing to do.
    floating.reset();
    mainQueue.runDue();
    EXPECT_EQ(calls, std::vector<std::string>{"show"});
}

} // namespace
} // namespace corvanel
