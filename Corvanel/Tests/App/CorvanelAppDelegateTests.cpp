#include "Corvanel/App/CorvanelAppDelegate.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"

#include <csignal>
#include <unistd.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Reply = CorvanelAppDelegate::TerminateReply;
using Window = CorvanelAppDelegate::WindowFacts;

// The delegate beside a controller with fake services, on the same manually driven main queue.
class AppDelegate : public test::RoadFixture {
protected:
    AppDelegate() { delegate.session = controller.get(); }

    CorvanelAppDelegate::Sender counting() {
        return [this] { ++replies; };
    }
    std::vector<std::string> quittingLines() const { return log.starting("app: quitting"); }

    CorvanelAppDelegate delegate{mainQueue};
    int replies = 0;
};

TEST_F(AppDelegate, OpensMeetingLinksAndKeepsThemUntilTheLibraryCanShowThem) {
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    const std::string upper = "CORVANEL://MEETING/" + first.uuidString() + "?t=42";
    // Wrong host, no identifier, another scheme: skipped, and no line says so.
    delegate.openMeetingLinks({upper, "corvanel://meetings/" + second.uuidString(), "corvanel://meeting/notauuid",
                               "https://meeting/" + second.uuidString(), meetingDeepLink(second)});
    ASSERT_EQ(delegate.waitingMeetings().size(), 2u);

    std::vector<std::pair<UUID, std::optional<double>>> opened;
    delegate.openMeeting = [&](UUID id, std::optional<double> time) { opened.emplace_back(id, time); };
    delegate.replayWaitingMeetings();
    delegate.replayWaitingMeetings();
    const std::vector<std::pair<UUID, std::optional<double>>> expected{{first, 42.0}, {second, std::nullopt}};
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(delegate.waitingMeetings().empty());

    delegate.openMeetingLinks({meetingDeepLink(first, 7)});
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back(), std::make_pair(first, std::optional<double>(7.0)));
    EXPECT_TRUE(log.starting("app:").empty());
}

TEST_F(AppDelegate, ReopeningBringsTheLibraryUpUnlessATitledWindowIsVisible) {
    struct Case {
        const char* name;
        std::vector<Window> windows;
        bool answer;
        const char* line;
    };
    const std::vector<Case> cases{
        {"only panels", {{true, true, true}, {true, false, false}}, false,
         "app: opened again without a window up, out of the taskbar"},
        {"minimised library", {{false, true, false}}, false, "app: opened again without a window up, out of the taskbar"},
        {"library up", {{true, true, false}}, true, "app: opened again with a window up, out of the taskbar"},
    };
    for (const Case& c : cases) {
        int opened = 0;
        delegate.openLibrary = [&] { ++opened; };
        const auto before = log.starting("app:").size();
        EXPECT_EQ(delegate.reopen(c.windows, false), c.answer) << c.name;
        EXPECT_EQ(opened, c.answer ? 0 : 1) << c.name;
        auto lines = log.starting("app:");
        ASSERT_EQ(lines.size(), before + 1) << c.name;
        EXPECT_EQ(lines.back(), c.line) << c.name;
    }
    delegate.openLibrary = nullptr;
    EXPECT_TRUE(delegate.reopen({}, true));
    EXPECT_EQ(log.starting("app:").back(), "app: opened again without a window up, in the taskbar");
}

TEST_F(AppDelegate, QuittingWhileIdleTerminatesAtOnce) {
    EXPECT_EQ(delegate.shouldTerminate(counting()), Reply::now);
    EXPECT_EQ(quittingLines(), std::vector<std::string>{"app: quitting — from Corvanel (its menu or Ctrl+Q)"});
    EXPECT_FALSE(delegate.pendingTermination());

    delegate.session = nullptr;
    EXPECT_EQ(delegate.shouldTerminate(counting()), Reply::now);
    EXPECT_EQ(replies, 0);
}

TEST_F(AppDelegate, TwoQuitsWhileARecordingStartsWaitOnceAndReplyOnce) {
    fakes.capture->startGate.close();
    bool started = false;
    start([this] { return controller->toggleRecording(); }, started);
    ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == SessionState::Phase::Kind::starting; }));

    EXPECT_EQ(delegate.shouldTerminate(counting()), Reply::later);
    const std::optional<UUID> token = delegate.pendingTermination();
    ASSERT_TRUE(token);
    EXPECT_EQ(delegate.shouldTerminate(counting()), Reply::later);
    EXPECT_EQ(delegate.pendingTermination(), token);
    EXPECT_EQ(quittingLines(), std::vector<std::string>(2, "app: quitting — from Corvanel (its menu or Ctrl+Q)"));

    fakes.capture->startGate.open();
    ASSERT_TRUE(drainUntil([&] { return replies > 0; }));
    EXPECT_TRUE(controller->isIdle());
    EXPECT_FALSE(delegate.pendingTermination());
    // The timer still fires, finds no quit waiting and writes nothing.
    pass(CorvanelAppDelegate::quitWaitLimit);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(log.starting("app: quitting without waiting longer").empty());
}

TEST_F(AppDelegate, AStopOfFiftySecondsIsCutAtFortyFive) {
    CorvanelAppDelegate::Job stop = [this](SessionController&) -> Task<void> {
        co_await sleepFor(mainQueue, 50s);
    };
    EXPECT_EQ(delegate.deferTermination(counting(), "the recording", stop, *controller), Reply::later);
    pass(44s);
    EXPECT_EQ(replies, 0);
    pass(1s);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(log.starting("app: quitting without waiting longer"),
              std::vector<std::string>{"app: quitting without waiting longer for the recording"});
    EXPECT_FALSE(delegate.pendingTermination());
    pass(10s);
    EXPECT_EQ(replies, 1);
}

TEST_F(AppDelegate, AnImportThatDoesNotStopHoldsTheQuitFortyFiveSeconds) {
    controller->setImportingLibrary(true);
    EXPECT_EQ(delegate.shouldTerminate(counting()), Reply::later);
    pass(30s);
    EXPECT_EQ(replies, 0);
    pass(15s);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(log.starting("app: quitting without waiting longer"),
              std::vector<std::string>{"app: quitting without waiting longer for the import"});
    controller->setImportingLibrary(false);
}

TEST(AppDelegateTexts, SaysWhereAQuitCameFrom) {
    using Source = CorvanelAppDelegate::QuitSource;
    EXPECT_EQ(CorvanelAppDelegate::quitReason({}), "from Corvanel (its menu or Ctrl+Q)");
    EXPECT_EQ(CorvanelAppDelegate::quitReason({Source::Kind::signal, SIGINT, 0}), "by the signal SIGINT");
    const std::string fromUs = CorvanelAppDelegate::quitReason({Source::Kind::signal, SIGTERM, ::getpid()});
    EXPECT_EQ(fromUs.rfind("by the signal SIGTERM from ", 0), 0u) << fromUs;
    EXPECT_EQ(fromUs.find("pid "), std::string::npos) << fromUs;
    // A sender that has gone is named by its number.
    EXPECT_EQ(CorvanelAppDelegate::quitReason({Source::Kind::signal, SIGHUP, 0x3fffffff}),
              "by the signal SIGHUP from pid 1073741823");
    EXPECT_EQ(CorvanelAppDelegate::quitReason({Source::Kind::sessionManager}),
              "by the session manager (the desktop session is ending)");

    EXPECT_EQ(CorvanelAppDelegate::launchLine("1.2", "", "Debian GNU/Linux 12 (bookworm)"),
              "app: Corvanel 1.2 (?) started on Debian GNU/Linux 12 (bookworm)");
}

} // namespace
} // namespace corvanel
