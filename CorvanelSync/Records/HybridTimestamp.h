#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <string>

namespace corvanel {

// The stamp of one change carried by library sync: wall-clock milliseconds since 1970, a counter that
// orders stamps of one millisecond, and the device that made it. The order of stamps decides which of
// two concurrent edits of a field wins.
struct HybridTimestamp {
    std::int64_t milliseconds = 0;
    std::uint32_t counter = 0;
    UUID device;

    // Milliseconds 0, counter 0, the all-zero device.
    static const HybridTimestamp& zero();

    JsonValue json() const;
    // Every member is required; a counter outside 32 bits or a device that is no UUID fails.
    static HybridTimestamp fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const HybridTimestamp&) const = default;
};

// Milliseconds, then counter, then the device's upper-case text, which orders as the device's bytes.
bool operator<(const HybridTimestamp& a, const HybridTimestamp& b);
inline bool operator>(const HybridTimestamp& a, const HybridTimestamp& b) { return b < a; }
inline bool operator<=(const HybridTimestamp& a, const HybridTimestamp& b) { return !(b < a); }
inline bool operator>=(const HybridTimestamp& a, const HybridTimestamp& b) { return !(a < b); }

} // namespace corvanel

template <> struct std::hash<corvanel::HybridTimestamp> {
    std::size_t operator()(const corvanel::HybridTimestamp& stamp) const noexcept;
};
