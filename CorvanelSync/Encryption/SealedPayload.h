#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/RandomSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel {

// The sealed form of a record body: "CVS1", the 16 bytes of the library key's identifier, a fresh
// payload key wrapped under the library key (40 bytes), a fresh 12-byte nonce, the AES-256-GCM
// ciphertext and its 16-byte tag. The first 60 bytes and the record's name are the additional data, so
// a body opens only under the name it was sealed for and with the key it names.
class SealedPayload {
public:
    SealedPayload() = delete;

    static constexpr std::array<std::uint8_t, 4> magic = {'C', 'V', 'S', '1'};
    static constexpr std::size_t headerSize = 60;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    // An empty body seals to exactly this many bytes.
    static constexpr std::size_t minimumSize = headerSize + nonceSize + tagSize;

    // `context` is the text of the record's name. Errors of the key wrap or the cipher are passed on.
    static std::vector<std::uint8_t> seal(std::span<const std::uint8_t> body, const LibraryKey& key,
                                          std::string_view context,
                                          const RandomSource& random = systemRandom);

    // The largest sealed body opened. The app's bodies are a meeting's facts, title and names, a voice's
    // samples or a word: kilobytes, rarely more. 16 MiB is also the most its server transport carries in
    // a row, so no body this app wrote and fetched back is larger; a larger one is refused unread.
    static constexpr std::size_t largestSealed = std::size_t(16) << 20;

    // Throws only SyncCryptoError: malformed for what is not a sealed body or is larger than `largestSealed`
    // (before any of it is read), unknownKey with the body's key identifier when it names another key,
    // authenticationFailed for every failed check.
    static std::vector<std::uint8_t> open(std::span<const std::uint8_t> sealed, const LibraryKey& key,
                                          std::string_view context);

    // The identifier of the key that sealed the body, without opening it. Throws SyncCryptoError::malformed.
    static UUID keyID(std::span<const std::uint8_t> sealed);
};

} // namespace corvanel
