#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace corvanel {
namespace {

std::string activityElementPath(const std::string& path, const char* key, std::size_t index) {
    return (path.empty() ? std::string(key) : path + "." + key) + "[" + std::to_string(index) + "]";
}

template <typename Item> void shiftItems(std::vector<Item>& items, double offset) {
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (Item item : items) {
        double start = std::max(item.start + offset, 0.0);
        double end = item.end + offset;
        if (!(start < end))
            continue;
        item.start = start;
        item.end = end;
        kept.push_back(std::move(item));
    }
    items = std::move(kept);
}

JsonValue spanJson(const SpeakerActivity::Span& span) {
    JsonValue value = JsonValue::object();
    value["start"] = span.start;
    value["end"] = span.end;
    return value;
}

std::vector<SpeakerActivity::Span> spansFrom(const JsonValue& list, const std::string& path,
                                             const char* key) {
    std::vector<SpeakerActivity::Span> spans;
    spans.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        JsonObject span(list[i], activityElementPath(path, key, i));
        spans.push_back(SpeakerActivity::Span{span.number("start"), span.number("end")});
    }
    return spans;
}

} // namespace

SpeakerActivity SpeakerActivity::shifted(double offset) const {
    SpeakerActivity moved = *this;
    shiftItems(moved.speaking, offset);
    shiftItems(moved.seen, offset);
    if (moved.selfMuted)
        shiftItems(*moved.selfMuted, offset);
    return moved;
}

SpeakerActivity SpeakerActivity::markingSelf(std::string_view participantID) const {
    SpeakerActivity marked = *this;
    for (Participant& participant : marked.participants) {
        if (participant.id == participantID)
            participant.isSelf = true;
    }
    return marked;
}

namespace {

// The participants kept (the user's only with `keepsSelf`), renumbered "p1", "p2", ..., with the intervals of those kept.
SpeakerActivity renumbered(const SpeakerActivity& activity, bool keepsSelf) {
    SpeakerActivity result = activity;
    result.participants.clear();
    result.speaking.clear();
    std::unordered_map<std::string, std::string> renamed;
    for (const SpeakerActivity::Participant& participant : activity.participants) {
        if (participant.isSelf && !keepsSelf)
            continue;
        std::string id = "p" + std::to_string(result.participants.size() + 1);
        // Two kept entries under one old id: the later one's number stands for both.
        renamed[participant.id] = id;
        result.participants.push_back(
            SpeakerActivity::Participant{id, participant.name, participant.isSelf, participant.app});
    }
    for (const SpeakerActivity::Interval& interval : activity.speaking) {
        auto it = renamed.find(interval.participant);
        if (it == renamed.end())
            continue;
        SpeakerActivity::Interval kept = interval;
        kept.participant = it->second;
        result.speaking.push_back(std::move(kept));
    }
    return result;
}

} // namespace

SpeakerActivity SpeakerActivity::withParticipantKeys() const { return renumbered(*this, true); }

SpeakerActivity SpeakerActivity::withoutSelf() const { return renumbered(*this, false); }

SpeakerActivity SpeakerActivity::withoutNonPeople() const {
    std::unordered_set<std::string> removed;
    for (const Participant& participant : participants) {
        if (participant.name && !MeetingParticipants::isPersonName(*participant.name))
            removed.insert(participant.id);
    }
    if (removed.empty())
        return *this;
    SpeakerActivity cleaned = *this;
    std::erase_if(cleaned.participants, [&](const Participant& p) { return removed.contains(p.id); });
    std::erase_if(cleaned.speaking, [&](const Interval& i) { return removed.contains(i.participant); });
    return cleaned;
}

std::vector<std::string> SpeakerActivity::apps() const {
    std::vector<std::string> found;
    auto note = [&](const std::optional<std::string>& itemApp) {
        const std::string& text = itemApp ? *itemApp : app;
        if (std::find(found.begin(), found.end(), text) == found.end())
            found.push_back(text);
    };
    for (const Participant& participant : participants)
        note(participant.app);
    for (const Interval& interval : speaking)
        note(interval.app);
    if (found.empty())
        found.push_back(app);
    return found;
}

