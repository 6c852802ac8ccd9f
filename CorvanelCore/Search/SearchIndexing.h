#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/Meeting.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvanel {

// The store's bookkeeping of search indexing, touched only inside store operations. Until the index is
// kept at all (`isKept`), saves only collect `stale` entries and nothing is scheduled.
struct SearchIndexing {
    explicit SearchIndexing(std::filesystem::path directory) : directory(std::move(directory)) {}

    std::filesystem::path directory;              // "<library root>/.search"
    bool isKept = false;                          // whether the index is kept at all
    std::optional<std::vector<Meeting>> meetings; // the meetings known to the store as last listed
    bool needsComparing = false;                  // whether every known meeting's stamp must be compared
    std::unordered_map<UUID, Date> stale;         // meetings waiting to be indexed again or removed
    std::optional<UUID> inFlight;                 // the meeting being indexed
    std::int64_t comparisons = 0;                 // how many comparisons were made

    // Marks a meeting whose files were just written: it goes first, ahead of anything found by comparing.
    void markWritten(const UUID& id) { stale[id] = Date::distantFuture(); }
};

} // namespace corvanel
