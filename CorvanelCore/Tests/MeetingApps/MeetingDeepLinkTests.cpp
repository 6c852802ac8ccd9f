#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const UUID meeting = *UUID::parse("3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F");
const std::string link = "corvanel://meeting/3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F";

TEST(MeetingDeepLinkTest, WritesSecondsUpToTheNextTenth) {
    const std::vector<std::pair<double, std::string>> cases{
        {12, "12"},     {12.25, "12.3"},     {0.04, "0.1"}, {59.99, "60"}, {3600.01, "3600.1"},
        {-3, "0"},      {std::nan(""), "0"}, {187.52, "187.6"}, {0, "0"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(deepLinkSecondsText(seconds), text) << seconds;
    EXPECT_EQ(meetingDeepLink(meeting), link);
    EXPECT_EQ(meetingDeepLink(meeting, 187.52), link + "?t=187.6");
}

TEST(MeetingDeepLinkTest, ReadsTheMeetingAndTheMoment) {
    struct Case {
        std::string link;
        std::optional<UUID> meeting;
        std::optional<double> moment;
    };
    const std::vector<Case> cases{
        {link, meeting, std::nullopt},
        {"CORVANEL://MEETING/3f2a9c4e-7b1d-4e8a-9f6c-2d5b8e1a4c7f", meeting, std::nullopt},
        {link + "/", meeting, std::nullopt},
        {"corvanel://meeting/x/" + meeting.uuidString(), meeting, std::nullopt},
        {link + "?t=90", meeting, 90},
        {link + "?t=1e2", meeting, 100},
        {link + "?t=-5", meeting, 0},
        {link + "?t=abc", meeting, std::nullopt},
        {link + "?t=", meeting, std::nullopt},
        {link + "?t=%205", meeting, std::nullopt},
        {link + "?t=inf", meeting, std::nullopt},
        {link + "?T=5", meeting, std::nullopt},
        {link + "?x=1&t=2.5&t=9", meeting, 2.5},
        {link + "?t&t=9", meeting, std::nullopt},
        {link + "#t=5", meeting, std::nullopt},
        {"corvanel://meeting", std::nullopt, std::nullopt},
        {"corvanel://meeting/not-a-uuid?t=5", std::nullopt, std::nullopt},
        {"corvanel://library/" + meeting.uuidString(), std::nullopt, std::nullopt},
        {"https://meeting/" + meeting.uuidString(), std::nullopt, std::nullopt},
        {meeting.uuidString(), std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meetingIDFromDeepLink(c.link), c.meeting) << c.link;
        EXPECT_EQ(playbackTimeFromDeepLink(c.link), c.moment) << c.link;
    }
}

} // namespace
