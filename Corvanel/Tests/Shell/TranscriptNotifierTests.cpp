#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Shell/TranscriptNotifier.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// A bus, an X server and dunst of the test's own, stopped by pid when it ends.
struct Desktop {
    PrivateSessionBus bus;
    VirtualDisplay display;
    std::optional<NotificationDaemon> dunst;
    std::optional<std::string> failure;

    Desktop() {
        failure = bus.start();
        if (!failure)
            failure = display.start();
        if (!failure) {
            dunst.emplace(bus, display);
            failure = dunst->start();
        }
    }
};

Meeting meetingOf(const std::string& title, double duration) {
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.title = title;
    meeting.duration = duration;
    return meeting;
}

// The notices dunst shows, read through its history after closing them all: summary and body by id.
struct Shown {
    std::uint32_t id;
    std::string summary, body;
};

class TranscriptNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = std::make_unique<Desktop>();
        if (desktop_->failure)
            GTEST_SKIP() << *desktop_->failure;
    }

    NotificationDaemon& dunst() { return *desktop_->dunst; }
    const std::string& address() const { return desktop_->bus.address(); }

    std::vector<Shown> closeAllAndReadHistory() {
        // Closed notices reach the history as dunst gets round to them, which a loaded machine can delay:
        // wait for every displayed one to arrive there rather than for a fixed moment.
        int closing = dunst().displayedCount();
        int before = std::atoi(dunst().dunstctl("count history").c_str());
        dunst().dunstctl("close-all");
        std::vector<Shown> shown;
        QtTestApplication::runUntil([&] {
            return dunst().displayedCount() == 0 &&
                   std::atoi(dunst().dunstctl("count history").c_str()) >= before + closing;
        });
        auto history = nlohmann::json::parse(dunst().dunstctl("history"), nullptr, false);
        if (history.is_discarded())
            return shown;
        for (const auto& entry : history["data"][0])
            shown.push_back({entry["id"]["data"].get<std::uint32_t>(), entry["summary"]["data"].get<std::string>(),
                             entry["body"]["data"].get<std::string>()});
        return shown;
    }

    QtTestApplication app;
    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    LibraryNavigator navigator;
    std::unique_ptr<Desktop> desktop_;
};

// A notification server that lists its capabilities but refuses every notice.
class RefusingServer final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities"))
            connection.send(message.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
        else
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"),
                                                     QStringLiteral("Too many notifications")));
        return true;
    }
};

} // namespace

TEST(TranscriptNotifierBody, SaysTheDurationFromOneSecondOn) {
    EXPECT_EQ(TranscriptNotifier::body(0.5), "The transcript is ready");
    EXPECT_EQ(TranscriptNotifier::body(std::nan("")), "The transcript is ready");
    EXPECT_EQ(TranscriptNotifier::body(-3), "The transcript is ready");
    EXPECT_EQ(TranscriptNotifier::body(1), "The transcript is ready · 1s");
    EXPECT_EQ(TranscriptNotifier::body(330), "The transcript is ready · 5m 30s");
}

TEST_F(TranscriptNotifierTest, PostsTheBodyFormsAndReplacesTheNoticeOfTheSameMeeting) {
    QtBusConnections connections(address());
    TranscriptNotifier notifier(navigator, defaults, connections.connect());
    notifier.isApplicationActive = [] { return false; };
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return notifier.lastAuthorizationStatus().has_value(); }));
    EXPECT_EQ(notifier.lastAuthorizationStatus(), TranscriptNotifier::AuthorizationStatus::authorized);

    Meeting brief = meetingOf("Stand-up", 0.5), second = meetingOf("", 1);
    notifier.postTranscriptReady(brief);
    notifier.postTranscriptReady(second);
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return dunst().displayedCount() == 2; }));
    // The same meeting again, twice in a row: still one notice for it, the newest.
    brief.title = "Stand-up (renamed)";
    notifier.postTranscriptReady(brief);
    brief.duration = 330;
    notifier.postTranscriptReady(brief);
    // dunst takes a replaced notice off the screen and back as it gets round to it, so the count is read once
    // it holds again; a third notice would stay, and the history below would show it.
    QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_TRUE(QtTestApplication::runUntil([&] { return dunst().displayedCount() == 2; }))
        << dunst().displayedCount() << " shown";

    auto shown = closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 2u);
    std::map<std::string, std::string> bodies;
    for (const auto& notice : shown)
        bodies[notice.summary] = notice.body;
    EXPECT_EQ(bodies["Stand-up (renamed)"], "The transcript is ready · 5m 30s");
    EXPECT_EQ(bodies[""], "The transcript is ready · 1s");
}

