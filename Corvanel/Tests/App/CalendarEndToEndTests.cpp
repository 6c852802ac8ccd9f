#include "Corvanel/Tests/App/EndToEndFixture.h"
#include "Platform/Tests/System/CalendarServiceLauncher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace corvanel {

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;

// A time as iCalendar writes it in UTC ("20260302T095500Z").
std::string icalendarTime(std::time_t time) {
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Lists the accessible objects that are on screen, one "role<TAB>name<TAB>text" line each: the text is
// what a combo box or a text shows.
const std::string paneNamesScript = test::e2e::accessibilityScript(R"(
def shown(node, depth):
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, t.characterCount)
    except Exception:
        pass
    print(node.getRoleName() + "\t" + (node.name or "") + "\t" + text)
everywhere(shown)
)");

} // namespace

class CalendarEndToEnd : public EndToEnd {
protected:
    // Records about three seconds from the panel and gives the meeting as meeting.json holds it once stopped.
    std::optional<nlohmann::json> recordBriefly() {
        std::optional<Geometry> icon;
        if (!launchAndStartRecording(icon))
            return std::nullopt;
        std::this_thread::sleep_for(3s);
        if (!stopRecordingFromPanel(*icon))
            return std::nullopt;
        return onlyMeeting();
    }
};

TEST_F(CalendarEndToEnd, ARecordingInACalendarMeetingIsNamedAfterIt) {
    // A Zoom meeting of the user's own calendar, under way now.
    test::CalendarServiceLauncher calendars(bus);
    const std::time_t now = std::time(nullptr);
    calendars.addCalendar("work-calendar", "Work",
                          "BEGIN:VEVENT\r\nUID:planning-1\r\nDTSTART:" + icalendarTime(now - 300) +
                              "\r\nDTEND:" + icalendarTime(now + 3600) +
                              "\r\nSUMMARY:Quarterly planning\r\nLOCATION:https://zoom.us/j/5550001\r\nEND:VEVENT\r\n");
    if (auto failed = calendars.start())
        GTEST_SKIP() << *failed;

    std::optional<nlohmann::json> meeting = recordBriefly();
    ASSERT_TRUE(meeting) << applicationLog();

    // The title may follow the event a moment after the stop.
    EXPECT_TRUE(waitFor(patience, [&] {
        meeting = onlyMeeting();
        return meeting && meeting->value("title", "") == "Quarterly planning";
    })) << meeting->dump() << "\n"
        << applicationLog();
    ASSERT_TRUE(meeting->contains("event")) << meeting->dump();
    EXPECT_EQ((*meeting)["event"].value("title", ""), "Quarterly planning");
    EXPECT_EQ((*meeting)["event"]["invited"], nlohmann::json::array());
    EXPECT_EQ(stopApplication(), 0);
}

