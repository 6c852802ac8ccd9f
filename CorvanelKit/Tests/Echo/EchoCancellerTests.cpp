/*
 * Checks the canceller at its edges: when it must leave the microphone untouched, that its
 * in-memory, sink and file variants agree exactly, how muted stretches are treated, and how a run
 * is stopped or fails. Apart from one headphones call, the input is white noise heard again 200
 * samples later at half its level. The microphone is cleaned in place, so the tests keep the
 * recording apart, and the object that collects log lines has to exist before the run it observes.
 */
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvanel {
namespace {

constexpr int rate = 16000;

using PureDelay = test::PureDelayCall;

std::vector<std::string> echoLines(const test::LogLines& log) { return log.starting("echo-cancel: "); }

TEST(EchoCanceller, ShortTracksAreLeftAloneWithoutALogLine) {
    struct Case {
        std::size_t microphone, system;
    };
    // One track of 2 s is enough for the call to be left alone, even beside 12.5 s of the other;
    // the third case has no samples at all.
    for (Case c : {Case{32000, 200000}, Case{200000, 32000}, Case{0, 0}}) {
        test::LogLines log;
        PureDelay call(std::max(c.microphone, c.system));
        std::vector<float> microphone(call.microphone.begin(), call.microphone.begin() + std::ptrdiff_t(c.microphone));
        const std::vector<float> system(call.system.begin(), call.system.begin() + std::ptrdiff_t(c.system));
        const auto recorded = microphone;
        const auto outcome = EchoCanceller::cancel(microphone, system, {}, 0, rate);
        EXPECT_EQ(outcome, EchoCanceller::Outcome{});
        EXPECT_EQ(microphone, recorded);
        EXPECT_TRUE(echoLines(log).empty());
    }
}

TEST(EchoCanceller, NoEchoLeavesTheMicrophoneBitIdentical) {
    test::LogLines log;
    // A silent system track: no block carries signal.
    PureDelay call(10 * rate);
    auto microphone = call.microphone;
    // The microphone still holds the echo; only the track handed over as its source is silent, so
    // there is nothing to match it with.
    const std::vector<float> silent(call.system.size(), 0.0f);
    std::size_t delivered = 0;
    const auto outcome = EchoCanceller::cancelIntoSink(microphone, silent, {}, 0, rate,
                                                       [&](std::span<const float> block) { delivered += block.size(); });
    EXPECT_FALSE(outcome.isApplied);
    EXPECT_EQ(microphone, call.microphone);
    // With no echo found the sink gets no samples, not a run of zeros, so an empty estimate is a
    // normal result for its owner.
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(echoLines(log),
              std::vector<std::string>{"echo-cancel: no speaker echo found — microphone left as recorded"});

    // Headphones: the far side talks but never reaches the microphone.
    const auto headphones = test::generateCall(test::GeneratedCall::Room::headphones, 24);
    microphone = headphones.microphone;
    EXPECT_FALSE(EchoCanceller::cancel(microphone, headphones.system, {}, 0, rate).isApplied);
    EXPECT_EQ(microphone, headphones.microphone);
}

TEST(EchoCanceller, ThreeVariantsCleanAlikeAndTheEstimateIsSampleAligned) {
    test::LogLines log;
    test::TemporaryFolder folder;
    // Not a multiple of the 4 s block, and a partial last frame.
    PureDelay call(10 * rate + 1234);
    // The 161234 samples make two full blocks of 64000 and one of 33234, or 503 full frames of 320
    // and one of 274.
    auto inMemory = call.microphone, intoSink = call.microphone, intoFile = call.microphone;
    const auto plain = EchoCanceller::cancel(inMemory, call.system, {}, 0, rate);
    std::vector<float> estimate;
    const auto sunk = EchoCanceller::cancelIntoSink(intoSink, call.system, {}, 0, rate, [&](std::span<const float> b) {
        estimate.insert(estimate.end(), b.begin(), b.end());
    });
    SampleFileWriter writer(folder.path() / "echo.caf");
    const auto filed = EchoCanceller::cancelIntoFile(intoFile, call.system, {}, 0, rate, writer);
    writer.close();

    ASSERT_TRUE(plain.isApplied);
    EXPECT_EQ(plain, sunk);
    EXPECT_EQ(plain, filed);
    EXPECT_EQ(inMemory, intoSink);
    EXPECT_EQ(inMemory, intoFile);
    EXPECT_DOUBLE_EQ(plain.delay, 200.0 / rate);
    // Over white noise the linear stage leaves only the room, and every echo frame is then muted.
    EXPECT_EQ(std::count(plain.profile.residual.begin() + 10, plain.profile.residual.end(), 0.0f),
              std::ptrdiff_t(plain.profile.residual.size()) - 10);
    // Rounds up so that the partial frame counts: (161234 + 319) / 320 = 504.
    EXPECT_EQ(plain.profile.microphone.size(), (call.microphone.size() + 319) / 320);

    // What was subtracted is what the sink got, sample for sample, over the whole microphone.
    ASSERT_EQ(estimate.size(), call.microphone.size());
    // Samples the output set to 0 are excused, since muting replaces the difference there;
    // elsewhere the output must be microphone minus estimate, within float rounding.
    std::size_t unexplained = 0;
    for (std::size_t n = 0; n < estimate.size(); ++n)
        if (std::abs(call.microphone[n] - estimate[n] - intoSink[n]) > 1e-6f && intoSink[n] != 0)
            ++unexplained;
    EXPECT_EQ(unexplained, 0u);
    EXPECT_EQ(AudioSampleLoader::samples({folder.path() / "echo.caf"}, rate), estimate);

    const auto lines = echoLines(log);
    ASSERT_EQ(lines.size(), 6u); // a candidate and a summary line per run
    EXPECT_EQ(lines[0].rfind("echo-cancel: delay candidate 200 samples, score ", 0), 0u);
    // 200 samples are 12.5 ms, rounded away from zero.
    EXPECT_EQ(lines[1].rfind("echo-cancel: delay=13ms linear reduction=", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" of 10.1s"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("unrecorded="), std::string::npos);
}

TEST(EchoCanceller, MutedStretchesCountOnlyWhereTheMicrophoneIsSilent) {
    test::LogLines log;
    PureDelay call(12 * rate);
    // Muted from 4 s to 6 s; the stretch from 8 s to 9 s is muted in the meeting app but was still recorded.
    auto microphone = call.microphone;
    // Samples 64000 to 95999 become exact zeros, while 8 s to 9 s keeps its sound although it is
    // passed as muted as well.
    std::fill(microphone.begin() + 4 * rate, microphone.begin() + 6 * rate, 0.0f);
    std::vector<float> estimate;
    const auto outcome = EchoCanceller::cancelIntoSink(microphone, call.system, {{4.0, 6.0}, {8.0, 9.0}}, 0, rate,
                                                       [&](std::span<const float> b) {
                                                           estimate.insert(estimate.end(), b.begin(), b.end());
                                                       });
    ASSERT_TRUE(outcome.isApplied);
    for (std::size_t n = 4 * rate; n < 6 * rate; ++n) {
        // The sink must get zeros for the muted stretch rather than nothing, or the estimate would
        // slip against the microphone after it. ASSERT ends the test at the first bad sample
        // instead of reporting up to 32000.
        ASSERT_EQ(estimate[n], 0.0f) << n;
        ASSERT_EQ(microphone[n], 0.0f) << n;
    }
    for (std::size_t k = 4 * rate / 320; k < 6 * rate / 320; ++k)
        ASSERT_EQ(outcome.profile.microphone[k] + outcome.profile.echo[k] + outcome.profile.residual[k], 0.0f);
    const auto lines = echoLines(log);
    ASSERT_EQ(lines.size(), 2u);
    // Stretches of 3 s were passed as muted, but only the 2 s of real silence may be counted.
    EXPECT_NE(lines[1].find("s unrecorded=2.0s of 12.0s"), std::string::npos) << lines[1];

    // Stretches whose frames were recorded make no unrecorded frames.
    test::LogLines second;
    // The run above wrote into this vector, which also held the zeroed stretch, so the recording
    // is copied afresh.
    microphone = call.microphone;
    EchoCanceller::cancel(microphone, call.system, {{8.0, 9.0}}, 0, rate);
    ASSERT_EQ(echoLines(second).size(), 2u);
    EXPECT_EQ(echoLines(second)[1].find("unrecorded="), std::string::npos);
}

TEST(EchoCanceller, StopsBetweenBlocksAndPassesSinkFailuresOn) {
    // 16 s hold four blocks of 4 s, so a stop after the first has three left to prevent.
    PureDelay call(16 * rate);
    std::stop_source stop;
    auto microphone = call.microphone;
    int blocks = 0;
    const auto stopped = EchoCanceller::cancelIntoSink(
        microphone, call.system, {}, 0, rate,
        [&](std::span<const float>) {
            ++blocks;
            // Requested inside the sink, the stop must be noticed before another block is
            // delivered. The outcome then says not applied, although one block of the estimate has
            // already gone out.
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_FALSE(stopped.isApplied);
    EXPECT_EQ(blocks, 1);

    microphone = call.microphone;
    // The sink's exception has to reach the caller; if it were swallowed, a failed write would
    // pass for a complete estimate.
    EXPECT_THROW(EchoCanceller::cancelIntoSink(microphone, call.system, {}, 0, rate,
                                               [](std::span<const float>) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

} // namespace
} // namespace corvanel
