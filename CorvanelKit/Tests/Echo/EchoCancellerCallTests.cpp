/*
 * Runs the echo canceller over generated calls in three rooms and holds the result to minimum
 * scores, first by signal energy and then by whole spoken lines. Both tests draw on two caches:
 * one makes a room's call, the other copies that call's microphone, cleans it and keeps the
 * output, the estimate and the outcome. The caches fill on first use, so either test can run alone
 * or after the other.
 */
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/CallScores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace corvanel {
namespace {

using test::GeneratedCall;

// Long enough for 10 s of settling and a few turns of every kind after it; the call whose path changes
// halfway is longer, so that the 12 s it takes the estimate to move over is not most of what is scored.
constexpr double settling = 10;
// The path changes at half the length. At 60 s that is 30 s in, so the 12 s of moving over are 12
// of 50 scored seconds; at 36 s they would be 12 of 26.
double callSeconds(GeneratedCall::Room room) { return room == GeneratedCall::Room::pathChange ? 60 : 36; }

// Speaking the sentences runs an outside program, so a room's call is made once and kept.
// References handed out stay valid while other rooms are added, because std::map does not move its
// elements.
const GeneratedCall& call(GeneratedCall::Room room) {
    static std::map<GeneratedCall::Room, GeneratedCall> calls;
    auto found = calls.find(room);
    if (found == calls.end())
        found = calls.emplace(room, test::generateCall(room, callSeconds(room))).first;
    return found->second;
}

struct Cleaned {
    std::vector<float> microphone;
    std::vector<float> estimate;
    EchoCanceller::Outcome outcome;
};

const Cleaned& cleaned(GeneratedCall::Room room) {
    static std::map<GeneratedCall::Room, Cleaned> runs;
    auto found = runs.find(room);
    if (found == runs.end()) {
        Cleaned run;
        // The canceller overwrites the samples it is given; the cached call has to keep the
        // recording, which score() still reads for the double-talk input.
        run.microphone = call(room).microphone;
        run.outcome = EchoCanceller::cancelIntoSink(
            run.microphone, call(room).system, {}, 0, GeneratedCall::rate,
            [&](std::span<const float> block) { run.estimate.insert(run.estimate.end(), block.begin(), block.end()); });
        found = runs.emplace(room, std::move(run)).first;
    }
    return found->second;
}

struct RoomCase {
    const char* name;
    GeneratedCall::Room room;
    // Lower bound in dB for the linear stage alone: 18 asks that the echo's energy be about 63
    // times what is left of it.
    double leastErle;
};

class GeneratedCallRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(GeneratedCallRoom, RemovesTheEchoAndKeepsTheNearEnd) {
    const RoomCase& room = GetParam();
    const Cleaned& run = cleaned(room.room);
    ASSERT_TRUE(run.outcome.isApplied);
    EXPECT_NEAR(run.outcome.delay * GeneratedCall::rate, double(GeneratedCall::delaySamples), 1.0);
    ASSERT_EQ(run.estimate.size(), run.microphone.size());

    // Both calls score the same run: with the estimate, the ERLE comes from echo minus estimate;
    // without it, from what the output still holds once near voice and noise are taken out.
    const auto linear = test::score(call(room.room), run.microphone, settling, &run.estimate);
    const auto output = test::score(call(room.room), run.microphone, settling);
    std::printf("[ %s ] linear ERLE %.1f dB, output ERLE %.1f dB, near-only SDR %.1f dB, double talk %.1f -> %.1f dB, "
                "near speech muted %.2f%%, reduction %.1f dB\n",
                room.name, linear.erle, output.erle, output.nearOnlySdr, output.doubleTalkInput, output.doubleTalkSdr,
                100 * output.mutedNearShare, run.outcome.reduction);
    EXPECT_GE(linear.erle, room.leastErle);
    EXPECT_GE(output.nearOnlySdr, 30);
    // A check on the material, not on the canceller: in double talk the echo and noise must be at
    // least as strong as the near voice, so that the 12 dB asked for below is a real gain.
    EXPECT_LE(output.doubleTalkInput, 0);
    EXPECT_GE(output.doubleTalkSdr, 12);
    EXPECT_LE(output.mutedNearShare, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rooms, GeneratedCallRoom,
                         testing::Values(RoomCase{"linear", GeneratedCall::Room::linear, 18},
                                         RoomCase{"pathChange", GeneratedCall::Room::pathChange, 11},
                                         RoomCase{"clippedLoudspeaker", GeneratedCall::Room::clippedLoudspeaker, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines a recogniser would make: the far side's sentences heard through the room (only those without
// near speech beside them) must go, the near side's must stay whole. Counted over the calls of all rooms,
// which together hold enough sentences for the shares to mean something.
TEST(GeneratedCallLines, DropsEchoLinesAndKeepsNearLinesWhole) {
    int farOnly = 0, dropped = 0, near = 0, kept = 0, cut = 0;
    for (GeneratedCall::Room room :
         {GeneratedCall::Room::linear, GeneratedCall::Room::pathChange, GeneratedCall::Room::clippedLoudspeaker}) {
        const GeneratedCall& generated = call(room);
        const EchoCanceller::EchoProfile& profile = cleaned(room).outcome.profile;
        const double delay = double(GeneratedCall::delaySamples) / GeneratedCall::rate;
        int roomFar = 0, roomDropped = 0, roomNear = 0, roomKept = 0;
        for (const auto& line : generated.farLines) {
            // Far lines are timed on the system track, while the profile follows the microphone: a
            // line sent at 12.00 s is heard at 12.04 s.
            const double start = line.start + delay, end = line.end + delay;
            const bool overlaps = std::any_of(generated.nearLines.begin(), generated.nearLines.end(), [&](const auto& n) {
                return n.start < end + 0.3 && n.end > start - 0.3;
            });
            if (start < settling || overlaps)
                continue;
            ++roomFar;
            if (!profile.trimmedLine(line.text, start, end))
                ++roomDropped;
        }
        for (const auto& line : generated.nearLines) {
            if (line.start < settling)
                continue;
            ++roomNear;
            if (const auto trimmed = profile.trimmedLine(line.text, line.start, line.end)) {
                ++roomKept;
                if (trimmed->first > line.start + 0.02 || trimmed->second < line.end - 0.02)
                    ++cut;
            }
        }
        std::printf("[ room %d ] far-only lines dropped %d of %d, near lines kept %d of %d\n", int(room), roomDropped,
                    roomFar, roomKept, roomNear);
        farOnly += roomFar;
        dropped += roomDropped;
        near += roomNear;
        kept += roomKept;
    }
    std::printf("[ all rooms ] far-only lines dropped %d of %d, near lines kept %d of %d, cut into %d\n", dropped,
                farOnly, kept, near, cut);
    // Without these floors a run with no lines would pass the shares, as 0 >= 0.9 * 0 holds. With
    // 11 far-only lines the bound is 9.9, so 10 must go.
    ASSERT_GE(farOnly, 10);
    ASSERT_GE(near, 10);
    EXPECT_GE(dropped, 0.9 * farOnly);
    EXPECT_GE(kept, 0.95 * near);
    EXPECT_EQ(cut, 0);
}


} // namespace
} // namespace corvanel
