#include "CorvanelCore/Calendar/CalendarMatch.h"
#include "CorvanelCore/Tests/Calendar/CalendarFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvanel {

using test::calendarTime;
using test::offerableEvent;
using MeetingAppDetector::Kind;
using Response = CalendarEvent::Response;

namespace {

CalendarMatch::Recording recordingBetween(double start, std::optional<double> end) {
    CalendarMatch::Recording recording;
    recording.start = calendarTime(start);
    if (end)
        recording.end = calendarTime(*end);
    return recording;
}

std::optional<std::string> matchedID(const CalendarMatch::Recording& recording, const std::vector<CalendarEvent>& events) {
    std::optional<CalendarEvent> event = CalendarMatch::bestEvent(recording, events);
    return event ? std::optional(event->id) : std::nullopt;
}

} // namespace

TEST(CalendarMatch, GroupsCopiesAndPicksTheBestCopy) {
    CalendarEvent personal = offerableEvent("personal");
    personal.isSubscribed = true;
    personal.response = Response::pending;
    CalendarEvent work = offerableEvent("work");
    work.title = personal.title;
    CalendarEvent other = offerableEvent("other", 60, 1800);
    other.link.reset();
    CalendarEvent otherCopy = other;
    otherCopy.id = "other-copy";
    otherCopy.title = "  " + other.title + " ";
    CalendarEvent minuteLater = other;
    minuteLater.id = "minute-later";
    minuteLater.start = minuteLater.start.addingTimeInterval(60);

    std::vector<CalendarMatch::Group> groups = CalendarMatch::groupEvents({personal, work, other, otherCopy, minuteLater});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first.id, "work");
    EXPECT_EQ(groups[0].second, (std::set<std::string>{"personal", "work"}));
    EXPECT_EQ(groups[1].first.id, "other") << "equal preference keeps the earlier copy";
    EXPECT_EQ(groups[1].second, (std::set<std::string>{"other", "other-copy"}));
    EXPECT_EQ(groups[2].second, (std::set<std::string>{"minute-later"}));

    EXPECT_EQ(CalendarMatch::preference(work), (std::array<long long, 5>{1, 1, 0, 2, 1}));
    EXPECT_EQ(matchedID(recordingBetween(0, 1800), {personal, work}), "work") << "copies are one candidate";
}

