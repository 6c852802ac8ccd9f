/*
 * Exercises the functions of SpeakerNaming with hand-made voices, transcripts and voiceprints,
 * from learning a renamed speaker's voice to suggesting names for one. learnRenamedVoice hands
 * back a new list of voices, while correctLines and applyRenaming alter the document passed in and
 * report through their result. A person's renaming runs in order: makeRenaming plans it,
 * needsRenaming screens a document, applyRenaming changes it and gathers names, and finishRenaming
 * turns those names into aliases. Voices lie on axis vectors, so distances can be read off the
 * numbers.
 */
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include "CorvanelCore/Tests/Speakers/NamingFixtures.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const Date renamingTime{5000};

TEST(LearnRenamedVoiceTest, WhatTheSpeakerTaughtHereIsUnlearnedBeforeTheNewNameIsLearned) {
    UUID meeting = UUID::random();
    // Besides the sample that person() gives it, the old voice gets one from this meeting and
    // speaker. Unlearning removes just that one, so the voice itself survives with a single
    // sample.
    RememberedVoice old = person("Old name", axis(1));
    old.samples.push_back(sample(axis(1), meeting, SpeakerID{"spk-1"}));
    RememberedVoice you{RememberedVoice::yourID(), "You", {"Dana"}, {sample(axis(2), meeting, SpeakerID::you())}, std::nullopt};
    const std::vector<RememberedVoice> voices{old, you};

    auto renamed = SpeakerNaming::learnRenamedVoice(SpeakerID{"spk-1"}, "Anna", meeting, print(axis(0), 8),
                                                    voices, renamingTime);
    ASSERT_EQ(renamed.size(), 3u);
    EXPECT_EQ(renamed[0].samples.size(), 1u) << "the sample of this meeting is gone";
    EXPECT_EQ(renamed[2].name, "Anna");
    EXPECT_EQ(renamed[2].samples,
              (std::vector{RememberedVoice::Sample{meeting, SpeakerID{"spk-1"}, print(axis(0), 8),
                                                   renamingTime, std::nullopt}}));

    // Three cases that teach nothing: 5.9 s is too short where 8 s was enough, a missing
    // voiceprint leaves nothing to store, and Speaker 1 is a default name. Unlearning happens all
    // the same, so two voices remain. The optionals are spelled out because the tuples of a braced
    // list must share one type.
    for (auto [what, name, voiceprint] : {std::tuple{"5.9 s", "Anna", std::optional(print(axis(0), 5.9))},
                                          std::tuple{"no voiceprint", "Anna", std::optional<Voiceprint>()},
                                          std::tuple{"back to the default", "Speaker 1", std::optional(print(axis(0), 8))}}) {
        auto unlearned = SpeakerNaming::learnRenamedVoice(SpeakerID{"spk-1"}, name, meeting, voiceprint,
                                                          voices, renamingTime);
        ASSERT_EQ(unlearned.size(), 2u) << what;
        EXPECT_EQ(unlearned[0].samples.size(), 1u) << what;
    }

    // For the microphone's speaker a renaming removes this meeting's sample but adds no voice,
    // even with 30 s of speech.
    auto yours = SpeakerNaming::learnRenamedVoice(SpeakerID::you(), "Dana", meeting, print(axis(2), 30),
                                                  voices, renamingTime);
    EXPECT_TRUE(yours[1].samples.empty()) << "the microphone's sample goes, none is learned";
}

