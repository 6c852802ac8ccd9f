#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Search/SearchScope.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanel {

// A scope offered while a mention is typed, with how many meetings it holds and when the latest was.
struct SearchScopeSuggestion {
    SearchScope scope;
    std::int64_t meetings = 0;
    Date latest;

    // The identifier of its scope, so a list holds at most one suggestion per scope identity.
    std::string id() const { return scope.id(); }

    bool operator==(const SearchScopeSuggestion&) const = default;
};

} // namespace corvanel

template <> struct std::hash<corvanel::SearchScopeSuggestion> {
    std::size_t operator()(const corvanel::SearchScopeSuggestion& suggestion) const noexcept {
        std::size_t seed = std::hash<corvanel::SearchScope>{}(suggestion.scope);
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::int64_t>{}(suggestion.meetings));
        mix(std::hash<double>{}(suggestion.latest.timeIntervalSinceReferenceDate));
        return seed;
    }
};
