#include "Platform/Crypto/Sha256.h"

#include "Platform/Tests/Hex.h"

#include <gtest/gtest.h>
#include <string>

using namespace corvanel::platform;
using corvanel::test::bytesOf;
using corvanel::test::toHex;

// FIPS 180-4 examples, fed whole and in uneven pieces that cross the 64-byte blocks.
TEST(Sha256Test, MatchesTheFipsExamplesInAnyPieces) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        auto bytes = bytesOf(c.message);
        EXPECT_EQ(toHex(Sha256::of(bytes)), c.digest) << c.message.size();
        Sha256 hash;
        std::size_t at = 0;
        for (std::size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
            std::size_t take = std::min(piece, bytes.size() - at);
            hash.update(std::span(bytes).subspan(at, take));
            at += take;
        }
        EXPECT_EQ(toHex(hash.finish()), c.digest) << c.message.size();
        // Finishing starts over.
        hash.update(bytesOf("abc"));
        EXPECT_EQ(toHex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}
