#include "CorvanelCore/Model/TranscriptDocument.h"

#include "CorvanelCore/Foundation/JsonText.h"
#include "CorvanelCore/Model/TranscriptFastDecoding.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Model/UtteranceJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace corvanel {

namespace {

// A NaN time sorts first, with the earliest: compared as itself it would tie with every time and leave
// the order no strict weak one.
double orderKey(double time) { return std::isnan(time) ? -std::numeric_limits<double>::infinity() : time; }

JsonValue speakersJson(const std::map<std::string, SpeakerInfo>& speakers) {
    JsonValue objects = JsonValue::object();
    for (const auto& [key, info] : speakers)
        objects[key] = info.json();
    return objects;
}

JsonValue correctedLinesJson(const std::map<std::string, SpeakerID>& correctedLines) {
    JsonValue corrected = JsonValue::object();
    for (const auto& [key, speaker] : correctedLines)
        corrected[key] = speaker.json();
    return corrected;
}

} // namespace

std::vector<Utterance> TranscriptDocument::sortedUtterances() const {
    std::vector<std::size_t> order(utterances.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps the document's order among lines that tie on every rule.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        const Utterance& x = utterances[a];
        const Utterance& y = utterances[b];
        double xStart = orderKey(x.start), yStart = orderKey(y.start);
        if (xStart != yStart)
            return xStart < yStart;
        double xEnd = orderKey(x.end), yEnd = orderKey(y.end);
        if (xEnd != yEnd)
            return xEnd < yEnd;
        return x.source == AudioSource::microphone && y.source == AudioSource::system;
    });
    std::vector<Utterance> sorted;
    sorted.reserve(order.size());
    for (std::size_t index : order)
        sorted.push_back(utterances[index]);
    return sorted;
}

std::optional<SpeakerInfo> TranscriptDocument::speakerInfo(const SpeakerID& id) const {
    auto it = speakers.find(id.rawValue);
    if (it == speakers.end())
        return std::nullopt;
    return it->second;
}

void TranscriptDocument::setSpeaker(const SpeakerInfo& info, const SpeakerID& id) {
    speakers.insert_or_assign(id.rawValue, info);
}

std::int64_t TranscriptDocument::nextColorIndex() const {
    if (speakers.empty())
        return 1;
    std::int64_t largest = speakers.begin()->second.colorIndex;
    for (const auto& [key, info] : speakers)
        largest = std::max(largest, info.colorIndex);
    // A damaged file may hold the largest index there is; the next one then stays there instead of
    // overflowing.
    return largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
}

bool TranscriptDocument::correct(const UUID& lineID, const SpeakerID& speaker,
                                 const std::optional<SpeakerInfo>& info) {
    auto line = std::find_if(utterances.begin(), utterances.end(),
                             [&](const Utterance& utterance) { return utterance.id == lineID; });
    if (line == utterances.end())
        return false;
    if (!speakers.contains(speaker.rawValue)) {
        setSpeaker(info ? *info : SpeakerInfo{speaker.defaultName(), nextColorIndex()}, speaker);
    }
    line->speaker = speaker;
    if (!correctedLines)
        correctedLines.emplace();
    correctedLines->insert_or_assign(lineID.uuidString(), speaker);
    return true;
}

std::string TranscriptDocument::timestamp(double seconds) { return timestampText(seconds); }

std::string timestampText(double seconds) {
    // Negative, NaN and infinite times read as the start; a finite time too large for a count of seconds
    // is held at the largest one, so no conversion below can overflow.
    if (!(seconds >= 0) || std::isinf(seconds))
        seconds = 0;
    constexpr double largest = 9.2e18;
    std::int64_t s = seconds >= largest ? static_cast<std::int64_t>(largest) : std::llround(seconds);
    char text[48];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                      static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
    }
    return text;
}

JsonValue TranscriptDocument::json() const {
    JsonValue value = JsonValue::object();
    JsonValue lines = JsonValue::array();
    lines.get_ref<JsonValue::array_t&>().reserve(utterances.size());
    for (const Utterance& utterance : utterances)
        lines.push_back(utterance.json());
    value["utterances"] = std::move(lines);
    value["speakers"] = speakersJson(speakers);
    if (generation)
        value["generation"] = jsonUUID(*generation);
    if (correctedLines)
        value["correctedLines"] = correctedLinesJson(*correctedLines);
    return value;
}

TranscriptDocument TranscriptDocument::fromJson(const JsonValue& value, const std::string& where) {
    TranscriptHeader header = TranscriptHeader::fromJson(value, where);
    JsonObject object(value, where);
    const JsonValue& lines = object.array("utterances");
    std::vector<Utterance> utterances;
    utterances.reserve(lines.size());
    std::string linesPath = object.pathOf("utterances");
    for (std::size_t index = 0; index < lines.size(); ++index)
        utterances.push_back(Utterance::fromJson(lines[index], linesPath + "[" + std::to_string(index) + "]"));
    TranscriptDocument document(std::move(utterances), std::move(header.speakers), header.generation);
    document.correctedLines = std::move(header.correctedLines);
    return document;
}

TranscriptDocument TranscriptDocument::decoded(std::string_view bytes) {
    // Parsing into the full decoder's values takes most of a transcript's decoding; what the fast road does
    // not take is decoded here, which gives the value or the exact error.
    if (std::optional<TranscriptDocument> fast = fastjson::transcriptDocument(bytes))
        return std::move(*fast);
    return fromJson(JsonObject::parse(bytes));
}

std::string TranscriptDocument::encoded() const {
    // The bytes of JsonWriter::pretty(json()), with the lines written straight from their values: building
    // their values first took longer than writing them. The few speakers and corrections go through their
    // values. Members in the sorted order of their keys.
    std::string out;
    out.reserve(UtteranceJson::prettySize(utterances, 1) + 160 * (speakers.size() + 1) +
                (correctedLines ? 96 * correctedLines->size() : 0) + 128);
    out.push_back('{');
    if (correctedLines) {
        JsonText::appendNewline(out, 1);
        out += "\"correctedLines\" : ";
        JsonText::appendPretty(out, correctedLinesJson(*correctedLines), 1);
        out.push_back(',');
    }
    if (generation) {
        JsonText::appendNewline(out, 1);
        out += "\"generation\" : ";
        JsonText::appendUUID(out, *generation);
        out.push_back(',');
    }
    JsonText::appendNewline(out, 1);
    out += "\"speakers\" : ";
    JsonText::appendPretty(out, speakersJson(speakers), 1);
    out.push_back(',');
    JsonText::appendNewline(out, 1);
    out += "\"utterances\" : ";
    UtteranceJson::appendPretty(out, utterances, 1);
    JsonText::appendNewline(out, 0);
    out.push_back('}');
    return out;
}

} // namespace corvanel
