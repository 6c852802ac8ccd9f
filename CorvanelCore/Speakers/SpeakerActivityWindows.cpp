#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/Speakers/MeetingAppAttribution.h"

#include <algorithm>
#include <unordered_set>

namespace corvanel {

std::vector<SpeakerActivity::AttributionInterval> SpeakerActivity::attributionIntervals() const {
    std::unordered_set<std::string> selfIDs;
    for (const Participant& participant : participants) {
        if (participant.isSelf)
            selfIDs.insert(participant.id);
    }
    std::vector<AttributionInterval> intervals;
    intervals.reserve(speaking.size());
    for (const Interval& interval : speaking) {
        if (selfIDs.contains(interval.participant) || !(interval.start < interval.end))
            continue;
        auto kind = MeetingAppDetector::kindFromRawValue(interval.app ? *interval.app : app);
        // Slack's indicator stays lit longest after a voice stops.
        double endLag = kind == MeetingAppDetector::Kind::slack ? 1.2 : 0.6;
        double start = interval.start - 0.4;
        double end = std::max(interval.end - endLag, start + 0.3);
        intervals.push_back(
            AttributionInterval{interval.participant, start, end, interval.inferred.value_or(false)});
    }
    return intervals;
}

std::map<std::string, std::string> SpeakerActivity::participantNames() const {
    std::map<std::string, std::string> names;
    for (const Participant& participant : participants) {
        if (participant.isSelf || !participant.name)
            continue;
        std::string name = trimmedText(*participant.name);
        if (!name.empty())
            names[participant.id] = std::move(name);
    }
    return names;
}

double SpeakerActivity::secondsInView(double start, double end) const {
    double seconds = 0;
    for (const Span& span : seen) {
        if (span.start < span.end)
            seconds += std::max(0.0, std::min(span.end, end) - std::max(span.start, start));
    }
    return seconds;
}

std::optional<SpeakerActivity::ShownSpeaker> SpeakerActivity::speakerBetween(double start, double end) const {
    auto answer =
        MeetingAppAttribution::speakerInWindow(attributionIntervals(), start, end, secondsInView(start, end));
    if (!answer)
        return std::nullopt;
    std::map<std::string, std::string> names = participantNames();
    auto name = names.find(answer->participant);
    if (name == names.end())
        return std::nullopt;
    return ShownSpeaker{answer->participant, name->second};
}

std::vector<std::optional<std::string>>
SpeakerActivity::namesForWindows(const std::vector<Span>& windows) const {
    std::vector<AttributionInterval> intervals = attributionIntervals();
    std::map<std::string, std::string> names = participantNames();
    std::vector<std::optional<std::string>> found;
    found.reserve(windows.size());
    for (const Span& window : windows) {
        auto answer = MeetingAppAttribution::speakerInWindow(intervals, window.start, window.end,
                                                             secondsInView(window.start, window.end));
        auto name = answer && answer->clear ? names.find(answer->participant) : names.end();
        found.push_back(name == names.end() ? std::nullopt : std::optional<std::string>(name->second));
    }
    return found;
}

} // namespace corvanel