TEST(CorrectLinesTest, LinesGoToAVoiceOrToTheSpeakerOfATypedName) {
    Utterance a = line("spk-1", 0, 5), b = line("spk-1", 5, 9);
    const TranscriptDocument doc = document({a, b}, {{"spk-1", named("Speaker 1", 1)}, {"spk-2", named("Bo", 2)}});

    TranscriptDocument typed = doc;
    // The name is trimmed and fits no speaker of the document, so one new speaker is made and
    // shared by both lines. It takes number 3, after 1 and 2.
    ASSERT_TRUE(SpeakerNaming::correctLines({a.id, b.id}, LineOwner::named("  Cleo "), typed, false, std::nullopt));
    SpeakerID made = *typed.utterances[0].speaker;
    EXPECT_TRUE(made.rawValue.starts_with("spk-line-"));
    EXPECT_EQ(typed.utterances[1].speaker, made);
    EXPECT_EQ(typed.speakers.at(made.rawValue), named("Cleo", 3));
    EXPECT_EQ(typed.correctedLines->size(), 2u);

    TranscriptDocument toYou = doc;
    ASSERT_TRUE(SpeakerNaming::correctLines({a.id}, LineOwner::named("you"), toYou, false, std::nullopt));
    EXPECT_EQ(toYou.utterances[0].speaker, SpeakerID::you());

    TranscriptDocument roomChosen = doc;
    // With the flag set and Dana passed last, typing dana leads to a speaker called You. The check
    // goes through the line's own speaker, whatever id that has.
    ASSERT_TRUE(SpeakerNaming::correctLines({a.id}, LineOwner::named("dana"), roomChosen, true, "Dana"));
    EXPECT_EQ(roomChosen.speakers.at(roomChosen.utterances[0].speaker->rawValue).name, "You");

    TranscriptDocument toBo = doc;
    ASSERT_TRUE(SpeakerNaming::correctLines({b.id}, LineOwner::voice(SpeakerID{"spk-2"}), toBo, false, std::nullopt));
    EXPECT_EQ(toBo.utterances[1].speaker, SpeakerID{"spk-2"});

    // A refused correction leaves the document untouched, with no part of it applied. In the
    // second row a.id is known and the random id is not, and still a.id does not move to Cleo.
    for (auto [what, lines, owner] :
         {std::tuple{"no lines", std::vector<UUID>{}, LineOwner::named("Cleo")},
          std::tuple{"a line not in the transcript", std::vector<UUID>{a.id, UUID::random()}, LineOwner::named("Cleo")},
          std::tuple{"a blank name", std::vector<UUID>{a.id}, LineOwner::named(" \n")},
          std::tuple{"an unknown voice", std::vector<UUID>{a.id}, LineOwner::voice(SpeakerID{"spk-9"})}}) {
        TranscriptDocument unchanged = doc;
        EXPECT_FALSE(SpeakerNaming::correctLines(lines, owner, unchanged, false, std::nullopt)) << what;
        EXPECT_EQ(unchanged, doc) << what;
    }
}

TEST(MakeRenamingTest, AppGivenNamesStayAsAliasesAndANamesakeVoiceJoins) {
    RememberedVoice byApp = person("Anna B", axis(0), {"Annie"}, "zoom");
    auto renaming = SpeakerNaming::makeRenaming(byApp.id, "Anna Berg", std::nullopt, {byApp}, renamingTime);
    ASSERT_TRUE(renaming);
    EXPECT_EQ(renaming->person.aliases, (std::vector<std::string>{"Annie", "Anna B"}));
    EXPECT_EQ(renaming->person.renamed, renamingTime);
    EXPECT_EQ(renaming->names, (std::set<std::string>{"anna b", "annie"}));
    EXPECT_EQ(renaming->merged, std::vector{renaming->person});

    // Without an application behind it the former name is dropped, where the same renaming of
    // byApp kept Anna B as an alias.
    RememberedVoice byUser = person("Anna B", axis(0));
    EXPECT_TRUE(SpeakerNaming::makeRenaming(byUser.id, "Anna Berg", std::nullopt, {byUser}, renamingTime)
                    ->person.aliases.empty());

    // Found by the former name when the identity is gone; renamed to another person's name, the two join.
    RememberedVoice other = person("Bo", axis(1));
    other.renamed = Date{4000};
    // The random id matches nobody, so annie finds byApp through its alias. The new name bo folds
    // to the name of the second voice, so the two become one entry, and former is Bo, not the
    // voice the search began with.
    auto joined = SpeakerNaming::makeRenaming(UUID::random(), "bo", "annie", {byApp, other}, renamingTime);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->former.id, other.id) << "the user-named voice ranks higher";
    EXPECT_EQ(joined->merged.size(), 1u);

    EXPECT_FALSE(SpeakerNaming::makeRenaming(byApp.id, "", std::nullopt, {byApp}, renamingTime));
    EXPECT_FALSE(SpeakerNaming::makeRenaming(UUID::random(), "X", std::nullopt, {byApp}, renamingTime));
    RememberedVoice you{RememberedVoice::yourID(), "You", {"Dana"}, {}, std::nullopt};
    EXPECT_FALSE(SpeakerNaming::makeRenaming(you.id, "X", std::nullopt, {you}, renamingTime));
}

