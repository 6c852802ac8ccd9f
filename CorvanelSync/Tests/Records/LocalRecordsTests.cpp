/*
 * Checks how local meetings, voices, words and device details are turned into sync records, and
 * how a received meeting record is applied to a local meeting. The builders compare the local
 * values with a previous copy of the record and draw a new stamp for a part that differs, while an
 * equal part keeps the stamp it had. Device supplies those stamps and counts them, so a test can
 * tell that nothing was drawn. Keeping stamps matters because a fresh one on an unchanged value
 * would make it look edited and could win a merge over a real edit elsewhere.
 */
#include "CorvanelSync/Records/HybridClock.h"
#include "CorvanelSync/Records/LocalRecords.h"
#include "CorvanelSync/Records/SpeakerKey.h"
#include "CorvanelSync/Tests/Printers.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvanel;
using LocalRecords::Role;

namespace {

// A is the device making the records, and B stands for another device as owner or stamper. Both
// also serve as plain identifiers for meetings, voices and words in some tests.
const UUID A = *UUID::parse("A0000000-0000-4000-8000-000000000001");
const UUID B = *UUID::parse("B0000000-0000-4000-8000-000000000002");
const UUID G1 = *UUID::parse("6E000000-0000-4000-8000-000000000001");
const UUID G2 = *UUID::parse("6E000000-0000-4000-8000-000000000002");

// A device's clock as the engine drives it: every stamp later than the last.
struct Device {
    UUID id;
    // Must stay below `id`, since members are initialised in the order they are declared and the
    // clock is built from it.
    HybridClock clock{id};
    Date time{762000000};
    // Counts the stamps drawn; an unchanged count shows that a builder asked for none.
    int stamps = 0;