std::vector<std::string> SpeakerActivity::speakingTimes() const {
    std::unordered_map<std::string, double> seconds;
    for (const Interval& interval : speaking)
        seconds[interval.participant] += interval.end - interval.start;

    struct Candidate {
        const Participant* participant;
        double seconds;
    };
    std::vector<Candidate> candidates;
    for (const Participant& participant : participants) {
        if (participant.isSelf || !participant.name || participant.name->empty())
            continue;
        auto it = seconds.find(participant.id);
        candidates.push_back({&participant, it == seconds.end() ? 0.0 : it->second});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.seconds > b.seconds; });

    std::vector<std::string> names;
    std::unordered_set<std::string> folded;
    for (const Candidate& candidate : candidates) {
        if (folded.insert(platform::UnicodeText::folded(*candidate.participant->name)).second)
            names.push_back(*candidate.participant->name);
    }
    return names;
}

std::vector<std::string> SpeakerActivity::otherParticipantNames() const {
    std::unordered_set<std::string> spoke;
    for (const Interval& interval : speaking)
        spoke.insert(interval.participant);
    SpeakerActivity speakers = *this;
    std::erase_if(speakers.participants, [&](const Participant& p) { return !spoke.contains(p.id); });
    return speakers.speakingTimes();
}

JsonValue SpeakerActivity::json() const {
    JsonValue value = JsonValue::object();
    value["version"] = version;
    value["app"] = app;
    JsonValue list = JsonValue::array();
    for (const Participant& participant : participants) {
        JsonValue item = JsonValue::object();
        item["id"] = participant.id;
        if (participant.name)
            item["name"] = *participant.name;
        item["isSelf"] = participant.isSelf;
        if (participant.app)
            item["app"] = *participant.app;
        list.push_back(std::move(item));
    }
    value["participants"] = std::move(list);
    list = JsonValue::array();
    for (const Interval& interval : speaking) {
        JsonValue item = JsonValue::object();
        item["participant"] = interval.participant;
        item["start"] = interval.start;
        item["end"] = interval.end;
        if (interval.inferred)
            item["inferred"] = *interval.inferred;
        if (interval.app)
            item["app"] = *interval.app;
        list.push_back(std::move(item));
    }
    value["speaking"] = std::move(list);
    list = JsonValue::array();
    for (const Span& span : seen)
        list.push_back(spanJson(span));
    value["seen"] = std::move(list);
    if (selfMuted) {
        list = JsonValue::array();
        for (const Span& span : *selfMuted)
            list.push_back(spanJson(span));
        value["selfMuted"] = std::move(list);
    }
    return value;
}

SpeakerActivity SpeakerActivity::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    SpeakerActivity activity;
    activity.version = object.integer("version");
    activity.app = object.string("app");

    const JsonValue& participants = object.array("participants");
    for (std::size_t i = 0; i < participants.size(); ++i) {
        JsonObject item(participants[i], activityElementPath(where, "participants", i));
        activity.participants.push_back(Participant{item.string("id"), item.optionalString("name"),
                                                    item.boolean("isSelf"), item.optionalString("app")});
    }
    const JsonValue& speaking = object.array("speaking");
    for (std::size_t i = 0; i < speaking.size(); ++i) {
        JsonObject item(speaking[i], activityElementPath(where, "speaking", i));
        activity.speaking.push_back(Interval{item.string("participant"), item.number("start"),
                                             item.number("end"), item.optionalBoolean("inferred"),
                                             item.optionalString("app")});
    }
    activity.seen = spansFrom(object.array("seen"), where, "seen");
    if (const JsonValue* muted = object.optionalArray("selfMuted"))
        activity.selfMuted = spansFrom(*muted, where, "selfMuted");
    return activity;
}

std::string SpeakerActivity::encoded() const {
    return JsonWriter::compact(json());
}

SpeakerActivity SpeakerActivity::decoded(std::string_view bytes) {
    return fromJson(JsonObject::parse(bytes));
}

} // namespace corvanel
