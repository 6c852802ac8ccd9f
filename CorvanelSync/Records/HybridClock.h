#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelSync/Records/HybridTimestamp.h"

#include <cstdint>
#include <string>

namespace corvanel {

// The clock has issued the greatest timestamp there is and cannot order another one after it.
class HybridClockError : public Error {
public:
    enum class Code { exhausted };
    explicit HybridClockError(Code code);
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// One device's hybrid logical clock. Every stamp it issues is greater than every stamp it issued or
// received before, whatever the wall clock does, so a change made after seeing a remote change is
// ordered after it. The caller passes the current time; the clock reads no clock itself.
struct HybridClock {
    UUID device;
    HybridTimestamp last; // the greatest stamp issued or adopted; its device is always `device`

    // A clock that has issued nothing: last = {0, 0, device}.
    explicit HybridClock(const UUID& device);
    HybridClock(const UUID& device, const HybridTimestamp& last);

    // Throws HybridClockError::exhausted, leaving the clock as it was, when no later stamp exists.
    HybridTimestamp now(Date time);
    // Afterwards the next `now` is greater than `remote`. Throws as `now` does.
    void receive(const HybridTimestamp& remote, Date time);

    // Whole milliseconds since 1970 not above the time, negative before 1970, clamped to 64 bits.
    static std::int64_t wallMilliseconds(Date time);

    JsonValue json() const;
    static HybridClock fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const HybridClock&) const = default;
};

} // namespace corvanel
