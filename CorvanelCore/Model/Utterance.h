#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <optional>
#include <string>

namespace corvanel {

// One line of a transcript. `id` and `source` never change once the line exists: corrections and word
// lists refer to the line by its id.
struct Utterance {
    UUID id;
    AudioSource source = AudioSource::microphone;
    std::optional<SpeakerID> speaker; // absent when no voice could be given to the line
    std::string text;
    double start = 0; // seconds on the meeting's timeline
    double end = 0;
    bool isFinal = true; // false while live captions may still replace the line

    JsonValue json() const;
    static Utterance fromJson(const JsonValue& value, const std::string& where);

    // Texts compare as canonically equivalent, times as floating-point values (NaN equals nothing).
    bool operator==(const Utterance& other) const;
};

} // namespace corvanel