TEST(CalendarMatch, OverlapDecidesByEarlyStartAndHalfTheRecording) {
    const std::vector<CalendarEvent> events{offerableEvent("ten", 0, 1800)};
    struct Case {
        double start;
        std::optional<double> end;
        bool matches;
    };
    const Case cases[] = {
        {-600, std::nullopt, true},  {-601, std::nullopt, false}, {1800, std::nullopt, false},
        {1799, std::nullopt, true},  {900, 2700, true},           {901, 2700, false},
        {-600, 1200, true},          {100, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchedID(recordingBetween(c.start, c.end), events).has_value(), c.matches)
            << c.start << " to " << c.end.value_or(-1);
}

TEST(CalendarMatch, MeetCodesReachHalfAnHourAndKeepOtherCodesOut) {
    CalendarEvent meet = offerableEvent("meet", 0, 1800);
    meet.link = test::meetLink("abc-defg-hij");
    auto recording = [](double start, double end) {
        CalendarMatch::Recording r = recordingBetween(start, end);
        r.meetCode = "abc-defg-hij";
        return r;
    };
    EXPECT_EQ(matchedID(recording(-3000, -1500), {meet}), "meet") << "event starts 25 minutes after the end";
    EXPECT_EQ(matchedID(recording(-3000, -1860), {meet}), std::nullopt) << "31 minutes";

    CalendarEvent first = meet, second = meet;
    first.id = "first";
    second.id = "second";
    second.start = calendarTime(1800);
    second.end = calendarTime(3600);
    second.title = "Other";
    EXPECT_EQ(matchedID(recording(1500, 2000), {first, second}), "second") << "nearest start";
    EXPECT_EQ(matchedID(recording(900, 1000), {first, second}), "first") << "equal distance keeps the earlier";

    CalendarEvent otherCode = meet;
    otherCode.link = test::meetLink("zzz-zzzz-zzz");
    EXPECT_EQ(matchedID(recording(0, 1800), {otherCode}), std::nullopt);
    CalendarEvent zoom = offerableEvent("zoom", 0, 1800);
    EXPECT_EQ(matchedID(recording(0, 1800), {otherCode, zoom}), "zoom");
}

TEST(CalendarMatch, TheApplicationThenTheNamesHeardTellOverlappingEventsApart) {
    CalendarEvent zoom = offerableEvent("zoom", 0, 3600);
    zoom.people[1].name = "José Núñez";
    CalendarEvent teams = offerableEvent("teams", 0, 3600);
    teams.link = *MeetingLink::recognize("https://teams.live.com/meet/42");
    teams.people[1].name = "Bo Chen";
    CalendarMatch::Recording recording = recordingBetween(0, std::nullopt);
    EXPECT_EQ(matchedID(recording, {zoom, teams}), std::nullopt) << "nothing tells them apart";
    recording.app = Kind::zoom;
    EXPECT_EQ(matchedID(recording, {zoom, teams}), "zoom");

    recording.app = Kind::webex;
    const std::pair<std::vector<std::string>, std::optional<std::string>> heard[] = {
        {{"jose"}, "zoom"},
        {{"JOSÉ NÚÑEZ"}, "zoom"},
        {{"Bo Smith"}, std::nullopt},
        {{"..."}, std::nullopt},
        {{"Ann", "bo"}, "teams"},
    };
    for (const auto& [names, expected] : heard) {
        recording.heard = names;
        EXPECT_EQ(matchedID(recording, {zoom, teams}), expected) << names[0];
    }
    teams.people[1].name = "José Ortiz";
    recording.heard = {"José Ortiz"};
    EXPECT_EQ(matchedID(recording, {zoom, teams}), "teams") << "sharing a first name is no match";
}

TEST(CalendarMatch, NeverChoosesEventsThatAreNotOffered) {
    std::vector<CalendarEvent> events;
    for (auto change : std::vector<void (*)(CalendarEvent&)>{
             [](CalendarEvent& e) { e.response = Response::declined; }, [](CalendarEvent& e) { e.isCanceled = true; },
             [](CalendarEvent& e) { e.isAllDay = true; }, [](CalendarEvent& e) { e.isSubscribed = true; },
             [](CalendarEvent& e) { e.isYours = false; }, [](CalendarEvent& e) { e.end = e.start; },
             [](CalendarEvent& e) {
                 e.link.reset();
                 e.people.resize(1);
             }}) {
        CalendarEvent event = offerableEvent("e" + std::to_string(events.size()));
        change(event);
        events.push_back(event);
        EXPECT_EQ(matchedID(recordingBetween(0, 60), {event}), std::nullopt) << event.id;
    }
    EXPECT_EQ(matchedID(recordingBetween(0, 60), {}), std::nullopt);
}


namespace {

// Grouping as it was first written, every event against every member of every group before it: the
// reference the faster grouping must agree with.
std::vector<CalendarMatch::Group> groupedPairwise(const std::vector<CalendarEvent>& events) {
    std::vector<std::vector<CalendarEvent>> groups;
    for (const CalendarEvent& event : events) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<CalendarEvent>& members) {
            return std::any_of(members.begin(), members.end(),
                               [&](const CalendarEvent& member) { return event.isSameMeeting(member); });
        });
        if (group == groups.end())
            groups.push_back({event});
        else
            group->push_back(event);
    }
    std::vector<CalendarMatch::Group> result;
    for (const auto& group : groups)
        result.push_back(CalendarMatch::representative(group));
    return result;
}

} // namespace

TEST(CalendarMatch, GroupsAsComparingEveryPairWould) {
    // Few times, titles and links, so that copies meet often: titles that fold alike, links that join one
    // call by their Meet code or by their URL in another case, and no link at all.
    const std::vector<std::string> titles{"Standup", " standup ", "STÁNDUP", "Review", ""};
    const std::vector<std::optional<MeetingLink>> links{
        std::nullopt,
        test::zoomLink("1"),
        *MeetingLink::recognize("https://ZOOM.us/j/1"),
        test::zoomLink("2"),
        test::meetLink(),
        *MeetingLink::recognize("https://meet.google.com/abc-defg-hij?authuser=1"),
        *MeetingLink::recognize("https://meet.google.com/lookup/team"),
        *MeetingLink::recognize("https://MEET.google.com/lookup/team"),
    };
    std::mt19937 random(143);
    auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        std::vector<CalendarEvent> events;
        for (std::size_t i = 0, count = 1 + pick(40); i < count; ++i) {
            CalendarEvent event = offerableEvent("e" + std::to_string(i), 60.0 * static_cast<double>(pick(3)),
                                                 1800.0 + 60.0 * static_cast<double>(pick(2)));
            event.title = titles[pick(titles.size())];
            event.link = links[pick(links.size())];
            event.people.resize(pick(3));
            events.push_back(std::move(event));
        }
        ASSERT_EQ(CalendarMatch::groupEvents(events), groupedPairwise(events)) << "round " << round;
    }
}

} // namespace corvanel
