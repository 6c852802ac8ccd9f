/*
 * Checks AES-GCM sealing and opening against published vectors, then with altered and wrongly
 * sized input. The tests share the constants below, so one that needs a variant or a buffer to
 * overwrite works on a copy. Failure takes two forms that a caller must tell apart: `open` returns
 * false when authentication fails, while an argument of the wrong length throws CryptoError.
 */
#include "Platform/Crypto/AesGcm.h"
#include "Platform/Crypto/Crypto.h"

#include "Platform/Tests/Hex.h"

#include <gtest/gtest.h>

using namespace corvanel::platform;
using corvanel::test::fromHex;
using corvanel::test::toHex;

namespace {

// Test case 16 of the GCM specification (McGrew and Viega, as revised for NIST): a 256-bit key,
// a 96-bit nonce, additional data and a plaintext that ends inside a block.
const auto nistKey = fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const auto nistNonce = fromHex("cafebabefacedbaddecaf888");
const auto nistData = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
// 60 bytes: three whole 16-byte blocks and 12 bytes of a fourth. GCM keeps the length, so the
// ciphertext has 60 bytes too.
const auto nistPlaintext = fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
const auto nistCiphertext = fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662");
const auto nistTag = fromHex("76fc6ece0f4e1768cddf8853bb2d551b");

} // namespace

TEST(AesGcmTest, MatchesTheNistCaseWithAdditionalData) {
    AesGcm gcm(nistKey);
    std::vector<std::uint8_t> ciphertext(nistPlaintext.size()), tag(16);
    gcm.seal(nistNonce, nistData, nistPlaintext, ciphertext, tag);
    EXPECT_EQ(toHex(ciphertext), toHex(nistCiphertext));
    EXPECT_EQ(toHex(tag), toHex(nistTag));

    std::vector<std::uint8_t> plaintext(nistCiphertext.size());
    // Opens the published ciphertext and tag rather than those sealed above, so a mistake common
    // to `seal` and `open` cannot cancel itself out.
    ASSERT_TRUE(gcm.open(nistNonce, nistData, nistCiphertext, nistTag, plaintext));
    EXPECT_EQ(plaintext, nistPlaintext);
}

TEST(AesGcmTest, SealsAndOpensInPlaceAndAnEmptyMessage) {
    AesGcm gcm(nistKey);
    auto buffer = nistPlaintext;
    std::vector<std::uint8_t> tag(16);
    // Input and output are one buffer, so the plaintext is overwritten here and the last
    // comparison shows that `open` brought it back.
    gcm.seal(nistNonce, nistData, buffer, buffer, tag);
    EXPECT_EQ(buffer, nistCiphertext);
    ASSERT_TRUE(gcm.open(nistNonce, nistData, buffer, tag, buffer));
    EXPECT_EQ(buffer, nistPlaintext);

    // Test case 13: the all-zero key, nonce and an empty message authenticate to a known tag.
    AesGcm zero(std::vector<std::uint8_t>(32));
    std::vector<std::uint8_t> nonce(12), none;
    // `none` serves as both message and output; `tag` still holds the previous message's tag until
    // this call replaces it.
    zero.seal(nonce, {}, none, none, tag);
    EXPECT_EQ(toHex(tag), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_TRUE(zero.open(nonce, {}, none, tag, none));
}

TEST(AesGcmTest, AnyChangeFailsToOpenAndWipesThePlaintext) {
    // Takes its bytes by value, so the shared constants stay intact while one bit of the copy
    // changes.
    auto flip = [](std::vector<std::uint8_t> bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    auto otherKey = flip(nistKey, 31);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> key, nonce, data, ciphertext, tag;
    } cases[] = {
        {"key", otherKey, nistNonce, nistData, nistCiphertext, nistTag},
        {"nonce", nistKey, flip(nistNonce, 11), nistData, nistCiphertext, nistTag},
        {"additional data", nistKey, nistNonce, flip(nistData, 0), nistCiphertext, nistTag},
        {"no additional data", nistKey, nistNonce, {}, nistCiphertext, nistTag},
        {"ciphertext", nistKey, nistNonce, nistData, flip(nistCiphertext, 59), nistTag},
        {"tag", nistKey, nistNonce, nistData, nistCiphertext, flip(nistTag, 15)},
    };
    for (const auto& c : cases) {
        AesGcm gcm(c.key);
        // Filled with 0xEE so that the zeros expected below can only come from `open` wiping the
        // buffer; a zeroed one would pass untouched.
        std::vector<std::uint8_t> plaintext(c.ciphertext.size(), 0xEE);
        EXPECT_FALSE(gcm.open(c.nonce, c.data, c.ciphertext, c.tag, plaintext)) << c.name;
        EXPECT_EQ(plaintext, std::vector<std::uint8_t>(c.ciphertext.size(), 0)) << c.name;
    }
    // A failure leaves the object usable for the next message.
    AesGcm gcm(nistKey);
    std::vector<std::uint8_t> plaintext(nistCiphertext.size());
    EXPECT_FALSE(gcm.open(nistNonce, nistData, nistCiphertext, flip(nistTag, 0), plaintext));
    EXPECT_TRUE(gcm.open(nistNonce, nistData, nistCiphertext, nistTag, plaintext));
    EXPECT_EQ(plaintext, nistPlaintext);
}

TEST(AesGcmTest, RefusesArgumentsOfTheWrongSize) {
    // 16 bytes is a valid AES-128 key, yet it is refused: the key must have 32.
    EXPECT_THROW(AesGcm(std::vector<std::uint8_t>(16)), CryptoError);
    AesGcm gcm(nistKey);
    std::vector<std::uint8_t> out(nistPlaintext.size()), tag(16), shortOut(nistPlaintext.size() - 1);
    // An 11-byte nonce, one short of 12; the next call's output holds 59 bytes for a 60-byte
    // message.
    EXPECT_THROW(gcm.seal(fromHex("cafebabefacedbaddecaf8"), nistData, nistPlaintext, out, tag), CryptoError);
    EXPECT_THROW(gcm.seal(nistNonce, nistData, nistPlaintext, shortOut, tag), CryptoError);
    // A 4-byte tag throws instead of returning false, so it is not mistaken for a failed
    // authentication.
    EXPECT_THROW((void)gcm.open(nistNonce, nistData, nistCiphertext, fromHex("76fc6ece"), out), CryptoError);
}