TEST(ApplyRenamingTest, OnlySpeakersThatAreThePersonByVoiceAreRenamed) {
    UUID meeting = UUID::random();
    RememberedVoice anna = person("Anna", axis(0));
    // Ties spk-4 to Anna by a sample of this very meeting. The map below has no voiceprint for
    // spk-4, so this sample is what proves the speaker is her.
    anna.samples.push_back(sample(axis(0), meeting, SpeakerID{"spk-4"}));
    auto renaming = *SpeakerNaming::makeRenaming(anna.id, "Anna Berg", std::nullopt, {anna}, renamingTime);

    // Anna's samples lie on axis(0), so the distance is 1 minus the first element: 0.64 gives
    // 0.36, the last value that still counts as her, and 0.63 gives 0.37.
    std::vector<float> at036{0.64f, 0.768f, 0, 0};
    std::vector<float> at037{0.63f, 0.776f, 0, 0};
    SpeakerInfo app = named("Anna Maria Berg", 3);
    app.meetingApp = "zoom";
    SpeakerInfo calendar = named("ANNA", 5);
    calendar.fromCalendar = true;
    TranscriptDocument doc = document({}, {{"spk-1", named("Anna", 1)},
                                           {"spk-2", named("anna", 2)},
                                           {"spk-3", app},
                                           {"spk-4", named("Anna", 4)},
                                           {"spk-5", calendar},
                                           {"you", named("Anna", 0)}});
    VoiceprintMap voiceprints{{SpeakerID{"spk-1"}, print(at036)}, {SpeakerID{"spk-2"}, print(at037)},
                              {SpeakerID{"spk-3"}, print(axis(0))}, {SpeakerID{"spk-5"}, print(axis(0))},
                              {SpeakerID::you(), print(axis(0))}};
    ASSERT_TRUE(SpeakerNaming::needsRenaming(doc.speakers, renaming));
    std::vector<std::string> collected;
    ASSERT_TRUE(SpeakerNaming::applyRenaming(doc, meeting, voiceprints, collected, renaming));

    EXPECT_EQ(doc.speakers.at("spk-1"), named("Anna Berg", 1)) << "0.36 sounds alike";
    EXPECT_EQ(nameOf(doc, "spk-2"), "anna") << "0.37 is a namesake";
    // A name from the application or the calendar loses that origin and becomes recognized,
    // whereas the plain name of spk-1 stays plain.
    SpeakerInfo fromApp = named("Anna Berg", 3);
    fromApp.recognized = true;
    EXPECT_EQ(doc.speakers.at("spk-3"), fromApp);
    EXPECT_EQ(doc.speakers.at("spk-4"), named("Anna Berg", 4)) << "taught here, without a voiceprint";
    SpeakerInfo fromCalendar = named("Anna Berg", 5);
    fromCalendar.recognized = true;
    EXPECT_EQ(doc.speakers.at("spk-5"), fromCalendar);
    EXPECT_EQ(nameOf(doc, "you"), "Anna");
    EXPECT_EQ(collected, std::vector<std::string>{"Anna Maria Berg"});

    auto voices = SpeakerNaming::finishRenaming(collected, renaming);
    EXPECT_EQ(voices[0].aliases, std::vector<std::string>{"Anna Maria Berg"});
    // spk-2 and the user's entry still carry Anna, so needsRenaming may still say yes. Then
    // applyRenaming must report that it changed nothing, and either answer passes.
    EXPECT_FALSE(SpeakerNaming::needsRenaming(doc.speakers, renaming) &&
                 SpeakerNaming::applyRenaming(doc, meeting, voiceprints, collected, renaming))
        << "a second run finds nothing more to do";
}