    // The returned function points at this Device, which therefore has to outlive it. Time moves
    // on a second before each stamp, so the clock gets a new millisecond every time and two new
    // devices with the same identifier draw the same series.
    LocalRecords::StampSource source() {
        return [this] {
            ++stamps;
            time = time.addingTimeInterval(1);
            return clock.now(time);
        };
    }
};

// Its state is enhanced and it has no deletion date; tests change single fields from this common
// start.
Meeting meeting() {
    return Meeting{.id = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A"),
                   .title = "Weekly sync",
                   .createdAt = Date{761990000},
                   .duration = 1800,
                   .localeIdentifier = "en_US",
                   .state = Meeting::State::enhanced,
                   .capture = "call"};
}

// Builds the copy last known to sync, with the given generation and owner. Its stamps are all {1,
// 0, B}, earlier than anything a Device draws, so a part stamped anew is easy to tell from one
// that was kept.
MeetingRecord previousRecord(std::optional<UUID> generation, std::optional<UUID> owner) {
    MeetingFacts facts = MeetingFacts::of(meeting());
    facts.generation = generation;
    facts.owner = owner;
    return MeetingRecord({facts, {1, 0, B}}, {"Weekly sync", {1, 0, B}}, {}, {std::nullopt, {1, 0, B}},
                         false);
}

// Decides which transcript generation a record names and who owns it. A local generation that
// differs from the previous one is claimed by this device, unless another device sent it (shadow)
// or this is a reader without the recorded audio; then the previous G1 and B stand. A missing
// owner is filled with this device, and a missing generation with the local one, without taking
// the meeting from its owner B.
TEST(LocalMeetingRecord, WhoClaimsTheTranscriptGeneration) {
    struct Case {
        const char* name;
        std::optional<UUID> local; // the local transcript's generation
        // Empty means the meeting has no earlier record.
        std::optional<MeetingRecord> previous;
        // Empty means there is no sync identity, so a first record has no owner.
        std::optional<UUID> device;
        Role role;
        bool shadow;
        bool audio;
        std::optional<UUID> generation;
        std::optional<UUID> owner;
    };
    const Case cases[] = {
        {"a new generation is claimed from another owner", G2, previousRecord(G1, B), A, Role::mac, false,
         false, G2, A},
        {"the generation received keeps its owner", G1, previousRecord(G1, B), A, Role::mac, false, false, G1,
         B},
        {"a generation another device already sent is not claimed", G2, previousRecord(G1, B), A, Role::mac,
         true, false, G1, B},
        {"a reader claims only with the audio", G2, previousRecord(G1, B), A, Role::reader, false, true, G2,
         A},
        {"a reader without the audio leaves another's meeting", G2, previousRecord(G1, B), A, Role::reader,
         false, false, G1, B},
        {"first sent: this device owns it", G1, std::nullopt, A, Role::mac, false, false, G1, A},
        {"first sent without a sync identity: no owner", G1, std::nullopt, std::nullopt, Role::mac, false,
         false, G1, std::nullopt},
        {"no transcript: no generation", std::nullopt, std::nullopt, A, Role::mac, false, false, std::nullopt,
         A},
        {"previous without generation takes the local one unclaimed", G1, previousRecord(std::nullopt, B), A,
         Role::mac, true, false, G1, B},
        {"previous without owner: this device", G1, previousRecord(G1, std::nullopt), A, Role::mac, false,
         false, G1, A},
    };
    for (const Case& c : cases) {
        Device device{A};
        LocalRecords::MeetingSources sources{.meeting = meeting(),
                                             .previous = c.previous,
                                             .device = c.device,
                                             .role = c.role,
                                             .hasTranscriptShadow = c.shadow,
                                             .hasRecordedAudio = c.audio};
        // Without a local generation the sources carry no header at all, which is the case of a
        // meeting without a transcript.
        if (c.local)
            sources.header = TranscriptHeader(c.local, {}, std::nullopt);
        Clocked<MeetingFacts> facts = LocalRecords::meetingFacts(sources, device.source());
        EXPECT_EQ(facts.value.generation, c.generation) << c.name;
        EXPECT_EQ(facts.value.owner, c.owner) << c.name;
    }
}

// Follows one meeting through four builds: the first, a repeat with nothing changed, one with
// several edits, and one without media information. Each result becomes the `previous` of the
// next, as stamps can only be kept by comparing with it.
TEST(LocalMeetingRecord, UnchangedValuesKeepTheirStamps) {
    Device device{A};
    MediaManifest media;
    media.tracks["system"] =
        MediaFile::track(12, std::vector<std::uint8_t>(32, 1), {{0, 12, std::vector<std::uint8_t>(32, 1)}});
    // Of the three moved lines, the one whose key is not a UUID gets no entry, which leaves two
    // speakers and two lines, four names in all. The line moved to spk-9 is kept although the
    // header lists no such speaker.
    TranscriptHeader header(
        G1,
        {{"you", SpeakerInfo{.name = "Sam"}},
         {"spk-1", SpeakerInfo{.name = "Dana", .colorIndex = 1, .meetingApp = "Zoom"}}},
        std::map<std::string, SpeakerID>{{"11111111-2222-4333-8444-555555555555", SpeakerID{"spk-1"}},
                                         {"not a uuid", SpeakerID{"spk-1"}},
                                         {"22222222-2222-4333-8444-555555555555", SpeakerID{"spk-9"}}});
    LocalRecords::MeetingSources sources{
        .meeting = meeting(), .header = header, .mediaState = media, .device = A};
    MeetingRecord first = LocalRecords::meetingRecord(sources, device.source());
    EXPECT_EQ(first.facts.value.media, media);
    EXPECT_EQ(first.title.value, "Weekly sync");
    EXPECT_EQ(first.speakerNames.size(), 4u) << "two speakers and two lines whose key is a UUID";
    EXPECT_EQ(first.speakerNames.at(SpeakerKey::speaker(G1, SpeakerID{"spk-1"})).value,
              (SpeakerName{"Dana", std::nullopt, "Zoom", std::nullopt}));
    EXPECT_EQ(
        first.speakerNames.at(SpeakerKey::line(G1, *UUID::parse("11111111-2222-4333-8444-555555555555")))
            .value,
        SpeakerName{"spk-1"})
        << "a moved line names the speaker it went to by identifier";
    EXPECT_EQ(
        first.speakerNames.at(SpeakerKey::line(G1, *UUID::parse("22222222-2222-4333-8444-555555555555")))
            .value,
        SpeakerName{"spk-9"});
    // Remembered so that the repeat below can show that it drew nothing; equal records alone would
    // not show a stamp drawn and thrown away.
    int stamped = device.stamps;

    sources.previous = first;
    EXPECT_EQ(LocalRecords::meetingRecord(sources, device.source()), first);
    EXPECT_EQ(device.stamps, stamped) << "nothing changed, nothing stamped";

    // A changed media digest changes the facts; a rename only the title; a new generation keeps the
    // names of the older one.
    sources.mediaState->tracks["system"].parts[0].sha256[0] = 2;
    sources.meeting.title = "Renamed";
    sources.header = TranscriptHeader(G2, {{"spk-1", SpeakerInfo{.name = "Dana"}}}, std::nullopt);
    MeetingRecord second = LocalRecords::meetingRecord(sources, device.source());
    // Facts hold the media manifest and the generation, so the changed digest byte and the move to
    // G2 both fall under this one stamp.
    EXPECT_GT(second.facts.at, first.facts.at);
    EXPECT_GT(second.title.at, first.title.at);
    // The deletion part was not touched, so it keeps both value and stamp while its neighbours
    // move on.
    EXPECT_EQ(second.deleted, first.deleted);
    // Name keys include the generation: the four entries of G1 stay and spk-1 under G2 adds a
    // fifth.
    EXPECT_EQ(second.speakerNames.size(), 5u);
    EXPECT_EQ(second.facts.value.generation, G2);

    // Without a media state the previous manifest stands; a tombstone stays one.
    second.isTombstone = true;
    sources.previous = second;
    // An absent media state means nothing is known about the media here, not that there is none.
    // If it cleared the manifest, the facts would change and be stamped again.
    sources.mediaState.reset();
    MeetingRecord third = LocalRecords::meetingRecord(sources, device.source());
    EXPECT_EQ(third.facts, second.facts);
    EXPECT_TRUE(third.isTombstone);
}

// A received record overwrites the title, deletion date, duration, event and state of an existing
// meeting, but not its creation time. A new meeting takes its creation time from the record and
// its identifier from the argument.
TEST(LocalMeetingRecord, AppliedMeetings) {
    // The temporary Device lives until the end of this statement, as long as the stamp source that
    // points into it is used.
    MeetingRecord record =
        LocalRecords::meetingRecord({.meeting = meeting(), .device = A}, Device{A}.source());
    record.title.value = "From elsewhere";
    record.deleted.value = Date{800000000};
    record.facts.value.duration = 99;
    record.facts.value.event = Meeting::Event{.title = "Weekly", .invited = {"Dana"}};

    // Creation time and state are set apart from the record's, so the checks show which side each
    // value came from.
    Meeting existing = meeting();
    existing.createdAt = Date{5};
    existing.state = Meeting::State::transcribed;
    std::optional<Meeting> applied = LocalRecords::appliedMeeting(record, existing.id, existing);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->createdAt, Date{5}) << "an existing meeting keeps its creation time";
    EXPECT_EQ(applied->state, Meeting::State::enhanced);
    EXPECT_EQ(applied->title, "From elsewhere");
    EXPECT_EQ(applied->deletedAt, Date{800000000});
    EXPECT_EQ(applied->duration, 99);
    EXPECT_EQ(applied->event, record.facts.value.event);

