#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks): the text form of bytes inside JSON.
class Base64 {
public:
    static std::string encode(std::span<const std::uint8_t> bytes);
    // Strict: the length must be a multiple of four, padding only at the end, no white space, and the
    // bits that padding leaves over must be zero, so every text decodes to one byte string only.
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
};

} // namespace corvanel
