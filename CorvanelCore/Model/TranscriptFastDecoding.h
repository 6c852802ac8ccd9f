#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Model/Utterance.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

// The fast road of the transcript decoders (Foundation/FastJson.h): each gives exactly what the full decoder
// gives, or none, and the caller then decodes the full way. The decoders use them; tests and fuzzing compare them.
namespace corvanel::fastjson {

// A transcript object as the fast road read it: the small members named, as the full parser would hold them,
// for the full decoders' own `fromJson` to read, and the lines as `Utterance::fromJson` reads each element of
// "utterances".
struct TranscriptParts {
    JsonValue members;
    std::vector<Utterance> utterances;
};

// Without `withLines`, "utterances" is passed over whatever it holds (as the header read does); with it, the
// lines must be there and read. Each named member and "utterances" may appear once. At most 8 names.
std::optional<TranscriptParts> transcriptParts(std::string_view bytes, std::initializer_list<std::string_view> small,
                                               bool withLines);

std::optional<TranscriptDocument> transcriptDocument(std::string_view bytes);
std::optional<TranscriptHeader> transcriptHeader(std::string_view bytes);

} // namespace corvanel::fastjson
