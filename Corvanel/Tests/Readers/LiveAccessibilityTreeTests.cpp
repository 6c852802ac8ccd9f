#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "Corvanel/App/DesktopMeetingApps.h"
#include "Corvanel/Tests/CommandLine/CorvanelProcess.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "CorvanelKit/Detection/BrowserMeetings.h"
#include "CorvanelKit/Readers/HeldSwitches.h"
#include "CorvanelKit/Readers/LiveAXTree.h"
#include "CorvanelKit/Readers/MuteOnlyReader.h"
#include "CorvanelKit/Readers/ZoomMeetingReader.h"
#include "Platform/Accessibility/LiveAtspiTree.h"
#include "Platform/System/AccessibilityTrust.h"
#include "CorvanelKit/Tests/Capture/FakeSoundServer.h"
#include "Platform/Tests/System/AccessibilityBusLauncher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// A private session bus, its accessibility service, an X server and our fixture window on them.
class AccessibleDesktop {
public:
    std::optional<std::string> start(bool switchedOn, int tiles = 4, std::vector<std::string> arguments = {}) {
        if (auto failure = bus.start())
            return failure;
        if (auto failure = display.start())
            return failure;
        if (auto failure = launcher.start(switchedOn))
            return failure;
        platform::forgetProcessAccessibilityTrust();
        std::vector<std::string> command{CORVANEL_ACCESSIBILITY_FIXTURE, "--tiles", std::to_string(tiles)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        fixture = test::spawnChild(command, environment(), std::nullopt);
        if (fixture <= 0)
            return std::string("the fixture program could not be started");
        // The window is on the bus once its application lists it.
        if (!test::waitUntilReady([&] { return !LiveAXTree::shared()->windows(application()).windows.empty(); }))
            return std::string("the fixture's window did not reach the accessibility bus within a minute");
        return std::nullopt;
    }
    ~AccessibleDesktop() { test::stopChild(fixture); }

    std::vector<std::string> environment() const {
        return {"PATH=/usr/bin:/bin",
                "DISPLAY=" + display.display(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "HOME=" + home.path().string(),
                "XDG_RUNTIME_DIR=" + home.path().string(),
                "QT_QPA_PLATFORM=xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                "ASAN_OPTIONS=detect_leaks=0"};
    }
    AXElement application() const { return AXElement::liveApplication(fixture); }

    test::TemporaryFolder home;
    test::PrivateSessionBus bus;
    test::VirtualDisplay display;
    test::AccessibilityBusLauncher launcher{bus};
    pid_t fixture = -1;
};

// The button of the fixture window, found by a walk.
std::vector<std::pair<AXElement, AXValues>> walkAll(AXTreeSource& tree, const AXElement& window) {
    std::vector<std::pair<AXElement, AXValues>> seen;
    int budget = 1000;
    tree.walk(window, {"AXRole", "AXTitle", "AXDescription", "AXSize"}, 0, 50, budget, tree.clock().now() + 60s,
              [&](const AXElement& element, const AXValues& values, int) -> std::optional<int> {
                  seen.emplace_back(element, values);
                  return 0;
              });
    return seen;
}

TEST(LiveAccessibilityTree, ListsWalksAndFollowsTheFixture) {
    test::TemporaryFolder logs;
    test::LogCapture log{logs.path()};
    // No accessibility bus: no applications.
    EXPECT_EQ(platform::LiveAtspiTree::shared().applications(), std::nullopt);

    AccessibleDesktop desktop;
    if (auto failure = desktop.start(false))
        GTEST_SKIP() << *failure;
    auto tree = LiveAXTree::shared();
    const auto windows = tree->windows(desktop.application());
    ASSERT_EQ(windows.windows.size(), 1u);
    EXPECT_FALSE(windows.busy);

    // A window that shows no web document tells nothing about a call.
    EXPECT_EQ(BrowserMeetings::meetingTab(*tree, desktop.fixture, "google-chrome").kind,
              BrowserMeetings::TabAnswer::Kind::unknown);

    const auto seen = walkAll(*tree, windows.windows[0]);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].second.text("AXRole"), "AXWindow");
    EXPECT_TRUE(seen[0].second.pair("AXSize"));
    std::vector<std::string> descriptions;
    std::optional<AXElement> button, tile;
    for (const auto& [element, values] : seen) {
        if (values.text("AXRole") == "AXStaticText")
            descriptions.push_back(values.text("AXDescription").value_or(""));
        if (values.text("AXDescription") == "Participant tile 2")
            tile = element;
        if (values.text("AXRole") == "AXButton" && values.text("AXTitle") == "Mute")
            button = element;
    }
    EXPECT_EQ(descriptions, (std::vector<std::string>{"Participant tile 1", "Participant tile 2", "Participant tile 3",
                                                      "Participant tile 4"}));
    ASSERT_TRUE(button);
    ASSERT_TRUE(tile);
    const auto parent = tree->attributes(*button, {"AXParent"}).values->parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(tree->processKey(*button), tree->processKey(*parent));

    // Read together, each element answers for itself, in order: the button without a description of its
    // own has its name asked after, an element that is gone answers nothing, and a tile its description.
    const AXElement gone = AXElement::live(button->liveElement()->bus, "/org/a11y/atspi/accessible/4000000000");
    const auto together = tree->attributesOfAll({*button, gone, *tile}, {"AXDescription"});
    ASSERT_EQ(together.size(), 3u);
    ASSERT_TRUE(together[0].values);
    EXPECT_EQ(together[0].values->text("AXDescription"), "Mute");
    EXPECT_FALSE(together[1].values);
    EXPECT_FALSE(together[1].busy);
    ASSERT_TRUE(together[2].values);
    EXPECT_EQ(together[2].values->text("AXDescription"), "Participant tile 2");

    {
        // The mute-only reader follows each flip of the button; its search switched the desktop on, and
        // recorded that beside the log.
        MuteOnlyReader reader(MeetingAppDetector::Kind::teams, desktop.fixture, tree);
        EXPECT_EQ(reader.look()->isSelfMuted, false);
        EXPECT_EQ(desktop.launcher.isEnabled(), "true");
        const auto entries = HeldSwitches::read(HeldSwitches::fileURL());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].attribute, "org.a11y.Status.IsEnabled");
        EXPECT_EQ(entries[0].holder, ::getpid());
        for (const bool muted : {true, false, true}) {
            ::kill(desktop.fixture, SIGUSR1);
            EXPECT_TRUE(test::waitUntilReady([&] { return reader.look()->isSelfMuted == muted; })) << muted;
        }

