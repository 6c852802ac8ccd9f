/*
 * Checks the sealed form of a record body: its exact bytes, its size and the error that each kind
 * of damage gives. Sealing takes a body, a library key and the record's name, and opening needs
 * the same key and name again. The tests show the order in which opening decides: shape and magic
 * first, then the key identifier, then authentication. Fixed vectors pin the format, while the
 * other tests seal with fresh random values and alter the result or the arguments.
 */
#include "CorvanelSync/Encryption/SealedPayload.h"

#include "CorvanelSync/Tests/Encryption/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;
using Code = SyncCryptoError::Code;

namespace {

const std::string meetingName = "meeting.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F";

} // namespace

TEST(SealedPayloadTest, WritesAndOpensTheIndependentVectors) {
    auto formats = formatVectors();
    auto key = vectorKey(formats);
    // Guards the loop below, which would pass without comparing anything if the list were empty.
    ASSERT_EQ(formats["sealedPayloads"].size(), 2u);
    for (const auto& c : formats["sealedPayloads"]) {
        std::string name = c["name"];
        SCOPED_TRACE(name);
        auto body = pattern(c["bodySize"]);
        auto expected = hexField(c, "sealed");
        // Sealing normally draws a new payload key and nonce. Feeding in the vector's own values
        // makes the output repeatable, so it can be compared in full.
        auto sealed = SealedPayload::seal(body, key, name,
                                          fixedRandom({hexField(c, "payloadKey"), hexField(c, "nonce")}));
        EXPECT_EQ(toHex(sealed), toHex(expected));
        EXPECT_EQ(sealed.size(), SealedPayload::minimumSize + body.size());
        // Opens the vector and not our own output, so opening is tested independently of sealing.
        EXPECT_EQ(SealedPayload::open(expected, key, name), body);
        EXPECT_EQ(SealedPayload::keyID(expected), key.id());
    }
}

TEST(SealedPayloadTest, RoundTripsBodiesOfEverySizeWithFreshKeys) {
    auto key = LibraryKey::generate();
    // 15, 16 and 17 lie around the AES block size, and 0 is a valid body. The sealed form is not
    // padded: each size adds exactly that many bytes to the fixed 88.
    for (std::size_t size : {0, 1, 15, 16, 17, 300, 100000}) {
        auto body = pattern(size);
        auto first = SealedPayload::seal(body, key, meetingName);
        auto second = SealedPayload::seal(body, key, meetingName);
        EXPECT_EQ(first.size(), 88 + size);
        // Holds even for an empty body, because the payload key and nonce are new on each call.
        EXPECT_NE(first, second) << size;
        EXPECT_EQ(SealedPayload::open(first, key, meetingName), body) << size;
        EXPECT_EQ(SealedPayload::open(second, key, meetingName), body) << size;
    }
}

TEST(SealedPayloadTest, EachFlippedByteGivesTheErrorOfItsField) {
    auto key = LibraryKey::generate();
    auto sealed = SealedPayload::seal(pattern(40), key, meetingName);
    // Walks through the whole sealed body, one altered byte at a time. Bytes 0 to 3 are the magic,
    // 4 to 19 the key identifier, and everything from 20 on is covered by authentication.
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        auto changed = sealed;
        changed[at] ^= 0x20;
        auto error = cryptoErrorOf([&] { SealedPayload::open(changed, key, meetingName); });
        ASSERT_TRUE(error) << at;
        if (at < 4) {
            EXPECT_EQ(error->code(), Code::malformed) << at;
            EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::keyID(changed); }), SyncCryptoError::malformed())
                << at;
        } else if (at < 20) {
            // An altered identifier still reads as a UUID, so the error names the identifier found
            // in the bytes and not that of the key passed in.
            EXPECT_EQ(*error, SyncCryptoError::unknownKey(SealedPayload::keyID(changed))) << at;
            EXPECT_NE(SealedPayload::keyID(changed), key.id());
        } else {
            EXPECT_EQ(error->code(), Code::authenticationFailed) << at;
        }
    }
}

