/*
 * Drives the noise suppressor and the residual echo suppressor with synthetic signals and checks
 * lengths, alignment, learned estimates and the amount of attenuation. Signals come from seeded
 * generators, so a repeated call with the same arguments gives the same samples. The helpers cut a
 * signal into blocks, pass them to a suppressor in order, then call finish and append what it
 * still held, so output sample i can be compared with input sample i. Other tests call the
 * suppressors directly to read gains, minima and estimates between calls. Spectra have 513 values,
 * the bins of a 1024-sample real transform (1024 / 2 + 1).
 */
#include "CorvanelKit/Echo/LoudnessMeter.h"
#include "CorvanelKit/Echo/NoiseSuppressor.h"
#include "CorvanelKit/Echo/ResidualEchoSuppressor.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace corvanel {
namespace {

std::vector<float> whiteNoise(std::size_t count, float deviation, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, deviation);
    std::vector<float> samples(count);
    for (float& v : samples)
        v = gauss(random);
    return samples;
}

// Pink noise (−3 dB per octave, through a sum of one-pole filters) scaled to an RMS of `rms`.
std::vector<float> pinkNoise(std::size_t count, float rms, unsigned seed) {
    std::vector<float> white = whiteNoise(count, 1, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sum = 0;
    for (float& v : white) {
        const double w = v;
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // b6 still holds 0.115926 times the previous white sample here, because it is assigned
        // only after the sum. Moving that assignment up would replace the one-sample delay with a
        // second term in the current sample and change the spectrum.
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        v = float(pink);
        sum += pink * pink;
    }
    // The divisor is the RMS measured over this very sequence, so the result has the requested
    // level whatever the filters' gain and the seed. It needs the whole signal first, hence the
    // second pass.
    const float scale = rms / float(std::sqrt(sum / double(count)));
    for (float& v : white)
        v *= scale;
    return white;
}

// Feeds `input` in blocks of `block` and finishes.
template <typename Process, typename Finish>
std::vector<float> stream(const std::vector<float>& input, std::size_t block, Process process, Finish finish) {
    std::vector<float> output;
    for (std::size_t at = 0; at < input.size(); at += block) {
        const auto part = process(at, std::min(block, input.size() - at));
        output.insert(output.end(), part.begin(), part.end());
    }
    const auto rest = finish();
    output.insert(output.end(), rest.begin(), rest.end());
    return output;
}

std::vector<float> denoised(const std::vector<float>& input, std::size_t block,
                            const std::optional<std::vector<float>>& estimate = std::nullopt,
                            NoiseSuppressor* keep = nullptr) {
    NoiseSuppressor local(estimate);
    NoiseSuppressor& suppressor = keep ? *keep : local;
    return stream(
        input, block,
        [&](std::size_t at, std::size_t n) { return suppressor.process(std::span(input).subspan(at, n)); },
        [&] { return suppressor.finish(); });
}

// Residual, echo and far signal are sliced at the same offsets, so all three must be as long as
// the residual. The small flat reference spectra stand in for ones measured with ReferenceMeter.
std::vector<float> unechoed(const std::vector<float>& residual, const std::vector<float>& echo,
                            const std::vector<float>& far, std::size_t block) {
    const std::vector<float> flat(513, 1e-3f);
    ResidualEchoSuppressor suppressor(flat, flat, 48000);
    return stream(
        residual, block,
        [&](std::size_t at, std::size_t n) {
            return suppressor.process(std::span(residual).subspan(at, n), std::span(echo).subspan(at, n),
                                      std::span(far).subspan(at, n));
        },
        [&] { return suppressor.finish(); });
}

TEST(Suppressors, KeepTheLengthAndAlignmentForAnyBlockSize) {
    // 96077 samples are 187 hops of 512 and 333 more, so the stream ends inside a hop and finish
    // has to deliver the remainder without padding it.
    const std::vector<float> noise = whiteNoise(48000 * 2 + 77, 0.01f, 1);
    const std::vector<float> whole = denoised(noise, noise.size());
    const std::vector<float> wholeEcho = unechoed(noise, noise, noise, noise.size());
    ASSERT_EQ(whole.size(), noise.size());
    ASSERT_EQ(wholeEcho.size(), noise.size());
    // The sizes lie below, at and just short of multiples of the hop, plus one larger than many
    // hops: 65536 splits the stream into two calls. Each result is held to the single-call output,
    // so state carried between calls must not depend on where the cuts fall.
    for (std::size_t block : {1, 511, 512, 1023, 65536}) {
        const std::vector<float> cut = denoised(noise, block);
        ASSERT_EQ(cut.size(), noise.size()) << block;
        const std::vector<float> cutEcho = unechoed(noise, noise, noise, block);
        ASSERT_EQ(cutEcho.size(), noise.size()) << block;
        // 997 shares no factor with 512, so the samples compared fall at changing positions within
        // a hop while the check stays cheap for each block size.
        for (std::size_t i = 0; i < noise.size(); i += 997) {
            ASSERT_FLOAT_EQ(cut[i], whole[i]) << block << " at " << i;
            ASSERT_FLOAT_EQ(cutEcho[i], wholeEcho[i]) << block << " at " << i;
        }
    }
    // Streams shorter than a hop come out only at the end, whole.
    for (std::size_t length : {0, 1, 511}) {
        NoiseSuppressor suppressor;
        const std::vector<float> short_(length, 0.25f);
        EXPECT_TRUE(suppressor.process(short_).empty());
        EXPECT_EQ(suppressor.finish().size(), length);
    }
}

TEST(Suppressors, PassAudioUnchangedUntilTheyHaveLearned) {
    // Before the first subwindow closes the noise suppressor only windows and overlap-adds, which must give
    // the input back; the residual echo suppressor does the same when echo and far signal are silent.
    const std::vector<float> noise = whiteNoise(512 * 15, 0.1f, 2);
    const std::vector<float> zeros(noise.size(), 0.0f);
    const std::vector<float> passed = denoised(noise, 700);
    const std::vector<float> passedEcho = unechoed(noise, zeros, zeros, 700);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        ASSERT_NEAR(passed[i], noise[i], 1e-5) << i;
        ASSERT_NEAR(passedEcho[i], noise[i], 1e-4) << i;
    }
    // Silence is compared exactly, without a tolerance: a division by zero power that leaked a
    // NaN, or any added residue, would fail here.
    EXPECT_EQ(denoised(zeros, 999), zeros);
    EXPECT_EQ(unechoed(zeros, zeros, zeros, 999), zeros);
}

