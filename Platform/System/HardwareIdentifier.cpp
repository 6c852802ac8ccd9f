#include "Platform/System/HardwareIdentifier.h"

#include "Platform/Crypto/Crypto.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace corvanel::platform {
namespace {

// The key of the hash: this application's own, so that the result says nothing of the machine
// identifier to anyone who lacks it, and differs from what other programs derive from it.
constexpr std::string_view hashKey = "app.corvanel.Corvanel hardware identifier";

} // namespace

std::optional<std::string> HardwareIdentifier::current() {
    static const std::optional<std::string> identifier = read(machineIDFile);
    return identifier;
}

std::optional<std::string> HardwareIdentifier::read(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    // The file is one line; anything longer than a line and its end is not a machine identifier.
    std::string text(64, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return fromMachineID(text);
}

std::optional<std::string> HardwareIdentifier::fromMachineID(std::string_view text) {
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.size() != 32)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        bytes[i / 2] = static_cast<std::uint8_t>((bytes[i / 2] << 4) | digit);
    }
    // systemd's "not yet booted" identifier is all zero.
    if (bytes == std::array<std::uint8_t, 16>{})
        return std::nullopt;
    const auto key = std::span(reinterpret_cast<const std::uint8_t*>(hashKey.data()), hashKey.size());
    const std::array<std::uint8_t, Crypto::sha256Size> digest = Crypto::hmacSha256(key, bytes);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return std::string(out);
}

} // namespace corvanel::platform