TEST(SealedPayloadTest, CutOrExtendedBodiesFail) {
    auto key = LibraryKey::generate();
    auto sealed = SealedPayload::seal(pattern(20), key, meetingName);
    for (std::size_t size = 0; size < sealed.size(); ++size) {
        std::vector<std::uint8_t> cut(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(size));
        // A 20-byte body seals to 108 bytes. Cuts to 0 through 87 bytes are below the minimum and
        // malformed; cuts to 88 through 107 have a possible length and fail only at
        // authentication.
        auto expected = size < 88 ? Code::malformed : Code::authenticationFailed;
        EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::open(cut, key, meetingName); })->code(), expected)
            << size;
    }
    // No length is reported as too long; added bytes are caught by authentication, even a single
    // zero.
    for (std::size_t extra : {1, 16, 100}) {
        auto extended = sealed;
        extended.insert(extended.end(), extra, 0);
        EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::open(extended, key, meetingName); })->code(),
                  Code::authenticationFailed)
            << extra;
    }
    // 87 bytes with the magic and a valid identifier are still too short to be a sealed body.
    auto empty = SealedPayload::seal({}, key, meetingName);
    // An empty body seals to exactly 88 bytes, so dropping one gives the longest input that is
    // still malformed.
    std::vector<std::uint8_t> short87(empty.begin(), empty.end() - 1);
    EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::keyID(short87); }), SyncCryptoError::malformed());
    EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::open(short87, key, meetingName); }),
              SyncCryptoError::malformed());
}

TEST(SealedPayloadTest, OpensOnlyUnderItsNameAndKey) {
    auto key = LibraryKey::generate();
    auto sealed = SealedPayload::seal(pattern(50), key, meetingName);
    // The name is bound into the sealed body, so a body moved to another record does not open
    // there. With another key the identifiers differ, and the error names the one the body was
    // sealed under; with changed bytes under the same identifier that check passes and
    // authentication fails.
    struct Case {
        const char* what;
        LibraryKey key;
        std::string name;
        SyncCryptoError error;
    } cases[] = {
        {"another record's name", key, "transcript.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F",
         SyncCryptoError::authenticationFailed()},
        {"a longer name", key, meetingName + ".", SyncCryptoError::authenticationFailed()},
        {"no name", key, "", SyncCryptoError::authenticationFailed()},
        {"another key", LibraryKey::generate(), meetingName, SyncCryptoError::unknownKey(key.id())},
        {"other bytes under the same identifier", withOneBitChanged(key, 0, 1), meetingName,
         SyncCryptoError::authenticationFailed()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cryptoErrorOf([&] { SealedPayload::open(sealed, c.key, c.name); }), c.error) << c.what;
}

TEST(SealedPayloadTest, ASliceOfALargerBufferOpensOnItsOwn) {
    auto key = LibraryKey::generate();
    auto body = pattern(77);
    auto sealed = SealedPayload::seal(body, key, meetingName);
    // Filler on both sides, 13 bytes before and 29 after, would show up in the result if opening
    // read beyond the slice.
    std::vector<std::uint8_t> buffer(13, 0xAB);
    buffer.insert(buffer.end(), sealed.begin(), sealed.end());
    buffer.insert(buffer.end(), 29, 0xCD);
    // The span only views the buffer, so the buffer must not grow or go away while the slice is in
    // use.
    auto slice = std::span(buffer).subspan(13, sealed.size());
    EXPECT_EQ(SealedPayload::keyID(slice), key.id());
    EXPECT_EQ(SealedPayload::open(slice, key, meetingName), body);
    // And the body sealed from a slice is the slice's bytes alone.
    auto reseal = SealedPayload::seal(std::span(buffer).subspan(13 + 72, 77), key, meetingName);
    // The resealed slice starts at 13 + 72 = 85 and is 77 bytes long, so it ends at 162. Opening
    // must return these bytes and nothing from around them.
    EXPECT_EQ(SealedPayload::open(reseal, key, meetingName),
              std::vector<std::uint8_t>(buffer.begin() + 85, buffer.begin() + 162));
}
