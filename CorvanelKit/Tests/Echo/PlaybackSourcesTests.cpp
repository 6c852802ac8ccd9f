/*
 * Checks the arithmetic and the streaming stages behind playback export against values worked out
 * by hand. The functions for gains, limiting, ranges and log text are fed tables of cases. The
 * stages wrap one sample source around another, so their tests put a source with known samples at
 * the bottom, pull samples through the stage and compare what arrives. Several tests repeat this
 * with different read sizes, because the size of a read must not change the result.
 */
#include "CorvanelKit/Echo/LoudnessMeter.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Echo/PlaybackSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace corvanel {
namespace {

using namespace PlaybackExporter;

// Answers reads from a list, at most `largest` samples at a time, as a reader at the end of a file might.
class ListSource : public SampleSource {
public:
    explicit ListSource(std::vector<float> samples, std::int64_t largest = std::numeric_limits<std::int64_t>::max())
        : samples_(std::move(samples)), largest_(largest) {}
    std::vector<float> read(std::int64_t count) override {
        // The smallest of three limits wins: with 3 samples left and a largest of 2, a read of 5
        // returns 2, the next returns 1 and the one after nothing. The position never passes the
        // size, so the unsigned subtraction can't wrap.
        const auto n = std::size_t(std::min({count, largest_, std::int64_t(samples_.size() - at_)}));
        std::vector<float> out(samples_.begin() + std::ptrdiff_t(at_), samples_.begin() + std::ptrdiff_t(at_ + n));
        at_ += n;
        return out;
    }

private:
    std::vector<float> samples_;
    std::int64_t largest_;
    std::size_t at_ = 0;
};

// Counts from 1 rather than 0, so a padding zero can't be mistaken for a sample, and a lost,
// repeated or swapped sample shows in the comparison.
std::vector<float> ramp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(i + 1);
    return samples;
}

// Only an empty read marks the end; a short one does not, and the loop goes on. A source that pads
// with zeros for ever, as AlignedSource does, must not be drained, since this would not return.
std::vector<float> drain(SampleSource& source, std::int64_t read) {
    std::vector<float> all;
    while (true) {
        const std::vector<float> part = source.read(read);
        if (part.empty())
            return all;
        all.insert(all.end(), part.begin(), part.end());
    }
}

TEST(PlaybackExporter, BalancesTheTwoSides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Level = std::optional<float>;
    // The expected numbers fit a target of -18. The system side moves towards it within its
    // limits, and the microphone then moves towards the level where the system side ends: in the
    // third case -40 + 12 = -28, so the microphone at -40 gets 12 as well. The echo case stops at
    // 5 where 22 would reach -18, because -35 + 5 = -30 keeps the echo 12 below the far side. A
    // microphone 15 above its quantile is raised, one 5 above is left alone.
    struct Case {
        const char* name;
        Level microphone, quantile, echo, system;
        Gains expected;
    } cases[] = {
        {"nothing measured", {}, {}, {}, {}, {0, 0}},
        {"no system speech", -30.0f, -45.0f, {}, {}, {12, 0}},
        {"quiet far side raised by 12 at most", -40.0f, {}, {}, -40.0f, {12, 12}},
        {"loud far side lowered by 20 at most", {}, {}, {}, 10.0f, {0, -20}},
        {"microphone not above its floor", -30.0f, -35.0f, {}, -18.0f, {0, 0}},
        {"floor not a number", -30.0f, nan, {}, -18.0f, {0, 0}},
        {"echo keeps its margin", -40.0f, {}, -35.0f, -18.0f, {5, 0}},
        {"microphone raised by 40 at most", -80.0f, {}, {}, -18.0f, {40, 0}},
        {"microphone lowered by 20 at most", 10.0f, {}, {}, -18.0f, {-20, 0}},
    };
    for (const Case& c : cases) {
        const Gains got = gains(c.microphone, c.quantile, c.echo, c.system);
        EXPECT_FLOAT_EQ(got.microphone, c.expected.microphone) << c.name;
        EXPECT_FLOAT_EQ(got.system, c.expected.system) << c.name;
    }
}

