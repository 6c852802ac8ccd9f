/*
 * Checks how the lines of a track become numbered voices: joined to one, founding a new one, put
 * aside as undecided, or given to a recognised person. Lines go through `assign` with hand-made
 * vectors of known distances, and the tests then read `voices`, `undecided` and `given` directly.
 * All of this state builds up inside one `LiveVoices`, so within a test the order of the calls
 * matters. The shaping flag and the length in seconds are separate arguments, and each has its own
 * effect.
 */
#include "CorvanelKit/Diarization/LiveVoices.h"

#include "CorvanelKit/Tests/Diarization/LiveVoiceVectors.h"

#include <deque>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::at;
using test::voiceAxis;
using Line = LiveVoices::Line;

// A track whose voices each have one segment, voice n along axis n − 1.
LiveVoices withVoices(std::size_t count) {
    LiveVoices voices;
    // Two different axes are at distance 1, far beyond the distances at which a line is too near
    // to found, so each call founds. Numbers start at 1 while `voices` is indexed from 0: voice 2
    // is `voices[1]`.
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(voices.newVoice(voiceAxis(i), true, 4), std::int64_t(i + 1));
    return voices;
}

// A room that recognises nobody, or the scripted answers in turn, and whose user is along axis 14.
LiveVoices::Room room(std::deque<std::optional<RememberedVoice>> answers = {}, bool withYou = false) {
    LiveVoices::Room made;
    // Shared, so that copies of `recognize` draw from one queue instead of each replaying the
    // answers from the start.
    auto queue = std::make_shared<std::deque<std::optional<RememberedVoice>>>(std::move(answers));
    made.recognize = [queue](const Voiceprint&) -> std::optional<RememberedVoice> {
        // A script that has run out recognises nobody. A scripted nullopt says the same but uses
        // up a turn, so a person can still follow it.
        if (queue->empty())
            return std::nullopt;
        auto answer = queue->front();
        queue->pop_front();
        return answer;
    };
    if (withYou)
        made.yourVoice = Voiceprint{std::string(Voiceprint::currentModel), voiceAxis(14), 60};
    return made;
}

