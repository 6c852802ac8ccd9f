#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace corvanel {

// A name offered when the user renames a speaker or a remembered person, with where it came from.
struct NameSuggestion {
    enum class Kind {
        calledAs,   // an alias, or a name the person's speakers carried
        soundsLike, // a remembered person whose voice lies near the speaker's
        inMeeting,  // a participant the meeting application showed speaking
        invited,    // a person invited to the calendar event
    };

    std::string name;
    Kind kind = Kind::calledAs;

    bool operator==(const NameSuggestion&) const = default;
};

} // namespace corvanel

template <> struct std::hash<corvanel::NameSuggestion> {
    std::size_t operator()(const corvanel::NameSuggestion& suggestion) const noexcept {
        return std::hash<std::string>{}(suggestion.name) * 31 + static_cast<std::size_t>(suggestion.kind);
    }
};
