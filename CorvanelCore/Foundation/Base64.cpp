/*
 * Converts bytes to base64 text and back, moving three bytes or four characters at a time through
 * a 24-bit group. Encoding looks up each six-bit slice in the alphabet table; decoding maps
 * characters back by range tests and refuses any text that encoding could not have produced. Empty
 * input gives empty output both ways.
 */
#include "CorvanelCore/Foundation/Base64.h"

namespace corvanel {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' as well, which is how decoding refuses padding anywhere but at the end.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64::encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    std::size_t left = bytes.size() - i;
    // One byte fills 8 of the 12 bits that two characters carry, so the low four stay zero: 0x4D
    // becomes "TQ==".
    if (left == 1) {
        std::uint32_t group = bytes[i] << 16;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text += "==";
    } else if (left == 2) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int value = 0;
            if (k < 4 - static_cast<std::size_t>(padding)) {
                value = valueOf(text[i + k]);
                if (value < 0)
                    return std::nullopt;
            }
            // Padding positions shift in zero bits, so the group is 24 bits wide in every case and
            // the byte shifts below stay the same.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Refuses leftover bits: "TQ==" leaves the low 16 bits zero, while "TR==" leaves 0x1000
        // there and would otherwise decode to the same byte.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

} // namespace corvanel
