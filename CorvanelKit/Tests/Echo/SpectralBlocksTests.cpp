/*
 * Holds the fast methods of echo cancelling to slow, plain sums. The parts form a chain: the
 * estimator turns a window of microphone and system samples into correlations, solveFilter turns
 * these into filter taps, and the convolver applies taps to the system track; findDelay looks for
 * the lag between the two tracks. Estimator and convolver share one index rule: tap i pairs
 * microphone sample n with system sample n + offset - baseLag - i, and samples outside the system
 * track count as zero. A change to that rule has to be made in both.
 */
#include "CorvanelKit/Echo/BlockConvolver.h"
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/WienerEstimator.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

std::vector<float> noise(std::size_t count, unsigned seed, float scale = 0.1f) {
    return test::whiteNoise(count, seed, scale);
}

// The index is signed, so a delayed read before the start, such as 5 - 200, gives silence instead
// of wrapping to a huge unsigned index.
float at(const std::vector<float>& signal, std::int64_t index) {
    return index >= 0 && index < std::int64_t(signal.size()) ? signal[std::size_t(index)] : 0.0f;
}

// Gaussian elimination on the loaded Toeplitz system, as the plain reference for the recursion.
std::vector<double> directSolve(std::vector<double> autocorrelation, const std::vector<double>& cross) {
    const std::size_t n = cross.size();
    // The vector is a copy, so the caller's values stay unloaded. solveFilter loads the zero lag
    // by the same factor itself; without this line the two would solve different systems.
    autocorrelation[0] *= 1.001;
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1));
    // Row i, column j holds the value at lag |i - j|, chosen without a negative difference because
    // the indices are unsigned. The extra last column is the right-hand side.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            m[i][j] = autocorrelation[i > j ? i - j : j - i];
        m[i][n] = cross[i];
    }
    // No rows are swapped. This works while the loaded matrix is positive definite, because each
    // pivot is then above zero. Autocorrelations summed over a finite signal that isn't silent
    // meet that; arbitrary input may not.
    for (std::size_t col = 0; col < n; ++col) {
        for (std::size_t row = col + 1; row < n; ++row) {
            const double factor = m[row][col] / m[col][col];
            for (std::size_t k = col; k <= n; ++k)
                m[row][k] -= factor * m[col][k];
        }
    }
    std::vector<double> x(n);
    // Runs from the last row up, since row i needs the unknowns after it. The test comes before
    // the decrement, so the unsigned index still reaches 0 and the loop then stops.
    for (std::size_t i = n; i-- > 0;) {
        double sum = m[i][n];
        for (std::size_t j = i + 1; j < n; ++j)
            sum -= m[i][j] * x[j];
        x[i] = sum / m[i][i];
    }
    return x;
}

TEST(FilterSolve, LevinsonMatchesADirectSolve) {
    // The autocorrelation of a coloured signal, so that the system is far from diagonal.
    const auto white = noise(4000, 3);
    std::vector<float> coloured(white.size());
    for (std::size_t i = 0; i < white.size(); ++i)
        coloured[i] = white[i] + 0.8f * at(white, std::int64_t(i) - 1) - 0.3f * at(white, std::int64_t(i) - 2);
    // Past a few taps the recursion's loops run in vector steps with a remainder; it takes two orders a pass
    // where it can, so odd and even counts of orders end differently.
    for (std::size_t taps : {2, 3, 4, 5, 12, 37, 200}) {
        std::vector<double> autocorrelation(taps), cross(taps);
        for (std::size_t lag = 0; lag < taps; ++lag)
            for (std::size_t i = lag; i < coloured.size(); ++i)
                autocorrelation[lag] += double(coloured[i]) * coloured[i - lag];
        const auto target = noise(taps, 9);
        // Scaling by the zero lag keeps the solution near the size of the target noise. Otherwise
        // the taps would be tiny, and the absolute part of the tolerance below would accept nearly
        // anything.
        for (std::size_t i = 0; i < taps; ++i)
            cross[i] = target[i] * autocorrelation[0];
        const auto solved = EchoCanceller::solveFilter(autocorrelation, cross);
        ASSERT_TRUE(solved) << taps;
        const auto expected = directSolve(autocorrelation, cross);
        for (std::size_t i = 0; i < taps; ++i)
            EXPECT_NEAR((*solved)[i], expected[i], 1e-4 * (1 + std::abs(expected[i]))) << taps << " taps, tap " << i;
    }
}

