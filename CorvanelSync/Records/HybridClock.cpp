/*
 * Issues stamps by comparing the caller's time with the greatest stamp held in `last`: a time
 * ahead of it starts a new millisecond at counter 0, and any other time counts on from the stamp
 * held. Both now and receive work out the whole next stamp before they store it, so an exception
 * from following leaves the clock unchanged. The JSON form keeps `last`, which lets a restored
 * clock go on after the stamps it issued earlier.
 */
#include "CorvanelSync/Records/HybridClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

constexpr std::uint32_t counterMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t millisecondsMax = std::numeric_limits<std::int64_t>::max();

// The stamp after {milliseconds, counter}: a counter that would leave 32 bits moves on to the next
// millisecond instead, which still orders after everything the clock has seen.
HybridTimestamp following(std::int64_t milliseconds, std::uint32_t counter, const UUID& device) {
    if (counter < counterMax)
        return {milliseconds, counter + 1, device};
    // Checked before the addition below, which would overflow a signed integer.
    if (milliseconds == millisecondsMax)
        throw HybridClockError(HybridClockError::Code::exhausted);
    // For example, {5, 4294967295} is followed by {6, 0}.
    return {milliseconds + 1, 0, device};
}

} // namespace

HybridClockError::HybridClockError(Code code)
    : Error("The sync clock can’t issue a later timestamp."), code_(code) {}

HybridClock::HybridClock(const UUID& device) : device(device), last{0, 0, device} {}

HybridClock::HybridClock(const UUID& device, const HybridTimestamp& last) : device(device), last(last) {}

std::int64_t HybridClock::wallMilliseconds(Date time) {
    // Flooring the offset from 2001 first and adding the whole milliseconds between 1970 and 2001
    // afterwards keeps the fraction that a sum of large seconds would round away.
    constexpr std::int64_t offset = static_cast<std::int64_t>(Date::referenceDateOffsetFrom1970) * 1000;
    constexpr std::int64_t millisecondsMin = std::numeric_limits<std::int64_t>::min();
    // Floor rounds down on both sides of 2001: -0.5 ms becomes -1, where a plain cast would give
    // 0.
    double sinceReference = std::floor(time.timeIntervalSinceReferenceDate * 1000.0);
    if (std::isnan(sinceReference) || sinceReference <= -9.2e18)
        return millisecondsMin;
    // The bound lies just inside the 64-bit range, so the cast below is defined.
    if (sinceReference >= 9.2e18)
        return millisecondsMax;
    std::int64_t wall;
    if (__builtin_add_overflow(static_cast<std::int64_t>(sinceReference), offset, &wall))
        return millisecondsMax;
    return wall;
}

HybridTimestamp HybridClock::now(Date time) {
    std::int64_t wall = wallMilliseconds(time);
    // With last at {100, 3}, a wall time of 90 or 100 gives {100, 4} and one of 101 gives {101,
    // 0}.
    HybridTimestamp next = last.milliseconds >= wall ? following(last.milliseconds, last.counter, device)
                                                     : HybridTimestamp{wall, 0, device};
    last = next;
    return next;
}

void HybridClock::receive(const HybridTimestamp& remote, Date time) {
    std::int64_t wall = wallMilliseconds(time);
    std::int64_t m = std::max({last.milliseconds, remote.milliseconds, wall});
    bool local = m == last.milliseconds;
    bool fetched = m == remote.milliseconds;
    HybridTimestamp next;
    // When both stamps share the greatest millisecond, the higher counter leads: last {100, 3},
    // remote {100, 7} and wall 95 give {100, 8}.
    if (local && fetched)
        next = following(m, std::max(last.counter, remote.counter), device);
    else if (local)
        next = following(m, last.counter, device);
    else if (fetched)
        next = following(m, remote.counter, device);
    else
        next = {m, 0, device};
    last = next;
}

JsonValue HybridClock::json() const {
    JsonValue value = JsonValue::object();
    value["device"] = jsonUUID(device);
    value["last"] = last.json();
    return value;
}

HybridClock HybridClock::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    UUID device = object.uuid("device");
    return HybridClock(device, HybridTimestamp::fromJson(object.object("last").value(), object.pathOf("last")));
}

} // namespace corvanel