    // State is sent as text and matched exactly, so "Enhanced" with a capital is as unknown as
    // "archived". An unknown state does not fail: the existing meeting stays transcribed, as it
    // was, and a new one starts as transcribed.
    struct Case {
        const char* state;
        std::optional<Meeting::State> existingAfter;
        Meeting::State created;
    };
    const Case cases[] = {
        {"needsTranscription", Meeting::State::needsTranscription, Meeting::State::needsTranscription},
        {"Enhanced", Meeting::State::transcribed, Meeting::State::transcribed},
        {"archived", Meeting::State::transcribed, Meeting::State::transcribed},
    };
    for (const Case& c : cases) {
        record.facts.value.state = c.state;
        EXPECT_EQ(LocalRecords::appliedMeeting(record, existing.id, existing)->state, c.existingAfter)
            << c.state;
        std::optional<Meeting> created = LocalRecords::appliedMeeting(record, B, std::nullopt);
        EXPECT_EQ(created->state, c.created) << c.state;
        EXPECT_EQ(created->id, B);
        EXPECT_EQ(created->createdAt, record.facts.value.createdAt);
    }
    // A tombstone yields no meeting, even when a local one exists.
    record.isTombstone = true;
    EXPECT_EQ(LocalRecords::appliedMeeting(record, existing.id, existing), std::nullopt);
}

