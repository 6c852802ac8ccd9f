#include "CorvanelCore/Model/TranscriptHeader.h"

#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptFastDecoding.h"

namespace corvanel {

TranscriptHeader::TranscriptHeader(const TranscriptDocument& document)
    : generation(document.generation), speakers(document.speakers), correctedLines(document.correctedLines) {}

std::optional<SpeakerInfo> TranscriptHeader::speakerInfo(const SpeakerID& id) const {
    auto it = speakers.find(id.rawValue);
    if (it == speakers.end())
        return std::nullopt;
    return it->second;
}

TranscriptHeader TranscriptHeader::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    TranscriptHeader header;
    header.generation = object.optionalUUID("generation");
    JsonObject speakers = object.object("speakers");
    for (const auto& [key, info] : speakers.value().items()) {
        header.speakers.emplace(key, SpeakerInfo::fromJson(info, speakers.pathOf(key.c_str())));
    }
    if (auto corrected = object.optionalObject("correctedLines")) {
        auto& lines = header.correctedLines.emplace();
        for (const auto& [key, speaker] : corrected->value().items()) {
            lines.emplace(key, SpeakerID::fromJson(speaker, corrected->pathOf(key.c_str())));
        }
    }
    return header;
}

TranscriptHeader TranscriptHeader::decoded(std::string_view bytes) {
    if (std::optional<TranscriptHeader> fast = fastjson::transcriptHeader(bytes))
        return std::move(*fast);
    return fromJson(JsonObject::parse(bytes, {"utterances"}));
}

} // namespace corvanel