TEST(PlaybackExporter, LimitsSoftly) {
    struct Case {
        // A tolerance of 0 demands the same float back, which holds up to 0.81 in either sign.
        // Above that the curve bends: 0.9 gives about 0.864 and 1.0 about 0.883.
        float in, out, tolerance;
    } cases[] = {{0.5f, 0.5f, 0},       {0.81f, 0.81f, 0},     {-0.81f, -0.81f, 0},    {0.9f, 0.8643f, 1e-4f},
                 {1.0f, 0.8832f, 1e-4f}, {-1.0f, -0.8832f, 1e-4f}, {10.0f, 0.89099997f, 1e-6f}};
    for (const Case& c : cases)
        EXPECT_NEAR(limit(c.in), c.out, c.tolerance) << c.in;
    // The tolerance of the last case would accept a result slightly over 0.891, so the ceiling is
    // tested again strictly, and in double so that the bound itself isn't rounded to a float.
    EXPECT_LT(double(limit(10.0f)), 0.891);
}

TEST(PlaybackExporter, MergesAndPicksSpeechRanges) {
    // Ranges that merely touch are joined too, {2, 5} with {5, 6}, and a range inside another must
    // not pull the end back: {1, 10} with {2, 3} stays {1, 10}.
    struct Case {
        std::vector<TimeRange> in, out;
    } cases[] = {
        {{}, {}},
        {{{3, 4}, {1, 2}}, {{1, 2}, {3, 4}}},
        {{{1, 3}, {2, 5}, {5, 6}, {7, 8}}, {{1, 6}, {7, 8}}},
        {{{1, 10}, {2, 3}}, {{1, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergeRanges(c.in), c.out);

    auto line = [](double start, double end, bool final) {
        Utterance u;
        u.start = start;
        u.end = end;
        u.isFinal = final;
        return u;
    };
    // Lines that are empty (2 to 2), reversed (3 to 2) or not final are dropped. The rest keep the
    // order of the input, so sorting is left to mergeRanges.
    EXPECT_EQ(speechRanges({line(5, 6, true), line(1, 2, true), line(2, 2, true), line(3, 2, true), line(7, 8, false)}),
              (std::vector<TimeRange>{{5, 6}, {1, 2}}));
}

TEST(PlaybackExporter, WritesTheLevelsOfTheLog) {
    // The gain carries its sign even at zero, and the echo's bracket appears just when there is an
    // echo level.
    EXPECT_EQ(levelText(-27.34f, -52.0f, 9.3f), "speech -27.3 LUFS (echo -52.0) +9.3 dB");
    EXPECT_EQ(levelText(-21.5f, std::nullopt, 3.5f), "speech -21.5 LUFS +3.5 dB");
    EXPECT_EQ(levelText(std::nullopt, std::nullopt, 0), "no speech +0.0 dB");
}

TEST(AlignedSource, ShiftsATrackAndAnswersEveryReadInFull) {
    struct Case {
        std::int64_t skip, leading;
        std::vector<float> first; // the first 6 samples of ramp(4) read 4 and 2 at a time
    } cases[] = {
        {0, 0, {1, 2, 3, 4, 0, 0}},
        {2, 0, {3, 4, 0, 0, 0, 0}},
        {0, 3, {0, 0, 0, 1, 2, 3}},
        {9, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AlignedSource source(std::make_unique<ListSource>(ramp(4)), c.skip, c.leading);
        // Two reads check that the position carries over: with 3 leading zeros the first returns
        // 0, 0, 0, 1, crossing from padding into the track, and the second goes on with 2, 3. A
        // skip of 9 passes the end of the 4 samples and leaves zeros.
        std::vector<float> got = source.read(4);
        const std::vector<float> more = source.read(2);
        got.insert(got.end(), more.begin(), more.end());
        EXPECT_EQ(got, c.first) << c.skip << " " << c.leading;
    }
}

// The stretches are asked for after the drain, since a run of zeros that lasts to the end of the
// signal has no known end before that.
std::vector<SampleRange> silences(const std::vector<float>& samples, std::int64_t read) {
    SilenceFinder finder(std::make_unique<ListSource>(samples));
    const std::vector<float> passed = drain(finder, read);
    EXPECT_EQ(passed, samples);
    return finder.stretches();
}

TEST(PrefetchedSource, HandsOutTheSourceAsItIsReadAheadItsErrorAndStopsWhenItGoes) {
    // Three whole blocks and a part of one, so the last block is cut short. The source below gives
    // at most 40000 samples a read, and such a short answer must not be taken for the end.
    const std::vector<float> samples = ramp(std::size_t(blockLength) * 3 + 1000);
    for (const std::int64_t read : {std::int64_t(1000), blockLength, blockLength * 2 + 7}) {
        SCOPED_TRACE(read);
        PrefetchedSource source(std::make_unique<ListSource>(samples, 40000));
        EXPECT_EQ(drain(source, read), samples);
        // The end has to stay the end: a further read answers with nothing instead of waiting for
        // another block.
        EXPECT_TRUE(source.read(read).empty());
    }

    // A source failing after its first block: the block comes first, then the error, at every read after.
    class Failing : public SampleSource {
    public:
        std::vector<float> read(std::int64_t count) override {
            if (reads_++ > 0)
                throw std::runtime_error("unreadable");
            return std::vector<float>(std::size_t(count), 0.5f);
        }

    private:
        int reads_ = 0;
    };
    PrefetchedSource failing(std::make_unique<Failing>());
    EXPECT_EQ(failing.read(blockLength), std::vector<float>(std::size_t(blockLength), 0.5f));
    EXPECT_THROW(failing.read(1), std::runtime_error);
    // The error must be kept and raised again, or a caller that reads on after catching it would
    // take the failure for the end of the track.
    EXPECT_THROW(failing.read(1), std::runtime_error);

    // Left with blocks waiting and its thread held at the full queue: it goes without being read out.
    auto left = std::make_unique<PrefetchedSource>(std::make_unique<ListSource>(ramp(std::size_t(blockLength) * 8)));
    EXPECT_EQ(left->read(3), (std::vector<float>{1, 2, 3}));
    // Destroying the source has to release the waiting thread; a destructor that waited for the
    // queue to be read out would hang here.
    left.reset();
}

TEST(SilenceFinder, NotesRunsOfZerosOfATenthOfASecond) {
    std::vector<float> samples(30000, 0.5f);
    std::fill_n(samples.begin() + 1000, 4799, 0.0f);   // too short
    std::fill_n(samples.begin() + 10000, 4800, -0.0f); // just long enough, zeros of either sign
    std::fill_n(samples.begin() + 25000, 5000, 0.0f);  // open at the end
    // Reads of 1000 cut the runs into many pieces, so the count of zeros must survive from one
    // read to the next, while 65536 takes the whole signal at once. Range ends are exclusive:
    // 10000 + 4800 = 14800.
    for (std::int64_t read : {1000, 65536}) {
        const auto found = silences(samples, read);
        EXPECT_EQ(found, (std::vector<SampleRange>{{10000, 14800}, {25000, 30000}})) << read;
    }
}

TEST(SilenceEdges, SilencesStretchesWithRaisedCosineFades) {
    // With ones as input, the output is the applied gain itself.
    const std::vector<float> ones(20000, 1.0f);
    // Two stretches 2000 samples apart: closer than two fades, so the samples between get both.
    const std::vector<SampleRange> stretches = {{5000, 6000}, {8000, 9000}};
    for (std::int64_t read : {777, 65536}) {
        SilenceEdges edges(std::make_unique<ListSource>(ones), stretches);
        const std::vector<float> out = drain(edges, read);
        ASSERT_EQ(out.size(), ones.size());
        // Gain by distance to the nearest silent sample: 0 at 0, 0.5 at 720 and 1 from 1440 on.
        // Samples 4999 and 6000 both have distance 1, because the last silent sample of {5000,
        // 6000} is 5999.
        auto fade = [](std::int64_t distance) {
            return 0.5 - 0.5 * std::cos(std::numbers::pi * double(std::min<std::int64_t>(distance, 1440)) / 1440);
        };
        EXPECT_EQ(out[5000 - 1441], 1.0f);
        EXPECT_NEAR(out[5000 - 1440], 1.0, 1e-6);
        // fade(1) is about 1.2e-6, just over the tolerance, so a plain zero would fail here.
        EXPECT_NEAR(out[4999], fade(1), 1e-6);
        for (std::int64_t k : {5000, 5500, 5999, 8000, 8999})
            EXPECT_EQ(out[std::size_t(k)], 0.0f) << k;
        EXPECT_NEAR(out[6000], fade(1), 1e-6);
        // The distances are 7000 - 5999 = 1001 and 8000 - 7000 = 1000. The two gains multiply,
        // about 0.79 * 0.79 = 0.62.
        EXPECT_NEAR(out[7000], fade(1001) * fade(1000), 1e-6);
        EXPECT_NEAR(out[9000 + 1439], 1.0, 1e-6);
        EXPECT_EQ(out[9000 + 1440], 1.0f);
    }
}

TEST(PlaybackExporter, MeasuresLoudnessInsideTheRanges) {
    constexpr double rate = 48000;
    // 10 s: a loud tone from 4 s to 6 s over a quiet one.
    std::vector<float> signal(std::size_t(rate * 10));
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double t = double(n) / rate;
        const double amplitude = t >= 4 && t < 6 ? 0.1 : 0.001;
        signal[n] = float(amplitude * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    auto measure = [&](const std::optional<std::vector<TimeRange>>& ranges,
                       const std::optional<std::vector<TimeRange>>& second, double offset) {
        ListSource source(signal, 65536);
        std::vector<double> progress;
        const Measurement m = measureLoudness(source, ranges, second, std::int64_t(signal.size()), offset,
                                              [&](double f) { progress.push_back(f); }, {});
        // The whole source is read and counted whatever the ranges choose.
        EXPECT_EQ(m.count, std::int64_t(signal.size()));
        EXPECT_FALSE(progress.empty());
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        return m;
    };
    // A sine's mean power lies 3.01 dB under its peak, which gives about -23 and -63.
    const double loud = 20 * std::log10(0.1) - 3.01, quiet = 20 * std::log10(0.001) - 3.01;

    const Measurement whole = measure(std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(whole.loudness && whole.quantile);
    EXPECT_NEAR(*whole.loudness, loud, 1.0); // the quiet tone falls under the relative gate, the edges not
    // The quiet tone fills 8 of the 10 seconds, so a low quantile of the levels lands on it.
    EXPECT_NEAR(*whole.quantile, quiet, 0.2);
    EXPECT_FALSE(whole.second);

    // Ranges on the meeting's time line: the track starts 1 s into the meeting.
    const Measurement inside = measure(std::vector<TimeRange>{{5.2, 6.8}}, std::vector<TimeRange>{{8, 10}}, 1);
    // The offset is taken off the ranges: 5.2 to 6.8 becomes 4.2 to 5.8 on the track, inside the
    // loud tone, and 8 to 10 becomes 7 to 9, in the quiet one. Added instead, it would move the
    // first range to 6.2 to 7.8, where the tone is quiet.
    ASSERT_TRUE(inside.loudness && inside.second);
    EXPECT_NEAR(*inside.loudness, loud, 0.1);
    EXPECT_NEAR(*inside.second, quiet, 0.1);

    // Four blocks are not enough, and an empty list chooses none.
    EXPECT_FALSE(measure(std::vector<TimeRange>{{4.6, 5.0}}, std::vector<TimeRange>{}, 0).loudness);
    EXPECT_FALSE(measure(std::vector<TimeRange>{{4.6, 5.0}}, std::vector<TimeRange>{}, 0).second);
    // The extra 0.1 s brings the fifth block, which is enough.
    EXPECT_TRUE(measure(std::vector<TimeRange>{{4.6, 5.1}}, std::nullopt, 0).loudness);
}

} // namespace
} // namespace corvanel