        // A stopped application does not answer in time: busy, not unreadable.
        ::kill(desktop.fixture, SIGSTOP);
        const auto started = std::chrono::steady_clock::now();
        const auto stopped = tree->attributes(*button, {"AXRole", "AXTitle"});
        const auto took = std::chrono::steady_clock::now() - started;
        ::kill(desktop.fixture, SIGCONT);
        EXPECT_TRUE(stopped.busy);
        EXPECT_FALSE(stopped.values);
        EXPECT_LT(took, 10s); // one round of time-outs, not the bus's default of 25 s
        ::kill(desktop.fixture, SIGSTOP);
        const auto stoppedTogether = tree->attributesOfAll({*button, *parent}, {"AXDescription"});
        ::kill(desktop.fixture, SIGCONT);
        for (const auto& read : stoppedTogether) {
            EXPECT_TRUE(read.busy);
            EXPECT_FALSE(read.values);
        }
        EXPECT_TRUE(test::waitUntilReady([&] { return tree->attributes(*button, {"AXRole"}).values.has_value(); }));
    }
    // The last holder let go: the switch it found off is off again, and its record is gone.
    EXPECT_EQ(desktop.launcher.isEnabled(), "false");
    EXPECT_FALSE(std::filesystem::exists(HeldSwitches::fileURL()));
    EXPECT_TRUE(log.contains("speakers: reading whether you're muted from teams's microphone button"));
}