TEST(FilterSolve, OneTapAndRefusals) {
    const auto one = EchoCanceller::solveFilter({4.0}, {2.0});
    ASSERT_TRUE(one);
    // 2 / 4.004 is about 0.4995, so the loading shows in the result. A new loading factor has to
    // be changed here and in directSolve as well.
    EXPECT_FLOAT_EQ((*one)[0], float(2.0 / (1.001 * 4.0)));
    // Refused are a zero lag of 0 or below, which leaves no positive error to start the recursion
    // from, and lists of different lengths.
    EXPECT_FALSE(EchoCanceller::solveFilter({0.0, 0.5}, {1.0, 1.0}));
    EXPECT_FALSE(EchoCanceller::solveFilter({-1.0}, {1.0}));
    EXPECT_FALSE(EchoCanceller::solveFilter({1.0, 0.5}, {1.0}));
    // Not an autocorrelation: the prediction error turns negative at the order after the large lag, which
    // falls on either order of a pass.
    for (std::size_t lag = 1; lag <= 5; ++lag) {
        std::vector<double> autocorrelation(lag + 2, 0.0);
        autocorrelation[0] = 1;
        // No lag of a real signal can exceed its zero lag. With the loading, the reflection
        // coefficient here is 1.5 / 1.001, about 1.4985, and the error becomes 1.001 * (1 -
        // 2.2455), about -1.25. The list has lag + 2 entries, so one more order would follow and
        // the solver has to stop before it.
        autocorrelation[lag] = 1.5;
        EXPECT_FALSE(EchoCanceller::solveFilter(autocorrelation, std::vector<double>(lag + 2, 0.3))) << lag;
    }
}

TEST(WienerEstimator, CorrelationsAreFourNTimesTheDirectSums) {
    const std::size_t taps = 8;
    WienerEstimator estimator(200, taps);
    const auto microphone = noise(300, 1), system = noise(320, 2);
    const std::int64_t offset = 5, start = 40, end = 230, baseLag = -3;
    const auto found = estimator.correlations(microphone, system, offset, start, end, baseLag, nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->validSamples, end - start);
    // Both correlations carry the same factor, four times the transform size. It cancels in
    // solveFilter, where scaling both sides leaves the taps nearly untouched, but a comparison
    // with plain sums has to divide it out.
    const double scale = 4.0 * double(estimator.transformSize());
    for (std::size_t i = 0; i < taps; ++i) {
        double cross = 0;
        // For n = 40, tap 0 reads system sample 40 + 5 + 3 = 48 and tap 7 reads 41. Tap i thus
        // stands for a delay of baseLag + i.
        for (std::int64_t n = start; n < end; ++n)
            cross += double(microphone[std::size_t(n)]) * at(system, n + offset - baseLag - std::int64_t(i));
        EXPECT_NEAR(found->cross[i] / scale, cross, 1e-4) << i;
        // The autocorrelation of the system samples that the window's taps reach.
        double autocorrelation = 0;
        // The run starts at 5 + 40 + 3 - 7 = 41, which the last tap reads at the window's start,
        // and holds 190 + 7 = 197 samples. It ends at 237, which tap 0 reads for n = 229. Pairs
        // that reach before the run are left out, so j starts at i.
        for (std::int64_t j = std::int64_t(i); j < end - start + std::int64_t(taps) - 1; ++j) {
            const std::int64_t first = offset + start - baseLag - std::int64_t(taps - 1);
            autocorrelation += double(at(system, first + j)) * at(system, first + j - std::int64_t(i));
        }
        EXPECT_NEAR(found->autocorrelation[i] / scale, autocorrelation, 1e-4) << i;
    }
}

