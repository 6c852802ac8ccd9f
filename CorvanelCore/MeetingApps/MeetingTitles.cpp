#include "CorvanelCore/MeetingApps/MeetingTitles.h"

#include <string_view>

namespace corvanel::MeetingTitles {

using Kind = MeetingAppDetector::Kind;

std::string defaultMeetingTitle(Kind kind) {
    switch (kind) {
    case Kind::zoom: return "Zoom meeting";
    case Kind::teams: return "Teams meeting";
    case Kind::facetime: return "FaceTime call";
    case Kind::slack: return "Slack huddle";
    case Kind::discord: return "Discord call";
    case Kind::webex: return "Webex meeting";
    case Kind::whatsApp: return "WhatsApp call";
    case Kind::telegram: return "Telegram call";
    case Kind::weChat: return "WeChat call";
    case Kind::tencentMeeting: return "Tencent Meeting";
    case Kind::feishu: return "Feishu meeting";
    case Kind::lark: return "Lark meeting";
    case Kind::dingTalk: return "DingTalk meeting";
    case Kind::googleMeet: return "Google Meet";
    case Kind::whereby: return "Whereby call";
    case Kind::jitsi: return "Jitsi meeting";
    }
    return "Meeting";
}

std::string timeOfDayMeetingTitle(int hour) {
    if (hour >= 5 && hour <= 11)
        return "Morning meeting";
    if (hour >= 12 && hour <= 16)
        return "Afternoon meeting";
    if (hour >= 17 && hour <= 21)
        return "Evening meeting";
    return "Late-night meeting";
}

std::string timeOfDayMeetingTitle(Date date, const platform::LocalCalendar& calendar) {
    std::string hour = calendar.format(date.timeIntervalSince1970(), "H");
    return timeOfDayMeetingTitle(hour.empty() ? 0 : std::stoi(hour));
}

std::optional<std::string> participantListTitle(const std::vector<std::string>& names, std::int64_t others) {
    auto count = static_cast<std::int64_t>(names.size());
    if (names.empty() || count < others)
        return std::nullopt;
    std::int64_t total = count + others;
    std::int64_t shown = total <= 3 || count <= 2 ? count : 2;
    std::vector<std::string> items(names.begin(), names.begin() + shown);
    std::int64_t rest = total - shown;
    if (rest == 1)
        items.push_back("1 other");
    else if (rest >= 2)
        items.push_back(std::to_string(rest) + " others");
    // The English conjunction list of standard width: "A", "A and B", "A, B, and C".
    if (items.size() == 1)
        return items.front();
    if (items.size() == 2)
        return items[0] + " and " + items[1];
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            list += i + 1 == items.size() ? ", and " : ", ";
        list += items[i];
    }
    return list;
}

std::string titleWithParticipants(const std::string& base, const std::optional<std::string>& participants) {
    return participants ? base + " with " + *participants : base;
}

} // namespace corvanel::MeetingTitles