TEST(NoiseSuppressor, LearnsSteadyNoiseAndSettlesOnce) {
    NoiseSuppressor suppressor;
    const std::vector<float> noise = whiteNoise(512 * 400, 0.01f, 3);
    std::vector<float> gains;
    std::optional<std::vector<float>> settledAt360;
    for (std::size_t at = 0; at < noise.size(); at += 512) {
        (void)suppressor.process(std::span(noise).subspan(at, 512));
        // The gains are copied because gain() returns a pointer into the suppressor, which goes on
        // processing. At hop 30 the average over the 513 bins must already be below 0.2, meaning
        // that steady noise is being turned down.
        if (at / 512 == 30)
            gains.assign(suppressor.gain(), suppressor.gain() + 513);
        if (at / 512 == 360)
            settledAt360 = suppressor.settledEstimate();
    }
    double mean = 0;
    for (float g : gains)
        mean += g / 513.0;
    EXPECT_LT(mean, 0.2);
    ASSERT_TRUE(settledAt360);
    (void)suppressor.finish();
    // The 39 hops after the snapshot, and finish itself, must leave the estimate exactly as it
    // was: once settled, it no longer follows the input.
    EXPECT_EQ(suppressor.settledEstimate(), settledAt360);

    // Shorter than one subwindow: nothing to settle. Longer, but short of settling: settled at the end.
    NoiseSuppressor brief;
    (void)brief.process(std::span(noise).subspan(0, 512 * 10));
    (void)brief.finish();
    EXPECT_FALSE(brief.settledEstimate());
    NoiseSuppressor medium;
    (void)medium.process(std::span(noise).subspan(0, 512 * 40));
    EXPECT_FALSE(medium.settledEstimate());
    (void)medium.finish();
    EXPECT_TRUE(medium.settledEstimate());
}

TEST(NoiseSuppressor, LeavesSilencedFramesOutOfTheEstimate) {
    // The two cases sit on either side of the limit: a run of 64 zeros keeps a frame out of the
    // minima, while 63 still lets it count.
    struct Case {
        std::size_t zeros;
        bool tracked;
    } cases[] = {{64, false}, {63, true}};
    for (const Case& c : cases) {
        const std::vector<float> estimate(513, 1e-4f);
        NoiseSuppressor suppressor(estimate);
        // Every frame of this stream holds the run of zeros.
        std::vector<float> signal = whiteNoise(512 * 60, 0.01f, 4);
        for (std::size_t at = 0; at < signal.size(); at += 512)
            std::fill_n(signal.begin() + std::ptrdiff_t(at), c.zeros, 0.0f);
        (void)suppressor.process(signal);
        bool changed = false;
        // Untouched slots hold half the seed estimate. Halving a float changes only its exponent,
        // so 0.5e-4f is exactly half of 1e-4f and the comparison can be exact. One differing bin
        // in one of the 8 slots is enough to count as tracked.
        for (int slot = 0; slot < 8; ++slot)
            for (std::size_t k = 0; k < 513; ++k)
                changed = changed || suppressor.minima(std::size_t(slot))[k] != 0.5e-4f;
        EXPECT_EQ(changed, c.tracked) << c.zeros;
    }
}

