#pragma once

#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/RandomSource.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"

#include "Platform/Tests/Hex.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::test {

inline nlohmann::json formatVectors() {
    std::ifstream file(CORVANEL_FIXTURES "/Encryption/crypto-vectors.json");
    return nlohmann::json::parse(file)["formats"];
}

inline LibraryKey vectorKey(const nlohmann::json& formats) {
    return LibraryKey(*UUID::parse(formats["keyID"].get<std::string>()),
                      fromHex(formats["key"].get<std::string>()));
}

inline std::vector<std::uint8_t> hexField(const nlohmann::json& object, const char* field) {
    return fromHex(object[field].get<std::string>());
}

// Hands out the given draws in order, each exactly once; a draw of another size fails the test.
inline RandomSource fixedRandom(std::vector<std::vector<std::uint8_t>> draws) {
    auto queue = std::make_shared<std::deque<std::vector<std::uint8_t>>>(draws.begin(), draws.end());
    return [queue](std::size_t count) {
        if (queue->empty() || queue->front().size() != count) {
            ADD_FAILURE() << "unexpected random draw of " << count << " bytes";
            return platform::SecureBytes(count);
        }
        platform::SecureBytes bytes(queue->front().begin(), queue->front().end());
        queue->pop_front();
        return bytes;
    };
}

// The same bytes as the vector script's plaintexts: a period that does not divide any chunk size.
inline std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

// A key under the same identifier whose bytes differ from `key`'s in one bit: what a forged or mixed-up
// key looks like to the formats, which must refuse it rather than decrypt garbage.
inline LibraryKey withOneBitChanged(const LibraryKey& key, std::size_t byte, std::uint8_t bit) {
    std::vector<std::uint8_t> bytes(key.rawRepresentation().begin(), key.rawRepresentation().end());
    bytes[byte] ^= bit;
    return LibraryKey(key.id(), bytes);
}

// The SyncCryptoError that `operation` throws, or none (and a test failure) when it throws nothing.
template <class Operation> std::optional<SyncCryptoError> cryptoErrorOf(Operation&& operation) {
    try {
        operation();
    } catch (const SyncCryptoError& error) {
        return error;
    }
    ADD_FAILURE() << "no SyncCryptoError was thrown";
    return std::nullopt;
}

} // namespace corvanel::test