TEST(LiveAccessibilityTree, TheZoomReaderReadsTheTilesAndFollowsAnUnmute) {
    // The log, and any record of a held switch beside it, stay in the test's own folder.
    test::TemporaryFolder logs;
    test::LogCapture log{logs.path()};
    AccessibleDesktop desktop;
    if (auto failure = desktop.start(true, 3, {"--zoom"}))
        GTEST_SKIP() << *failure;
    ZoomMeetingReader reader(desktop.fixture, YourNames({"person 1"}), LiveAXTree::shared());
    const auto first = reader.look();
    ASSERT_TRUE(first) << reader.lastMiss().value_or("");
    using Participant = MeetingSnapshot::Participant;
    EXPECT_EQ(first->participants, (std::vector<Participant>{{"name:person 1", "Person 1", true, true},
                                                             {"name:person 2", "Person 2", false, true},
                                                             {"name:person 3", "Person 3", false, true}}));
    EXPECT_TRUE(first->speaking.empty()); // two others, both muted
    EXPECT_TRUE(first->inferred);
    EXPECT_EQ(first->isSelfMuted, true);

    // The fixture unmutes the user's tile, then Person 2's: the only unmuted other is the one speaking.
    ::kill(desktop.fixture, SIGUSR2);
    EXPECT_TRUE(test::waitUntilReady([&] {
        const auto seen = reader.look();
        return seen && seen->isSelfMuted == false;
    }));
    ::kill(desktop.fixture, SIGUSR2);
    std::optional<MeetingSnapshot> unmuted;
    EXPECT_TRUE(test::waitUntilReady([&] {
        unmuted = reader.look();
        return unmuted && unmuted->speaking == std::set<std::string>{"name:person 2"};
    }));
    ASSERT_TRUE(unmuted);
    EXPECT_EQ(unmuted->participants.at(1).isMuted, false);
    EXPECT_EQ(unmuted->participants.at(2).isMuted, true);
}

TEST(LiveAccessibilityTree, ReadsABrowsersMeetingFromTheWebDocumentOfItsWindow) {
    AccessibleDesktop desktop;
    if (auto failure = desktop.start(true, 1, {"--web-document", "Meet \u2013 abc-defg-hij"}))
        GTEST_SKIP() << *failure;
    auto tree = LiveAXTree::shared();

    // The document's title is its tab; the tree gives no address for it.
    using BrowserMeetings::TabAnswer;
    EXPECT_EQ(BrowserMeetings::permission(*tree, desktop.fixture), BrowserMeetings::Permission::granted);
    const auto tabs = BrowserMeetings::listTabs(*tree, desktop.fixture);
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->size(), 1u);
    EXPECT_EQ((*tabs)[0].url, "");
    EXPECT_EQ((*tabs)[0].title, "Meet \u2013 abc-defg-hij");
    const TabAnswer answer = BrowserMeetings::meetingTab(*tree, desktop.fixture, "google-chrome");
    ASSERT_EQ(answer.kind, TabAnswer::Kind::meeting);
    EXPECT_EQ(answer.meeting->kind, MeetingAppDetector::Kind::googleMeet);
    EXPECT_EQ(answer.meeting->meetCode, "abc-defg-hij");
    EXPECT_EQ(answer.meeting->browserBundleID, "google-chrome");

    // The application's own look at the call, with the fixture as the browser recording the microphone.
    auto server = std::make_shared<test::FakeSoundServer>();
    platform::ClientStream stream;
    stream.direction = platform::ClientStream::Direction::record;
    stream.index = 1;
    stream.processID = desktop.fixture;
    server->setStreams({stream});
    MeetingAudioMonitor::Sources sources;
    sources.server = server;
    sources.identify = [&](std::int32_t pid) -> std::optional<std::string> {
        return pid == desktop.fixture ? std::optional<std::string>("google-chrome") : std::nullopt;
    };
    sources.ownPid = ::getpid();
    sources.log = [](const std::string&) {};
    DesktopMeetingApps apps(sources, tree, [&](const std::string& id) -> std::optional<std::int32_t> {
        return id == "google-chrome" ? std::optional(desktop.fixture) : std::nullopt;
    });
    const auto watch = apps.watchMeetingPlace();
    std::optional<MeetingPlaceWatch::Found> found;
    EXPECT_TRUE(test::waitUntilReady([&] { return (found = watch->look(std::nullopt)).has_value(); }));
    watch->stop();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->origin, (Meeting::Origin{"googleMeet", std::nullopt, "google-chrome"}));
    EXPECT_EQ(found->name, "Google Meet in google-chrome");
    EXPECT_TRUE(found->fromBrowserTab);
}

