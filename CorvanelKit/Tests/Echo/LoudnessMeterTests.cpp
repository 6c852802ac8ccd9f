/*
 * Checks a mono loudness meter against known figures, against libebur128 and against itself when
 * fed in pieces. Samples go through `measured`, which follows the meter's whole path: filtered
 * energy is gathered in steps of a tenth of a second, four neighbouring steps make a block, and
 * gating turns the blocks into one loudness or none. `reference` gives the library's integrated
 * loudness for the same samples, so signals without a known answer can be checked too.
 */
#include "CorvanelKit/Echo/LoudnessMeter.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <numbers>
#include <random>

namespace corvanel {
namespace {

// A 1 kHz sine of `seconds` whose peak is `dbfs` below full scale, appended to `signal`.
void appendSine(std::vector<float>& signal, double rate, double dbfs, double seconds) {
    // The level is passed as a negative number: -20 gives a peak of 0.1, and 0 gives 1.
    const double amplitude = std::pow(10.0, dbfs / 20);
    // The phase counts on from the samples already there, so pieces of different level join
    // without a phase jump.
    const auto first = signal.size();
    const auto count = std::size_t(std::llround(seconds * rate));
    for (std::size_t n = 0; n < count; ++n)
        signal.push_back(float(amplitude * std::sin(2 * std::numbers::pi * 1000 * double(first + n) / rate)));
}

// The 1 is the least number of blocks that must be left after gating for a loudness to be
// returned.
std::optional<float> measured(const std::vector<float>& signal, double rate) {
    LoudnessMeter meter(rate);
    meter.add(signal);
    return LoudnessMeter::loudness(LoudnessMeter::blockEnergies(meter.steps()), 1);
}

double reference(const std::vector<float>& signal, double rate) {
    ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    ebur128_add_frames_float(state, signal.data(), signal.size());
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

TEST(LoudnessMeter, MatchesThePublishedFiltersAt48kHz) {
    const LoudnessMeter::Coefficients c = LoudnessMeter::kWeighting(48000);
    // Shelf section of the K-weighting: three numerator terms, then two denominator terms, with
    // the leading 1 of the denominator left out.
    const double published[] = {1.53512486, -2.69169619, 1.19839281, -1.69065929, 0.73248077};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(c[std::size_t(i)], published[i], 1e-8) << i;
    // The high-pass numerator 1, -2, 1 sums to zero, so a constant offset adds nothing to the
    // loudness.
    EXPECT_EQ(c[5], 1);
    EXPECT_EQ(c[6], -2);
    EXPECT_EQ(c[7], 1);
    EXPECT_NEAR(c[8], -1.99004745, 1e-8);
    EXPECT_NEAR(c[9], 0.99007225, 1e-8);
}

TEST(LoudnessMeter, CountsStepsAndBlocks) {
    struct Case {
        double rate;
        double seconds;
        std::int64_t stepLength;
        // A step counts once it is full: 0.39 s at 48 kHz is 18720 samples, or 3.9 steps, and
        // gives 3. A block needs four steps and starts at each step, so 10 steps give 7 blocks and
        // 3 give none.
        std::size_t steps;
    } cases[] = {{48000, 0.39, 4800, 3}, {48000, 0.4, 4800, 4}, {16000, 1.0, 1600, 10}, {10, 1.0, 1, 10}};
    for (const Case& c : cases) {
        LoudnessMeter meter(c.rate);
        meter.add(std::vector<float>(std::size_t(std::llround(c.rate * c.seconds)), 0.5f));
        EXPECT_EQ(meter.stepLength(), c.stepLength) << c.rate;
        EXPECT_EQ(meter.steps().size(), c.steps) << c.rate << " " << c.seconds;
        EXPECT_EQ(LoudnessMeter::blockEnergies(meter.steps()).size(), c.steps > 3 ? c.steps - 3 : 0);
    }
}

TEST(LoudnessMeter, GatesSilenceAndTooFewBlocks) {
    LoudnessMeter silence(48000);
    silence.add(std::vector<float>(48000 * 2, 0.0f));
    const auto blocks = LoudnessMeter::blockEnergies(silence.steps());
    ASSERT_FALSE(blocks.empty());
    // Zero energy must stay finite: -0.691 + 10 * log10(1e-30) is -300.691, not minus infinity.
    EXPECT_NEAR(LoudnessMeter::blockLoudness(blocks[0]), -300.691f, 1e-3);
    EXPECT_FALSE(LoudnessMeter::loudness(blocks, 1));

    // Four loud blocks among quiet ones: the gates leave four, short of five.
    std::vector<float> energies(20, 1e-9f);
    // An energy of 0.01 is -20 - 0.691 = -20.691 LUFS. The quiet 1e-9 is -90.691, below the
    // absolute gate of -70.
    std::fill_n(energies.begin(), 4, 0.01f);
    EXPECT_FALSE(LoudnessMeter::loudness(energies, 5));
    energies[4] = 0.01f;
    ASSERT_TRUE(LoudnessMeter::loudness(energies, 5));
    EXPECT_NEAR(*LoudnessMeter::loudness(energies, 5), -20.691f, 1e-4);
}

TEST(LoudnessMeter, ReadsAFullScaleSineAtMinusThree) {
    std::vector<float> sine;
    appendSine(sine, 48000, 0, 5);
    ASSERT_TRUE(measured(sine, 48000));
    // The mean square of a full-scale sine is 0.5, or -3.01 dB; at 1 kHz the filter's gain cancels
    // the -0.691 offset.
    EXPECT_NEAR(*measured(sine, 48000), -3.0, 0.05);
}

// The test signals of EBU Tech 3341 (cases 1 to 5), generated as one channel: their expected loudness less
// the 3.01 LU that the second channel adds.
std::vector<std::pair<std::string, std::vector<float>>> ebuCases(double rate) {
    using Piece = std::pair<double, double>; // dBFS, seconds
    // In case 3 the ungated mean is about -24.2, so the relative gate lies near -34.2 and drops
    // the -36 pieces, which leaves -23. In case 4 the -72 pieces fall to the absolute gate first.
    // Case 5 loses nothing: 40 s at -26 and 20.1 s at -20 average to -23.
    const std::vector<std::pair<std::string, std::vector<Piece>>> plans = {
        {"case 1", {{-23, 20}}},
        {"case 2", {{-33, 20}}},
        {"case 3", {{-36, 10}, {-23, 60}, {-36, 10}}},
        {"case 4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}},
        {"case 5", {{-26, 20}, {-20, 20.1}, {-26, 20}}},
    };
    std::vector<std::pair<std::string, std::vector<float>>> signals;
    for (const auto& [name, pieces] : plans) {
        std::vector<float> signal;
        for (const auto& [dbfs, seconds] : pieces)
            appendSine(signal, rate, dbfs, seconds);
        signals.emplace_back(name, std::move(signal));
    }
    return signals;
}

TEST(LoudnessMeter, MeetsTheEbuCasesAndAgreesWithLibebur128) {
    const double expected[] = {-23, -33, -23, -23, -23};
    for (double rate : {48000.0, 16000.0}) {
        const auto cases = ebuCases(rate);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& [name, signal] = cases[i];
            const auto ours = measured(signal, rate);
            ASSERT_TRUE(ours) << name;
            EXPECT_NEAR(*ours, expected[i] - 3.01, 0.1) << name << " at " << rate;
            EXPECT_NEAR(*ours, reference(signal, rate), 0.1) << name << " at " << rate;
        }
    }
}

TEST(LoudnessMeter, AgreesWithLibebur128OnNoiseAndSpeech) {
    for (double rate : {48000.0, 16000.0}) {
        std::mt19937 random(7);
        std::normal_distribution<float> gauss(0, 0.05f);
        std::vector<float> noise(std::size_t(rate * 8));
        for (float& v : noise)
            v = gauss(random);
        // Speech with pauses, so that the relative gate has blocks to drop.
        std::vector<float> speech;
        for (const std::string& text : test::generated::farTexts()) {
            if (speech.size() > std::size_t(rate * 20))
                break;
            const std::vector<float> converted =
                test::atRate(test::generated::spoken(text, "en-us", 170, 0.1f), rate);
            speech.insert(speech.end(), converted.begin(), converted.end());
            // The pause outlasts a 0.4 s block, so some blocks hold nothing but zeros.
            speech.insert(speech.end(), std::size_t(rate * 0.7), 0.0f);
        }
        for (const auto* signal : {&noise, &speech}) {
            const auto ours = measured(*signal, rate);
            ASSERT_TRUE(ours);
            EXPECT_NEAR(*ours, reference(*signal, rate), 0.1) << rate;
        }
    }
}

TEST(LoudnessMeter, GivesTheSameStepsHoweverTheSignalIsCut) {
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0, 0.1f);
    // The last 123 samples never fill a step of 4800. The cuts below fall inside steps as well as
    // on their edges, so filter state and the unfinished step must carry over from one `add` to
    // the next.
    std::vector<float> signal(48000 * 3 + 123);
    for (float& v : signal)
        v = gauss(random);
    LoudnessMeter whole(48000);
    whole.add(signal);
    for (std::size_t block : {std::size_t(1), std::size_t(100), std::size_t(65536)}) {
        LoudnessMeter cut(48000);
        for (std::size_t at = 0; at < signal.size(); at += block)
            cut.add(std::span<const float>(signal).subspan(at, std::min(block, signal.size() - at)));
        ASSERT_EQ(cut.steps().size(), whole.steps().size()) << block;
        for (std::size_t k = 0; k < whole.steps().size(); ++k)
            EXPECT_NEAR(cut.steps()[k], whole.steps()[k], 1e-6 * whole.steps()[k]) << block << " step " << k;
    }
}

} // namespace
} // namespace corvanel