TEST(LiveVoices, MicrophoneLinesByLengthAndDistance) {
    struct Case {
        const char* name;
        std::size_t voices;
        std::vector<float> vector;
        double seconds;
        std::optional<std::int64_t> number;
        bool undecided;
        bool isSomeoneElse; // the user's voice lies along axis 14, far from every line
    };
    // The cases bracket each limit: joining lies between 0.39 and 0.41, founding between 0.45 and
    // 0.47, and the lead over the second voice between 0.42 − 0.35 = 0.07, too little, and 0.46 −
    // 0.35 = 0.11, enough. A limit moved within its bracket still passes.
    const std::vector<Case> cases = {
        {"0.9 s: nothing at all", 1, voiceAxis(0), 0.9, std::nullopt, false, false},
        {"1.2 s: too short to match or keep", 1, voiceAxis(0), 1.2, std::nullopt, false, true},
        {"2 s at 0.39 joins", 1, at({{0, 0.39f}}), 2, 1, false, true},
        {"2 s at 0.41 does not join", 1, at({{0, 0.41f}}), 2, std::nullopt, true, true},
        {"2 s at 0.35 against 0.42: no lead", 2, at({{0, 0.35f}, {1, 0.42f}}), 2, std::nullopt, true, true},
        {"2 s at 0.35 against 0.46: lead 0.11", 2, at({{0, 0.35f}, {1, 0.46f}}), 2, 1, false, true},
        {"4 s at 0.45: too near to found", 1, at({{0, 0.45f}}), 4, std::nullopt, true, true},
        {"4 s at 0.47 from both founds the third", 2, at({{0, 0.47f}, {1, 0.47f}}), 4, 3, false, true},
        {"2 s at 0.47 from both founds nothing", 2, at({{0, 0.47f}, {1, 0.47f}}), 2, std::nullopt, true, true},
        {"the first 4 s line founds voice 1", 0, voiceAxis(3), 4, 1, false, true},
        {"an empty embedding", 1, {}, 4, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveVoices voices = withVoices(c.voices);
        const auto answer = voices.assign(c.vector, c.seconds >= 3, room({}, true), c.seconds, 10, 10 + c.seconds);
        EXPECT_EQ(answer.number, c.number);
        // This mark does not depend on the number: undecided lines and the 1.2 s line carry it
        // too, while 0.9 s or an empty embedding gives none.
        EXPECT_EQ(answer.isSomeoneElse, c.isSomeoneElse);
        EXPECT_TRUE(answer.settled.empty());
        // No number does not imply undecided: the 0.9 s, 1.2 s and empty lines are not kept for
        // later either.
        EXPECT_EQ(voices.undecided.size(), c.undecided ? 1u : 0u);
    }
}

TEST(LiveVoices, OnlyShapingLinesEnterSegments) {
    LiveVoices voices = withVoices(1);
    ASSERT_EQ(voices.assign(at({{0, 0.2f}}), false, room(), 2, 0, 2).number, 1);
    EXPECT_EQ(voices.voices[0].segments.size(), 1u) << "a 2 s line enters only heard";
    EXPECT_EQ(voices.voices[0].heard.size(), 2u);
    // Speech counts shaping lines alone: the 2 s line leaves it at 4, and the 5 s line below makes
    // it 9.
    EXPECT_EQ(voices.voices[0].speech, 4);
    ASSERT_EQ(voices.assign(at({{0, 0.2f}}), true, room(), 5, 2, 7).number, 1);
    EXPECT_EQ(voices.voices[0].segments.size(), 2u);
    EXPECT_EQ(voices.voices[0].speech, 9);

    // The 25th addition drops the oldest; the speech it stood for stays counted.
    for (int i = 0; i < 30; ++i)
        voices.add(voiceAxis(0), true, 0, 3);
    EXPECT_EQ(voices.voices[0].segments.size(), LiveVoices::kept);
    EXPECT_EQ(voices.voices[0].heard.size(), LiveVoices::kept);
    // 9 s and 30 additions of 3 s make 99, so the total cannot be worked out again from the
    // segments still kept.
    EXPECT_EQ(voices.voices[0].speech, 99);
}

TEST(LiveVoices, ClosestAndMeanDistance) {
    LiveVoices voices = withVoices(2);
    voices.add(at({{0, 0.2f}}), true, 0, 3); // voice 1: axis 0 and a vector 0.2 from it
    // The plain mean of 0 and 0.2. Weighting by the segments' 4 s and 3 s would give about 0.086
    // instead.
    EXPECT_NEAR(LiveVoices::meanDistance(voiceAxis(0), voices.voices[0].segments), 0.1f, 1e-6f);
    // Zero also looks like a perfect match, so a voice without segments has to be left out before
    // distances are compared, as the checks below require.
    EXPECT_EQ(LiveVoices::meanDistance(voiceAxis(0), {}), 0);
    EXPECT_EQ(withVoices(2).closest(at({{0, 0.3f}, {1, 0.3f}})), std::nullopt) << "no lead";
    // The answer is an index into `voices`, so 1 means voice number 2.
    EXPECT_EQ(voices.closest(voiceAxis(1)), 1u);
    LiveVoices recognisedOnly;
    recognisedOnly.voices.push_back({1, {}, 0, {{voiceAxis(0), 2}}, "Ana"});
    EXPECT_EQ(recognisedOnly.closest(voiceAxis(0)), std::nullopt) << "a voice without segments is never matched";
    EXPECT_EQ(recognisedOnly.newVoice(voiceAxis(0), true, 3), 2) << "nor compared against when founding";
}

TEST(LiveVoices, TheFortyFirstUndecidedLinePushesOutTheFirst) {
    LiveVoices voices = withVoices(2);
    for (int i = 0; i < 41; ++i)
        voices.assign(at({{0, 0.35f}, {1, 0.42f}}), false, room(), 2, i, i + 2);
    ASSERT_EQ(voices.undecided.size(), LiveVoices::undecidedKept);
    EXPECT_EQ(voices.undecided.front().line, (Line{1, 3}));
    EXPECT_EQ(voices.undecided.back().line, (Line{40, 42}));
}

TEST(LiveVoices, FoundingOrShapingSettlesTheUndecidedLinesThatNowMatch) {
    LiveVoices voices = withVoices(1);
    // Put aside: one along axis 1 (1 from voice 1), one 0.42 from voice 1, one far from everything.
    const auto nearAxisOne = at({{1, 0.05f}});
    // Just beyond joining, so a small shift of voice 1 towards it is enough to take it in.
    const auto nearVoiceOne = at({{0, 0.42f}});
    const auto elsewhere = voiceAxis(5);
    for (const auto& [vector, start] : std::vector<std::pair<std::vector<float>, double>>{
             {nearAxisOne, 3}, {nearVoiceOne, 7}, {elsewhere, 11}})
        ASSERT_EQ(voices.assign(vector, false, room(), 2, start, start + 2.5).number, std::nullopt);
    ASSERT_EQ(voices.undecided.size(), 3u);

    // A 2 s line that joins voice 1 changes no segments: nothing is settled.
    EXPECT_TRUE(voices.assign(voiceAxis(0), false, room(), 2, 20, 22).settled.empty());

    // A 4 s line along axis 1 founds voice 2 and settles the first, with the times it had.
    auto founded = voices.assign(voiceAxis(1), true, room(), 4, 30, 34);
    EXPECT_EQ(founded.number, 2);
    // The first line is 0.05 from the new voice and 1 from voice 1, so it joins with a clear lead.
    // The other two are 1 from voice 2 and stay aside.
    EXPECT_EQ(founded.settled, (std::map<Line, std::int64_t>{{Line{3, 5.5}, 2}}));
    EXPECT_EQ(voices.voices[1].heard.size(), 2u);
    EXPECT_EQ(voices.voices[1].segments.size(), 1u) << "settling never shapes";

    // A 4 s line 0.38 from voice 1, beside the one at 0.42, shapes voice 1 towards it.
    auto shaped = voices.assign(at({{0, 0.38f}}), true, room(), 4, 40, 44);
    EXPECT_EQ(shaped.number, 1);
    // The waiting line is 0.42 from the first segment and about 0.001 from the new one, a mean of
    // about 0.21, which now joins.
    EXPECT_EQ(shaped.settled, (std::map<Line, std::int64_t>{{Line{7, 9.5}, 1}}));
    ASSERT_EQ(voices.undecided.size(), 1u);
    EXPECT_EQ(voices.undecided.front().line, (Line{11, 13.5}));
}

TEST(LiveVoices, RecognisedPeopleGetOneNamedVoice) {
    const RememberedVoice ana = test::remembered("Ana", voiceAxis(5));
    // Recognised twice (2 s lines), then not, then recognised with a 4 s line, then not again.
    LiveVoices::Room scripted = room({ana, ana, std::nullopt, ana});
    LiveVoices voices;
    // Recognition gives a number to a 2 s line that could not found a voice by itself. The next
    // line gets the same number through the person, as the voice has no segments to match.
    EXPECT_EQ(voices.assign(voiceAxis(5), false, scripted, 2, 0, 2).number, 1);
    EXPECT_EQ(voices.assign(voiceAxis(5), false, scripted, 2, 3, 5).number, 1);
    ASSERT_EQ(voices.voices.size(), 1u);
    EXPECT_EQ(voices.voices[0].name, "Ana");
    EXPECT_EQ(voices.voices[0].heard.size(), 2u);
    EXPECT_TRUE(voices.voices[0].segments.empty());

    // Not recognised, and the named voice has no segments to match: put aside.
    EXPECT_EQ(voices.assign(voiceAxis(5), false, scripted, 2, 6, 8).number, std::nullopt);
    // A 4 s line of the person shapes the named voice, which takes the line put aside.
    const auto shaped = voices.assign(voiceAxis(5), true, scripted, 4, 9, 13);
    EXPECT_EQ(shaped.number, 1);
    EXPECT_EQ(shaped.settled, (std::map<Line, std::int64_t>{{Line{6, 8}, 1}}));
    EXPECT_EQ(voices.assign(voiceAxis(5), false, scripted, 2, 14, 16).number, 1) << "now matched without recognition";

    // A name given by recognition waits here until it is collected, and is handed out once.
    EXPECT_EQ(voices.nameVoices({ana}, false), (std::map<std::int64_t, std::string>{{1, "Ana"}}));
    EXPECT_TRUE(voices.nameVoices({ana}, false).empty()) << "the names were collected";
}

TEST(LiveVoices, RoomFromRememberedVoices) {
    const std::vector<RememberedVoice> people{test::remembered("Ana", voiceAxis(5)), test::remembered("Bo", voiceAxis(6))};
    const LiveVoices::Room none(std::vector<RememberedVoice>{});
    LiveVoices voices;
    EXPECT_EQ(voices.assign(voiceAxis(5), false, none, 1.2, 0, 1.2).number, std::nullopt)
        << "with no remembered voices nothing is recognised";

    const LiveVoices::Room room(people);
    // Recognition reaches lines that are too short to match or keep by distance, so even 1.2 s
    // opens a voice.
    EXPECT_EQ(voices.assign(voiceAxis(5), false, room, 1.2, 0, 1.2).number, 1) << "1.2 s is recognised";
    EXPECT_EQ(voices.assign(at({{6, 0.1f}}), false, room, 1.2, 2, 3.2).number, 2);
    EXPECT_EQ(voices.assign(voiceAxis(6), false, room, 2, 4, 6).number, 2);
    EXPECT_EQ(voices.given, (std::map<std::int64_t, std::string>{{1, "Ana"}, {2, "Bo"}}));

    // The user's voice (axis 14) marks lines far from it only once learned from three meetings.
    for (const auto& [meetings, marks] : std::vector<std::pair<int, bool>>{{2, false}, {3, true}}) {
        SCOPED_TRACE(meetings);
        const LiveVoices::Room withYou({test::yours(voiceAxis(14), meetings)});
        LiveVoices track;
        // Axis 0 is at distance 1 from the user, so only the number of meetings makes the
        // difference between the two rounds.
        EXPECT_EQ(track.assign(voiceAxis(0), true, withYou, 4, 0, 4).isSomeoneElse, marks);
        EXPECT_FALSE(track.assign(at({{14, 0.3f}}), true, withYou, 4, 5, 9).isSomeoneElse);
        EXPECT_FALSE(track.assign(voiceAxis(0), true, withYou, 0.9, 10, 10.9).isSomeoneElse);
    }
}

TEST(LiveVoices, NameVoicesOfEnoughSpeech) {
    const std::vector<RememberedVoice> people{test::remembered("Ana", voiceAxis(5)), test::yours(voiceAxis(7), 3)};
    LiveVoices voices;
    ASSERT_EQ(voices.newVoice(voiceAxis(5), true, 3), 1);
    ASSERT_EQ(voices.newVoice(voiceAxis(7), true, 3), 2);
    ASSERT_EQ(voices.newVoice(voiceAxis(8), true, 3), 3);
    // Voice 4 lies along Ana's axis as voice 1 does, but has 2.9 s against 3 s. It goes straight
    // into the field, past `newVoice`.
    voices.voices.push_back({4, {{voiceAxis(5), 2.9}}, 2.9, {{voiceAxis(5), 2.9}}, std::nullopt});
    voices.given[9] = "Cy";

    // Two sources meet in one answer: voice 1 is named now by comparing it with the people, while
    // 9 was already waiting in `given` and needs no entry in `voices`.
    EXPECT_EQ(voices.nameVoices(people, false), (std::map<std::int64_t, std::string>{{1, "Ana"}, {9, "Cy"}}))
        << "the user is not found, and 2.9 s are too few";
    EXPECT_EQ(voices.voices[0].name, "Ana");
    EXPECT_TRUE(voices.given.empty());
    // The flag alone lets the user be found: voice 2 was the same in the call before and stayed
    // unnamed.
    EXPECT_EQ(voices.nameVoices(people, true), (std::map<std::int64_t, std::string>{{2, "You"}}))
        << "a named voice is not offered again";
}

} // namespace
} // namespace corvanel
