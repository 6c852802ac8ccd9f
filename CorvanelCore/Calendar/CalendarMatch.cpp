#include "CorvanelCore/Calendar/CalendarMatch.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace corvanel::CalendarMatch {

namespace {

using platform::UnicodeText;

std::set<std::string> nameWords(const std::string& name) {
    std::set<std::string> words;
    const std::string text = CalendarEvent::folded(name);
    std::string word;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t begin = offset;
        const char32_t c = UnicodeText::nextCodePoint(text, offset);
        if (UnicodeText::isWhiteSpace(c) || UnicodeText::isPunctuation(c)) {
            if (!word.empty())
                words.insert(std::exchange(word, {}));
        } else {
            word.append(text, begin, offset - begin);
        }
    }
    if (!word.empty())
        words.insert(word);
    return words;
}

bool namesMatch(const std::string& invited, const std::string& heard) {
    const std::set<std::string> a = nameWords(invited), b = nameWords(heard);
    if (a.empty() || b.empty())
        return false;
    return std::includes(a.begin(), a.end(), b.begin(), b.end()) || std::includes(b.begin(), b.end(), a.begin(), a.end());
}

std::optional<std::string> meetCodeOf(const CalendarEvent& event) {
    return event.link ? event.link->linkMeetCode() : std::nullopt;
}

// `list` narrowed to what `keep` holds, unless that leaves nothing.
template <typename Keep> void narrow(std::vector<CalendarEvent>& list, Keep keep) {
    std::vector<CalendarEvent> kept;
    for (const CalendarEvent& event : list)
        if (keep(event))
            kept.push_back(event);
    if (!kept.empty())
        list = std::move(kept);
}

} // namespace

std::array<long long, 5> preference(const CalendarEvent& event) {
    const bool positive = event.response == CalendarEvent::Response::accepted ||
                          event.response == CalendarEvent::Response::tentative;
    return {event.isOfferable() ? 1 : 0, positive ? 1 : 0, event.account ? 1 : 0,
            static_cast<long long>(event.people.size()), event.link ? 1 : 0};
}

Group representative(const std::vector<CalendarEvent>& group) {
    std::size_t best = 0;
    auto bestPreference = preference(group[0]);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < group.size(); ++i) {
        ids.insert(group[i].id);
        if (i == 0)
            continue;
        auto candidate = preference(group[i]);
        if (candidate > bestPreference) {
            best = i;
            bestPreference = candidate;
        }
    }
    return {group[best], std::move(ids)};
}

