#include "CorvanelCore/Speakers/RememberedVoice.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <map>

namespace corvanel {
namespace {

using platform::UnicodeText;

std::string elementPath(const std::string& path, const char* key, std::size_t index) {
    return (path.empty() ? std::string(key) : path + "." + key) + "[" + std::to_string(index) + "]";
}

} // namespace

const UUID& RememberedVoice::yourID() {
    static const UUID id = *UUID::parse("5E1F5E1F-0000-4000-8000-000000000001");
    return id;
}

std::string RememberedVoice::key(std::string_view name) {
    return UnicodeText::folded(trimmedText(name));
}

std::optional<std::string> RememberedVoice::chosenName() const {
    if (!isYou() || key(name) == key(yourName))
        return std::nullopt;
    return name;
}

bool RememberedVoice::isKept() const {
    return !samples.empty() || (isYou() && (chosenName() || !aliases.empty()));
}

std::set<UUID> RememberedVoice::meetingIDs() const {
    std::set<UUID> ids;
    for (const Sample& sample : samples)
        ids.insert(sample.meetingID);
    return ids;
}

std::int64_t RememberedVoice::meetingCount() const {
    return static_cast<std::int64_t>(meetingIDs().size());
}

bool RememberedVoice::isNamedByUser() const {
    return renamed.has_value() ||
           std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return !s.meetingApp; });
}

std::optional<Date> RememberedVoice::confirmedAt() const {
    std::optional<Date> latest = renamed;
    for (const Sample& sample : samples) {
        if (!sample.meetingApp && (!latest || sample.added > *latest))
            latest = sample.added;
    }
    return latest;
}

std::optional<std::string> RememberedVoice::namingApp() const {
    if (isNamedByUser())
        return std::nullopt;
    std::map<std::string, int> counts;
    std::optional<std::string> best;
    int bestCount = 0;
    for (const Sample& sample : samples) {
        if (!sample.meetingApp || sample.meetingApp->empty())
            continue;
        int count = ++counts[*sample.meetingApp];
        if (count > bestCount) {
            bestCount = count;
            best = sample.meetingApp;
        }
    }
    return best;
}

bool RememberedVoice::isKnown(std::string_view as) const {
    std::string wanted = key(as);
    if (wanted == key(name))
        return true;
    return std::any_of(aliases.begin(), aliases.end(),
                       [&](const std::string& alias) { return key(alias) == wanted; });
}

std::optional<Voiceprint> RememberedVoice::signature() const {
    std::vector<Voiceprint::Piece> pieces;
    pieces.reserve(samples.size());
    for (const Sample& sample : samples) {
        if (sample.voiceprint.model == Voiceprint::currentModel)
            pieces.push_back({sample.voiceprint.vector, sample.voiceprint.speech});
    }
    return Voiceprint::average(pieces, Voiceprint::currentModel);
}

std::optional<Date> RememberedVoice::latestSample() const {
    std::optional<Date> latest;
    for (const Sample& sample : samples) {
        if (!latest || sample.added > *latest)
            latest = sample.added;
    }
    return latest;
}

JsonValue RememberedVoice::Sample::json(JsonDateForm dateForm) const {
    JsonValue value = JsonValue::object();
    value["meetingID"] = jsonUUID(meetingID);
    value["speaker"] = speaker.json();
    value["voiceprint"] = voiceprint.json();
    value["added"] = jsonDate(added, dateForm);
    if (meetingApp)
        value["meetingApp"] = *meetingApp;
    return value;
}

RememberedVoice::Sample RememberedVoice::Sample::fromJson(const JsonValue& value, const std::string& where,
                                                          JsonDateForm dateForm) {
    JsonObject object(value, where, dateForm);
    Sample sample;
    sample.meetingID = object.uuid("meetingID");
    sample.speaker = SpeakerID{object.string("speaker")};
    sample.voiceprint =
        Voiceprint::fromJson(object.object("voiceprint").value(), object.pathOf("voiceprint"));
    sample.added = object.date("added");
    sample.meetingApp = object.optionalString("meetingApp");
    return sample;
}

JsonValue RememberedVoice::json(JsonDateForm dateForm) const {
    JsonValue value = JsonValue::object();
    value["id"] = jsonUUID(id);
    value["name"] = name;
    JsonValue names = JsonValue::array();
    for (const std::string& alias : aliases)
        names.push_back(alias);
    value["aliases"] = std::move(names);
    JsonValue list = JsonValue::array();
    for (const Sample& sample : samples)
        list.push_back(sample.json(dateForm));
    value["samples"] = std::move(list);
    if (renamed)
        value["renamed"] = jsonDate(*renamed, dateForm);
    return value;
}

RememberedVoice RememberedVoice::fromJson(const JsonValue& value, const std::string& where,
                                          JsonDateForm dateForm) {
    JsonObject object(value, where, dateForm);
    RememberedVoice voice;
    voice.id = object.uuid("id");
    voice.name = object.string("name");
    const JsonValue& names = object.array("aliases");
    for (std::size_t i = 0; i < names.size(); ++i)
        voice.aliases.push_back(JsonObject::stringValue(names[i], elementPath(where, "aliases", i)));
    const JsonValue& list = object.array("samples");
    for (std::size_t i = 0; i < list.size(); ++i)
        voice.samples.push_back(Sample::fromJson(list[i], elementPath(where, "samples", i), dateForm));
    voice.renamed = object.optionalDate("renamed");
    return voice;
}

std::set<std::string> nameWords(std::string_view name) {
    std::set<std::string> words;
    std::u32string word;
    auto flush = [&] {
        if (!word.empty())
            words.insert(UnicodeText::utf8(word));
        word.clear();
    };
    for (char32_t c : UnicodeText::codePoints(RememberedVoice::key(name))) {
        if (UnicodeText::isWhiteSpace(c) || UnicodeText::isPunctuation(c))
            flush();
        else
            word.push_back(c);
    }
    flush();
    return words;
}

} // namespace corvanel
