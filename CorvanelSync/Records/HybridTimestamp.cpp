/*
 * Orders, codes and hashes the stamps that decide between concurrent edits. Comparison, equality
 * and hash all rest on the same three members, so stamps that compare equal also hash alike.
 */
#include "CorvanelSync/Records/HybridTimestamp.h"

#include <limits>

namespace corvanel {

const HybridTimestamp& HybridTimestamp::zero() {
    // Built on the first call, so static initialisers in other files can use it too.
    static const HybridTimestamp value{};
    return value;
}

bool operator<(const HybridTimestamp& a, const HybridTimestamp& b) {
    if (a.milliseconds != b.milliseconds)
        return a.milliseconds < b.milliseconds;
    // The device decides last, so stamps of two devices with the same time and counter still have
    // one order everywhere.
    if (a.counter != b.counter)
        return a.counter < b.counter;
    // The text form is fixed-width upper-case hexadecimal with hyphens at fixed places, so comparing
    // the bytes gives the same order as comparing the texts.
    return a.device.bytes() < b.device.bytes();
}

JsonValue HybridTimestamp::json() const {
    JsonValue value = JsonValue::object();
    value["milliseconds"] = milliseconds;
    value["counter"] = counter;
    value["device"] = jsonUUID(device);
    return value;
}

HybridTimestamp HybridTimestamp::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    HybridTimestamp stamp;
    stamp.milliseconds = object.integer("milliseconds");
    std::int64_t counter = object.integer("counter");
    // Checked while the number still has 64 bits, since the cast below would turn 4294967296 into
    // 0.
    if (counter < 0 || counter > std::numeric_limits<std::uint32_t>::max()) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" +
                                object.pathOf("counter") + ": " + std::to_string(counter) +
                                " does not fit in 32 bits)");
    }
    stamp.counter = static_cast<std::uint32_t>(counter);
    stamp.device = object.uuid("device");
    return stamp;
}

} // namespace corvanel

std::size_t std::hash<corvanel::HybridTimestamp>::operator()(const corvanel::HybridTimestamp& stamp) const noexcept {
    std::size_t value = std::hash<corvanel::UUID>{}(stamp.device);
    // Multiplying between the two steps keeps the members apart; with XOR alone {1, 2} and {2, 1}
    // of one device would collide.
    value = (value ^ static_cast<std::size_t>(stamp.milliseconds)) * 1099511628211ull;
    value = (value ^ stamp.counter) * 1099511628211ull;
    return value;
}