TEST_F(TranscriptNotifierTest, PostsNothingWhileActiveOrWhenTurnedOff) {
    QtBusConnections connections(address());
    TranscriptNotifier notifier(navigator, defaults, connections.connect());
    bool active = true;
    notifier.isApplicationActive = [&] { return active; };
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return notifier.lastAuthorizationStatus().has_value(); }));

    notifier.postTranscriptReady(meetingOf("In front", 60));
    active = false;
    defaults.set("notifiesTranscriptReady", JsonValue(false));
    notifier.postTranscriptReady(meetingOf("Turned off", 60));
    // A value that is not a Boolean counts as on.
    defaults.set("notifiesTranscriptReady", JsonValue("no"));
    notifier.postTranscriptReady(meetingOf("Odd setting", 60));
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return dunst().displayedCount() == 1; }));
    auto shown = closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Odd setting");
}

TEST_F(TranscriptNotifierTest, AClickOpensItsMeetingInTheLibrary) {
    QtBusConnections connections(address());
    TranscriptNotifier notifier(navigator, defaults, connections.connect());
    notifier.isApplicationActive = [] { return false; };
    int libraryOpened = 0;
    notifier.openLibrary = [&] { ++libraryOpened; };
    navigator.setRequestedTime(42.0);

    Meeting meeting = meetingOf("Planning", 90);
    notifier.postTranscriptReady(meeting);
    ASSERT_TRUE(QtTestApplication::runUntil([&] { return dunst().displayedCount() == 1; }));
    // Under load the click once never came back within a minute. dunst closes a notice whose action it
    // invoked, so asking again while the notice is still shown and nothing has arrived cannot click twice.
    dunst().dunstctl("action 0");
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(QtTestApplication::runUntil(
        [&] {
            if (libraryOpened == 0 && std::chrono::steady_clock::now() - asked > std::chrono::seconds(5) &&
                dunst().displayedCount() == 1) {
                dunst().dunstctl("action 0");
                asked = std::chrono::steady_clock::now();
            }
            return libraryOpened > 0;
        },
        std::chrono::minutes(3)));
    EXPECT_EQ(libraryOpened, 1);
    EXPECT_EQ(navigator.requestedMeetingID(), meeting.id);
    // A pending time request is cleared before the meeting request is set.
    EXPECT_EQ(navigator.requestedTime(), std::nullopt);

    // A text that names no meeting: only the library comes up.
    navigator.setRequestedTime(7.0);
    notifier.openMeeting("not-a-uuid");
    EXPECT_EQ(libraryOpened, 2);
    EXPECT_EQ(navigator.requestedMeetingID(), meeting.id);
    EXPECT_EQ(navigator.requestedTime(), 7.0);
}

// Without a server nothing is posted and nothing is logged; a server that refuses the notice costs one log
// line and leaves the notifier authorized.
TEST(TranscriptNotifierUnposted, OnlyARefusalIsLogged) {
    using Status = TranscriptNotifier::AuthorizationStatus;
    struct Case {
        const char* name;
        bool refusingServer;
        Status status;
        std::optional<std::string> logged;
    };
    const Case cases[] = {
        {"no server", false, Status::denied, std::nullopt},
        {"a server that refuses", true, Status::authorized, "notifications: could not post — Too many notifications"},
    };
    QtTestApplication app;
    for (const Case& row : cases) {
        TemporaryFolder folder;
        LogCapture log(folder.path());
        UserDefaults defaults(folder.path() / "defaults.json");
        LibraryNavigator navigator;
        PrivateSessionBus bus;
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        QtBusConnections connections(bus.address());
        QDBusConnection serverBus = connections.connect();
        RefusingServer server;
        if (row.refusingServer) {
            ASSERT_TRUE(serverBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
            ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }

        TranscriptNotifier notifier(navigator, defaults, connections.connect());
        notifier.isApplicationActive = [] { return false; };
        ASSERT_TRUE(QtTestApplication::runUntil([&] { return notifier.lastAuthorizationStatus().has_value(); }))
            << row.name;
        EXPECT_EQ(notifier.lastAuthorizationStatus(), row.status) << row.name;
        notifier.postTranscriptReady(meetingOf("Unposted", 60));
        if (row.logged) {
            ASSERT_TRUE(QtTestApplication::runUntil([&] { return log.contains("notifications: could not post — "); }))
                << row.name;
            EXPECT_TRUE(log.contains(*row.logged)) << row.name;
        } else {
            QtTestApplication::runUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_FALSE(log.contains("notifications:")) << row.name;
        }
        EXPECT_EQ(notifier.lastAuthorizationStatus(), row.status) << row.name;
    }
}
