/*
 * Checks how transcript lines get a room speaker from voiceprint distances, first when lines are
 * attributed and then when lines at a change of speaker are heard again. Tables of cases build a
 * document and a voiceprint map, run one of the two passes with a scripted embedder, and compare
 * the speakers, the counts returned and the stretches the embedder was asked for. Probes are built
 * from the wished distances, so a case can state the very numbers a rule turns on. Both passes
 * edit the document in place, so each case builds its own.
 */
#include "CorvanelKit/Diarization/RoomAttribution.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

// Axis 0 is a, axis 1 is b and axis 3 is you; no voice sits on axis 2.
constexpr std::size_t voiceprintWidth = 4;

const SpeakerID a{"spk-1"};
const SpeakerID b{"spk-2"};

// Voice k is the k-th axis, so a probe sits at any wished distance from each voice: its k-th element is
// 1 − the distance (exact in float for the distances the rules turn on).
Voiceprint voiceAt(std::size_t axis, std::string model = std::string(Voiceprint::currentModel)) {
    // A single 1 among zeros has unit length, and its product with a probe picks out one element
    // of the probe.
    std::vector<float> vector(voiceprintWidth, 0.0f);
    vector[axis] = 1.0f;
    return Voiceprint{std::move(model), std::move(vector), 30};
}

// You are in the map whatever the count, so the argument counts the others: 0 leaves you alone, 1
// adds a, 2 adds a and b.
VoiceprintMap roomVoiceprints(std::size_t voices) {
    VoiceprintMap map{{SpeakerID::you(), voiceAt(3)}};
    if (voices >= 1)
        map[a] = voiceAt(0);
    if (voices >= 2)
        map[b] = voiceAt(1);
    return map;
}

// Distances to a and to b; a probe as near to "you" as can be, which must never count.
std::vector<float> probe(float toA, float toB) {
    // For 0.30 and 0.44 this gives about {0.70, 0.56, 0, 1}. The probe is deliberately not of unit
    // length: scaling {0.4, 0, 0, 1} to length 1 would move its distance to a from 0.6 to about
    // 0.63, across the limit the cases test.
    return {1.0f - toA, 1.0f - toB, 0.0f, 1.0f};
}

// Answers by a line's start time; remembers what it was asked.
struct ScriptedEmbed {
    // Looked up by the exact start, so a start that is not listed gets std::nullopt, just like a
    // listed answer of nothing heard.
    std::map<double, std::optional<std::vector<float>>> answers;
    std::vector<std::pair<double, double>> asked;

    RoomAttribution::Embed function() {
        // The function keeps a pointer to this object, which must outlive it and stay in place.
        // Requests are recorded before the lookup, so those without an answer are counted too.
        return [this](double start, double end) -> std::optional<std::vector<float>> {
            asked.emplace_back(start, end);
            auto found = answers.find(start);
            return found == answers.end() ? std::nullopt : found->second;
        };
    }
};

Utterance roomLine(double start, double end, std::optional<SpeakerID> speaker = std::nullopt,
               AudioSource source = AudioSource::system) {
    Utterance u;
    // Lines need distinct ids because checkTurns finds a line's former speaker by its id.
    u.id = UUID::random();
    u.source = source;
    u.speaker = std::move(speaker);
    u.text = "words";
    u.start = start;
    u.end = end;
    return u;
}

struct ApplyCase {
    std::string name;
    std::size_t voices;
    Utterance line;
    std::optional<std::vector<float>> embedding;
    // Whether the embedder is to be asked at all, which differs from being asked and hearing
    // nothing.
    bool embedded;
    std::optional<SpeakerID> speaker;
    // In order: lines given a voice by comparison, lines given the only other voice in the room,
    // and lines left open. A line that already has a speaker or is not final adds to none of them.
    RoomAttribution::Summary summary;
};

