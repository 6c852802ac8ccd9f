#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// A 128-bit identifier. Its text form is upper-case 8-4-4-4-12; lower case is accepted when read,
// because files written by hand or by other tools may carry it.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default; // all zero
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) identifier from the kernel's generator.
    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const noexcept { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    Bytes bytes_{};
};

} // namespace corvanel

template <> struct std::hash<corvanel::UUID> {
    std::size_t operator()(const corvanel::UUID& id) const noexcept;
};