TEST(NameSuggestionsTest, CalledNamesComeFirstEachFoldedNameOnce) {
    UUID first = UUID::random(), second = UUID::random();
    RememberedVoice anna{UUID::random(), "Anna Berg", {"anna berg", "Annie"}, {}, std::nullopt};
    anna.samples = {sample(axis(0), first, SpeakerID{"spk-1"}), sample(axis(0), second, SpeakerID{"spk-2"}),
                    sample(axis(0), second, SpeakerID{"spk-3"})};
    SpeakerNaming::Suggestions suggestions{anna, VoiceRecognition::recognizer({anna}, 3), {}, {}};
    for (const std::string& alias : anna.aliases)
        suggestions.tally(alias, suggestions.called);
    // Anna and ANNA fold into one entry, as do Cleo with and without the trailing blank. Speaker 3
    // is a default name and You is the user, so neither is suggested.
    suggestions.addMeeting(first, TranscriptHeader({}, {{"spk-1", named("Anna")}}, {}), {"Cleo", "anna", "You"});
    suggestions.addMeeting(second, TranscriptHeader({}, {{"spk-2", named("ANNA")}, {"spk-3", named("Speaker 3")}}, {}),
                           {"Cleo "});

    SpeakerInfo shown = named("Anna", 1);
    shown.meetingApp = "zoom";
    // No sample of Anna comes from this meeting, so her voice decides. The application calls both
    // speakers Anna, but spk-1 lies at distance 0 and counts, while spk-2 lies at distance 1 and
    // does not.
    TranscriptHeader elsewhere({}, {{"spk-1", shown}, {"spk-2", shown}}, {});
    ASSERT_TRUE(SpeakerNaming::appNamesVoice(elsewhere, anna));
    suggestions.addRecognized(elsewhere, {{SpeakerID{"spk-1"}, print(axis(0))}, {SpeakerID{"spk-2"}, print(axis(1))}});

    using Kind = NameSuggestion::Kind;
    EXPECT_EQ(SpeakerNaming::rankSuggestions(suggestions),
              (std::vector<NameSuggestion>{{"Anna", Kind::calledAs}, {"Annie", Kind::calledAs}, {"Cleo", Kind::inMeeting}}));
    EXPECT_EQ(suggestions.called.at("anna").count, 3) << "two samples' speakers and the recognised application name";
}

TEST(MeetingSuggestionsTest, PresentNamesVoicesNearbyAndInviteesNotPresent) {
    // Seen from axis(0), the distances are Anna 0, Di 0.1, Ed 0.2, Bo 0.45 and Cy 0.46.
    std::vector<float> at045{0.55f, 0.835f, 0, 0};
    std::vector<float> at046{0.54f, 0.842f, 0, 0};
    std::vector<RememberedVoice> voices{person("Anna", axis(0)), person("Bo", at045), person("Cy", at046),
                                        person("Di", {0.9f, 0.436f, 0, 0}), person("Ed", {0.8f, 0.6f, 0, 0}),
                                        RememberedVoice{RememberedVoice::yourID(), "You", {}, {sample(axis(0))}, std::nullopt},
                                        person("Old model", axis(0))};
    // This voice has the same vector as Anna, so the differing model is what keeps it out of the
    // suggestions.
    voices.back().samples[0].voiceprint.model = "older";
    // These speakers add nothing to the names passed in: zoe folds into Zoe, Speaker 2 is a
    // default name, and the last two stand for the user.
    std::map<std::string, SpeakerInfo> speakers{{"spk-1", named("zoe ")}, {"spk-2", named("Speaker 2")},
                                                {"spk-3", named("you")}, {"you", named("Dana")}};
    VoiceprintMap prints{{SpeakerID{"spk-1"}, print(axis(0))}, {SpeakerID{"spk-2"}, print(axis(3))},
                         {SpeakerID::you(), print(axis(0))}};
    auto made = SpeakerNaming::meetingSuggestions({"Zoe", "Max"}, speakers, prints, voices, {"max", "Ann", "ann "});
    EXPECT_EQ(made.inMeeting, (std::vector<std::string>{"Zoe", "Max"}));
    EXPECT_EQ(made.soundsLike.at(SpeakerID{"spk-1"}), (std::vector<std::string>{"Anna", "Di", "Ed"}));
    // axis(3) is at distance 1 from the voices of this model. The speaker still gets an entry,
    // with an empty list, so at() does not throw.
    EXPECT_TRUE(made.soundsLike.at(SpeakerID{"spk-2"}).empty());
    EXPECT_FALSE(made.soundsLike.contains(SpeakerID::you()));
    EXPECT_EQ(made.invited, std::vector<std::string>{"Ann"});

    auto bare = SpeakerNaming::meetingSuggestions({}, std::nullopt, {{SpeakerID{"spk-1"}, print(axis(0))}}, voices, {});
    EXPECT_EQ(bare.soundsLike.at(SpeakerID{"spk-1"}).front(), "Anna");
    EXPECT_TRUE(bare.inMeeting.empty());
}

} // namespace
