#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The voice embedding of one speaker: a unit-length vector of the model that made it, with the seconds
// of speech it stands for. Voiceprints of different models, or of different lengths, are never compared.
struct Voiceprint {
    // One embedding of a voice and the seconds of speech behind it, for averaging.
    struct Piece {
        std::span<const float> vector;
        double seconds = 0;
    };

    static constexpr std::string_view currentModel = "redimnet2-b3";

    std::string model;
    std::vector<float> vector;
    double speech = 0; // seconds

    // The cosine distance 1 − a·b, in 32-bit float, taking both as unit vectors (they are not normalised
    // here): 0 for the same voice, up to 2. None when the models differ or the vectors are empty or of
    // different lengths.
    std::optional<float> distance(const Voiceprint& other) const;

    // The speech-weighted mean of several embeddings of one voice, as a unit vector whose speech is the
    // seconds used. Pieces of another length than the first non-empty one, without speech, with a
    // non-finite element or with (near) zero norm are left out. None when nothing is left.
    static std::optional<Voiceprint> average(std::span<const Piece> pieces, std::string_view model);

    // {"model", "vector", "speech"}, all required. A vector element is written as the shortest text that
    // reads back to the same 32-bit float.
    JsonValue json() const;
    static Voiceprint fromJson(const JsonValue& value, const std::string& where = {});

    bool operator==(const Voiceprint&) const = default;
};

// The voiceprints of one meeting's speakers, as voiceprints.json holds them.
using VoiceprintMap = std::map<SpeakerID, Voiceprint>;

// One JSON object: speaker identifier text to voiceprint.
JsonValue voiceprintsJson(const VoiceprintMap& voiceprints);
VoiceprintMap voiceprintsFromJson(const JsonValue& value, const std::string& where = {});

} // namespace corvanel
