#include "CorvanelCore/MeetingApps/MeetingTitles.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace MeetingTitles;
using Kind = MeetingAppDetector::Kind;

TEST(MeetingTitles, ByApplicationAndByHour) {
    EXPECT_EQ(defaultMeetingTitle(Kind::zoom), "Zoom meeting");
    EXPECT_EQ(defaultMeetingTitle(Kind::googleMeet), "Google Meet");
    EXPECT_EQ(defaultMeetingTitle(Kind::tencentMeeting), "Tencent Meeting");
    for (auto [hour, title] : std::vector<std::pair<int, std::string>>{{4, "Late-night meeting"},
                                                                        {22, "Late-night meeting"},
                                                                        {0, "Late-night meeting"},
                                                                        {5, "Morning meeting"},
                                                                        {11, "Morning meeting"},
                                                                        {12, "Afternoon meeting"},
                                                                        {16, "Afternoon meeting"},
                                                                        {17, "Evening meeting"},
                                                                        {21, "Evening meeting"}})
        EXPECT_EQ(timeOfDayMeetingTitle(hour), title) << hour;
    // 2026-03-02 07:30 UTC is 08:30 in Berlin.
    Date date = Date::fromTimeIntervalSince1970(1772436600);
    EXPECT_EQ(timeOfDayMeetingTitle(date, platform::LocalCalendar("Europe/Berlin")), "Morning meeting");
    EXPECT_EQ(timeOfDayMeetingTitle(date, platform::LocalCalendar("America/Los_Angeles")), "Late-night meeting");
}

TEST(MeetingTitles, ParticipantLists) {
    struct Row {
        std::vector<std::string> names;
        std::int64_t others;
        std::optional<std::string> title;
    };
    for (const Row& row : std::vector<Row>{
             {{"Daz"}, 0, "Daz"},
             {{"Daz", "Ben", "Dora"}, 0, "Daz, Ben, and Dora"},
             {{"Daz", "Ben", "Dora", "Dev"}, 0, "Daz, Ben, and 2 others"},
             {{"Daz", "Ben"}, 2, "Daz, Ben, and 2 others"},
             {{"Daz"}, 1, "Daz and 1 other"},
             {{"Daz"}, 2, std::nullopt},
             {{}, 0, std::nullopt},
         })
        EXPECT_EQ(participantListTitle(row.names, row.others), row.title) << row.names.size() << "+" << row.others;
    EXPECT_EQ(titleWithParticipants("Zoom meeting", "Daz and Ben"), "Zoom meeting with Daz and Ben");
    EXPECT_EQ(titleWithParticipants("Zoom meeting", std::nullopt), "Zoom meeting");
}

} // namespace
} // namespace corvanel
