#include "CorvanelCore/Model/TranscriptFastDecoding.h"

#include "CorvanelCore/Foundation/FastJson.h"

#include <array>
#include <stdexcept>

namespace corvanel::fastjson {

namespace {

using Type = simdjson::dom::element_type;

// One line, taking what `Utterance::fromJson` takes: the required members present, not null and of their
// types, "speaker" a string, null or absent, and a known source.
bool readUtterance(Element element, Utterance& line) {
    if (element.type() != Type::OBJECT)
        return false;
    enum : unsigned { id = 1, source = 2, speaker = 4, text = 8, start = 16, end = 32, isFinal = 64 };
    constexpr unsigned required = id | source | text | start | end | isFinal;
    unsigned seen = 0;
    auto first = [&seen](unsigned member) {
        if (seen & member)
            return false;
        seen |= member;
        return true;
    };
    const Object object = element.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair& member : object) {
        const std::string_view key = member.key;
        const Element value = member.value;
        if (key == "id") {
            std::optional<std::string_view> text = string(value);
            std::optional<UUID> parsed = text ? UUID::parse(*text) : std::nullopt;
            if (!first(id) || !parsed)
                return false;
            line.id = *parsed;
        } else if (key == "source") {
            std::optional<std::string_view> text = string(value);
            std::optional<AudioSource> known = text ? audioSourceFromRawValue(*text) : std::nullopt;
            if (!first(source) || !known)
                return false;
            line.source = *known;
        } else if (key == "speaker") {
            if (!first(speaker))
                return false;
            if (value.type() == Type::STRING)
                line.speaker = SpeakerID{std::string(value.get_string().value_unsafe())};
            else if (value.type() != Type::NULL_VALUE)
                return false;
        } else if (key == "text") {
            std::optional<std::string_view> words = string(value);
            if (!first(text) || !words)
                return false;
            line.text.assign(*words);
        } else if (key == "start" || key == "end") {
            const bool isStart = key == "start";
            std::optional<double> time = number(value);
            if (!first(isStart ? start : end) || !time)
                return false;
            (isStart ? line.start : line.end) = *time;
        } else if (key == "isFinal") {
            if (!first(isFinal) || value.type() != Type::BOOL)
                return false;
            line.isFinal = value.get_bool().value_unsafe();
        }
    }
    return (seen & required) == required;
}

std::optional<std::vector<Utterance>> utterances(Element array) {
    if (array.type() != Type::ARRAY)
        return std::nullopt;
    const simdjson::dom::array elements = array.get_array().value_unsafe();
    std::vector<Utterance> lines;
    lines.reserve(elements.size());
    for (Element element : elements) {
        if (!readUtterance(element, lines.emplace_back()))
            return std::nullopt;
    }
    return lines;
}

} // namespace

std::optional<TranscriptParts> transcriptParts(std::string_view bytes, std::initializer_list<std::string_view> small,
                                               bool withLines) {
    constexpr std::size_t most = 8;
    if (small.size() > most)
        throw std::invalid_argument("transcriptParts reads at most 8 members");
    std::optional<TranscriptParts> parts;
    readRoot(bytes, [&](Element root) {
        if (root.type() != Type::OBJECT)
            return false;
        std::array<std::string_view, most + 1> keys;
        std::copy(small.begin(), small.end(), keys.begin());
        std::size_t count = small.size();
        if (withLines)
            keys[count++] = "utterances";
        std::array<std::optional<Element>, most + 1> found;
        if (!members(root.get_object().value_unsafe(), std::span(keys.data(), count), std::span(found.data(), count)))
            return false;
        TranscriptParts read{JsonValue::object(), {}};
        for (std::size_t i = 0; i < small.size(); ++i) {
            if (!found[i])
                continue;
            std::optional<JsonValue> member = jsonValue(*found[i]);
            if (!member)
                return false;
            read.members[std::string(keys[i])] = std::move(*member);
        }
        if (withLines) {
            std::optional<std::vector<Utterance>> lines = found[small.size()] ? utterances(*found[small.size()])
                                                                               : std::nullopt;
            if (!lines)
                return false;
            read.utterances = std::move(*lines);
        }
        parts = std::move(read);
        return true;
    });
    return parts;
}

// The small members are read by the full decoders' own code; where that fails, the full decoder says why.
std::optional<TranscriptDocument> transcriptDocument(std::string_view bytes) {
    std::optional<TranscriptParts> parts = transcriptParts(bytes, {"generation", "speakers", "correctedLines"}, true);
    if (!parts)
        return std::nullopt;
    try {
        TranscriptHeader header = TranscriptHeader::fromJson(parts->members);
        TranscriptDocument document(std::move(parts->utterances), std::move(header.speakers), header.generation);
        document.correctedLines = std::move(header.correctedLines);
        return document;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<TranscriptHeader> transcriptHeader(std::string_view bytes) {
    std::optional<TranscriptParts> parts = transcriptParts(bytes, {"generation", "speakers", "correctedLines"}, false);
    if (!parts)
        return std::nullopt;
    try {
        return TranscriptHeader::fromJson(parts->members);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace corvanel::fastjson