TEST(WienerEstimator, RefusesShortWindowsSilenceAndUnrecordedWindows) {
    const std::size_t taps = 16;
    WienerEstimator estimator(1000, taps);
    const auto microphone = noise(1000, 4), system = noise(1000, 5);
    // A window has to hold more samples than there are taps: 16 are refused, 17 accepted.
    EXPECT_FALSE(estimator.correlations(microphone, system, 0, 100, 100 + taps, 0, nullptr, 0));
    EXPECT_TRUE(estimator.correlations(microphone, system, 0, 100, 100 + taps + 1, 0, nullptr, 0));

    const std::vector<float> silent(1000, 0.0f);
    EXPECT_FALSE(estimator.correlations(microphone, silent, 0, 0, 900, 0, nullptr, 0));

    // Frames 0 to 3 (samples 0 to 1279) with only frame 1 recorded: 320 valid samples in [0, 960).
    std::vector<bool> recorded = {false, true, false, false};
    // The last argument is the least number of valid samples: 320 pass a minimum of 300 and fail
    // one of 321. A null pointer in place of the frames counts the whole window as valid.
    const auto valid = estimator.correlations(microphone, system, 0, 0, 960, 0, &recorded, 300);
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->validSamples, 320);
    EXPECT_FALSE(estimator.correlations(microphone, system, 0, 0, 960, 0, &recorded, 321));
    recorded = {false, false, false, false};
    // Even a minimum of 0 doesn't admit a window without a single recorded sample.
    EXPECT_FALSE(estimator.correlations(microphone, system, 0, 0, 960, 0, &recorded, 0));
}

