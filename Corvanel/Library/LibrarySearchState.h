#pragma once

#include "Corvanel/Library/SharedSearchResults.h"

#include <memory>
#include <optional>
#include <string>

namespace corvanel {

// The search that the library window hands to its sidebar.
struct LibrarySearchState {
    // A query (the field's text without a mention being typed, trimmed) or at least one scope token.
    bool isActive = false;
    // The results on show; none before the first arrives and after a failure. Shared and never changed:
    // a new answer is a new pointer, so two states compare their results by pointer.
    std::shared_ptr<const SharedSearchResults> results;
    // The message of the last failed search.
    std::optional<std::string> error;

    bool operator==(const LibrarySearchState&) const = default;
};

} // namespace corvanel
