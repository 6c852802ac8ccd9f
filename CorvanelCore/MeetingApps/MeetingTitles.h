#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "Platform/Text/LocalCalendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The readable titles of a meeting that has no calendar event and no name of its own: by meeting
// application, by the time of day it starts, and a short list of who took part. Each text is the English
// key of the application's string table; no translation ships yet, so the key is what shows.
namespace corvanel::MeetingTitles {

// "Zoom meeting", "FaceTime call", "Google Meet", ...
std::string defaultMeetingTitle(MeetingAppDetector::Kind kind);
// "Morning meeting" (5 to 11 h), "Afternoon meeting" (12 to 16), "Evening meeting" (17 to 21), else
// "Late-night meeting"; the hour of `date` in `calendar`.
std::string timeOfDayMeetingTitle(Date date, const platform::LocalCalendar& calendar);
std::string timeOfDayMeetingTitle(int hour);
// The names as one list ("Daz and Ben", "Daz, Ben, and 2 others"): every name when there are at most
// three people or two names, else the first two and the rest counted. None without names, or with fewer
// names than others.
std::optional<std::string> participantListTitle(const std::vector<std::string>& names, std::int64_t others);
// The base title followed by " with " and the list, or the base title alone.
std::string titleWithParticipants(const std::string& base, const std::optional<std::string>& participants);

} // namespace corvanel::MeetingTitles