// The library's voice, with one sample from meeting A and no renaming date. Tests pass aliases or
// clear the samples to get a changed version of the same voice.
RememberedVoice person(std::vector<std::string> aliases = {}) {
    RememberedVoice voice{.id = B, .name = "Dana", .aliases = std::move(aliases)};
    voice.samples.push_back({.meetingID = A,
                             .speaker = SpeakerID{"spk-1"},
                             .voiceprint = Voiceprint{.model = "m", .vector = {1}, .speech = 2},
                             .added = Date{10}});
    return voice;
}

// Covers the life of a library entry: made, unchanged, partly removed, then gone. An entry that
// disappears locally still gives a record as long as an agreed copy exists, because other devices
// have to learn of the removal. With neither an entry nor an agreed copy there is nothing to send
// and no record.
TEST(LocalVoiceAndWordRecords, MadeFromTheLibraryAndTheAgreedCopy) {
    Device device{A};
    EXPECT_EQ(LocalRecords::voiceRecord(std::nullopt, std::nullopt, device.source()), std::nullopt);
    VoiceRecord made = *LocalRecords::voiceRecord(person(), std::nullopt, device.source());
    EXPECT_EQ(made.samples.size(), 1u);
    // Reading the record back must give the same voice; its identifier is supplied by the caller.
    EXPECT_EQ(made.rememberedVoice(B), person());
    int stamped = device.stamps;
    EXPECT_EQ(LocalRecords::voiceRecord(person(), made, device.source()), made);
    EXPECT_EQ(device.stamps, stamped);

    // A sample gone from the library becomes a null entry; gone again, it keeps its stamp.
    RememberedVoice withoutSample = person({"Dana S."});
    withoutSample.samples.clear();
    VoiceRecord removed = *LocalRecords::voiceRecord(withoutSample, made, device.source());
    // The entry stays with an empty value instead of being erased, so the removal has a stamp of
    // its own that a merge can weigh against another device's sample.
    EXPECT_FALSE(removed.samples.begin()->second.value);
    EXPECT_EQ(removed.name, made.name);
    EXPECT_NE(removed.aliases, made.aliases);
    // The sample is already marked as removed, so a second pass must not stamp it again; otherwise
    // every pass would produce a new change.
    EXPECT_EQ(LocalRecords::voiceRecord(withoutSample, removed, device.source())->samples, removed.samples);

    // A voice no longer in voices.json is forgotten, with the agreed name and samples.
    VoiceRecord forgotten = *LocalRecords::voiceRecord(std::nullopt, made, device.source());
    EXPECT_TRUE(forgotten.forgotten.value);
    EXPECT_EQ(forgotten.name, made.name);
    // Forgetting a voice sets one flag and leaves the samples as agreed, so they are not marked as
    // removed one by one.
    EXPECT_EQ(forgotten.samples, made.samples);

    Vocabulary::Word word{B, "Acme", Date{10}};
    WordRecord wordMade = *LocalRecords::wordRecord(word, std::nullopt, device.source());
    EXPECT_EQ(wordMade.word(B), word);
    EXPECT_EQ(LocalRecords::wordRecord(word, wordMade, device.source()), wordMade);
    WordRecord wordRemoved = *LocalRecords::wordRecord(std::nullopt, wordMade, device.source());
    EXPECT_TRUE(wordRemoved.removed.value);
    // The text comes from the agreed copy, since the local word is no longer there to supply it.
    EXPECT_EQ(wordRemoved.text, "Acme");
    EXPECT_EQ(LocalRecords::wordRecord(std::nullopt, std::nullopt, device.source()), std::nullopt);
}