TEST_F(CalendarEndToEnd, AnUnplannedRecordingIsAddedToTheOwnCalendarWithItsLink) {
    test::CalendarServiceLauncher calendars(bus);
    calendars.addCalendar("personal-calendar", "Personal", "");
    if (auto failed = calendars.start())
        GTEST_SKIP() << *failed;
    std::optional<nlohmann::json> meeting = recordBriefly();
    ASSERT_TRUE(meeting) << applicationLog();
    const std::string link = "corvanel://meeting/" + meeting->value("id", "");

    // The calendar service keeps its calendars in its own folders: the new calendar's source, and its
    // events in the calendar file the service writes a moment after a change.
    auto ownCalendarHolds = [&] {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(calendars.folder() / "config" / "evolution" / "sources", error)) {
            std::ifstream source(entry.path());
            std::stringstream text;
            text << source.rdbuf();
            if (text.str().find("DisplayName=Corvanel\n") == std::string::npos)
                continue;
            std::ifstream events(calendars.folder() / "data" / "evolution" / "calendar" / entry.path().stem() /
                                 "calendar.ics");
            std::stringstream held;
            held << events.rdbuf();
            if (held.str().find(link) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(patience, ownCalendarHolds)) << applicationLog();
    EXPECT_EQ(stopApplication(), 0);
}

TEST_F(CalendarEndToEnd, TheMeetingsPaneShowsAccessAndTakesTheCalendarForUnplannedMeetings) {
    test::CalendarServiceLauncher calendars(bus);
    calendars.addCalendar("work-calendar", "Work", "");
    if (auto failed = calendars.start())
        GTEST_SKIP() << *failed;
    startApplication();

    // Settings from the library window's keys, then the Meetings tab as assistive technologies press it.
    const auto settings = settingsAtTab("Meetings");
    ASSERT_TRUE(settings);
    std::string pressed;

    // The calendar service answers: access is allowed and the calendar picker shows.
    std::ofstream(root.path() / "shown.py") << paneNamesScript;
    auto shownNames = [&] { return run({"/usr/bin/python3", (root.path() / "shown.py").string()}); };
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] {
        names = shownNames();
        return names.find("\tAllowed\t") != std::string::npos && names.find("\tAdd them to\t") != std::string::npos;
    })) << names << applicationLog();
    EXPECT_NE(names.find("combo box\tAdd them to\t\ntext\t\tCorvanel (on this computer)\n"), std::string::npos) << names;
    EXPECT_NE(names.find("combo box\tOffer to join and record\t\ntext\t\t1 minute before\n"), std::string::npos)
        << names;
    std::this_thread::sleep_for(500ms);
    screenshot(settings->second, "app-settings-calendar");

    // The Work calendar chosen from the list by keyboard is kept for the next unplanned meeting.
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    auto chosen = [&] {
        std::ifstream file(defaults);
        const nlohmann::json stored = nlohmann::json::parse(file, nullptr, false);
        return stored.is_object() ? stored.value("unplannedMeetingsCalendar", "") : "";
    };
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("combo box", "Add them to", "setfocus")) == "done\n";
    })) << pressed << shownNames();
    xdotool({"windowfocus", "--sync", settings->first});
    // Space opens the list, a letter goes to the first calendar it begins and Return takes it.
    EXPECT_TRUE(waitFor(patience, [&] {
        xdotool({"key", "space"});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "w"});
        xdotool({"key", "Return"});
        return waitFor(2s, [&] { return chosen() == "work-calendar"; });
    })) << shownNames() << applicationLog();
    EXPECT_TRUE(waitFor(patience, [&] { return shownNames().find("\t\tWork\n") != std::string::npos; }));
    EXPECT_EQ(stopApplication(), 0);
}

// The road of a calendar meeting: the upcoming card shows its lead time before the event, Join hands the link
// to the desktop's opener, Record starts a recording named after the event, and speech while it is paused
// brings the card that offers to resume.
TEST_F(CalendarEndToEnd, ACraftedInvitationLeavesTheAppRunningAndTheOtherMeetingsOffered) {
    // An invitation whose notes hold a service's host followed by 300,000 labels, which a backtracking
    // scan could not get through, repeating every day so that every read meets it; beside it, a Google
    // Meet event starting in 125 s, with offers 120 s ahead.
    test::CalendarServiceLauncher calendars(bus);
    const std::time_t now = std::time(nullptr);
    std::string labels;
    for (int i = 0; i < 300000; ++i)
        labels += "a.";
    calendars.addCalendar(
        "work-calendar", "ada@example.com",
        "BEGIN:VEVENT\r\nUID:crafted-1\r\nDTSTART:" + icalendarTime(now - 3600) + "\r\nDTEND:" +
            icalendarTime(now + 3600) + "\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Crafted\r\nDESCRIPTION:zoom.us" +
            labels + "\r\nLOCATION:zoom.us" + labels +
            "\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:review-1\r\nDTSTART:" +
            icalendarTime(now + 125) + "\r\nDTEND:" + icalendarTime(now + 1925) +
            "\r\nSUMMARY:Design review\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n");
    if (auto failed = calendars.start())
        GTEST_SKIP() << *failed;
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "calendarOfferTiming": 120})";
    std::filesystem::permissions(defaults,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    startApplication();
    const auto logged = [&](const std::string& line) { return debugLog().find(line) != std::string::npos; };
    ASSERT_TRUE(waitFor(patience, [&] { return logged("prompts: a calendar meeting starting in"); }))
        << applicationLog();
    EXPECT_TRUE(buttonNamed("Join")) << accessibleNames();
    EXPECT_FALSE(logged("calendar: no events read")) << debugLog();
    EXPECT_EQ(stopApplication(), 0) << applicationLog();
}

