/*
 * Takes a library through its sync records and back, and merges edits made by two simulated
 * devices. A fixture library is filled on disk, LocalRecords turns its contents into records, and
 * each one tested is encoded and decoded before use, as if it had travelled between devices. The
 * results are then written into an empty library and compared, or merged in both argument orders.
 * Stamps come from a device whose time moves forward with each request, so the order of edits is
 * the same on every run.
 */
#include "CorvanelSync/Records/HybridClock.h"
#include "CorvanelSync/Records/LocalRecords.h"
#include "CorvanelSync/Tests/Printers.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// A simulated device with its own ID and a hand-driven time. Tests give the first two members, and
// the clock is then made from the ID.
struct RoundTripDevice {
    UUID id;
    Date time;
    // Members are initialised in the order they are declared, so id has to stay above clock.
    HybridClock clock{id};

    // The returned function holds a pointer to this device, so the device must outlive it and stay
    // where it is. Time advances before the stamp is taken: a device started at 762000000 gives
    // its first stamp at 762000001.
    LocalRecords::StampSource source() {
        return [this] {
            time = time.addingTimeInterval(1);
            return clock.now(time);
        };
    }
};

// Stands in for sending a record: what comes back has been through bytes, so a field the body does
// not carry is lost here and shows up in the later comparisons.
template <typename T> T throughBody(const T& payload) {
    return RecordBody::decode<T>(RecordBody::encode(payload));
}

// Each call gets a new random ID and an utterance two seconds long, so a start of 3 gives an end
// of 5.
Utterance line(const char* speaker, const char* text, double start) {
    return Utterance{.id = UUID::random(),
                     .source = AudioSource::system,
                     .speaker = SpeakerID{speaker},
                     .text = text,
                     .start = start,
                     .end = start + 2};
}

// With x as 0.6 the vector has length 1, because 0.36 and 0.64 add up to 1.
Voiceprint voiceprint(std::string model, float x) {
    return Voiceprint{.model = std::move(model), .vector = {x, 0.8f}, .speech = 12.5};
}

// Two meetings with everything a meeting can carry, remembered voices and words.
struct FixtureLibrary {
    // Declared before the store, which lives inside it. Members are destroyed in reverse order, so
    // the store goes before the folder does.
    test::TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    std::vector<Meeting> meetings;
    // Runs parallel to meetings: the entry at an index is the transcript generation of the meeting
    // at that index.
    std::vector<UUID> generations;

