/*
 * Checks the step that treats a call as having one other person and moves the remaining system
 * lines and small voices to the main voice. A table of short calls gives lines, voiceprints and
 * what the meeting application shows, and states the speakers expected afterwards or that nothing
 * may change. The step edits the document and the voiceprints in place, so the tests compare both
 * with copies taken before. A second test follows which name and details the main voice ends up
 * with.
 */
#include "CorvanelKit/Diarization/TwoPersonCall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

// A voiceprint at cosine distance `distance` from the first axis, leaning towards axis `towards` (of 8).
Voiceprint voiceprintAt(float distance, std::size_t towards, double speech = 0) {
    std::vector<float> v(8, 0.0f);
    // towards must be 1 to 7, as 0 would overwrite this element. With the main voice on the first
    // axis itself, distance is exactly how far the two voiceprints lie apart.
    v[0] = 1 - distance;
    v[towards] = std::sqrt(1 - v[0] * v[0]);
    return Voiceprint{std::string(Voiceprint::currentModel), std::move(v), speech};
}

Utterance callLine(std::optional<std::string> speaker, double start, double end, AudioSource source = AudioSource::system,
               bool isFinal = true) {
    Utterance made{UUID::random(), source, std::nullopt, "words", start, end, isFinal};
    if (speaker)
        made.speaker = SpeakerID{*speaker};
    return made;
}

// The first participant is the user, so an empty list still means an application that shows
// someone, unlike no activity at all.
SpeakerActivity showing(std::vector<std::string> others) {
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants.push_back({"me", "Ada", true, std::nullopt});
    for (std::string& id : others)
        activity.participants.push_back({std::move(id), std::nullopt, false, std::nullopt});
    return activity;
}

std::vector<std::string> speakersOf(const TranscriptDocument& document) {
    std::vector<std::string> speakers;
    for (const Utterance& u : document.utterances)
        speakers.push_back(u.speaker ? u.speaker->rawValue : "-");
    return speakers;
}

const SpeakerID spk1{"spk-1"}, spk2{"spk-2"}, spk3{"spk-3"};

TEST(TwoPersonCall, DecidesWhetherTheCallHasOneOtherPerson) {
    // A case that leaves out the last three fields expects the call to be left alone.
    struct Case {
        const char* name;
        std::vector<Utterance> lines;
        VoiceprintMap voiceprints;
        std::optional<SpeakerActivity> activity;
        // The lines' speakers afterwards; empty for no summary (and nothing changed).
        std::vector<std::string> speakers;
        std::int64_t joinedLines = 0;
        std::set<SpeakerID> joinedVoices;
    };
    // With no speech of its own recorded, the size of this voice comes from its lines, 30 s in
    // most cases.
    const Voiceprint main = voiceprintAt(0, 1, 0);
    // A small voice joins when its voiceprint is closer than 0.75, or without a voiceprint when
    // the application shows exactly one other person; two others shown prevent it even at 0.1. In
    // the 12 s case the lines of spk-1 last only 5 s, so the voiceprint's speech makes it the
    // large voice. In the last case spk-2 has no voiceprint and would stop the joining if its
    // line, which is not final, were counted.
    const std::vector<Case> cases = {
        {"two other participants shown", {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)},
         {{spk1, main}, {spk2, voiceprintAt(0.1f, 2)}}, showing({"p1", "p2"})},
        {"one voice and lines without one", {callLine("spk-1", 0, 5), callLine(std::nullopt, 5, 6), callLine(std::nullopt, 7, 8)},
         {}, std::nullopt, {"spk-1", "spk-1", "spk-1"}, 2, {}},
        {"one voice that already has every line", {callLine("spk-1", 0, 5), callLine("spk-1", 5, 6)}, {}, std::nullopt},
        {"two large voices", {callLine("spk-1", 0, 12), callLine("spk-2", 12, 23)}, {{spk1, main}, {spk2, voiceprintAt(0.1f, 2)}},
         std::nullopt},
        {"no voice at all", {callLine(std::nullopt, 0, 12)}, {}, std::nullopt},
        {"a small voice at 0.75", {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)},
         {{spk1, main}, {spk2, voiceprintAt(0.75f, 2)}}, std::nullopt},
        {"a small voice at 0.749", {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)},
         {{spk1, main}, {spk2, voiceprintAt(0.749f, 2)}}, std::nullopt, {"spk-1", "spk-1"}, 1, {spk2}},
        {"a small voice without a voiceprint", {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)}, {{spk1, main}},
         std::nullopt},
        {"a small voice without a voiceprint, the application showing one other person",
         {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)}, {{spk1, main}}, showing({"p1"}), {"spk-1", "spk-1"}, 1, {spk2}},
        {"a small voice without a voiceprint, the application showing only the user",
         {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34)}, {{spk1, main}}, showing({})},
        {"a voiceprint's 12 s make a voice large", {callLine("spk-1", 0, 5), callLine("spk-2", 5, 8)},
         {{spk1, voiceprintAt(0, 1, 12)}, {spk2, voiceprintAt(0.2f, 2, 3)}}, std::nullopt, {"spk-1", "spk-1"}, 1, {spk2}},
        {"microphone lines and lines not final stay",
         {callLine("spk-1", 0, 30), callLine("spk-2", 30, 34, AudioSource::system, false), callLine("you", 34, 40, AudioSource::microphone),
          callLine(std::nullopt, 40, 41, AudioSource::microphone), callLine("spk-3", 41, 43)},
         {{spk1, main}, {spk3, voiceprintAt(0.2f, 3)}}, std::nullopt, {"spk-1", "spk-2", "you", "-", "spk-1"}, 1, {spk3}},
    };
    for (const Case& c : cases) {
        TranscriptDocument document(c.lines, {}, std::nullopt);
        // Every speaker gets an entry before the copy is taken, so the later checks can tell a
        // removed entry from one that was never there.
        for (const Utterance& u : c.lines)
            if (u.speaker)
                document.setSpeaker(SpeakerInfo{u.speaker->defaultName(), 1}, *u.speaker);
        const TranscriptDocument before = document;
        VoiceprintMap voiceprints = c.voiceprints;

        const std::optional<TwoPersonCall::Summary> summary = TwoPersonCall::apply(document, voiceprints, c.activity);

        if (c.speakers.empty()) {
            EXPECT_EQ(summary, std::nullopt) << c.name;
            EXPECT_EQ(document, before) << c.name;
            EXPECT_EQ(voiceprints, c.voiceprints) << c.name;
            continue;
        }
        // A fatal check, because the next line dereferences the summary.
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(*summary, (TwoPersonCall::Summary{spk1, c.joinedLines, c.joinedVoices})) << c.name;
        EXPECT_EQ(speakersOf(document), c.speakers) << c.name;
        // A joined voice must leave no trace in either map, or it would remain as a speaker
        // without lines.
        for (const SpeakerID& joined : c.joinedVoices) {
            EXPECT_FALSE(document.speakers.contains(joined.rawValue)) << c.name;
            EXPECT_FALSE(voiceprints.contains(joined)) << c.name;
        }
        EXPECT_TRUE(document.speakers.contains("spk-1")) << c.name;
    }
}

