#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanel {

// Who spoke a line, within one transcript. The identifier is nothing but its text; the forms the system
// makes are "you" (the microphone's owner), "spk-<n>" (a diarized voice), "live-<key>" (a voice told apart
// by live captions), "spk-line-<line UUID>" (a speaker made for one moved line) and "spk-alone-<n>" (a voice
// of a microphone-only recording).
struct SpeakerID {
    std::string rawValue;

    static SpeakerID you() { return SpeakerID{"you"}; }
    static SpeakerID cluster(std::int64_t n);
    static SpeakerID line(const UUID& lineID);

    // The piece after the last "-" ("3" of "spk-3"), or "?" when the text has no piece at all.
    std::string ordinal() const;
    // "You" for the user, else "Speaker <ordinal>": what a speaker without a name is shown as.
    std::string defaultName() const;
    // Made by the system rather than typed: "you", or a "spk-" or "live-" form.
    bool isVoice() const;

    // The stored form is the bare text.
    JsonValue json() const { return rawValue; }
    static SpeakerID fromJson(const JsonValue& value, const std::string& where);

    // Text order of the identifiers, which is the order ties between speakers fall back on.
    auto operator<=>(const SpeakerID&) const = default;
};

} // namespace corvanel

template <> struct std::hash<corvanel::SpeakerID> {
    std::size_t operator()(const corvanel::SpeakerID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
