#pragma once

// Texts that tell two decoded transcripts apart wherever their values differ at all: the documents' own `==`
// takes canonically equivalent texts and both zeros as equal, so it could not show a decoder that changes them.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/SpeakerInfo.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Model/Utterance.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::exact {

inline std::string exactNumber(double value) {
    return std::to_string(std::bit_cast<std::uint64_t>(value));
}

inline std::string exactText(const std::vector<Utterance>& lines) {
    std::string out;
    for (const Utterance& line : lines) {
        out += line.id.uuidString() + " " + std::string(rawValue(line.source)) + " " +
               (line.speaker ? "[" + line.speaker->rawValue + "]" : std::string("-")) + " [" + line.text + "] " +
               exactNumber(line.start) + " " + exactNumber(line.end) + (line.isFinal ? " final\n" : " live\n");
    }
    return out;
}

inline std::string exactText(const std::map<std::string, SpeakerInfo>& speakers) {
    std::string out;
    for (const auto& [key, info] : speakers) {
        out += "[" + key + "] [" + info.name + "] " + std::to_string(info.colorIndex) + " " +
               (info.recognized ? std::to_string(*info.recognized) : "-") + " " +
               (info.meetingApp ? "[" + *info.meetingApp + "]" : "-") + " " +
               (info.fromCalendar ? std::to_string(*info.fromCalendar) : "-") + "\n";
    }
    return out;
}

inline std::string exactHeader(const TranscriptHeader& header) {
    std::string out = header.generation ? header.generation->uuidString() : "-";
    out += "\n" + exactText(header.speakers);
    if (header.correctedLines) {
        out += "corrected:\n";
        for (const auto& [line, speaker] : *header.correctedLines)
            out += "[" + line + "] [" + speaker.rawValue + "]\n";
    }
    return out;
}

inline std::string exactDocument(const TranscriptDocument& document) {
    return exactHeader(TranscriptHeader(document)) + exactText(document.utterances);
}

// What decoding gave: the value's exact text, or the error's code and message.
template <typename T>
std::string outcome(const std::function<T()>& decode, const std::function<std::string(const T&)>& text) {
    try {
        return text(decode());
    } catch (const DecodingError& error) {
        return "error " + std::to_string(static_cast<int>(error.code())) + " " + error.what();
    }
}

} // namespace corvanel::exact
