/*
 * Checks the rules for a library key's bytes, identifier and verifier, the equality of crypto
 * errors, and the exact output of the key and recovery-key code against fixed vectors. The first
 * tests use generated or hand-written keys and show relations, such as which inputs change a
 * verifier. The known-answer tests read a JSON fixture and compare each derived value with it,
 * then run the script on that same fixture to confirm that the two still agree.
 */
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/RecoveryKey.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"

#include "CorvanelSync/Tests/Encryption/FormatTestSupport.h"
#include "Platform/Tests/Hex.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvanel;
using test::fromHex;
using test::toHex;

namespace {

const UUID someID = *UUID::parse("3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F");

// Copies the key bytes into an ordinary vector, which can be compared with fromHex's result and
// edited to build a variant key.
std::vector<std::uint8_t> plain(const platform::SecureBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(LibraryKeyTest, GeneratedKeysDiffer) {
    auto a = LibraryKey::generate(), b = LibraryKey::generate();
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.rawRepresentation().size(), LibraryKey::byteCount);
    EXPECT_NE(a.rawRepresentation(), b.rawRepresentation());
}

TEST(LibraryKeyTest, KeyMaterialMustBeExactly32Bytes) {
    // The sizes sit on both sides of 32, with 0 for empty input and 16 and 64 as half and double
    // the length. The constructor throws; it neither pads nor truncates.
    for (std::size_t size : {0, 16, 31, 33, 64}) {
        EXPECT_EQ(test::cryptoErrorOf([&] { LibraryKey(someID, std::vector<std::uint8_t>(size, 7)); }),
                  SyncCryptoError::malformed())
            << size;
    }
    // Each byte differs from the others, so a reordered or partly copied key could not compare
    // equal.
    auto bytes = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    LibraryKey key(someID, bytes);
    EXPECT_EQ(key.id(), someID);
    EXPECT_EQ(plain(key.rawRepresentation()), bytes);
}

TEST(LibraryKeyTest, IdentifierFromBytesTakesExactly16) {
    EXPECT_EQ(LibraryKey::identifierFromBytes(someID.bytes()), someID);
    // These are the digits of someID with the dashes removed, which pins the byte order to that of
    // the text form.
    EXPECT_EQ(LibraryKey::identifierFromBytes(fromHex("3F2A9C4E7B1D4E8A9F6C2D5B8E1A4C7F")), someID);
    // A wrong length gives an empty result here, unlike the key constructor, which throws.
    for (std::size_t size : {0, 15, 17}) {
        EXPECT_FALSE(LibraryKey::identifierFromBytes(std::vector<std::uint8_t>(size, 1))) << size;
    }
}

TEST(LibraryKeyTest, VerifierFollowsTheBytesNotTheIdentifier) {
    auto key = LibraryKey::generate();
    LibraryKey sameBytes(key.id(), key.rawRepresentation());
    LibraryKey otherID(UUID::random(), key.rawRepresentation());
    auto otherBytes = plain(key.rawRepresentation());
    // Flips the lowest bit of the last byte, so a verifier that skipped the end of the key would
    // be caught. The identifier stays the same, leaving the bytes as the only difference.
    otherBytes[31] ^= 1;
    LibraryKey other(key.id(), otherBytes);
    EXPECT_EQ(key.verifier(), sameBytes.verifier());
    EXPECT_EQ(key.verifier(), otherID.verifier());
    EXPECT_NE(key.verifier(), other.verifier());
}

TEST(SyncCryptoErrorTest, EqualityComparesCaseAndIdentifier) {
    auto id = UUID::random();
    EXPECT_EQ(SyncCryptoError::unknownKey(id), SyncCryptoError::unknownKey(id));
    EXPECT_NE(SyncCryptoError::unknownKey(id), SyncCryptoError::unknownKey(UUID::random()));
    EXPECT_EQ(SyncCryptoError::malformed(), SyncCryptoError::malformed());
    // The cases must stay distinct because callers tell failures apart by them: unwrapping with a
    // recovery key reports wrongRecoveryKey, opening a sealed payload authenticationFailed.
    EXPECT_NE(SyncCryptoError::malformed(), SyncCryptoError::authenticationFailed());
    EXPECT_NE(SyncCryptoError::wrongRecoveryKey(), SyncCryptoError::authenticationFailed());
    EXPECT_EQ(SyncCryptoError::unknownKey(id).keyID(), id);
}

namespace {

// A missing or empty fixture makes the parser throw, so the test fails instead of passing with
// nothing compared.
nlohmann::json committedVectors() {
    std::ifstream file(CORVANEL_FIXTURES "/Encryption/crypto-vectors.json");
    return nlohmann::json::parse(file);
}

} // namespace

// The values come from an independent implementation (scripts/crypto-vectors), so a fault shared by
// our code and its own round trips still shows here.
TEST(EncryptionKnownAnswerTest, MatchesTheIndependentVectors) {
    auto vectors = committedVectors();
    // The label and salt are compared before the derived values, so a changed constant shows up
    // under its own name as well as in the mismatches it causes.
    EXPECT_EQ(vectors["verifierLabel"], LibraryKey::verifierLabel);
    EXPECT_EQ(vectors["recoverySalt"], RecoveryKey::wrappingSalt);
    // Without the count, an empty list would skip the loop and the test would pass.
    ASSERT_EQ(vectors["cases"].size(), 3u);
    for (const auto& c : vectors["cases"]) {
        SCOPED_TRACE(c["keyID"].get<std::string>());
        auto id = UUID::parse(c["keyID"].get<std::string>());
        ASSERT_TRUE(id);
        LibraryKey key(*id, fromHex(c["key"].get<std::string>()));
        RecoveryKey recovery(fromHex(c["recoveryKey"].get<std::string>()));
        EXPECT_EQ(toHex(key.verifier()), c["verifier"]);
        EXPECT_EQ(toHex(recovery.wrappingKey(*id)), c["wrappingKey"]);
        // Wrapping uses no random input, so its output can be compared byte for byte.
        EXPECT_EQ(toHex(recovery.wrap(key)), c["recoveryWrapped"]);
        EXPECT_EQ(std::string(recovery.formatted()), c["recoveryText"]);
        EXPECT_EQ(RecoveryKey::parse(c["recoveryText"].get<std::string>()), recovery);
        // Unwraps the fixture's bytes and not the output of wrap above, so an error shared by wrap
        // and unwrap cannot cancel out.
        auto unwrapped = recovery.unwrap(fromHex(c["recoveryWrapped"].get<std::string>()), *id);
        EXPECT_EQ(unwrapped.id(), *id);
        EXPECT_EQ(unwrapped.rawRepresentation(), key.rawRepresentation());
    }
}

TEST(EncryptionKnownAnswerTest, CommittedVectorsAreWhatTheScriptComputes) {
    std::string command = "/usr/bin/python3 " CORVANEL_FIXTURES "/../../../scripts/crypto-vectors --check " CORVANEL_FIXTURES
                          "/Encryption/crypto-vectors.json";
    // Zero means that the script ran and accepted the file; a missing interpreter or script gives
    // a non-zero status and fails too. The command is printed so that it can be run by hand.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}