    FixtureLibrary() {
        for (int i = 0; i < 2; ++i) {
            Meeting meeting{.id = UUID::random(),
                            .title = i == 0 ? "Weekly sync" : "Design review",
                            .createdAt =
                                *Date::fromISO8601(i == 0 ? "2025-03-04T09:05:00Z" : "2025-03-05T14:00:00Z"),
                            .duration = 1800.5,
                            .localeIdentifier = "en_US",
                            .state = Meeting::State::enhanced};
            // The first meeting fills in the optional facts. The second leaves most of them out
            // and has a deletion date, so the round trip covers absent values and a deleted
            // meeting too.
            if (i == 0) {
                meeting.origin = Meeting::Origin{.app = "zoom", .name = "Zoom", .bundleID = "us.zoom.xos"};
                meeting.automaticTitle = "Zoom meeting";
                meeting.trackStartOffsets =
                    std::map<std::string, double>{{"microphone", 0}, {"system", 0.25}};
                meeting.event = Meeting::Event{.title = "Weekly", .invited = {"Dana"}, .otherPerson = "Dana"};
                meeting.pauses = std::vector<Meeting::Pause>{{.at = 60, .duration = 4}};
                meeting.capture = "call";
            } else {
                meeting.capture = "room";
                meeting.deletedAt = *Date::fromISO8601("2025-03-06T08:00:00Z");
            }
            // One generation is shared by the meeting's playback fields and its transcript, and is
            // kept so that the tests can ask for records by it.
            UUID generation = UUID::random();
            meeting.playbackGeneration = generation;
            meeting.playbackRevision = 2;
            store.create(meeting);
            TranscriptDocument document(
                {line("spk-1", "Hello there", 0), line("you", "Hi Dana", 3)},
                {{"spk-1", SpeakerInfo{.name = "Dana", .colorIndex = 1, .meetingApp = "Zoom"}},
                 {"you", SpeakerInfo{.name = "You"}}},
                generation);
            store.save(document, meeting.id);
            // The second meeting holds only voiceprints of an older model.
            if (i == 0)
                store.saveVoiceprints(
                    {{SpeakerID{"spk-1"}, voiceprint(std::string(Voiceprint::currentModel), 0.6f)},
                     {SpeakerID{"spk-2"}, voiceprint("redimnet-old", 0.6f)}},
                    meeting);
            else
                store.saveVoiceprints({{SpeakerID{"spk-1"}, voiceprint("redimnet-old", 0.6f)}}, meeting);
            SpeakerActivity activity;
            activity.app = "zoom";
            activity.participants = {{.id = "p1", .name = "Dana"}};
            activity.speaking = {{.participant = "p1", .start = 0, .end = 2}};
            activity.seen = {{.start = 0, .end = 1800}};
            store.saveSpeakerActivity(activity, meeting);
            // Keeps what the store gives back rather than the local value, so later comparisons
            // are between two meetings that have both been through a store.
            meetings.push_back(store.meeting(meeting.id));
            generations.push_back(generation);
        }
        // Built after the loop because the sample refers to the first meeting's ID. The second
        // voice has no samples but does have a renaming date, which must survive as well.
        RememberedVoice dana{.id = UUID::random(), .name = "Dana", .aliases = {"Dana S."}};
        dana.samples.push_back({.meetingID = meetings[0].id,
                                .speaker = SpeakerID{"spk-1"},
                                .voiceprint = voiceprint(std::string(Voiceprint::currentModel), 0.6f),
                                .added = *Date::fromISO8601("2025-03-04T10:00:00Z"),
                                .meetingApp = "zoom"});
        RememberedVoice you{.id = RememberedVoice::yourID(),
                            .name = "Sam",
                            .aliases = {"Sam W."},
                            .renamed = *Date::fromISO8601("2025-03-01T10:00:00Z")};
        store.replaceRememberedVoices({dana, you});
        store.addVocabularyWords({"Acme Cloud", "Dana Smith"});
    }
};

