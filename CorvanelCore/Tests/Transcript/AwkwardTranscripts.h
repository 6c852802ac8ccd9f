#pragma once

// Transcripts that are hard to write as JSON: each kind of escape alone and at either edge of a run of plain
// text, ill-formed UTF-8, numbers at the edges of the writer's number forms, a line's speaker absent or
// awkward, several speakers, and each optional member absent or empty. For checking a writer that works
// straight from the values against the JsonValue writer.

#include "CorvanelCore/Model/TranscriptDocument.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::awkward {

inline std::vector<Utterance> lines() {
    const std::vector<std::string> texts = {
        "", "plain", "\"", "\"quoted\"", "\\", "back\\slash\\", "/", "/both ends/", "a/b/c", "\n", "\x01",
        "\x1f start", "end \x1f", "\b\f\n\r\t", "\x7f", "ünï", "中文字幕", "😀 emoji 😀", "é/\"\\", "\xC3",
        "bad \xFF\xFE middle", "cut \xE2\x82", "\xEF\xBF\xBD kept", std::string("nul\0inside", 10),
        "\u2028\u2029", "\xED\xA0\x80 surrogate", "\xC0\xAF overlong slash", "tab\tat/the\"end\\"};
    const std::vector<double> times = {0,       -0.0,     600,   0.1,  1e-7,    1e-4,     9.99e-5,
                                       1e21,    9007199254740992.0, 9007199254740991.0,
                                       std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                       -12.5,   3.14159,  123456.789, 1.0 / 3};
    const std::vector<std::optional<SpeakerID>> speakers = {std::nullopt, SpeakerID::you(), SpeakerID{"spk-1"},
                                                            SpeakerID{"spk-\"/\\x"}, SpeakerID{"ünï/\n"}};
    std::vector<Utterance> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = static_cast<std::uint8_t>(0xA0 + i);
        bytes[15] = static_cast<std::uint8_t>(i);
        lines.push_back(Utterance{UUID(bytes), i % 2 ? AudioSource::system : AudioSource::microphone,
                                  speakers[i % speakers.size()], texts[i], times[i % times.size()],
                                  times[(i + 5) % times.size()], i % 3 != 0});
    }
    return lines;
}

inline std::map<std::string, SpeakerInfo> speakers() {
    return {{"you", {"You", 0}},
            {"spk-1", {"Dana", 1, true, "Meet/Call", false}},
            {"spk-\"/\\x", {"Björn \"BJ\" / Ek\n", 2, std::nullopt, std::nullopt, true}},
            {"ünï/\n", {"\x01\xFF", 3}},
            {"spk-10", {"", std::numeric_limits<std::int64_t>::max()}},
            {"spk-2", {"-", std::numeric_limits<std::int64_t>::min()}}};
}

inline std::vector<TranscriptDocument> documents() {
    const UUID generation = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
    std::vector<TranscriptDocument> documents;
    documents.emplace_back(); // nothing at all
    documents.emplace_back(std::vector<Utterance>{}, speakers(), generation);
    documents.back().correctedLines.emplace();
    documents.emplace_back(lines(), speakers(), generation);
    documents.back().correctedLines = {{lines()[2].id.uuidString(), SpeakerID::you()},
                                       {"not/a \"line\"", SpeakerID{"spk-\"/\\x"}}};
    documents.emplace_back(lines(), std::map<std::string, SpeakerInfo>{}, std::nullopt);
    documents.emplace_back(std::vector<Utterance>{lines().front()}, std::map<std::string, SpeakerInfo>{},
                           generation);
    return documents;
}

} // namespace corvanel::awkward
