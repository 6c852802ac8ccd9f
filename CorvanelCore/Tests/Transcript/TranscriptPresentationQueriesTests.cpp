/*
 * Checks the questions a presentation answers about its speakers: who took part, which voice a
 * typed name means, which names to suggest and what to call someone in an export. Voices with the
 * same name count as one speaker throughout, so several tests give two ids the name "Bo". The last
 * test gets its names without a presentation, from the ids that were heard and the map of
 * speakers.
 */
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <gtest/gtest.h>

using namespace corvanel;
using Presentation = TranscriptPresentation;

namespace {

// Lines with distinct words, so cleaning keeps them whole.
Utterance said(const char* speaker, double start, double end, AudioSource source = AudioSource::system) {
    // A null pointer makes a line without a speaker.
    std::optional<SpeakerID> id;
    if (speaker)
        id = SpeakerID{speaker};
    return Utterance{UUID::random(), source, id, "words number " + std::to_string(start), start, end, true};
}

Presentation queryPresentationOf(std::vector<Utterance> lines, std::map<std::string, SpeakerInfo> speakers,
                                 Presentation::Options options = {}) {
    return Presentation(TranscriptDocument(std::move(lines), std::move(speakers), UUID::random()), options);
}

TEST(SpeakerQueriesTest, ParticipantsAreTheNamedOthersAndTheUnnamedWhoSpokeAtLength) {
    auto presentation = queryPresentationOf(
        {said("you", 0, 40, AudioSource::microphone), said("spk-1", 40, 45), said("spk-2", 50, 55),
         said("spk-3", 60, 69.9), said("spk-4", 70, 80), said("spk-5", 80, 100), said(nullptr, 100, 130)},
        {{"you", {"Dana", 0}}, {"spk-1", {"Zed", 1}}, {"spk-2", {"Abe", 2}}, {"spk-5", {"Cleo", 5}}});
    // Cleo spoke for 20 s and comes first; Abe and Zed both have 5 s, and "abe" sorts before
    // "zed". The user is left out, and so is the speakerless line despite its 30 s. The 1 counts
    // spk-4, the unnamed voice with 10 s.
    EXPECT_EQ(presentation.participants(),
              (Presentation::Participants{{"Cleo", "Abe", "Zed"}, 1}))
        << "equal times by key; 9.9 s unnamed does not count, 10 s does";
}

TEST(SpeakerQueriesTest, ATypedNameStandsForTheVoiceCarryingIt) {
    auto presentation = queryPresentationOf(
        {said("you", 0, 5, AudioSource::microphone), said("spk-2", 5, 9), said("spk-3", 9, 12)},
        {{"you", {"Dana", 0}}, {"spk-2", {"Bo", 2}}, {"spk-3", {"Bo", 3}}});
    // The user's voice is called Dana here, so "you" matches no voice and is kept as it was typed,
    // with its blank.
    EXPECT_EQ(presentation.owner(" YOU"), LineOwner::named(" YOU"));
    EXPECT_EQ(presentation.owner("dana"), LineOwner::voice(SpeakerID::you()));
    // Both Bo voices match after trimming and lowercasing; the result is spk-2, which comes first
    // in number and in time.
    EXPECT_EQ(presentation.owner("bo "), LineOwner::voice(SpeakerID{"spk-2"}));
    EXPECT_EQ(presentation.owner("Cleo"), LineOwner::named("Cleo"));
}

TEST(SpeakerQueriesTest, RenameSuggestionsAndExportNames) {
    Presentation::Options options;
    options.defaultNames.yourName = "Dana";
    auto presentation = queryPresentationOf(
        {said("you", 0, 5, AudioSource::microphone), said("spk-2", 5, 9), said("spk-3", 9, 12)},
        {{"spk-2", {"Bo", 2}}, {"spk-3", {"Bo", 3}}}, options);
    MeetingNameSuggestions from{{"Zoe"}, {{SpeakerID{"spk-2"}, {"Anna"}}, {SpeakerID{"spk-3"}, {"Bea", "Anna"}}}, {"Max"}};
    using Kind = NameSuggestion::Kind;
    // One summary covers both Bo voices, so the suggestions for spk-2 and for spk-3 come together
    // in it. Suggestions by voice come first, then invited people, then names from the meeting.
    const Presentation::SpeakerSummary& bo = *presentation.speaker(Presentation::Naming::keyOf("Bo"));
    EXPECT_EQ(bo.nameSuggestions(from), (std::vector<NameSuggestion>{{"Anna", Kind::soundsLike}, {"Bea", Kind::soundsLike},
                                                                     {"Anna", Kind::soundsLike}, {"Max", Kind::invited},
                                                                     {"Zoe", Kind::inMeeting}}));
    const Presentation::SpeakerSummary& you = *presentation.speaker(presentation.yourKey);
    // The user's own summary takes no suggestions, not even the invited or meeting names that Bo
    // gets.
    EXPECT_TRUE(you.nameSuggestions(from).empty());
    EXPECT_EQ(presentation.exportName(you), "Dana");
    EXPECT_NE(you.name, "Dana") << "the reader shows the user as named-you";
    EXPECT_EQ(presentation.exportName(bo), "Bo");
    // A paragraph can be asked as well as a summary; the first one holds the user's line at 0.
    EXPECT_EQ(presentation.exportName(presentation.paragraphs.front()), "Dana");
}

TEST(SpeakerQueriesTest, TheCommandLinesVoicesComeFromTheSpeakersMapAlone) {
    Presentation::Options options;
    const std::map<std::string, SpeakerInfo> names{{"spk-1", {"Bo", 1}}, {"spk-2", {"Bo", 2}}, {"spk-3", {"Cy", 3}}};
    // The list holds the speakers that were heard, with an empty entry for lines without one.
    auto voices = Presentation::Voices::make({SpeakerID::you(), SpeakerID{"spk-1"}, SpeakerID{"spk-2"}, std::nullopt}, names, options);
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->speakers.size(), 3u) << "you, one Bo and the others";
    EXPECT_EQ(voices->exportName(SpeakerID{"spk-2"}), "Bo");
    EXPECT_EQ(voices->exportName(SpeakerID::you()), "You");
    EXPECT_EQ(voices->exportName(std::optional<SpeakerID>()), "Others");
    // spk-3 has a name in the map but is not in the list, so there is no export name for it.
    EXPECT_EQ(voices->exportName(SpeakerID{"spk-3"}), std::nullopt) << "not heard";