TEST(RoomAttributionTest, GivesLinesTheVoiceTheySoundLike) {
    Utterance draft = roomLine(0, 2);
    draft.isFinal = false;
    // With one voice besides you, a line falls to it by default and only a probe beyond 0.6
    // prevents that, so a short or unheard line still gets a. With two, the nearest must be within
    // 0.6 and clearly nearer than the other: a gap of 0.44 - 0.30 = 0.14 is too small, 0.46 - 0.30
    // = 0.16 is enough.
    const std::vector<ApplyCase> cases = {
        {"only you in the room", 0, roomLine(0, 2), probe(0.1f, 1), false, std::nullopt, {0, 0, 0}},
        {"a short line, one voice", 1, roomLine(0, 0.4), probe(0.9f, 1), false, a, {0, 1, 0}},
        {"a short line, two voices", 2, roomLine(0, 0.4), probe(0.1f, 1), false, std::nullopt, {0, 0, 1}},
        {"one voice at 0.61", 1, roomLine(0, 2), probe(0.61f, 1), true, std::nullopt, {0, 0, 1}},
        {"one voice at 0.6", 1, roomLine(0, 2), probe(0.6f, 1), true, a, {0, 1, 0}},
        {"one voice, nothing heard", 1, roomLine(0, 2), std::nullopt, true, a, {0, 1, 0}},
        {"one voice of another model", 1, roomLine(0, 2), probe(0.9f, 1), true, a, {0, 1, 0}},
        {"two voices 0.30 and 0.44", 2, roomLine(0, 2), probe(0.30f, 0.44f), true, std::nullopt, {0, 0, 1}},
        {"two voices 0.30 and 0.46", 2, roomLine(0, 2), probe(0.30f, 0.46f), true, a, {1, 0, 0}},
        {"two voices 0.46 and 0.30", 2, roomLine(0, 2), probe(0.46f, 0.30f), true, b, {1, 0, 0}},
        {"two voices, nearest 0.61", 2, roomLine(0, 2), probe(0.61f, 1.5f), true, std::nullopt, {0, 0, 1}},
        {"two voices, nothing heard", 2, roomLine(0, 2), std::nullopt, true, std::nullopt, {0, 0, 1}},
        {"a line with a speaker", 2, roomLine(0, 2, b), probe(0.1f, 1), false, b, {0, 0, 0}},
        {"a line not final", 2, draft, probe(0.1f, 1), false, std::nullopt, {0, 0, 0}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceprintMap voiceprints = roomVoiceprints(c.voices);
        // The probe lies 0.9 from this voice, past the limit, but vectors of different models are
        // not compared, so the line still falls to a. The embedder is asked all the same.
        if (c.name == "one voice of another model")
            voiceprints[a] = voiceAt(0, "another-model");
        TranscriptDocument document;
        document.utterances = {c.line};
        ScriptedEmbed embed;
        embed.answers[c.line.start] = c.embedding;

        const auto summary = RoomAttribution::apply(document, voiceprints, embed.function());

        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(document.utterances[0].speaker, c.speaker);
        // The script holds an answer even where none should be requested, so an unneeded request
        // is caught by this count.
        EXPECT_EQ(embed.asked.size(), c.embedded ? 1u : 0u);
        if (c.embedded) {
            EXPECT_EQ(embed.asked[0], std::make_pair(c.line.start, c.line.end));
        }
    }
}

TEST(RoomAttributionTest, ATwoVoiceRoomSkipsVoicesOfAnotherModel) {
    VoiceprintMap voiceprints = roomVoiceprints(2);
    voiceprints[b] = voiceAt(1, "another-model");
    TranscriptDocument document;
    document.utterances = {roomLine(0, 2)};
    ScriptedEmbed embed;
    embed.answers[0] = probe(0.3f, 0.35f); // b would be too close a second, were it comparable

    // Compared with both voices, the gap would be 0.05 and the line would stay open. Leaving b out
    // makes a the only candidate, yet the line counts as given by comparison, since the room still
    // has two voices.
    EXPECT_EQ(RoomAttribution::apply(document, voiceprints, embed.function()), (RoomAttribution::Summary{1, 0, 0}));
    EXPECT_EQ(document.utterances[0].speaker, a);
}

struct TurnCase {
    std::string name;
    std::size_t voices;
    // The document after the split, and what each line's id had before it (absent: a new line).
    std::vector<Utterance> lines;
    // The outer optional tells a new line from a kept one, the inner one holds the kept line's
    // speaker. A bare std::nullopt in the cases empties the outer one.
    std::vector<std::optional<std::optional<SpeakerID>>> before;
    std::map<double, std::optional<std::vector<float>>> answers;
    // Starts of the stretches requested, in the order of the requests, including those that got no
    // answer.
    std::vector<double> heardAt;
    std::vector<std::optional<SpeakerID>> speakers;
    // Lines for which a voice was heard, then those whose speaker changed as a result. A request
    // that hears nothing adds to neither.
    RoomAttribution::Turns turns;
};

TEST(RoomAttributionTest, HearsLinesAtAChangeOfSpeakerAgain) {
    // A line is heard when its speaker differs from a neighbouring line's or from the one its id
    // had before. Which lines to hear follows from the speakers on entry: where the first line
    // goes back from b to a, the second is still not asked, though the two now differ. That line
    // moves because 0.7 to a beats 0.8 to b, with no 0.6 limit applied. A neighbour without a
    // speaker makes no change for the line beside it.
    const std::vector<TurnCase> cases = {
        {"one voice besides you",
         1,
         {roomLine(0, 2, a), roomLine(2, 4)},
         {a, std::nullopt},
         {{0, probe(0.1f, 1)}, {2, probe(0.1f, 1)}},
         {},
         {a, std::nullopt},
         {0, 0}},
        {"lines agreeing with their neighbours and before",
         2,
         {roomLine(0, 2, a), roomLine(2, 4, a), roomLine(4, 6, a)},
         {a, a, a},
         {{0, probe(1, 0.1f)}, {2, probe(1, 0.1f)}, {4, probe(1, 0.1f)}},
         {},
         {a, a, a},
         {0, 0}},
        {"a new line at a change is given the voice it answers",
         2,
         {roomLine(0, 2, a), roomLine(2, 4, b), roomLine(4, 6, b)},
         {a, std::nullopt, b},
         {{0, probe(0.2f, 0.9f)}, {2, probe(0.2f, 0.5f)}, {4, probe(0.8f, 0.2f)}},
         {0, 2},
         {a, a, b},
         {2, 1}},
        {"a kept id goes back to its former voice when nearer, beyond 0.6 too",
         2,
         {roomLine(0, 2, b), roomLine(2, 4, b)},
         {a, b},
         {{0, probe(0.7f, 0.8f)}, {2, probe(0.9f, 0.1f)}},
         {0},
         {a, b},
         {1, 1}},
        {"a kept id stays when its former voice is farther",
         2,
         {roomLine(0, 2, b), roomLine(2, 4, b)},
         {a, b},
         {{0, probe(0.8f, 0.7f)}},
         {0},
         {b, b},
         {1, 0}},
        {"a line without a speaker after one is heard, not the one before it",
         2,
         {roomLine(0, 2, a), roomLine(2, 4)},
         {a, std::nullopt},
         {{0, probe(0.1f, 0.9f)}, {2, probe(0.9f, 0.2f)}},
         {2},
         {a, b},
         {1, 1}},
        {"speech under half a second is not heard",
         2,
         {roomLine(0, 2, a), roomLine(2, 2.4, b)},
         {a, std::nullopt},
         {{0, probe(0.1f, 0.9f)}, {2, probe(0.1f, 0.9f)}},
         {0},
         {a, b},
         {1, 0}},
        {"nothing heard leaves the line",
         2,
         {roomLine(0, 2, a), roomLine(2, 4, b)},
         {a, std::nullopt},
         {{0, std::nullopt}, {2, std::nullopt}},
         {0, 2},
         {a, b},
         {0, 0}},
        {"microphone lines are no turn lines",
         2,
         {roomLine(0, 2, a), roomLine(2, 4, b, AudioSource::microphone), roomLine(4, 6, a)},
         {a, b, a},
         {{0, probe(0.9f, 0.1f)}, {2, probe(0.9f, 0.1f)}, {4, probe(0.9f, 0.1f)}},
         {},
         {a, b, a},
         {0, 0}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptDocument document;
        document.utterances = c.lines;
        TranscriptDocument byLine;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // A new line is left out of the former document altogether, so its id is not found
            // there.
            if (!c.before[i])
                continue;
            // The copy keeps the id, which ties the former line to the present one; only the
            // speaker may differ.
            Utterance former = c.lines[i];
            former.speaker = *c.before[i];
            byLine.utterances.push_back(former);
        }
        ScriptedEmbed embed;
        embed.answers = c.answers;
        auto speech = [](const Utterance& u) { return std::make_pair(u.start, u.end); };

        const auto turns = RoomAttribution::checkTurns(document, byLine, roomVoiceprints(c.voices), speech, embed.function());

        EXPECT_EQ(turns, c.turns);
        std::vector<double> heardAt;
        for (const auto& [start, end] : embed.asked)
            heardAt.push_back(start);
        EXPECT_EQ(heardAt, c.heardAt);
        // Stops the case on a wrong count, as the loop below indexes both lists.
        ASSERT_EQ(document.utterances.size(), c.speakers.size());
        for (std::size_t i = 0; i < c.speakers.size(); ++i)
            EXPECT_EQ(document.utterances[i].speaker, c.speakers[i]) << "line " << i;
    }
}

// The two lines agree with each other, so only the former speaker b can cause the second to be
// heard. If the later entry with the same id counted, which says a, nothing would be asked.
TEST(RoomAttributionTest, TurnsAreHeardOverTheirSpeechAndTheFirstFormerLineCounts) {
    TranscriptDocument document;
    document.utterances = {roomLine(0, 3, a), roomLine(3, 6, a)};
    TranscriptDocument byLine;
    Utterance former = document.utterances[1];
    former.speaker = b;
    byLine.utterances = {former, document.utterances[1]}; // the same id twice: the first says b
    ScriptedEmbed embed;
    // Filed under 3.5, where the line's speech starts, so a request from the line's own start at 3
    // would find no answer. At 0.9 to a against 0.95 to b the line keeps a, and is counted as
    // heard but not changed.
    embed.answers[3.5] = probe(0.9f, 0.95f);
    // Speech is narrower than the line: 3 to 6 becomes 3.5 to 5.0, which at 1.5 seconds is long
    // enough to be heard.
    auto speech = [](const Utterance& u) { return std::make_pair(u.start + 0.5, u.end - 1.0); };

    const auto turns = RoomAttribution::checkTurns(document, byLine, roomVoiceprints(2), speech, embed.function());

    EXPECT_EQ(embed.asked, (std::vector<std::pair<double, double>>{{3.5, 5.0}}));
    EXPECT_EQ(turns, (RoomAttribution::Turns{1, 0}));
    EXPECT_EQ(document.utterances[1].speaker, a);
}

} // namespace
} // namespace corvanel
