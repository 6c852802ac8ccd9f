/*
 * Runs a generated tone through a sample-rate converter and compares the output with a one-piece
 * conversion and a computed tone, then checks SHA-256 against known digests. The conversion cases
 * feed process() piece by piece and end with drain(), both adding to one output vector. A
 * Resampler carries state between calls, so each piece size gets a new one.
 */
#include "Platform/AudioFile/Resampler.h"
#include "Platform/Crypto/Sha256.h"

#include "Platform/Tests/Hex.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace corvanel::platform;

namespace {

std::vector<float> tone(std::size_t count, double rate, double frequency) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return samples;
}

// The last piece is whatever remains: 48000 samples in pieces of 20000 go in as 20000, 20000 and
// 8000. The piece size must be above zero, or the loop would not advance.
std::vector<float> convert(Resampler& resampler, const std::vector<float>& input, std::size_t piece) {
    std::vector<float> out;
    for (std::size_t at = 0; at < input.size(); at += piece)
        resampler.process(input.data() + at, std::min(piece, input.size() - at), out);
    resampler.drain(out);
    return out;
}

} // namespace

// The converter is stateful: cutting the stream into pieces of any size changes nothing, and its output
// has the length and content of the tone at the new rate.
TEST(ResamplerTest, PiecesConvertAsTheWholeStream) {
    auto input = tone(48000, 48000, 440);
    Resampler whole(48000, 16000);
    auto expected = convert(whole, input, input.size());
    ASSERT_EQ(expected.size(), 16000u);
    for (std::size_t piece : {1u, 333u, 4096u, 20000u}) {
        Resampler pieces(48000, 16000);
        auto got = convert(pieces, input, piece);
        ASSERT_EQ(got.size(), expected.size()) << piece;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 1e-6) << "piece " << piece << " sample " << i;
    }
    auto reference = tone(16000, 16000, 440);
    // The first and last 200 samples are left out, since the stream starts and stops there while
    // the reference is a pure sine.
    for (std::size_t i = 200; i < 15800; ++i)
        ASSERT_NEAR(expected[i], reference[i], 2e-3) << i;

    // After a drain the converter starts a fresh stream.
    auto again = convert(whole, input, 4096);
    EXPECT_EQ(again.size(), expected.size());
}

TEST(ResamplerTest, RefusesRatesThatAreNoRates) {
    EXPECT_THROW(Resampler(0, 16000), std::invalid_argument);
    EXPECT_THROW(Resampler(48000, -1), std::invalid_argument);
    // NaN compares false with every number, so a plain test for rates at or below zero would let
    // it through.
    EXPECT_THROW(Resampler(48000, NAN), std::invalid_argument);
}

// The 56 bytes leave no room for SHA-256's padding in one 64-byte block, so finish() must work
// through a second.
TEST(Sha256Test, DigestsDataGivenInPieces) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 hasher;
    hasher.update(corvanel::test::bytesOf(text.substr(0, 10)));
    hasher.update(corvanel::test::bytesOf(text.substr(10)));
    EXPECT_EQ(corvanel::test::toHex(hasher.finish()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(corvanel::test::toHex(Sha256::of({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