TEST(MeetingWindowProbeEndToEnd, DumpsTheFixtureAndReplaysWhatTheReaderSaw) {
    AccessibleDesktop desktop;
    if (auto failure = desktop.start(true))
        GTEST_SKIP() << *failure;
    test::TemporaryFolder output;
    auto variables = desktop.environment();
    variables.push_back("XDG_DATA_HOME=" + (output.path() / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (output.path() / "config").string());
    const std::string target = "pid:" + std::to_string(desktop.fixture);
    const std::string folder = (output.path() / "probe").string();

    const auto dumped = test::runCorvanel(
        {"--meeting-window-probe", "dump", target, "--looks", "2", "--interval", "0.1", "--folder", folder}, variables);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const std::filesystem::path text = folder + "/probe-pid-" + std::to_string(desktop.fixture) + ".txt";
    EXPECT_EQ(dumped.out, text.string() + "\n");
    const std::string report = AtomicFile::read(text);
    EXPECT_NE(report.find(target + " ?, pid " + std::to_string(desktop.fixture) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("application role: error 0; windows: error 0, 1 listed"), std::string::npos) << report;
    EXPECT_NE(report.find("AXButton title=“Mute”"), std::string::npos) << report;
    EXPECT_NE(report.find("desc=“Participant tile 3”"), std::string::npos) << report;
    EXPECT_NE(report.find("== Look 2 (+0.1 s): "), std::string::npos) << report;
    auto json = text;
    json.replace_extension(".json");
    for (const auto& file : {text, json})
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The reader's lines on the live window and on its recording agree, but for the time each look took.
    const auto reported = test::runCorvanel({"--meeting-window-probe", "report", "teams", target, "--looks", "2",
                                             "--interval", "0", "--folder", folder},
                                            variables);
    ASSERT_EQ(reported.status, 0) << reported.err;
    const auto replayed =
        test::runCorvanel({"--meeting-window-probe", "replay", "teams", json.string(), "--looks", "2"}, variables);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    const auto withoutTimes = [](std::string lines) {
        std::string out;
        std::size_t at = 0;
        while (at < lines.size()) {
            auto end = lines.find('\n', at);
            std::string line = lines.substr(at, end - at);
            if (const auto open = line.find(" ("), close = line.find(" ms)"); open != std::string::npos &&
                                                                              close != std::string::npos)
                line.erase(open, close + 4 - open);
            out += line + "\n";
            at = end == std::string::npos ? lines.size() : end + 1;
        }
        return out;
    };
    const std::string live = withoutTimes(AtomicFile::read(folder + "/reader-teams.txt"));
    EXPECT_EQ(live, "look 1: people []; speaking []; unmuted\nlook 2: people []; speaking []; unmuted\n");
    EXPECT_EQ(withoutTimes(replayed.out), "corvanel_accessibility_fixture ?, recorded\n" + live);

    // Words that make no probe, and a recording that does not decode.
    EXPECT_EQ(test::runCorvanel({"--meeting-window-probe", "replay", "nokind", json.string()}, variables).status, 2);
    AtomicFile::write(output.path() / "bad.json", R"({"bundleID": "x"})");
    const auto bad = test::runCorvanel(
        {"--meeting-window-probe", "replay", "teams", (output.path() / "bad.json").string()}, variables);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.json"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("windows"), std::string::npos) << bad.err;
}

TEST(MeetingWindowProbeEndToEnd, EachReaderFixtureReplaysIntoTheReadersLines) {
    test::TemporaryFolder home;
    const std::vector<std::string> variables{"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                             "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                             "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                             "ASAN_OPTIONS=detect_leaks=0"};
    // The probe's readers know the user only by the account's name, which no fixture shows: the user is
    // known by the application's own marks of the user, or not at all (Zoom).
    struct Case {
        std::string kind;
        std::string fixture;
        std::string header;
        std::string look;
    };
    const Case cases[] = {
        {"zoom", "zoom-meeting.json", "us.zoom.Zoom 6.2.5, recorded",
         "people [\"Ana Lima\", \"Bob Stone\", \"陈伟\", \"Dana Fox\"]; speaking [] (inferred); muted"},
        {"slack", "slack-huddle.json", "com.slack.Slack 4.41.97, recorded",
         "people [\"Ana Lima (self)\", \"Bob Stone\", \"?\"]; speaking [\"Bob Stone\"]; muted"},
        {"googleMeet", "google-meet-tab.json", "google-chrome 131.0.6778.85, recorded",
         "people [\"Bob Stone\", \"Carla Ruiz\", \"Dan Ito\", \"Ana Lima (self)\"]; speaking [\"Bob Stone\"]; "
         "unmuted"},
        {"googleMeet", "google-meet-picture-in-picture.json", "google-chrome 131.0.6778.85, recorded",
         "people [\"Bob Stone\", \"Carla Ruiz\", \"Ana Lima (self)\"]; speaking [\"Bob Stone\"]; muted"},
        {"tencentMeeting", "tencent-meeting.json", "wemeetapp 3.19.2, recorded",
         "people [\"Ana Lima (self)\", \"Bob Stone\", \"Carla Ruiz\", \"Dan Ito\"]; speaking [\"Bob Stone\", "
         "\"Dan Ito\"]; muted"},
    };
    for (const Case& row : cases) {
        const auto replayed = test::runCorvanel({"--meeting-window-probe", "replay", row.kind,
                                                 std::string(CORVANEL_KIT_FIXTURES) + "/Readers/" + row.fixture,
                                                 "--looks", "2"},
                                                variables);
        ASSERT_EQ(replayed.status, 0) << replayed.err;
        std::istringstream lines(replayed.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, row.header);
        for (int look = 1; look <= 2; ++look) {
            ASSERT_TRUE(std::getline(lines, line)) << row.fixture;
            const auto times = line.find(" ms): ");
            ASSERT_NE(times, std::string::npos) << line;
            EXPECT_EQ(line.substr(0, line.find(" (")), "look " + std::to_string(look));
            EXPECT_EQ(line.substr(times + 6), row.look) << row.fixture;
        }
    }
}

TEST(MeetingWindowProbeEndToEnd, WithoutTheAccessibilityBusTheProbeSaysSo) {
    test::PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    test::TemporaryFolder output;
    const std::vector<std::string> variables{"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                             "HOME=" + output.path().string(),
                                             "XDG_RUNTIME_DIR=" + output.path().string(),
                                             "ASAN_OPTIONS=detect_leaks=0"};
    const std::string folder = (output.path() / "probe").string();
    const auto dumped =
        test::runCorvanel({"--meeting-window-probe", "dump", "pid:1", "--folder", folder}, variables);
    EXPECT_EQ(dumped.status, 1);
    EXPECT_EQ(AtomicFile::read(folder + "/probe-pid-1.txt"),
              "Corvanel may not read other apps: the accessibility bus doesn't answer this copy.\n");
}

} // namespace
} // namespace corvanel
