/*
 * Checks the store operations that change who is said to speak in a meeting: saving a processed
 * transcript, renaming a speaker, moving lines, renaming a remembered voice and gathering name
 * suggestions. A test builds its own library in a temporary folder, fills it with meetings,
 * transcripts, voiceprints and voices, runs the operation and reads back what is stored. Up to
 * three files are involved, transcript.json and voiceprints.json for the meeting and voices.json
 * for the whole library, so much of the checking is about what the others hold when one is damaged
 * or cannot be written.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/Speakers/NamingFixtures.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// A fresh library for one test. The writer stays reachable after the store has taken it, so a test
// can set failing halfway through and make the store's write of the named file fail. AtomicFile
// calls made by the tests go to the disk without passing through it.
struct SpeakerOperationsLibrary {
    TemporaryFolder folder;
    std::shared_ptr<test::TestLibraryWriter> writer = std::make_shared<test::TestLibraryWriter>();
    // Declared last because its initializer uses folder and writer, which C++ sets up in
    // declaration order. Destruction runs the other way, so the store is gone before the folder it
    // works in.
    MeetingStore store{folder.path() / "Library", writer};

    std::filesystem::path voicesFile() const { return store.rootDirectory() / "voices.json"; }
    std::filesystem::path voiceprintsFile(const Meeting& meeting) const {
        return store.directory(meeting) / "voiceprints.json";
    }

    // Returns the local copy that was handed to create. What the store records later under the
    // same id, such as an event, does not appear in it. Tests with several meetings pass created
    // to give them different ages.
    Meeting meeting(bool room = false, double created = 1000) {
        Meeting made = meetingOf(room);
        made.createdAt = Date{created};
        store.create(made);
        return made;
    }
};

TEST(SaveProcessingTranscriptTest, ANewTranscriptCarriesNamesAndCorrectionsAndNamesKnownVoices) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    RememberedVoice bo = person("Bo", axis(1));
    library.store.replaceRememberedVoices({bo});

    // The live draft: the user named a live voice and moved one line to "you".
    Utterance moved = line("live-2", 40, 50);
    TranscriptDocument draft = document({line("live-1", 0, 20), moved}, {{"live-1", named("Anna")}, {"live-2", named("Speaker 2")}});
    draft.correctedLines = std::map<std::string, SpeakerID>{{moved.id.uuidString(), SpeakerID::you()}};
    library.store.save(draft, meeting.id);

    // The speaker ids differ from the draft's, so only the times tie the two together. spk-1 at 1
    // to 19 lies within live-1 at 0 to 20 and takes the name Anna. The last line, 41 to 49, lies
    // within the moved line at 40 to 50 and so belongs to "you". "Speaker 2" is no name worth
    // carrying, which leaves spk-2 to be recognized as Bo by a voiceprint on the same axis.
    TranscriptDocument final = document({line("spk-1", 1, 19), line("spk-2", 25, 35), line("spk-2", 41, 49)},
                                        {{"spk-1", named("Speaker 1", 1)}, {"spk-2", named("Speaker 2", 2)}});
    VoiceprintMap voiceprints{{SpeakerID{"spk-1"}, print(axis(0), 18)}, {SpeakerID{"spk-2"}, print(axis(1), 18)}};
    auto outcome = library.store.saveProcessingTranscript(final, meeting, voiceprints, true, {});
    EXPECT_FALSE(outcome.rememberedVoicesError);

    TranscriptDocument saved = *library.store.transcript(meeting.id);
    EXPECT_EQ(nameOf(saved, "spk-1"), "Anna");
    EXPECT_EQ(saved.speakers.at("spk-2").name, "Bo");
    EXPECT_EQ(saved.speakers.at("spk-2").recognized, true);
    EXPECT_EQ(saved.utterances[2].speaker, SpeakerID::you());
    EXPECT_EQ(library.store.voiceprints(meeting), voiceprints);

    // Anna was named by the user, so her voice is learned; dates reach the file in whole seconds.
    auto voices = library.store.readRememberedVoices();
    // Bo was in the list beforehand, so the newly learned Anna is appended after him.
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[1].name, "Anna");
    double added = voices[1].samples[0].added.timeIntervalSinceReferenceDate;
    EXPECT_EQ(added, std::floor(added));
}

// Works in two halves on one library: the first meeting adds a sample to a full voice, the second
// adds none.
TEST(SaveProcessingTranscriptTest, AVoiceKeepsItsTwentyLatestSamplesAndAnUnchangedListIsNotWritten) {
    SpeakerOperationsLibrary library;
    RememberedVoice anna = person("Anna", axis(0));
    anna.samples.clear();
    for (int i = 0; i < 20; ++i)
        anna.samples.push_back(sample(axis(0), UUID::random(), SpeakerID{"spk-1"}, Date{100.0 + i}));
    library.store.replaceRememberedVoices({anna});

    Meeting meeting = library.meeting();
    // The name differs from the stored "Anna" in case, yet the sample must join that voice instead
    // of starting another.
    TranscriptDocument doc = document({line("spk-1", 0, 10)}, {{"spk-1", named("anna")}});
    library.store.saveProcessingTranscript(doc, meeting, {{SpeakerID{"spk-1"}, print(axis(0), 10)}}, true, {});
    auto voices = library.store.readRememberedVoices();
    ASSERT_EQ(voices[0].samples.size(), 20u);
    EXPECT_EQ(voices[0].samples.back().meetingID, meeting.id);
    // The samples were dated 100 to 119. The new one makes 21, so the oldest, at 100, drops out
    // and the list now starts at 101.
    EXPECT_EQ(voices[0].samples.front().added, Date{101});

    // A meeting that teaches nothing leaves voices.json alone: not even a write of the same list is tried.
    FileStamp before = *FileStamp::of(library.voicesFile());
    // With this set, an attempted write would come back as rememberedVoicesError. A null error
    // below therefore shows that nothing was tried, which the unchanged stamp alone would not
    // prove.
    library.writer->failing = "voices.json";
    Meeting unnamed = library.meeting();
    auto outcome = library.store.saveProcessingTranscript(document({line("spk-1", 0, 10)}, {{"spk-1", named("Speaker 1")}}),
                                                          unnamed, {{SpeakerID{"spk-1"}, print(axis(3), 10)}}, true, {});
    EXPECT_FALSE(outcome.rememberedVoicesWritten);
    EXPECT_FALSE(outcome.rememberedVoicesError);
    EXPECT_EQ(*FileStamp::of(library.voicesFile()), before);
}

// Saving the transcript and learning voices fail separately: a voices file that cannot be decoded
// is reported in the outcome, not thrown, and the transcript is still saved with its names.
TEST(SaveProcessingTranscriptTest, AnUndecodableVoicesFileIsLeftAsItIsAndReported) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    Meeting::Event event{.title = "1:1", .invited = {"Bo Lind"}, .otherPerson = "Bo Lind"};
    // Only the id is passed, so the local meeting still has no event. The calendar name checked at
    // the end can come only from what the store holds.
    library.store.recordEvent(event, meeting.id);
    AtomicFile::write(library.voicesFile(), "{\"version\": 1, \"voi");

    TranscriptDocument doc = document({line("spk-1", 0, 12), line("spk-2", 12, 14)},
                                      {{"spk-1", named("Speaker 1", 1)}, {"spk-2", named("Speaker 2", 2)}});
    auto outcome = library.store.saveProcessingTranscript(doc, meeting, {{SpeakerID{"spk-1"}, print(axis(0), 12)}}, true, {});
    ASSERT_TRUE(outcome.rememberedVoicesError);
    // The outcome carries the failure as an exception_ptr, which has to be rethrown before its
    // type can be checked.
    EXPECT_THROW(std::rethrow_exception(outcome.rememberedVoicesError), DecodingError);
    EXPECT_EQ(AtomicFile::read(library.voicesFile()), "{\"version\": 1, \"voi");
    // The calendar still names the one other voice, from the stored event.
    SpeakerInfo expected = named("Bo Lind", 1);
    expected.fromCalendar = true;
    EXPECT_EQ(library.store.transcript(meeting.id)->speakers.at("spk-1"), expected);
}

// The three files must not drift apart: when the transcript cannot be written, the voiceprints
// that belong to it and the voices learned from it must stay as they were. The failing call brings
// a new name and a voiceprint on another axis, so a write of either file would show in the
// comparison.
TEST(SaveProcessingTranscriptTest, AFailedTranscriptWriteKeepsTheOldVoiceprints) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    library.store.save(document({}, {}), meeting.id);
    VoiceprintMap old{{SpeakerID{"spk-1"}, print(axis(2))}};
    library.store.saveVoiceprints(old, meeting);
    library.store.replaceRememberedVoices({person("Anna", axis(0))});
    auto voicesBefore = AtomicFile::read(library.voicesFile());

    library.writer->failing = "transcript.json";
    EXPECT_THROW(library.store.saveProcessingTranscript(document({}, {{"spk-1", named("Cleo")}}), meeting,
                                                        {{SpeakerID{"spk-1"}, print(axis(1), 30)}}, true, {}),
                 FileError);
    EXPECT_EQ(library.store.voiceprints(meeting), old);
    EXPECT_EQ(AtomicFile::read(library.voicesFile()), voicesBefore);

    // Lets transcript.json be written again, so the same store can go on to show that saving an
    // empty voiceprint map removes the file left from before.
    library.writer->failing.clear();
    library.store.saveProcessingTranscript(document({}, {}), meeting, {}, false, {});
    EXPECT_FALSE(std::filesystem::exists(library.voiceprintsFile(meeting))) << "an empty map leaves none behind";
}

// The rename and the learning of the voice have separate results. The name in the transcript
// stands in each renaming case here, and voiceNotRemembered says that only voices.json was left
// behind.
TEST(RenameSpeakerTest, RenamesOneSpeakerAndSaysWhenItsVoiceCouldNotBeRemembered) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    SpeakerInfo app = named("Speaker 1", 3);
    app.meetingApp = "zoom";
    library.store.save(document({line("spk-1", 0, 9)}, {{"spk-1", app}}), meeting.id);
    // The rename takes no voiceprint of its own, so the one stored here is what Anna's voice is
    // learned from.
    library.store.saveVoiceprints({{SpeakerID{"spk-1"}, print(axis(0), 8)}}, meeting);

    EXPECT_EQ(library.store.renameSpeaker(SpeakerID{"spk-9"}, "Anna", meeting, true), MeetingStore::SpeakerRename::notFound);
    EXPECT_EQ(library.store.renameSpeaker(SpeakerID{"spk-1"}, "Anna", meeting, true), MeetingStore::SpeakerRename::renamed);
    // A name given by the user replaces where the old one came from: meetingApp is gone, while the
    // number 3 is kept.
    EXPECT_EQ(library.store.transcript(meeting.id)->speakers.at("spk-1"), named("Anna", 3));
    auto voices = library.store.readRememberedVoices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].name, "Anna");

    AtomicFile::write(library.voicesFile(), "not json");
    EXPECT_EQ(library.store.renameSpeaker(SpeakerID{"spk-1"}, "Bo", meeting, true),
              MeetingStore::SpeakerRename::voiceNotRemembered);
    EXPECT_EQ(nameOf(*library.store.transcript(meeting.id), "spk-1"), "Bo");
    EXPECT_EQ(AtomicFile::read(library.voicesFile()), "not json");

    // The damaged file has to go first, or decoding it would fail before the write was reached.
    // With no file, reading succeeds and the failing writer is what stops the voice from being
    // remembered.
    std::filesystem::remove(library.voicesFile());
    library.writer->failing = "voices.json";
    EXPECT_EQ(library.store.renameSpeaker(SpeakerID{"spk-1"}, "Cy", meeting, true),
              MeetingStore::SpeakerRename::voiceNotRemembered);
}

// Operations that edit must throw on a damaged transcript. Reporting notFound or false would hide
// the damage, and saving over it would destroy what is left of the text.
TEST(RenameSpeakerTest, ADamagedTranscriptIsAnErrorNotAMissingSpeaker) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    Utterance a = line("spk-1", 0, 5);
    library.store.save(document({a}, {{"spk-1", named("Speaker 1")}}), meeting.id);
    const std::string damaged = "{\"version\": 1, \"utter";
    AtomicFile::write(library.store.transcriptURL(meeting.id), damaged);
    // Must exist before the calls below, since the message is looked for in what is logged while
    // it is alive.
    LogCapture log(library.folder.path());

    EXPECT_THROW(library.store.renameSpeaker(SpeakerID{"spk-1"}, "Anna", meeting, true), DecodingError);
    EXPECT_THROW(library.store.correctLines({a.id}, LineOwner::named("Cleo"), meeting), DecodingError);
    EXPECT_EQ(AtomicFile::read(library.store.transcriptURL(meeting.id)), damaged);
    // A reader that answers without the transcript says in the log that it is damaged.
    EXPECT_EQ(library.store.transcript(meeting.id), std::nullopt);
    EXPECT_TRUE(
        log.contains("library: the transcript of " + meeting.id.uuidString() + " is damaged, taken for none"))
        << log.text();
}

TEST(RenameSpeakerTest, InARoomTheUsersChosenNameMakesTheVoiceTheUser) {
    SpeakerOperationsLibrary library;
    Meeting room = library.meeting(true);
    library.store.nameYourself("Dana");
    library.store.save(document({line("spk-1", 0, 9, AudioSource::microphone)}, {{"spk-1", named("Speaker 1")}}), room.id);
    library.store.saveVoiceprints({{SpeakerID{"spk-1"}, print(axis(0), 8)}}, room);
    // The space and the capitals show that the comparison with the chosen name "Dana" ignores
    // both. nameYourself has already made the user's voice, so the sample joins that one and the
    // list stays at one entry.
    ASSERT_EQ(library.store.renameSpeaker(SpeakerID{"spk-1"}, " DANA", room, true), MeetingStore::SpeakerRename::renamed);
    EXPECT_EQ(nameOf(*library.store.transcript(room.id), "spk-1"), "You");
    auto voices = library.store.readRememberedVoices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_TRUE(voices[0].isYou());
    EXPECT_EQ(voices[0].samples.size(), 1u);

    Meeting call = library.meeting();
    library.store.save(document({line("spk-1", 0, 9)}, {{"spk-1", named("Speaker 1")}}), call.id);
    library.store.renameSpeaker(SpeakerID{"spk-1"}, "dana", call, false);
    EXPECT_EQ(nameOf(*library.store.transcript(call.id), "spk-1"), "dana") << "only in a room";
}

// An empty selection and an id found in no line both return false. For a real line, a name no
// speaker has yet makes a new speaker, and the move is also kept in correctedLines so that later
// processing can follow it.
TEST(CorrectLinesTest, MovedLinesMakeALineSpeakerAndAreRecorded) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    Utterance a = line("spk-1", 0, 5), b = line("spk-1", 5, 9);
    library.store.save(document({a, b}, {{"spk-1", named("Speaker 1", 1)}}), meeting.id);

    EXPECT_FALSE(library.store.correctLines({}, LineOwner::named("Cleo"), meeting));
    EXPECT_FALSE(library.store.correctLines({UUID::random()}, LineOwner::named("Cleo"), meeting));
    ASSERT_TRUE(library.store.correctLines({b.id}, LineOwner::named("Cleo"), meeting));
    TranscriptDocument saved = *library.store.transcript(meeting.id);
    const std::string id = saved.utterances[1].speaker->rawValue;
    // The prefix "spk-line-" has nine characters, so what follows position 9 must parse as a UUID.
    EXPECT_TRUE(id.starts_with("spk-line-") && UUID::parse(id.substr(9))) << id;
    // Speaker 1 holds number 1, so the new speaker gets the next one, 2.
    EXPECT_EQ(saved.speakers.at(id), named("Cleo", 2));
    EXPECT_EQ(saved.correctedLines->at(b.id.uuidString()), SpeakerID{id});
}

// A meeting is rewritten when its speaker bears the old name and is also tied to the voice, either
// by a close enough voiceprint or because a sample was taken from that speaker there. The four
// meetings cover both ties and the two ways to miss.
TEST(RenameVoiceTest, RewritesExactlyTheMeetingsWhereThePersonIsHeard) {
    SpeakerOperationsLibrary library;
    Meeting near = library.meeting(false, 3000), far = library.meeting(false, 2000), taught = library.meeting(false, 1000),
            other = library.meeting(false, 500);
    RememberedVoice anna = person("Anna", axis(0));
    anna.samples.push_back(sample(axis(0), taught.id, SpeakerID{"spk-2"}));
    library.store.replaceRememberedVoices({anna});

    auto put = [&](const Meeting& meeting, const char* name, std::optional<std::vector<float>> voice) {
        library.store.save(document({}, {{"spk-2", named(name)}}), meeting.id);
        if (voice)
            library.store.saveVoiceprints({{SpeakerID{"spk-2"}, print(*voice)}}, meeting);
    };
    // The first component is the likeness to Anna's axis, as the vectors have a length of about 1.
    // At 0.64 the speaker counts as her, at 0.63 no longer, so the limit lies between the two.
    // Changing it in the store means choosing new numbers here.
    put(near, "anna", std::vector<float>{0.64f, 0.768f, 0, 0});
    put(far, "Anna", std::vector<float>{0.63f, 0.776f, 0, 0});
    // Without voiceprints, the sample added above for this meeting and spk-2 is the only tie. In
    // the next meeting the voice fits exactly but the name is Bo, so it must stay.
    put(taught, "Anna", std::nullopt);
    put(other, "Bo", axis(0));

    EXPECT_EQ(library.store.renameVoice(anna.id, "  Anna Berg\n", std::nullopt), (std::vector<UUID>{near.id, taught.id}));
    EXPECT_EQ(nameOf(*library.store.transcript(near.id), "spk-2"), "Anna Berg");
    EXPECT_EQ(nameOf(*library.store.transcript(far.id), "spk-2"), "Anna");
    EXPECT_EQ(nameOf(*library.store.transcript(other.id), "spk-2"), "Bo");
    EXPECT_EQ(library.store.readRememberedVoices()[0].name, "Anna Berg");

    // The user's own voice: a blank name changes nothing, "you" sets the default name back.
    library.store.nameYourself("Dana");
    EXPECT_TRUE(library.store.renameVoice(RememberedVoice::yourID(), " ", std::nullopt).empty());
    EXPECT_EQ(library.store.chosenName(), "Dana");
    library.store.renameVoice(RememberedVoice::yourID(), "you", std::nullopt);
    EXPECT_EQ(library.store.chosenName(), std::nullopt);

    // Even a rename that would need only the list must stop here, leaving the damaged bytes in
    // place.
    AtomicFile::write(library.voicesFile(), "[");
    EXPECT_THROW(library.store.renameVoice(anna.id, "Anna", std::nullopt), DecodingError);
    EXPECT_EQ(AtomicFile::read(library.voicesFile()), "[");
}

TEST(NameSuggestionsTest, StoreGathersMeetingAndVoiceSuggestions) {
    SpeakerOperationsLibrary library;
    Meeting meeting = library.meeting();
    library.store.recordEvent(Meeting::Event{.title = "Sync", .invited = {"Zoe", "Max"}}, meeting.id);
    library.store.save(document({}, {{"spk-1", named("Zoe")}}), meeting.id);
    library.store.saveVoiceprints({{SpeakerID{"spk-1"}, print(axis(0))}}, meeting);
    RememberedVoice anna = person("Anna", axis(0), {"Annie"});
    // Ties Anna's sample to this meeting, where the speaker was called Zoe. That is how "Zoe"
    // becomes a suggestion for her voice below, next to her alias "Annie".
    anna.samples[0].meetingID = meeting.id;
    library.store.replaceRememberedVoices({anna});

    MeetingNameSuggestions made = library.store.nameSuggestions(meeting);
    EXPECT_EQ(made.inMeeting, std::vector<std::string>{"Zoe"});
    EXPECT_EQ(made.soundsLike.at(SpeakerID{"spk-1"}), std::vector<std::string>{"Anna"});
    // Zoe was invited too, but is already named in the meeting, so only Max is left to offer.
    EXPECT_EQ(made.invited, std::vector<std::string>{"Max"});

    using Kind = NameSuggestion::Kind;
    EXPECT_EQ(library.store.nameSuggestions(anna),
              (std::vector<NameSuggestion>{{"Annie", Kind::calledAs}, {"Zoe", Kind::calledAs}}));
}

} // namespace