TEST_F(CalendarEndToEnd, AnUpcomingMeetingIsOfferedJoinedRecordedAndOfferedToResume) {
    // The opener of web links records the arguments it was started with, one a line.
    const std::filesystem::path opened = root.path() / "opened.txt";
    const std::filesystem::path opener = root.path() / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened.string() << ".part'\nmv '"
                          << opened.string() << ".part' '" << opened.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root.path() / "data" / "applications");
    std::ofstream(root.path() / "data" / "applications" / "test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << opener.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(root.path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-opener.desktop\nx-scheme-handler/http=test-opener.desktop\n";

    // A Google Meet event of the user's calendar, named after the account, starting in 125 s; offers come
    // 120 s ahead.
    test::CalendarServiceLauncher calendars(bus);
    const std::time_t now = std::time(nullptr);
    calendars.addCalendar("work-calendar", "ada@example.com",
                          "BEGIN:VEVENT\r\nUID:review-1\r\nDTSTART:" + icalendarTime(now + 125) +
                              "\r\nDTEND:" + icalendarTime(now + 1925) +
                              "\r\nSUMMARY:Design review\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n");
    if (auto failed = calendars.start())
        GTEST_SKIP() << *failed;
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "calendarOfferTiming": 120})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The voice-activity model where a download puts it, for the listening while paused.
    const std::filesystem::path vad = root.path() / "data" / "Corvanel" / "Models" / "silero-vad" / "silero_vad.onnx";
    std::filesystem::create_directories(vad.parent_path());
    std::filesystem::copy_file(CORVANEL_SILERO_VAD, vad);

    startApplication();
    const auto logged = [&](const std::string& line) { return debugLog().find(line) != std::string::npos; };
    ASSERT_TRUE(waitFor(patience, [&] { return logged("prompts: a calendar meeting starting in"); }))
        << applicationLog();
    const std::optional<Geometry> join = buttonNamed("Join");
    ASSERT_TRUE(join) << accessibleNames();
    const int bx = join->x, by = join->y;
    const std::optional<std::pair<std::string, Geometry>> card = cardHolding(bx, by);
    ASSERT_TRUE(card) << "no window holds the card's Join button at " << bx << "," << by;
    std::this_thread::sleep_for(500ms);
    screenshot(card->second, "app-prompt-upcoming-card");

    // Join gives the opener the link, as one argument, with the account the event belongs to.
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Join", "press")) == "done\n"; }))
        << pressed << accessibleNames();
    std::string arguments;
    ASSERT_TRUE(waitFor(patience, [&] {
        std::ifstream file(opened);
        std::stringstream text;
        text << file.rdbuf();
        arguments = text.str();
        return !arguments.empty();
    })) << applicationLog();
    EXPECT_EQ(arguments, "https://meet.google.com/abc-defg-hij?authuser=ada@example.com\n") << applicationLog();

    // Record starts a recording titled after the event.
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Record", "press")) == "done\n"; }))
        << pressed << accessibleNames();
    std::optional<nlohmann::json> meeting;
    ASSERT_TRUE(waitFor(patience, [&] {
        meeting = onlyMeeting();
        return meeting && meeting->value("state", "") == "recording";
    })) << applicationLog();
    EXPECT_EQ(meeting->value("title", ""), "Design review") << meeting->dump();
    EXPECT_TRUE(logged("prompts: recording the calendar meeting")) << debugLog();

    // Paused; after a quiet half minute someone speaks on the far side, and the card offers to resume.
    const std::filesystem::path spoken = root.path() / "spoken.wav";
    const std::string command = "espeak-ng -v en -s 150 -w '" + spoken.string() +
                                "' 'The meeting starts at nine tomorrow morning in the small room next to the "
                                "kitchen' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng is missing: run scripts/bootstrap";
    // Pressed as soon as the recording starts, a press can reach a page that is being made afresh and go
    // nowhere, though the bus answers it: Pause is pressed again until the engine has paused, and never once
    // a Resume button shows, which would undo it.
    ASSERT_TRUE(waitFor(patience, [&] {
        if (logged("capture: paused"))
            return true;
        if (const std::string names = shownNames(); names.find("push button\tResume\n") != std::string::npos ||
                                                     names.find("push button\tResume Recording") != std::string::npos)
            return false;
        const bool pressed = accessibleAction("push button", "Pause", "press", true) == "done\n" ||
                             accessibleAction("push button", "Pause Recording", "press", true) == "done\n";
        return pressed && waitFor(20s, [&] { return logged("capture: paused"); });
    })) << accessibleNames() << debugLog();
    std::this_thread::sleep_for(31s);
    pulse.playFile("speakers", spoken);
    EXPECT_TRUE(waitFor(patience, [&] {
        return logged("prompts: offered to resume the paused recording, someone speaking again");
    })) << applicationLog();
    EXPECT_TRUE(waitFor(patience, [&] { return shownNames().find("Someone is speaking again") != std::string::npos; }))
        << shownNames();
    pulse.stopPlayers();
    EXPECT_EQ(stopApplication(), 0);
}

} // namespace corvanel