// Copies the library piece by piece into an empty one. Each meeting is created in the target
// before its transcript, voiceprints and activity are saved under it.
TEST(RecordRoundTrip, AFixtureLibraryBecomesBodiesAndAnEmptyLibraryReadsBackEqual) {
    FixtureLibrary source;
    test::TemporaryFolder folder;
    MeetingStore target(folder.path() / "Library");
    RoundTripDevice device{UUID::random(), Date{762000000}};
    LocalRecords::GenerationIndex index;

    for (std::size_t i = 0; i < source.meetings.size(); ++i) {
        const Meeting& meeting = source.meetings[i];
        MeetingRecord record = throughBody(LocalRecords::meetingRecord(
            {.meeting = meeting, .header = source.store.transcriptHeader(meeting.id), .device = device.id},
            device.source()));
        EXPECT_EQ(record.facts.value.generation, source.generations[i]);
        // No current meeting is passed, as on a device that has not seen this one before, so the
        // result has to be built from the record alone. The comparison below includes the second
        // meeting's deletion date.
        std::optional<Meeting> applied = LocalRecords::appliedMeeting(record, meeting.id, std::nullopt);
        ASSERT_TRUE(applied);
        target.create(*applied);
        EXPECT_EQ(target.meeting(meeting.id), meeting);

        // The lookup is by generation, not by meeting. The record itself has to name the meeting
        // it belongs to, which is checked before the transcript is saved under that ID.
        std::optional<TranscriptRecord> transcript =
            LocalRecords::transcriptRecord(source.store, source.generations[i], index);
        ASSERT_TRUE(transcript);
        transcript = throughBody(*transcript);
        EXPECT_EQ(transcript->meetingID, meeting.id);
        target.save(TranscriptDocument(transcript->utterances, transcript->speakers, transcript->generation),
                    transcript->meetingID);
        EXPECT_EQ(target.transcript(meeting.id), source.store.transcript(meeting.id));

        std::optional<VoiceprintsRecord> voiceprints =
            LocalRecords::voiceprintsRecord(source.store, source.generations[i], index);
        if (i == 1) {
            EXPECT_FALSE(voiceprints) << "voiceprints of an older model make no record";
        } else {
            ASSERT_TRUE(voiceprints);
            // The record is keyed by plain text while the store wants SpeakerID keys, so the map
            // is built again entry by entry.
            VoiceprintMap map;
            for (const auto& [speaker, print] : throughBody(*voiceprints).voiceprints)
                map.emplace(SpeakerID{speaker}, print);
            target.saveVoiceprints(map, *applied);
            VoiceprintMap current = source.store.voiceprints(meeting);
            // The print of spk-2 comes from an older model and is left out of the record, so it
            // has to be dropped from the source's set before the two are compared.
            current.erase(SpeakerID{"spk-2"});
            EXPECT_EQ(target.voiceprints(*applied), current);
        }

        std::optional<ActivityRecord> activity = LocalRecords::activityRecord(source.store, meeting.id);
        ASSERT_TRUE(activity);
        target.saveSpeakerActivity(throughBody(*activity).activity, *applied);
        EXPECT_EQ(target.speakerActivity(*applied), source.store.speakerActivity(meeting));
    }

    // Voices go over as one record each and are gathered first, since the store replaces the whole
    // set in one call. One that did not come back would show as a difference in the comparison.
    std::vector<RememberedVoice> voices;
    for (const RememberedVoice& voice : source.store.readRememberedVoices()) {
        VoiceRecord record = throughBody(*LocalRecords::voiceRecord(voice, std::nullopt, device.source()));
        if (auto remembered = record.rememberedVoice(voice.id))
            voices.push_back(*remembered);
    }
    target.replaceRememberedVoices(voices);
    EXPECT_EQ(target.readRememberedVoices(), source.store.readRememberedVoices());

    std::vector<Vocabulary::Word> words;
    for (const Vocabulary::Word& word : source.store.readVocabularyWords()) {
        WordRecord record = throughBody(*LocalRecords::wordRecord(word, std::nullopt, device.source()));
        // The word is rebuilt from the record together with its ID, which is passed in from
        // outside. The result is dereferenced unchecked, as a word just read from the library is
        // expected to be present.
        words.push_back(*record.word(word.id));
    }
    target.replaceVocabularyWords(words);
    EXPECT_EQ(target.readVocabularyWords(), source.store.readVocabularyWords());

    // Nothing is made for what the library does not hold.
    EXPECT_FALSE(LocalRecords::transcriptRecord(source.store, UUID::random(), index));
    EXPECT_FALSE(LocalRecords::activityRecord(source.store, UUID::random()));
}

// Saving a transcript under a new generation must make the old generation unavailable, even to a
// caller that has looked it up before.
TEST(RecordRoundTrip, AGenerationNoMeetingHoldsAnyLongerMakesNoRecord) {
    FixtureLibrary source;
    LocalRecords::GenerationIndex index;
    ASSERT_TRUE(LocalRecords::transcriptRecord(source.store, source.generations[0], index));
    TranscriptDocument replaced = *source.store.transcript(source.meetings[0].id);
    replaced.generation = UUID::random();
    source.store.save(replaced, source.meetings[0].id);
    // The index is the same one that served the successful lookup above. Whatever it remembers
    // from then must not bring back a generation the meeting has since given up.
    EXPECT_FALSE(LocalRecords::transcriptRecord(source.store, source.generations[0], index));
    EXPECT_TRUE(LocalRecords::transcriptRecord(source.store, *replaced.generation, index));
    // Activity is found by meeting ID, so replacing the transcript's generation leaves it within
    // reach.
    EXPECT_EQ(LocalRecords::activityRecord(source.store, source.meetings[0].id)->meetingID,
              source.meetings[0].id);
}

