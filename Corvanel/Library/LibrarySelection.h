#pragma once

#include "CorvanelCore/Foundation/UUID.h"

#include <cstddef>
#include <functional>

namespace corvanel {

// What the library window shows: the recording in progress, or one meeting's page. The window holds it as
// an optional; none is nothing selected.
class LibrarySelection {
public:
    enum class Kind { live, meeting };

    static LibrarySelection live() { return LibrarySelection(Kind::live, {}); }
    static LibrarySelection meeting(const UUID& id) { return LibrarySelection(Kind::meeting, id); }

    Kind kind() const noexcept { return kind_; }
    bool isLive() const noexcept { return kind_ == Kind::live; }
    // The meeting's id; all zero for `live`.
    const UUID& meetingID() const noexcept { return meetingID_; }

    // `live` equals `live` whatever lies in the id.
    bool operator==(const LibrarySelection& other) const noexcept {
        return kind_ == other.kind_ && (kind_ == Kind::live || meetingID_ == other.meetingID_);
    }

private:
    LibrarySelection(Kind kind, const UUID& id) : kind_(kind), meetingID_(id) {}

    Kind kind_;
    UUID meetingID_;
};

} // namespace corvanel

// `live` hashes as the integer 0; a meeting as 1 followed by its id.
template <> struct std::hash<corvanel::LibrarySelection> {
    std::size_t operator()(const corvanel::LibrarySelection& selection) const noexcept {
        std::size_t seed = std::hash<int>{}(selection.isLive() ? 0 : 1);
        if (!selection.isLive())
            seed ^= std::hash<corvanel::UUID>{}(selection.meetingID()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
