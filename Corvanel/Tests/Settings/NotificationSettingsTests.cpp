#include "Corvanel/Settings/NotificationSettings.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Status = NotificationSettings::Status;

// The test's own session bus, with dunst answering on it or nothing; and a PATH of the test's own, where
// the desktops' settings programs are scripts that write down how they were started. ctest runs each
// case in a process of its own, so the environment stays with it.
class NotificationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto failure = bus.start())
            GTEST_SKIP() << *failure;
        fs::create_directories(bin);
        ::setenv("PATH", bin.c_str(), 1);
    }

    std::optional<std::string> startDunst() {
        if (auto failure = display.start())
            return failure;
        dunst.emplace(bus, display);
        return dunst->start();
    }
    // A stand-in for a desktop's settings program.
    void install(const std::string& program) {
        const fs::path path = bin / program;
        std::ofstream(path) << "#!/bin/sh\necho \"" << program << " $*\" >> '" << opened.string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string openedSoFar() const {
        std::ifstream in(opened);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the notifier has answered `rows`' read.
    static bool readDone(NotificationSettings& rows) {
        return test::QtTestApplication::runUntil([&] { return rows.status().has_value(); });
    }

    test::QtTestApplication app;
    test::TemporaryFolder folder;
    fs::path bin = folder.path() / "bin";
    fs::path opened = folder.path() / "opened";
    UserDefaults defaults{folder.path() / "defaults.json"};
    LibraryNavigator navigator;
    test::PrivateSessionBus bus;
    test::VirtualDisplay display;
    std::optional<test::NotificationDaemon> dunst;
};

TEST_F(NotificationSettingsTest, TheSwitchIsOnWhileANotificationServerAnswers) {
    if (auto failure = startDunst())
        GTEST_SKIP() << *failure;
    test::QtBusConnections connections(bus.address());
    TranscriptNotifier notifier(navigator, defaults, connections.connect());

    // Before any read has answered the switch shows off, whatever is stored.
    NotificationSettings rows(defaults, &notifier);
    EXPECT_EQ(rows.status(), std::nullopt);
    EXPECT_TRUE(rows.notifies());
    EXPECT_FALSE(rows.shownOn());
    QSignalSpy shown(&rows, &NotificationSettings::shownOnChanged);
    rows.appear();
    ASSERT_TRUE(readDone(rows));
    EXPECT_EQ(rows.status(), Status::authorized);
    EXPECT_TRUE(rows.shownOn());
    EXPECT_FALSE(rows.showsDeniedNote());
    EXPECT_EQ(shown.count(), 1);

    // Rows made again start from what the last read found.
    NotificationSettings again(defaults, &notifier);
    EXPECT_EQ(again.status(), Status::authorized);
    EXPECT_TRUE(again.shownOn());
}

TEST_F(NotificationSettingsTest, WithNoServerTheNoteSaysSoAndOffersTheDesktopsSettings) {
    test::QtBusConnections connections(bus.address());
    TranscriptNotifier notifier(navigator, defaults, connections.connect());
    install("systemsettings");
    NotificationSettings rows(defaults, &notifier);
    rows.appear();
    ASSERT_TRUE(readDone(rows));
    EXPECT_EQ(rows.status(), Status::denied);
    EXPECT_TRUE(rows.notifies());
    EXPECT_FALSE(rows.shownOn());
    EXPECT_TRUE(rows.showsDeniedNote());
    EXPECT_TRUE(rows.canOpenSystemSettings());

    // GNOME's program is preferred when both are there; the list of arguments names the page.
    install("gnome-control-center");
    EXPECT_EQ(NotificationSettings::systemSettingsCommand(),
              QStringList({QString::fromStdString((bin / "gnome-control-center").string()), "notifications"}));
    fs::remove(bin / "gnome-control-center");
    rows.openSystemSettings();
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !openedSoFar().empty(); }));
    EXPECT_EQ(openedSoFar(), "systemsettings kcm_notifications\n");

    // Without either there is nothing to open: the note stays, its button goes at the next read.
    fs::remove(bin / "systemsettings");
    QSignalSpy canOpen(&rows, &NotificationSettings::canOpenSystemSettingsChanged);
    rows.applicationBecameActive();
    EXPECT_FALSE(rows.canOpenSystemSettings());
    EXPECT_EQ(canOpen.count(), 1);
    EXPECT_TRUE(rows.showsDeniedNote());
    rows.openSystemSettings();
}

TEST_F(NotificationSettingsTest, TurningTheSwitchStoresTheChoiceAndAsksOnlyWhereNoServerAnswers) {
    struct Case {
        const char* name;
        std::optional<Status> status;
        bool turnedTo;
        bool opensSettings;
        bool shownOn;
    } cases[] = {
        {"on, nothing read yet", std::nullopt, true, false, false},
        {"on, no server", Status::denied, true, true, false},
        {"on, a server answers", Status::authorized, true, false, true},
        {"off, nothing read yet", std::nullopt, false, false, false},
        {"off, no server", Status::denied, false, false, false},
        {"off, a server answers", Status::authorized, false, false, false},
    };
    install("gnome-control-center");
    test::QtBusConnections connections(bus.address());
    const bool hasDunst = !startDunst().has_value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == Status::authorized && !hasDunst)
            continue;
        fs::remove(opened);
        defaults.set("notifiesTranscriptReady", JsonValue(!c.turnedTo));
        // Only dunst's bus answers; the other connection goes to a bus without a server.
        test::PrivateSessionBus quiet;
        std::optional<test::QtBusConnections> quietConnections;
        QDBusConnection connection = connections.connect();
        if (c.status == Status::denied) {
            ASSERT_EQ(quiet.start(), std::nullopt);
            quietConnections.emplace(quiet.address());
            connection = quietConnections->connect();
        }
        TranscriptNotifier notifier(navigator, defaults, connection);
        NotificationSettings rows(defaults, &notifier);
        if (c.status) {
            rows.appear();
            ASSERT_TRUE(readDone(rows));
            ASSERT_EQ(rows.status(), c.status);
        }

        rows.setNotifies(c.turnedTo);
        EXPECT_EQ(UserDefaults(defaults.file()).boolean("notifiesTranscriptReady"), c.turnedTo);
        EXPECT_EQ(rows.notifies(), c.turnedTo);
        EXPECT_EQ(rows.shownOn(), c.shownOn);
        if (c.opensSettings) {
            ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !openedSoFar().empty(); }));
            EXPECT_EQ(openedSoFar(), "gnome-control-center notifications\n");
        } else {
            EXPECT_EQ(openedSoFar(), "");
        }
        // The note follows the status alone, also with the choice off.
        EXPECT_EQ(rows.showsDeniedNote(), c.status == Status::denied);
    }
}

} // namespace
} // namespace corvanel