// Both devices begin from one agreed record and edit apart. Each merge is done with the two sides
// swapped, because devices that see the edits in opposite order must still end up with the same
// result.
TEST(RecordRoundTrip, TwoDevicesEditingOneMeetingAndOneVoice) {
    Meeting meeting{.id = UUID::random(),
                    .title = "Weekly sync",
                    .createdAt = Date{761990000},
                    .duration = 1800,
                    .localeIdentifier = "en_US",
                    .state = Meeting::State::enhanced};
    RoundTripDevice a{*UUID::parse("A0000000-0000-4000-8000-000000000001"), Date{762000000}};
    // B starts 100 seconds ahead of A. With one second per stamp and the few stamps A takes here,
    // B's edits carry the later times.
    RoundTripDevice b{*UUID::parse("B0000000-0000-4000-8000-000000000002"), Date{762000100}};
    MeetingRecord agreed =
        throughBody(LocalRecords::meetingRecord({.meeting = meeting, .device = a.id}, a.source()));

    // Builds the record a device would send after an edit. The base goes in as the previous
    // record, so the change is expressed against the state both sides agreed on.
    auto edit = [](RoundTripDevice& device, const MeetingRecord& base, const Meeting& changed) {
        return throughBody(LocalRecords::meetingRecord(
            {.meeting = changed, .previous = base, .device = device.id}, device.source()));
    };
    // Different fields: both edits survive on both devices.
    Meeting renamed = meeting;
    renamed.title = "Renamed on A";
    Meeting longer = meeting;
    longer.duration = 2400;
    MeetingRecord onA = edit(a, agreed, renamed);
    MeetingRecord onB = edit(b, agreed, longer);
    // The agreed record comes first as the common ancestor, then the device's own edit, then the
    // other's. A's title and B's duration of 2400 must both come through.
    MeetingRecord mergedOnA = MeetingRecord::merge(agreed, onA, onB);
    MeetingRecord mergedOnB = MeetingRecord::merge(agreed, onB, onA);
    EXPECT_EQ(mergedOnA, mergedOnB);
    EXPECT_EQ(mergedOnA.title.value, "Renamed on A");
    EXPECT_EQ(mergedOnA.facts.value.duration, 2400);
    Meeting result = *LocalRecords::appliedMeeting(mergedOnA, meeting.id, meeting);
    EXPECT_EQ(result.title, "Renamed on A");
    EXPECT_EQ(result.duration, 2400);

    // The same field: the later stamp wins on both.
    Meeting titledA = result;
    titledA.title = "A's title";
    Meeting titledB = result;
    titledB.title = "B's title";
    onA = edit(a, mergedOnA, titledA);
    onB = edit(b, mergedOnA, titledB);
    // The expectations below mean something only if B's stamp really is the later one, so the test
    // stops here when it is not.
    ASSERT_LT(onA.title.at, onB.title.at);
    EXPECT_EQ(MeetingRecord::merge(mergedOnA, onA, onB).title.value, "B's title");
    EXPECT_EQ(MeetingRecord::merge(mergedOnA, onB, onA).title.value, "B's title");

    // A voice forgotten on A and renamed on B ends forgotten with the new name.
    RememberedVoice dana{.id = UUID::random(), .name = "Dana"};
    dana.samples.push_back({.meetingID = meeting.id,
                            .speaker = SpeakerID{"spk-1"},
                            .voiceprint = voiceprint(std::string(Voiceprint::currentModel), 0.6f),
                            .added = Date{762000000}});
    VoiceRecord voiceAgreed = throughBody(*LocalRecords::voiceRecord(dana, std::nullopt, a.source()));
    // No voice together with a previous record is how forgetting is expressed. The record stays
    // and is marked, so the other device can learn of it.
    VoiceRecord forgotten = throughBody(*LocalRecords::voiceRecord(std::nullopt, voiceAgreed, a.source()));
    RememberedVoice renamedVoice = dana;
    renamedVoice.name = "Dana Smith";
    VoiceRecord renamedRecord =
        throughBody(*LocalRecords::voiceRecord(renamedVoice, voiceAgreed, b.source()));
    for (const VoiceRecord& merged : {VoiceRecord::merge(voiceAgreed, forgotten, renamedRecord),
                                      VoiceRecord::merge(voiceAgreed, renamedRecord, forgotten)}) {
        EXPECT_TRUE(merged.forgotten.value);
        EXPECT_EQ(merged.name.value, "Dana Smith");
        // The merged record keeps B's new name, but being forgotten outweighs it: no voice is
        // handed back to the library, whichever side was merged first.
        EXPECT_EQ(merged.rememberedVoice(dana.id), std::nullopt);
    }
}

} // namespace
