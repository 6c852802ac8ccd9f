/*
 * Checks the recovery key in its two roles: as text that a user writes down and types back, and as
 * the secret that wraps a library key. The text tests fix the alphabet, the grouping and what
 * parsing forgives or refuses, mostly against one key whose text shows the whole alphabet. The
 * last test wraps a library key, opens it again, and then varies one input at a time to show that
 * each failure ends in the same error.
 */
#include "CorvanelSync/Encryption/RecoveryKey.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"

#include "Platform/Crypto/Crypto.h"
#include "Platform/Tests/Hex.h"

#include <gtest/gtest.h>
#include <regex>

using namespace corvanel;
using test::fromHex;

namespace {

// All five-bit values 0..31 in order, twice over: every symbol of the alphabet appears.
const RecoveryKey everySymbol(fromHex("00443214c74254b635cf84653a56d7c675be77df"));
// The 20 bytes hold 160 bits, or 32 groups of five, one for each symbol. The letters I, L, O and U
// are absent from the alphabet.
const std::string everySymbolText = "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ";

} // namespace

TEST(RecoveryKeyTest, GeneratedKeysAre20BytesShownAsEightGroupsOfFour) {
    const std::regex shape("([0-9A-HJKMNP-TV-Z]{4}-){7}[0-9A-HJKMNP-TV-Z]{4}");
    auto a = RecoveryKey::generate(), b = RecoveryKey::generate();
    EXPECT_NE(a, b);
    for (const auto& key : {a, b}) {
        EXPECT_EQ(key.bytes().size(), RecoveryKey::byteCount);
        std::string text(key.formatted());
        // 32 symbols and the 7 dashes between the eight groups make 39 characters.
        EXPECT_EQ(text.size(), 39u);
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
        EXPECT_EQ(RecoveryKey::parse(text), key);
    }
}

TEST(RecoveryKeyTest, TextFollowsTheAlphabetBitByBit) {
    EXPECT_EQ(std::string(everySymbol.formatted()), everySymbolText);
    // All bits clear and all bits set reach the two ends of the alphabet, value 0 as "0" and value
    // 31 as "Z". Leading zeros are kept, so the text has a fixed length for 20 bytes.
    EXPECT_EQ(std::string(RecoveryKey(std::vector<std::uint8_t>(20, 0)).formatted()),
              "0000-0000-0000-0000-0000-0000-0000-0000");
    EXPECT_EQ(std::string(RecoveryKey(std::vector<std::uint8_t>(20, 0xFF)).formatted()),
              "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ");
    // Other lengths drop the bits that do not fill a symbol and end on a shorter group.
    EXPECT_EQ(std::string(RecoveryKey(fromHex("ffffff")).formatted()), "ZZZZ");
    // Six bytes are 48 bits: forty set bits give eight Z, the next five clear bits give "0", and
    // the last three are dropped.
    EXPECT_EQ(std::string(RecoveryKey(fromHex("ffffffffff00")).formatted()), "ZZZZ-ZZZZ-0");
}

TEST(RecoveryKeyTest, ParseAcceptsWhatUsersType) {
    const char* texts[] = {
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "0123-4567-89ab-cdef-ghjk-mnpq-rstv-wxyz",
        "0123 4567 89AB CDEF GHJK MNPQ RSTV WXYZ",
        "0123456789ABCDEFGHJKMNPQRSTVWXYZ",
        "O123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "oI23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "0L23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "0i23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "  0123-4567-89AB-CDEF\n\tGHJK-MNPQ-RSTV-WXYZ\r\n",
        "01-2345-678-9ABCDEFGHJKMN--PQRSTVWXY-Z-",
        "0123\u00A04567\u2009""89AB\u3000CDEF GHJK MNPQ RSTV WXYZ",
    };
    for (const char* text : texts)
        EXPECT_EQ(RecoveryKey::parse(text), everySymbol) << text;
}

// Exactly 32 symbols must remain once separators are gone. U has no look-alike digit and is
// refused, and so are underscores, dots and bytes that are not valid UTF-8. The refusal is an
// empty result, not an exception.
TEST(RecoveryKeyTest, ParseRefusesAnythingElse) {
    const char* texts[] = {
        "",
        "----",
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY",    // 31 symbols
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ0",  // 33 symbols
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ-0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYU",   // U is not a symbol
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYu",
        "0123_4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
        "0123.4567.89AB.CDEF.GHJK.MNPQ.RSTV.WXYZ",
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY\u00C9",
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY\xFF",  // not UTF-8
        "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WX\xC0\xB0",  // an overlong "0"
    };
    for (const char* text : texts)
        EXPECT_FALSE(RecoveryKey::parse(text)) << text;
    EXPECT_FALSE(RecoveryKey::parse(std::string_view("0123\0" "4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ", 36)));
}

TEST(RecoveryKeyTest, UnwrapOpensOnlyItsOwnKeyRecord) {
    auto key = LibraryKey::generate();
    auto recovery = RecoveryKey::generate();
    auto wrapped = recovery.wrap(key);
    // AES key wrap adds one 8-byte block to the 32 key bytes.
    ASSERT_EQ(wrapped.size(), 40u);
    // The wrap has no random part: the same recovery key and library key give the same bytes each
    // time.
    EXPECT_EQ(recovery.wrap(key), wrapped);

    auto unwrapped = recovery.unwrap(wrapped, key.id());
    EXPECT_EQ(unwrapped.id(), key.id());
    EXPECT_EQ(unwrapped.rawRepresentation(), key.rawRepresentation());
    EXPECT_EQ(unwrapped.verifier(), key.verifier());

    auto flipped = wrapped;
    flipped[5] ^= 0x10;
    std::vector<std::uint8_t> longer = recovery.wrap(key);
    // Eight zero bytes keep the length a multiple of the block size, 48 in all, so the input has a
    // valid shape and must fail for its content or its size.
    longer.insert(longer.end(), 8, 0);
    // The wrapping key is derived from the identifier as well as the recovery key, which is why a
    // different identifier alone is enough to fail. The last case is wrapped under the correct
    // wrapping key and so passes the integrity check; only the length of the result, 40 bytes
    // instead of 32, gives it away.
    struct Case {
        const char* name;
        RecoveryKey recovery;
        std::vector<std::uint8_t> wrapped;
        UUID id;
    } cases[] = {
        {"another recovery key", RecoveryKey::generate(), wrapped, key.id()},
        {"another key identifier", recovery, wrapped, UUID::random()},
        {"a flipped bit", recovery, flipped, key.id()},
        {"one block short", recovery, {wrapped.begin(), wrapped.end() - 8}, key.id()},
        {"one block more", recovery, longer, key.id()},
        {"not whole blocks", recovery, {wrapped.begin(), wrapped.end() - 3}, key.id()},
        {"nothing", recovery, {}, key.id()},
        {"a sound wrap of 40 bytes", recovery,
         platform::Crypto::aesKeyWrap(recovery.wrappingKey(key.id()), std::vector<std::uint8_t>(40, 9)), key.id()},
    };
    for (const auto& c : cases) {
        try {
            c.recovery.unwrap(c.wrapped, c.id);
            ADD_FAILURE() << c.name << ": unwrapped";
        } catch (const SyncCryptoError& error) {
            // Bad length, damage and a mismatched key all end in this one error, so no low-level
            // crypto error reaches the caller.
            EXPECT_EQ(error, SyncCryptoError::wrongRecoveryKey()) << c.name;
        }
    }
}