    // In a room recording the speakerless entry does not count as a speaker, which leaves Bo alone
    // and no "Others".
    options.isRoomRecording = true;
    auto room = Presentation::Voices::make({SpeakerID{"spk-1"}, std::nullopt}, names, options);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->speakers.size(), 1u);
    EXPECT_EQ(room->exportName(std::optional<SpeakerID>()), std::nullopt);

    std::map<std::string, SpeakerInfo> ownName = names;
    ownName["you"] = {"Dana", 0};
    // A stored name of the user's own gives no result, while the default "You" below is accepted.
    EXPECT_FALSE(Presentation::Voices::make({SpeakerID::you()}, ownName, {}));
    std::map<std::string, SpeakerInfo> defaultYou = names;
    defaultYou["you"] = {"You", 0};
    EXPECT_TRUE(Presentation::Voices::make({SpeakerID::you()}, defaultYou, {}));
    // "Bo" and "BO" are one speaker with two spellings. Without lines nothing tells which spelling
    // comes first, and the result is absent. Two voices both spelled "Bo" above are no problem.
    const std::map<std::string, SpeakerInfo> alike{{"spk-1", {"Bo", 1}}, {"spk-2", {"BO", 2}}};
    EXPECT_FALSE(Presentation::Voices::make({SpeakerID{"spk-1"}, SpeakerID{"spk-2"}}, alike, {}));
}

} // namespace
