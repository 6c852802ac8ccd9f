// A new user's first start: the onboarding at launch, page by page by the keyboard alone, in the running
// application on a private desktop.
#include "Corvanel/Tests/App/EndToEndFixture.h"

#include <fstream>

using namespace std::chrono_literals;

namespace corvanel::test::e2e {
namespace {

class OnboardingEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        firstRun = true;
        EndToEnd::SetUp();
    }

    // Looked up afresh on each call, so nullopt also serves as the sign that the window has
    // closed. With several matches the first id printed is taken.
    std::optional<std::string> onboardingWindow() const {
        std::string id;
        std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "Welcome to Corvanel"}));
        if (found >> id)
            return id;
        return std::nullopt;
    }
    // Presses Return in the window until its page's title is `next` (the names the window reads as).
    bool pressReturnUntil(const std::string& window, const std::string& next) {
        // An hour back, so the first look that does not find `next` presses at once. Later looks,
        // with say 2 s gone since the press, only read the names; past 4 s the press counts as
        // missed and is made again. A quicker repeat could reach the next page and turn that one
        // too.
        auto lastPress = Clock::now() - 1h;
        return waitFor(patience, [&] {
            if (accessibleNames().find(next) != std::string::npos)
                return true;
            if (Clock::now() - lastPress > 4s) {
                // The key goes to whichever window has the focus, so the focus must have arrived
                // before it is sent.
                xdotool({"windowfocus", "--sync", window});
                std::this_thread::sleep_for(300ms);
                xdotool({"key", "Return"});
                lastPress = Clock::now();
            }
            return false;
        });
    }
    void shoot(const std::string& window, const std::string& name) {
        const Geometry g = geometryFromShell(xdotool({"getwindowgeometry", "--shell", window}));
        if (g.width > 0)
            screenshot(g, "onboarding-" + name);
    }
    std::string defaultsText() const {
        std::ifstream in(root.path() / "config" / "Corvanel" / "defaults.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(OnboardingEndToEnd, ANewUserGoesThroughThePagesByKeyboardAndTheSecondStartShowsNone) {
    startApplication();
    std::optional<std::string> window;
    ASSERT_TRUE(waitFor(patience, [&] { return (window = onboardingWindow()).has_value(); })) << applicationLog();
    ASSERT_TRUE(waitFor(patience, [&] { return accessibleNames().find("Every meeting, kept") != std::string::npos; }))
        << accessibleNames();
    shoot(*window, "welcome");
    ASSERT_TRUE(pressReturnUntil(*window, "Hear both sides")) << accessibleNames() << applicationLog();
    shoot(*window, "recording");
    ASSERT_TRUE(pressReturnUntil(*window, "Know who")) << accessibleNames() << applicationLog();
    shoot(*window, "speakers");
    // The two ways of naming speakers read as the radio buttons they are.
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] {
        names = accessibleNames();
        // The line feed at the end of the second search keeps the recommended button, whose name
        // begins the same, from passing for the plain one.
        return names.find("radio button\tBy voice and meeting app (Recommended)\n") != std::string::npos &&
               names.find("radio button\tBy voice\n") != std::string::npos;
    })) << names;
    // The meeting-app way, chosen already, needs the accessibility bus this desktop runs: the page moves on
    // without the guide.
    ASSERT_TRUE(pressReturnUntil(*window, "You’re all set")) << accessibleNames() << applicationLog();
    shoot(*window, "ready");
    // The last page has no successor to wait for, so the window's absence is the goal. It is
    // looked for before each press, since the id is of no use once the window has closed, and
    // again after 2 s given to closing.
    ASSERT_TRUE(waitFor(patience, [&] {
        if (!onboardingWindow())
            return true;
        xdotool({"windowfocus", "--sync", *window});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "Return"});
        std::this_thread::sleep_for(2s);
        return !onboardingWindow();
    })) << applicationLog();

    const std::string log = applicationLog();
    for (const char* line : {"onboarding: welcome, recording, speakers, ready", "onboarding: welcome → recording",
                             "onboarding: microphone allowed", "onboarding: recording → speakers",
                             "onboarding: system audio allowed", "onboarding: speakers by meetingApp",
                             "onboarding: speakers → ready", "onboarding: done"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const nlohmann::json stored = nlohmann::json::parse(defaultsText(), nullptr, false);
    EXPECT_EQ(stored.value("didConfirmRecordingConsent", false), true) << stored.dump();
    // The names are stored in alphabetical order, not the order of the pages, and JSON arrays are
    // equal only element by element.
    EXPECT_EQ(stored.value("onboardingShown", nlohmann::json()),
              nlohmann::json::array({"ready", "recording", "speakers", "welcome"}))
        << stored.dump();
    EXPECT_EQ(stored.value("speakerIdentification", ""), "meetingApp") << stored.dump();
    {
        const auto stopped = stopApplication();
        std::ifstream errors(root.path() / "application.log");
        EXPECT_EQ(stopped, 0) << std::string(std::istreambuf_iterator<char>(errors), {});
    }

    // The second start has nothing to ask.
    const auto before = applicationLog().size();
    startApplication();
    std::optional<Geometry> icon;
    // Straight after the start no window may exist yet, so looking then would prove nothing. The
    // tray icon shows that the application is up, and the 3 s leave a late window time to appear.
    ASSERT_TRUE(waitFor(patience, [&] { return (icon = trayIcon()).has_value(); })) << applicationLog();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(onboardingWindow());
    EXPECT_EQ(applicationLog().substr(before).find("onboarding: "), std::string::npos) << applicationLog();
    EXPECT_EQ(stopApplication(), 0);
}

} // namespace
} // namespace corvanel::test::e2e
