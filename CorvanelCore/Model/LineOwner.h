#pragma once

#include "CorvanelCore/Model/SpeakerID.h"

#include <functional>
#include <string>
#include <variant>

namespace corvanel {

// Who moved lines or a rename go to: an existing speaker of the transcript, or a name the user typed.
struct LineOwner {
    std::variant<SpeakerID, std::string> target;

    static LineOwner voice(SpeakerID speaker) { return LineOwner{std::move(speaker)}; }
    static LineOwner named(std::string name) { return LineOwner{std::move(name)}; }

    const SpeakerID* voiceID() const { return std::get_if<SpeakerID>(&target); }
    const std::string* name() const { return std::get_if<std::string>(&target); }

    bool operator==(const LineOwner&) const = default;
};

} // namespace corvanel

template <> struct std::hash<corvanel::LineOwner> {
    std::size_t operator()(const corvanel::LineOwner& owner) const noexcept {
        if (const auto* id = owner.voiceID())
            return std::hash<corvanel::SpeakerID>{}(*id) * 2;
        return std::hash<std::string>{}(*owner.name()) * 2 + 1;
    }
};