TEST(TwoPersonCall, TheMainVoiceKeepsOrTakesAMeetingApplicationName) {
    const auto apply = [](std::optional<SpeakerInfo> mainInfo) {
        // spk-3 comes before spk-2 in the lines and is registered first, so a choice by order of
        // appearance would give Grace instead of Bea. Neither has a voiceprint; they join because
        // the application shows one other person.
        TranscriptDocument document({callLine("spk-1", 0, 30), callLine("spk-3", 30, 32), callLine("spk-2", 32, 34)}, {},
                                    std::nullopt);
        if (mainInfo)
            document.setSpeaker(*mainInfo, spk1);
        document.setSpeaker(SpeakerInfo{"Grace", 5, std::nullopt, "teams", true}, spk3);
        document.setSpeaker(SpeakerInfo{"Bea", 4, std::nullopt, "zoom", std::nullopt}, spk2);
        VoiceprintMap voiceprints;
        // Non-fatal, since gtest's ASSERT macros need a function returning void and this lambda
        // returns a value.
        EXPECT_TRUE(TwoPersonCall::apply(document, voiceprints, showing({"p1"})));
        EXPECT_EQ(document.speakers.size(), 1u);
        return document.speakerInfo(spk1);
    };

    // The main voice already has a name from an application, so its entry stays exactly as it was.
    const SpeakerInfo fromApp{"Cy", 1, std::nullopt, "zoom", std::nullopt};
    EXPECT_EQ(apply(fromApp), fromApp);
    // Named by voice alone: the first joined voice by identifier with an application name gives it.
    EXPECT_EQ(apply(SpeakerInfo{"Dee", 1, true, std::nullopt, false}),
              (SpeakerInfo{"Bea", 1, std::nullopt, "zoom", false}));
    // Without an entry of its own the main voice takes over Bea's whole, including the 4; in the
    // case above it kept its own 1 and false and took only the name and application, while the
    // voice mark was cleared.
    EXPECT_EQ(apply(std::nullopt), (SpeakerInfo{"Bea", 4, std::nullopt, "zoom", std::nullopt}));
}

} // namespace
} // namespace corvanel
