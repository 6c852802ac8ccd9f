#include "Corvanel/CommandLine/MeetingSummaryLine.h"

#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "Platform/Text/LocalCalendar.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

// Far beyond any recording, yet every step below stays inside 64 bits.
constexpr double largestSeconds = 1e15;

} // namespace

std::int64_t roundedSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(seconds, -largestSeconds, largestSeconds)));
}

std::string dayText(Date date, const platform::LocalCalendar& calendar) {
    return calendar.format(date.timeIntervalSince1970(), dayPattern);
}

std::string minuteText(Date date, const platform::LocalCalendar& calendar) {
    return calendar.format(date.timeIntervalSince1970(), minutePattern);
}

std::string shortDurationText(double seconds) {
    if (seconds < 60) return std::to_string(roundedSeconds(seconds)) + " s";
    std::int64_t minutes = roundedSeconds(std::isnan(seconds) ? 0 : seconds / 60);
    if (minutes <= 59) return std::to_string(minutes) + " min";
    std::int64_t hours = minutes / 60, rest = minutes % 60;
    if (rest == 0) return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

std::optional<std::string> placeText(const Meeting& meeting) {
    // An origin without an application text would give an empty place: it names none.
    if (meeting.origin && meeting.origin->app && !meeting.origin->app->empty()) {
        const std::string& app = *meeting.origin->app;
        if (auto kind = MeetingAppDetector::kindFromRawValue(app)) return std::string(MeetingAppDetector::displayName(*kind));
        return app;
    }
    if (meeting.capture == std::optional<std::string>(rawValue(Meeting::Capture::room))) return "in a room";
    return std::nullopt;
}

std::string meetingSummaryLine(const Meeting& meeting, const platform::LocalCalendar& calendar) {
    std::vector<std::string> parts{minuteText(meeting.createdAt, calendar)};
    if (meeting.duration >= 1) parts.push_back(shortDurationText(meeting.duration));
    if (auto place = placeText(meeting)) parts.push_back(*place);
    if (meeting.state == Meeting::State::recording || meeting.state == Meeting::State::needsTranscription)
        parts.push_back("no transcript yet");
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += ", ";
        line += part;
    }
    return line;
}

} // namespace corvanel