TEST(NoiseSuppressor, StartsFromAnEstimateOfFullLengthOnly) {
    const std::vector<float> noise = whiteNoise(2048, 0.01f, 5);
    // 2048 samples are only four hops, fewer than the 15 that pass unchanged without an estimate,
    // so a gain below 0.5 must come from the seed. An estimate of 512 values is dropped without an
    // error, and the suppressor then behaves as if it had none.
    NoiseSuppressor seeded(std::vector<float>(513, 1.0f));
    (void)seeded.process(noise);
    EXPECT_LT(seeded.gain()[100], 0.5f);
    NoiseSuppressor ignored(std::vector<float>(512, 1.0f));
    EXPECT_EQ(ignored.filledSubwindows(), 0);
    const std::vector<float> passed = denoised(noise, noise.size(), std::vector<float>(512, 1.0f));
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(passed[i], noise[i], 1e-5);
}

TEST(NoiseSuppressor, QuietsPausesOfSpeechOverPinkNoise) {
    constexpr double rate = 48000;
    std::vector<float> speech;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    speech.assign(std::size_t(rate * 4), 0.0f); // noise alone while the estimate settles
    for (std::size_t i = 0; i < 5; ++i) {
        const std::vector<float> line = test::atRate(
            test::generated::spoken(test::generated::nearTexts()[i], "en-us", 170, 0.05f), rate);
        // Start and end are taken before the line is appended, as a half-open range. The 1.5 s of
        // silence after each line, the last included, keeps the pause measured below inside the
        // signal.
        lines.emplace_back(speech.size(), speech.size() + line.size());
        speech.insert(speech.end(), line.begin(), line.end());
        speech.insert(speech.end(), std::size_t(rate * 1.5), 0.0f);
    }
    const std::vector<float> noise = pinkNoise(speech.size(), float(std::pow(10.0, -50.0 / 20)), 6);
    std::vector<float> input(speech.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = speech[n] + noise[n];
    const std::vector<float> output = denoised(input, 65536);
    ASSERT_EQ(output.size(), input.size());

    // Pauses: the 1 s in the middle of each gap between lines.
    double before = 0, after = 0;
    for (const auto& [start, end] : lines) {
        const std::size_t from = end + std::size_t(rate * 0.25), to = from + std::size_t(rate);
        for (std::size_t n = from; n < to; ++n) {
            before += double(input[n]) * input[n];
            after += double(output[n]) * output[n];
        }
    }
    // 12 dB is a power ratio of about 15.8, so the pauses must keep less than a fifteenth of their
    // energy.
    EXPECT_GE(10 * std::log10(before / after), 12);

    // Only the spoken ranges are metered, so quieter pauses cannot lower the output's figure. This
    // guards the other side of the bargain: speech must stay within 1 of its input loudness.
    auto speechLoudness = [&](const std::vector<float>& signal) {
        LoudnessMeter meter(rate);
        for (const auto& [start, end] : lines)
            meter.add(std::span(signal).subspan(start, end - start));
        return LoudnessMeter::loudness(LoudnessMeter::blockEnergies(meter.steps()), 5);
    };
    const auto loudIn = speechLoudness(input), loudOut = speechLoudness(output);
    ASSERT_TRUE(loudIn && loudOut);
    EXPECT_NEAR(*loudOut, *loudIn, 1.0);
}

TEST(ResidualEchoSuppressor, DerivesItsTimeConstantsFromTheRate) {
    // The constants apply once per hop. A 512-sample hop lasts three times as long at 16 kHz as at
    // 48 kHz, so the 16 kHz values are the cubes of the others: 0.5546³ ≈ 0.1706 and 0.9314³ ≈
    // 0.808.
    const std::vector<float> flat(513, 0.0f);
    ResidualEchoSuppressor at16(flat, flat, 16000), at48(flat, flat, 48000);
    EXPECT_NEAR(at16.decay(), 0.1706f, 1e-4);
    EXPECT_NEAR(at16.smoothing(), 0.8079f, 1e-4);
    EXPECT_NEAR(at48.decay(), 0.5546f, 1e-4);
    EXPECT_NEAR(at48.smoothing(), 0.9314f, 1e-4);
    // Unlike the noise suppressor, which ignores an estimate of the wrong length, this constructor
    // throws.
    EXPECT_THROW(ResidualEchoSuppressor(std::vector<float>(512), flat, 48000), std::invalid_argument);
}

TEST(ResidualEchoSuppressor, PassesEverythingWithoutEchoFromTheFirstFrame) {
    const std::vector<float> flat(513, 0.0f);
    ResidualEchoSuppressor suppressor(flat, flat, 48000);
    const std::vector<float> residual = whiteNoise(1024, 0.1f, 8);
    std::fill_n(suppressor.y(false), 513, 1.0f);
    std::fill_n(suppressor.y(true), 513, 0.0f);
    std::fill_n(suppressor.e(false), 513, 0.0f);
    std::fill_n(suppressor.e(true), 513, 0.0f);
    std::fill_n(suppressor.x(false), 513, 0.0f);
    std::fill_n(suppressor.x(true), 513, 0.0f);
    // Runs one frame on buffers filled by hand, without process or its windowing. With no residual
    // echo the posterior must be the finite 1e12, not infinity or NaN, and the gain then stays
    // just below 1.
    suppressor.suppressFrame();
    for (std::size_t k = 0; k < 513; ++k) {
        ASSERT_EQ(suppressor.residualEcho()[k], 0.0f);
        ASSERT_EQ(suppressor.following()[k], 0.0f);
        ASSERT_EQ(suppressor.followingFar()[k], 0.0f);
        ASSERT_FLOAT_EQ(suppressor.posterior()[k], 1e12f);
        ASSERT_GT(suppressor.gain()[k], 0.9999f);
    }
}

TEST(ResidualEchoSuppressor, SuppressesWhatFollowsTheEcho) {
    // A residual that is a scaled copy of the echo estimate is echo through and through.
    const std::vector<float> far = whiteNoise(48000 * 3, 0.1f, 9);
    std::vector<float> echo(far.size()), residual(far.size());
    for (std::size_t n = 0; n < far.size(); ++n) {
        echo[n] = 0.5f * far[n];
        residual[n] = 0.1f * echo[n];
    }
    // The reference spectra are measured from the same echo and far signal, and have to be
    // finished before the suppressor can be built from them.
    ResidualEchoSuppressor::ReferenceMeter meter;
    meter.add(echo, far);
    const auto [echoSpectrum, farSpectrum] = meter.finish();
    ResidualEchoSuppressor suppressor(echoSpectrum, farSpectrum, 48000);
    std::vector<float> output = suppressor.process(residual, echo, far);
    const auto rest = suppressor.finish();
    output.insert(output.end(), rest.begin(), rest.end());
    double in = 0, out = 0;
    // The first second is left out of both sums, giving the running averages time to adapt. Over
    // the rest, 20 dB means less than a hundredth of the residual's energy remains.
    for (std::size_t n = 48000; n < far.size(); ++n) {
        in += double(residual[n]) * residual[n];
        out += double(output[n]) * output[n];
    }
    EXPECT_GT(10 * std::log10(in / out), 20);
}

TEST(ResidualEchoSuppressor, MetersTheMeanSpectraInBatches) {
    // With nothing added, finish must return zeros rather than the NaN of a mean over no frames.
    ResidualEchoSuppressor::ReferenceMeter idle;
    const auto [none, noneFar] = idle.finish();
    EXPECT_EQ(none, std::vector<float>(513, 0.0f));
    EXPECT_EQ(noneFar, std::vector<float>(513, 0.0f));

    // White noise of variance v: each bin's mean power is 4 × Σ window² × v = 4 × 512 × v.
    const std::vector<float> noise = whiteNoise(512 * 2100, 0.1f, 10);
    const std::vector<float> zeros(noise.size(), 0.0f);
    ResidualEchoSuppressor::ReferenceMeter meter;
    // 4000 is not a multiple of 512, so frames straddle the calls and the meter has to carry
    // samples over.
    for (std::size_t at = 0; at < noise.size(); at += 4000) {
        const std::size_t n = std::min<std::size_t>(4000, noise.size() - at);
        meter.add(std::span(noise).subspan(at, n), std::span(zeros).subspan(at, n));
    }
    const auto [echo, far] = meter.finish();
    double mean = 0;
    // Averages the 490 bins from 10 to 499, leaving out both ends of the spectrum. The expected
    // value is 4 × 512 × 0.01 = 20.48, with 5 % (about 1.02) allowed for chance.
    for (std::size_t k = 10; k < 500; ++k)
        mean += echo[k] / 490.0;
    EXPECT_NEAR(mean, 4 * 512 * 0.01, 4 * 512 * 0.01 * 0.05);
    EXPECT_EQ(far, std::vector<float>(513, 0.0f));
}

} // namespace
} // namespace corvanel
