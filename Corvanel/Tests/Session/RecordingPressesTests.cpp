#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Live/LiveHeaderModel.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Session/RecordingSession.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>

namespace corvanel {
namespace {

// The controls labelled Stop (the round buttons of the sidebar and the panel, the recording page's Stop) over
// a real controller, the capture engine's stop held at its gate where a press must find the stop saving.
class StopPresses : public test::RoadFixture {
protected:
    int engineStarts() {
        std::lock_guard lock(fakes.capture->mutex);
        return fakes.capture->starts;
    }
    int engineStops() {
        std::lock_guard lock(fakes.capture->mutex);
        return fakes.capture->stops;
    }
    bool idleAgain() const { return controller->isIdle() && !controller->recording(); }
};

TEST_F(StopPresses, StopOnlyEverStopsWhateverPhaseItsTaskFinds) {
    LibraryNavigator navigator;
    SidebarModel sidebar(*controller);
    MenuBarModel panel(*controller, navigator);
    LiveHeaderModel header(*controller);
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"the sidebar's", [&] { sidebar.stopRecording(); }},
        {"the panel's", [&] { panel.stopRecording(); }},
        {"the recording page's", [&] { header.stop(); }},
    };
    for (const auto& [name, press] : stops) {
        SCOPED_TRACE(name);
        const int starts = engineStarts(), stopped = engineStops();
        // With nothing recording the toggle would start a recording (the consent is given).
        press();
        letAnswersArrive();
        EXPECT_TRUE(idleAgain());
        EXPECT_FALSE(controller->showingRecordingConsent());
        EXPECT_EQ(engineStarts(), starts);

        // A double click: the first press stops, the second's task finds the stop saving.
        startRecording();
        fakes.capture->stopGate.close();
        press();
        press();
        ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == SessionController::Phase::Kind::finishing; }));
        fakes.capture->stopGate.open();
        ASSERT_TRUE(drainUntil([&] { return idleAgain(); }));
        // A press whose task runs once the stop is done starts nothing either.
        press();
        letAnswersArrive();
        EXPECT_TRUE(idleAgain());
        EXPECT_EQ(engineStarts(), starts + 1);
        EXPECT_EQ(engineStops(), stopped + 1);
    }
}

} // namespace
} // namespace corvanel
