/*
 * Checks the cryptographic calls against published test vectors, then against input they must turn
 * down. The key wrap cases share one key, its data and the wrapped result, and alter copies only.
 * Failure takes two forms: wrapped bytes that do not check out give an empty answer, while
 * arguments of a wrong size throw CryptoError.
 */
#include "Platform/Crypto/Crypto.h"

#include "Platform/Tests/Hex.h"

#include <gtest/gtest.h>

using namespace corvanel::platform;
using corvanel::test::bytesOf;
using corvanel::test::fromHex;
using corvanel::test::toHex;

TEST(CryptoTest, HmacSha256MatchesRfc4231Case2) {
    auto mac = Crypto::hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"));
    EXPECT_EQ(toHex(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoTest, HkdfSha256MatchesRfc5869Case1) {
    std::vector<std::uint8_t> ikm(22, 0x0b);
    // 42 bytes take two 32-byte HMAC outputs, the second cut to 10.
    auto okm = Crypto::hkdfSha256(ikm, fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(toHex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_THROW(Crypto::hkdfSha256(ikm, {}, {}, 0), CryptoError);
    // HKDF numbers its blocks with a single byte, so 255 * 32 = 8160 bytes is the most it can
    // give; this asks for 8161.
    EXPECT_THROW(Crypto::hkdfSha256(ikm, {}, {}, 255 * 32 + 1), CryptoError);
}

namespace {
const auto rfc3394Kek = fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
const auto rfc3394Data = fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
// 40 bytes: the 32 of data plus the 8-byte block that carries the integrity check.
const auto rfc3394Wrapped =
    fromHex("28C9F404C4B810F4 CBCCB35CFB87F826 3F5786E2D80ED326 CBC7F0E71A99F43B FB988B9B7A02DD21");
} // namespace

TEST(CryptoTest, AesKeyWrapMatchesRfc3394Section4_6) {
    EXPECT_EQ(Crypto::aesKeyWrap(rfc3394Kek, rfc3394Data), rfc3394Wrapped);
    auto unwrapped = Crypto::aesKeyUnwrap(rfc3394Kek, rfc3394Wrapped);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(std::vector<std::uint8_t>(unwrapped->begin(), unwrapped->end()), rfc3394Data);
}

TEST(CryptoTest, AesKeyUnwrapAnswersNoneForAnythingButTheWrappedKey) {
    auto otherKek = rfc3394Kek;
    otherKek[0] ^= 1;
    auto flipped = rfc3394Wrapped;
    // Byte 17 lies in the third 8-byte block, so the change is in the wrapped data and not in the
    // leading block.
    flipped[17] ^= 0x80;
    // 32 bytes are still whole blocks, so the length alone does not give the cut away; 39 bytes,
    // below, are not.
    std::vector<std::uint8_t> truncated(rfc3394Wrapped.begin(), rfc3394Wrapped.end() - 8);
    std::vector<std::uint8_t> ragged(rfc3394Wrapped.begin(), rfc3394Wrapped.end() - 1);
    auto extended = rfc3394Wrapped;
    extended.insert(extended.end(), 8, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> kek, wrapped;
    } cases[] = {
        {"another key", otherKek, rfc3394Wrapped},
        {"a flipped bit", rfc3394Kek, flipped},
        {"one block short", rfc3394Kek, truncated},
        {"not whole blocks", rfc3394Kek, ragged},
        {"one block more", rfc3394Kek, extended},
        {"empty", rfc3394Kek, {}},
        {"one block only", rfc3394Kek, std::vector<std::uint8_t>(rfc3394Wrapped.begin(), rfc3394Wrapped.begin() + 16)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Crypto::aesKeyUnwrap(c.kek, c.wrapped)) << c.name;
}

// The wrapping key must have 32 bytes, for unwrapping too. Data of 8 bytes is under the two-block
// minimum of key wrap, and 20 is no multiple of 8.
TEST(CryptoTest, AesKeyWrapRefusesKeysAndDataOfTheWrongSize) {
    EXPECT_THROW(Crypto::aesKeyWrap(std::vector<std::uint8_t>(16), rfc3394Data), CryptoError);
    EXPECT_THROW(Crypto::aesKeyWrap(rfc3394Kek, std::vector<std::uint8_t>(8)), CryptoError);
    EXPECT_THROW(Crypto::aesKeyWrap(rfc3394Kek, std::vector<std::uint8_t>(20)), CryptoError);
    EXPECT_THROW(Crypto::aesKeyUnwrap(std::vector<std::uint8_t>(31), rfc3394Wrapped), CryptoError);
}

TEST(CryptoTest, RandomBytesDiffer) {
    auto a = Crypto::randomBytes(32), b = Crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes are too unlikely to fail this by chance.
    EXPECT_NE(a, b);
    EXPECT_TRUE(Crypto::randomBytes(0).empty());
}
