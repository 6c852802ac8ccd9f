/*
 * Encrypts a record body under a payload key of its own and opens it again. Sealing lays out the
 * header first, because the finished header goes into the cipher as additional data together with
 * the record's name. Opening goes from cheap checks to costly ones: size, magic and key
 * identifier, then the key unwrap, and last the decryption with its tag. Both directions rely on
 * the same fixed layout, so a change to it has to be made in both.
 */
#include "CorvanelSync/Encryption/SealedPayload.h"

#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Crypto/AesGcm.h"
#include "Platform/Crypto/Crypto.h"

#include <algorithm>

namespace corvanel {
namespace {

// The header is 4 bytes of magic, 16 of identifier and 40 of wrapped key, so the last offset and
// size must add up to headerSize: 20 + 40 = 60.
constexpr std::size_t sealedKeyIDOffset = 4;
constexpr std::size_t sealedWrappedKeyOffset = 20;
constexpr std::size_t sealedWrappedKeySize = 40;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The header has a fixed length, so the name can follow it without a separator and the joined
// bytes stay unambiguous.
std::vector<std::uint8_t> associatedData(std::span<const std::uint8_t> header, std::string_view context) {
    std::vector<std::uint8_t> data;
    data.reserve(header.size() + context.size());
    data.insert(data.end(), header.begin(), header.end());
    auto name = bytesOf(context);
    data.insert(data.end(), name.begin(), name.end());
    return data;
}

platform::SecureBytes drawBytes(const RandomSource& random, std::size_t count) {
    auto bytes = random(count);
    // Stops a key or nonce of the wrong length before it reaches the fixed layout.
    if (bytes.size() != count)
        throw platform::CryptoError("crypto: the random source gave the wrong number of bytes");
    return bytes;
}

} // namespace

std::vector<std::uint8_t> SealedPayload::seal(std::span<const std::uint8_t> body, const LibraryKey& key,
                                              std::string_view context, const RandomSource& random) {
    // The payload key is drawn first and the nonce second; a source of fixed bytes rebuilds the
    // same output only while this order holds.
    auto payloadKey = drawBytes(random, platform::AesGcm::keySize);
    auto wrapped = platform::Crypto::aesKeyWrap(key.rawRepresentation(), payloadKey);

    std::vector<std::uint8_t> sealed(minimumSize + body.size());
    auto out = sealed.begin();
    out = std::copy(magic.begin(), magic.end(), out);
    out = std::copy(key.id().bytes().begin(), key.id().bytes().end(), out);
    out = std::copy(wrapped.begin(), wrapped.end(), out);

    auto nonce = drawBytes(random, nonceSize);
    std::copy(nonce.begin(), nonce.end(), sealed.begin() + headerSize);
    auto whole = std::span(sealed);
    // With a 100-byte body the ciphertext starts at 72 and the tag at 172, for 188 bytes in all.
    auto ciphertext = whole.subspan(headerSize + nonceSize, body.size());
    auto tag = whole.subspan(headerSize + nonceSize + body.size(), tagSize);
    platform::AesGcm(payloadKey)
        .seal(nonce, associatedData(whole.first(headerSize), context), body, ciphertext, tag);
    return sealed;
}

UUID SealedPayload::keyID(std::span<const std::uint8_t> sealed) {
    // The length is tested first, so neither the magic comparison nor the subspan below can run
    // past the end.
    if (sealed.size() < minimumSize || !std::equal(magic.begin(), magic.end(), sealed.begin()))
        throw SyncCryptoError::malformed();
    auto id = LibraryKey::identifierFromBytes(sealed.subspan(sealedKeyIDOffset, UUID::Bytes().size()));
    if (!id)
        throw SyncCryptoError::malformed();
    return *id;
}

std::vector<std::uint8_t> SealedPayload::open(std::span<const std::uint8_t> sealed, const LibraryKey& key,
                                              std::string_view context) {
    if (sealed.size() > largestSealed)
        throw SyncCryptoError::tooLarge(sealed.size(), largestSealed);
    UUID id = keyID(sealed);
    if (id != key.id())
        throw SyncCryptoError::unknownKey(id);
    // What the cipher library reports is no business of the caller's: any failure past this point
    // means the body is not what it claims.
    try {
        auto payloadKey = platform::Crypto::aesKeyUnwrap(
            key.rawRepresentation(), sealed.subspan(sealedWrappedKeyOffset, sealedWrappedKeySize));
        if (!payloadKey || payloadKey->size() != platform::AesGcm::keySize)
            throw SyncCryptoError::authenticationFailed();
        auto header = sealed.first(headerSize);
        auto nonce = sealed.subspan(headerSize, nonceSize);
        // Cannot wrap below zero, because keyID has already refused anything shorter than
        // minimumSize.
        std::size_t bodySize = sealed.size() - minimumSize;
        auto ciphertext = sealed.subspan(headerSize + nonceSize, bodySize);
        auto tag = sealed.last(tagSize);
        std::vector<std::uint8_t> body(bodySize);
        if (!platform::AesGcm(*payloadKey)
                 .open(nonce, associatedData(header, context), ciphertext, tag, body))
            throw SyncCryptoError::authenticationFailed();
        return body;
    } catch (const platform::CryptoError&) {
        // The errors thrown inside the block are SyncCryptoError and pass this handler by; it
        // translates what the platform's crypto calls throw.
        throw SyncCryptoError::authenticationFailed();
    }
}

} // namespace corvanel