TEST(WienerEstimator, WhiteNoiseDelayedSolvesToItsDelay) {
    const std::int64_t rate = 16000, taps = 256, baseLag = 20;
    // The 256 taps cover delays 20 to 20 + 255 = 275, so the first and last delay fall on the
    // outermost taps, where an index off by one would show.
    for (std::int64_t delay : {20, 77, 275}) {
        const auto system = noise(std::size_t(3 * rate), 7);
        std::vector<float> microphone(system.size());
        for (std::size_t n = 0; n < microphone.size(); ++n)
            microphone[n] = 0.5f * at(system, std::int64_t(n) - delay);
        WienerEstimator estimator(std::size_t(2 * rate), std::size_t(taps));
        // The window starts 8000 samples in, past the longest delay, so the delayed echo is
        // present from its first sample on.
        const auto found = estimator.correlations(microphone, system, 0, rate / 2, rate / 2 + 2 * rate, baseLag,
                                                  nullptr, rate);
        ASSERT_TRUE(found);
        const auto filter = EchoCanceller::solveFilter(found->autocorrelation, found->cross);
        ASSERT_TRUE(filter);
        const auto largest = std::max_element(filter->begin(), filter->end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(largest - filter->begin(), delay - baseLag);
        // White noise makes the matrix nearly diagonal, so the tap comes out close to the echo's
        // gain; the loading takes just 0.1 % off it.
        EXPECT_NEAR(*largest, 0.5f, 0.01f);
    }
}

TEST(BlockConvolver, ImpulseReproducesTheDelayedSystemAndAFilterMatchesDirectConvolution) {
    const std::size_t taps = 32, count = 500;
    BlockConvolver convolver(count, taps);
    const auto system = noise(700, 8);
    struct Case {
        std::int64_t offset, firstSample, baseLag;
    };
    // The second case starts at system sample 100 + 8 - 5 = 103. The third starts at 0 - 50 + 20 =
    // -30 and the last runs from 597 past the end at 700, so both edges have to read as silence.
    for (Case c : {Case{0, 0, 0}, Case{8, 100, 5}, Case{-50, 0, -20}, Case{0, 600, 3}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " at " << c.firstSample << " lag " << c.baseLag);
        // 99 lies far outside the expected results, so a sample left unwritten fails the
        // comparison.
        std::vector<float> impulse(taps, 0.0f), out(count, 99.0f);
        impulse[0] = 1;
        convolver.convolve(system, c.offset, impulse, c.firstSample, count, c.baseLag, out);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_NEAR(out[i], at(system, c.firstSample + std::int64_t(i) + c.offset - c.baseLag), 1e-5) << i;

        // The same taps again on the next block (their spectrum is kept), then one tap changed.
        auto filter = noise(taps, 10, 0.3f);
        for (int round = 0; round < 3; ++round) {
            // Round 1 moves on by 250 samples with the taps of round 0. Round 2 stays there and
            // changes the last tap alone, so a kept spectrum that is reused without comparing all
            // the taps would return the result of round 1.
            const std::int64_t first = c.firstSample + (round == 0 ? 0 : std::int64_t(count) / 2);
            if (round == 2)
                filter[taps - 1] += 0.5f;
            convolver.convolve(system, c.offset, filter, first, count, c.baseLag, out);
            for (std::size_t i = 0; i < count; ++i) {
                double sum = 0;
                for (std::size_t t = 0; t < taps; ++t)
                    sum += filter[t] * at(system, first + std::int64_t(i) + c.offset - c.baseLag - std::int64_t(t));
                ASSERT_NEAR(out[i], sum, 1e-4) << "round " << round << ", sample " << i;
            }
        }
    }
}

TEST(DelaySearch, FindsAPureDelayAndRefusesTooLittleSignal) {
    // Has to exist before the first search, because the count at the end covers the whole test.
    test::LogLines log;
    const int rate = 16000;
    const auto system = noise(std::size_t(10 * rate), 11);
    const auto room = noise(system.size(), 12, 0.001f);
    std::vector<float> microphone(system.size());
    // The echo is 0.3 of noise at scale 0.1, about 30 times the scale of the room noise added to
    // it.
    for (std::size_t n = 0; n < microphone.size(); ++n)
        microphone[n] = 0.3f * at(system, std::int64_t(n) - 200) + room[n];
    const auto found = EchoCanceller::findDelay(microphone, system, 0, true, rate);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 200);
    EXPECT_EQ(found->second, 200);

    // A track offset moves the system samples read: system n + 8000 plays with microphone n.
    std::vector<float> shifted(system.size(), 0.0f);
    for (std::size_t n = 0; n + 8000 < system.size(); ++n)
        shifted[n + 8000] = system[n];
    // Microphone sample n matches shifted sample n + 7800, and taking off the offset of 8000 gives
    // the delay of 200 again. This search passes false and succeeds without adding a candidate
    // line, as the count below confirms.
    const auto withOffset = EchoCanceller::findDelay(microphone, shifted, 8000, false, rate);
    ASSERT_TRUE(withOffset);
    EXPECT_EQ(withOffset->first, 200);

    const std::vector<float> silent(system.size(), 0.0f);
    EXPECT_FALSE(EchoCanceller::findDelay(microphone, silent, 0, true, rate));
    // Two usable blocks: nothing, and no candidate line.
    std::vector<float> twoBlocks = system;
    // This leaves 65536 samples of signal, while the full 160000 hold four whole blocks of 32768.
    std::fill(twoBlocks.begin() + 2 * 32768, twoBlocks.end(), 0.0f);
    EXPECT_FALSE(EchoCanceller::findDelay(microphone, twoBlocks, 0, true, rate));
    const auto lines = log.starting("echo-cancel: delay candidate");
    ASSERT_EQ(lines.size(), 1u);
    // A backward search from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("echo-cancel: delay candidate 200 samples, score ", 0), 0u);
    EXPECT_NE(lines[0].find(" over 4 blocks"), std::string::npos);
}

} // namespace
} // namespace corvanel