std::vector<Group> groupEvents(const std::vector<CalendarEvent>& events) {
    // Copies of one meeting share their start and end. Events are taken in order of time, and each is
    // compared only with those of its own start and end, through what decides sameness (the folded title,
    // the link's Meet code, its URL ignoring case), so that a thousand events at one hour cost as little as
    // a thousand through the day. An event joins the first group, in the order of the list, that holds a copy
    // of it, as comparing it with every earlier event would have it.
    std::vector<std::size_t> order;
    std::vector<std::vector<std::size_t>> groups; // indexes into `events`, each group in the list's order
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (std::isnan(events[i].start.timeIntervalSinceReferenceDate) ||
            std::isnan(events[i].end.timeIntervalSinceReferenceDate))
            groups.push_back({i}); // the same as nothing, itself included
        else
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (events[a].start != events[b].start)
            return events[a].start < events[b].start;
        return events[a].end < events[b].end;
    });

    // The first group of this time that holds a copy with each key.
    std::map<std::string, std::size_t> byTitle, byTitleWithoutLink, byMeetCode;
    std::map<std::pair<MeetingAppDetector::Kind, std::string>, std::size_t> byURL;
    auto first = [](const auto& index, const auto& key, std::optional<std::size_t>& found) {
        if (auto entry = index.find(key); entry != index.end() && (!found || entry->second < *found))
            found = entry->second;
    };
    auto note = [](auto& index, const auto& key, std::size_t group) {
        auto [entry, added] = index.emplace(key, group);
        if (!added && group < entry->second)
            entry->second = group;
    };
    std::size_t timeStart = groups.size(); // the groups of the time being read start here
    for (std::size_t at = 0; at < order.size(); ++at) {
        const CalendarEvent& event = events[order[at]];
        if (at > 0) {
            const CalendarEvent& previous = events[order[at - 1]];
            if (previous.start != event.start || previous.end != event.end) {
                byTitle.clear();
                byTitleWithoutLink.clear();
                byMeetCode.clear();
                byURL.clear();
                timeStart = groups.size();
            }
        }
        const std::string title = CalendarEvent::folded(event.title);
        std::optional<std::string> meetCode;
        std::string url;
        if (event.link) {
            meetCode = event.link->linkMeetCode();
            url = UnicodeText::lowercased(event.link->url);
        }
        const std::pair<MeetingAppDetector::Kind, std::string> urlKey{event.link ? event.link->kind
                                                                                 : MeetingAppDetector::Kind{},
                                                                      url};
        std::optional<std::size_t> found; // counted from `timeStart`
        if (!title.empty())
            first(event.link ? byTitleWithoutLink : byTitle, title, found);
        if (event.link) {
            if (meetCode)
                first(byMeetCode, *meetCode, found);
            else
                first(byURL, urlKey, found);
        }
        std::size_t group;
        if (found) {
            group = *found;
            groups[timeStart + group].push_back(order[at]);
        } else {
            group = groups.size() - timeStart;
            groups.push_back({order[at]});
        }
        if (!title.empty()) {
            note(byTitle, title, group);
            if (!event.link)
                note(byTitleWithoutLink, title, group);
        }
        if (event.link) {
            note(byURL, urlKey, group);
            if (meetCode)
                note(byMeetCode, *meetCode, group);
        }
    }

    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    std::vector<Group> result;
    result.reserve(groups.size());
    for (const auto& indexes : groups) {
        std::vector<CalendarEvent> group;
        group.reserve(indexes.size());
        for (std::size_t index : indexes)
            group.push_back(events[index]);
        result.push_back(representative(group));
    }
    return result;
}

std::optional<CalendarEvent> bestEvent(const Recording& recording, const std::vector<CalendarEvent>& events) {
    std::vector<CalendarEvent> candidates;
    for (auto& [event, ids] : groupEvents(events))
        if (event.isOfferable())
            candidates.push_back(event);
    const Date recordingEnd = recording.end.value_or(recording.start);

    if (recording.meetCode) {
        std::optional<CalendarEvent> nearest;
        double nearestDistance = 0;
        for (const CalendarEvent& candidate : candidates) {
            if (meetCodeOf(candidate) != recording.meetCode)
                continue;
            if (!(candidate.start.addingTimeInterval(-meetCodeReach) <= recordingEnd))
                continue;
            if (!(candidate.end.addingTimeInterval(meetCodeReach) >= recording.start))
                continue;
            const double distance = std::abs(candidate.start.timeIntervalSince(recording.start));
            if (!nearest || distance < nearestDistance) {
                nearest = candidate;
                nearestDistance = distance;
            }
        }
        if (nearest)
            return nearest;
    }

    std::vector<CalendarEvent> remaining;
    for (const CalendarEvent& candidate : candidates) {
        if (recording.meetCode) {
            std::optional<std::string> code = meetCodeOf(candidate);
            if (code && *code != *recording.meetCode)
                continue;
        }
        if (!(recording.start >= candidate.start.addingTimeInterval(-earlyStart)))
            continue;
        if (!(recording.start < candidate.end))
            continue;
        if (recording.end && *recording.end > recording.start) {
            const double overlap = std::min(*recording.end, candidate.end).timeIntervalSince(
                std::max(recording.start, candidate.start));
            if (overlap / recording.end->timeIntervalSince(recording.start) < overlapShare)
                continue;
        }
        remaining.push_back(candidate);
    }
    if (remaining.size() >= 2 && recording.app)
        narrow(remaining, [&](const CalendarEvent& event) { return event.link && event.link->kind == *recording.app; });
    if (remaining.size() >= 2 && !recording.heard.empty())
        narrow(remaining, [&](const CalendarEvent& event) {
            for (const std::string& invited : event.invitedNames())
                for (const std::string& heard : recording.heard)
                    if (namesMatch(invited, heard))
                        return true;
            return false;
        });
    if (remaining.size() == 1)
        return remaining.front();
    return std::nullopt;
}

} // namespace corvanel::CalendarMatch