// Compares whole records including stamps, so it fixes which parts are stamped and also the order
// in which stamps are drawn. Each expected record starts from the last known copy and replaces
// only the parts that should change.
TEST(LocalVoiceAndWordRecords, AVoiceIsStampedAgainstItsLastKnownCopy) {
    using Entry = Clocked<std::optional<RememberedVoice::Sample>>;
    // Marks whatever came from the last known copy, so an entry that was wrongly stamped again
    // fails the comparison.
    const HybridTimestamp known{1, 0, B};
    // The stamps a fresh device draws, the first being 1.
    auto drawn = [](int n) {
        // A new Device repeats the same series each time, so the result equals the nth stamp drawn
        // by the builder under test. Callers start at 1, because 0 would return an unset stamp.
        Device device{A};
        LocalRecords::StampSource source = device.source();
        HybridTimestamp stamp;
        for (int i = 0; i < n; ++i)
            stamp = source();
        return stamp;
    };
    RememberedVoice::Sample first = person().samples.front();
    RememberedVoice::Sample second = first;
    second.speaker = SpeakerID{"spk-0"}; // its key sorts before the first's
    RememberedVoice::Sample gone = first;
    // Another meeting gives this sample its own key, although speaker and voiceprint match the
    // first.
    gone.meetingID = B;

    VoiceRecord last;
    last.name = {"Dana", known};
    last.aliases = {{}, known};
    last.renamed = {Date{50}, known};
    last.samples[VoiceRecord::sampleKey(first)] = {first, known};
    // A removal marker already known. A voice that lacks this sample must leave the marker and its
    // stamp alone.
    last.samples[VoiceRecord::sampleKey(gone)] = {std::nullopt, known};
    last.forgotten = {false, known};
    VoiceRecord lastForgotten = last;
    lastForgotten.forgotten = {true, known};

    // With no date of its own, the voice must not wipe the known renaming date of 50 or cause a
    // new stamp.
    RememberedVoice unchangedWithoutDate = person();
    unchangedWithoutDate.renamed.reset();
    RememberedVoice changed = person({"D."});
    changed.name = "Dana Scully";
    changed.renamed = Date{60};
    // Has to come after `last` was filled: the known copy keeps the sample added at 10, and the
    // list below gets the one added at 11, so the same key now holds a changed value.
    first.added = Date{11};
    changed.samples = {first, second}; // not in the order of their keys
    VoiceRecord regained = last;
    // Puts a real sample where `last` has a marker. The changed voice does not list it, so this
    // base needs a new marker.
    regained.samples[VoiceRecord::sampleKey(gone)] = {gone, known};

    struct Case {
        const char* what;
        std::optional<RememberedVoice> voice;
        VoiceRecord base;
        // Called when the case is checked. The functions refer to the variables above, so they see
        // `first` with its later date.
        std::function<VoiceRecord()> expected;
    };
    const Case cases[] = {
        {"gone from the library, its entries stay as they were, removal markers too", std::nullopt, last,
         [&] {
             VoiceRecord record = last;
             record.forgotten = {true, drawn(1)};
             return record;
         }},
        {"without a renaming date it keeps the last known date and stamp", unchangedWithoutDate, last,
         [&] { return last; }},
        {"new stamps go samples in list order, removal markers, name, aliases, renamed, forgotten", changed,
         regained, [&] {
             VoiceRecord record = regained;
             // The list order [first, second] gives first stamp 1 and second stamp 2, although
             // second's key sorts earlier. The marker for the lost sample takes 3, then name,
             // aliases and renaming date take 4 to 6. The forgotten flag is unchanged and draws
             // none.
             record.samples[VoiceRecord::sampleKey(first)] = {first, drawn(1)};
             record.samples[VoiceRecord::sampleKey(second)] = {second, drawn(2)};
             record.samples[VoiceRecord::sampleKey(gone)] = Entry{std::nullopt, drawn(3)};
             record.name = {"Dana Scully", drawn(4)};
             record.aliases = {{"D."}, drawn(5)};
             record.renamed = {Date{60}, drawn(6)};
             return record;
         }},
        {"forgotten before and back: only forgotten is stamped", unchangedWithoutDate, lastForgotten, [&] {
             VoiceRecord record = last;
             // The base was forgotten at the known stamp. Name, samples and the removal marker
             // match it, so the return of the voice costs a single stamp.
             record.forgotten = {false, drawn(1)};
             return record;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device{A};
        EXPECT_EQ(LocalRecords::voiceRecord(c.voice, c.base, device.source()), c.expected());
    }
}

// A device record is due when there is no readable agreed copy, when the name or application
// version differs, or when the last one was sent more than a day ago. Exactly 86400 seconds is not
// yet due, and one millisecond more is.
TEST(LocalDeviceRecord, DueRules) {
    LocalRecords::DeviceSetup setup{.name = "Laptop", .appVersion = "0.1.0", .canProcess = true};
    const Date now{762000000};
    // Encodes a setup as the agreed bytes would hold it, with a chosen time of last contact.
    auto body = [&](LocalRecords::DeviceSetup with, Date lastSeen) {
        return RecordBody::encode(LocalRecords::deviceRecord(with, lastSeen));
    };
    LocalRecords::DeviceSetup otherPlatformAndRole = setup;
    otherPlatformAndRole.canProcess = false;
    std::vector<std::uint8_t> otherPlatform = body(setup, now);
    // The platform is not part of the setup, so it is changed in the encoded JSON instead.
    JsonValue changed = RecordBody::parse(otherPlatform);
    changed["platform"] = "macOS";
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> agreed;
        bool due;
    };
    // The last two rows differ only in a value that does not make the record due, so it waits for
    // the daily one. The rows for name and version also leave `canProcess` at its default, which
    // by the same rule cannot be what makes them due.
    const Case cases[] = {
        {"no agreed copy", std::nullopt, true},
        {"undecodable", std::vector<std::uint8_t>{'{'}, true},
        {"sent just now", body(setup, now), false},
        {"exactly a day old", body(setup, now.addingTimeInterval(-86400)), false},
        {"a moment more than a day", body(setup, now.addingTimeInterval(-86400.001)), true},
        {"the computer was renamed", body({.name = "Old name", .appVersion = "0.1.0"}, now), true},
        {"the application was updated", body({.name = "Laptop", .appVersion = "0.0.9"}, now), true},
        {"only processing changed", body(otherPlatformAndRole, now), false},
        {"only the platform changed", RecordBody::bytes(changed), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalRecords::deviceRecordIsDue(c.agreed, setup, now), c.due) << c.name;

    DeviceRecord record = LocalRecords::deviceRecord(setup, now);
    EXPECT_EQ(record, DeviceRecord("Laptop", "Linux", "0.1.0", true, now));
}

// The setup is read from the running computer, so the name is only checked for not being empty.
// Processing follows the role: the mac role can, the reader role cannot.
TEST(LocalDeviceSetup, ThisComputerRunsTheProjectsVersion) {
    for (Role role : {Role::reader, Role::mac}) {
        LocalRecords::DeviceSetup current = LocalRecords::DeviceSetup::current(role);
        EXPECT_FALSE(current.name.empty());
        // The build's own version, never the "0" of a build that stamped none.
        EXPECT_EQ(current.appVersion, CORVANEL_PROJECT_VERSION);
        EXPECT_EQ(current.canProcess, role == Role::mac);
    }
}

// Collecting stamps must reach every stamped part of a record, for a part left out could hide the
// latest one. The meeting has four: facts, title, deletion and one speaker name, whose 12 beats
// the title's 9.
TEST(LocalRecordStamps, TheGreatestFirstAmongEquals) {
    MeetingRecord record = previousRecord(G1, A);
    record.title.at = {9, 0, A};
    record.speakerNames["k"] = {{"Dana"}, {12, 0, B}};
    std::vector<HybridTimestamp> found = LocalRecords::stamps(record);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(LocalRecords::greatest(found), (HybridTimestamp{12, 0, B}));

    VoiceRecord voice;
    voice.samples["a"] = {std::nullopt, {30, 0, A}};
    // One sample plus name, aliases, renaming date and forgotten flag. The sample has no value,
    // yet its stamp counts, as a removal is a change too.
    EXPECT_EQ(LocalRecords::stamps(voice).size(), 5u);
    EXPECT_EQ(LocalRecords::greatest(LocalRecords::stamps(voice)), (HybridTimestamp{30, 0, A}));
    // A word carries a single stamp, the one on its removal flag.
    EXPECT_EQ(LocalRecords::stamps(WordRecord("w", Date{}, {false, {7, 1, A}})),
              (std::vector<HybridTimestamp>{{7, 1, A}}));

    // Without stamps there is no greatest, which is reported as empty rather than as a zero stamp.
    EXPECT_EQ(LocalRecords::greatest({}), std::nullopt);
    // Equal stamps are one stamp: the first is taken, and it is the same value as the others.
    std::vector<HybridTimestamp> ties{{5, 0, A}, {5, 0, A}, {4, 9, B}};
    // The third stamp loses despite its counter of 9, because its millisecond 4 is below 5.
    EXPECT_EQ(LocalRecords::greatest(ties), ties[0]);
}

} // namespace
