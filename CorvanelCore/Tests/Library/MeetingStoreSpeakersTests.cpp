/*
 * Checks how the store keeps speaker data on disk: a meeting's speaker activity and voiceprints,
 * and the library's list of remembered voices with the user's own names. The tests drive the store
 * and then look at the files themselves, at their bytes, permissions and presence, as well as at
 * what the store reads back. Files put in place directly stand for damage or for another process,
 * while the shared test writer counts the store's own writes and can make a chosen one fail. Reads
 * of meeting data treat a damaged file as absent, but edits of the voices refuse to go on.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanel;

namespace {

// One library per test. The store's initializer uses folder and writer, so both must stay declared
// before it. Building it makes nothing on disk: the root folder appears only with the first thing
// stored.
struct SpeakersLibrary {
    test::TemporaryFolder folder;
    std::shared_ptr<test::TestLibraryWriter> writer;
    MeetingStore store;

    SpeakersLibrary()
        : writer(std::make_shared<test::TestLibraryWriter>()), store(folder.path() / "Library", writer) {}

    std::filesystem::path voicesFile() const { return store.rootDirectory() / "voices.json"; }
    std::filesystem::path damagedFile() const { return store.rootDirectory() / "voices.damaged.json"; }

    Meeting meeting() {
        Meeting made{.id = UUID::random(),
                     .title = "Weekly sync",
                     .createdAt = *Date::fromISO8601("2025-03-04T09:05:00Z"),
                     .localeIdentifier = "en_US"};
        store.create(made);
        return made;
    }

    // Goes around the store's writer, so these bytes neither count in writes nor hit a planned
    // failure. The folder has to be made first because nothing may have been stored yet.
    void putVoicesFile(std::string_view bytes) {
        store.ensureRootDirectory();
        AtomicFile::write(voicesFile(), bytes);
    }
};

mode_t fileModeOf(const std::filesystem::path& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits and keeps the permission and special bits, so a regular
    // file with owner access only compares equal to 0600.
    return status.st_mode & 07777;
}

// Replaces a file's bytes with others of the same length and gives it back its modification time, so its
// stamp does not change: a read that decodes the new bytes did not use its cache.
void replaceKeepingStamp(const std::filesystem::path& path, const std::string& bytes) {
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The size is part of what must not change, so callers pad the earlier bytes to the length of
    // the later ones.
    ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size);
    AtomicFile::write(path, bytes);
    // utimensat takes the access time first and the modification time second. It runs after the
    // write, which would otherwise leave a new time behind.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Trailing spaces are plain white space to JSON, so padding changes the length without changing
// what the text means. Text longer than size would be cut.
std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

// Uses the current model. A test that needs a voiceprint of another model builds it directly.
Voiceprint print(std::vector<float> v, double speech = 10) {
    return Voiceprint{std::string(Voiceprint::currentModel), std::move(v), speech};
}

// Makes a new random id at each call, so two voices named "Anna" are not equal; tests that compare
// lists must keep the voice they stored. With withSample false the voice has nothing to recognize
// it by, and the store does not keep it.
RememberedVoice person(std::string name, std::vector<std::string> aliases = {}, bool withSample = true) {
    RememberedVoice voice{UUID::random(), std::move(name), std::move(aliases), {}, std::nullopt};
    if (withSample) {
        voice.samples.push_back(RememberedVoice::Sample{UUID::random(), SpeakerID::cluster(1),
                                                        print({0.6f, 0.8f}),
                                                        *Date::fromISO8601("2025-03-04T09:05:00Z"), "zoom"});
    }
    return voice;
}

// The fixed id, not the name, marks this as the user's voice. With no samples and no rename date,
// the result can be compared directly with what the store reads back.
RememberedVoice yourVoice(std::string name, std::vector<std::string> aliases = {}) {
    return RememberedVoice{RememberedVoice::yourID(), std::move(name), std::move(aliases), {}, std::nullopt};
}

// Well-formed JSON whose id does not parse as a UUID, so it gets past the parser and fails only in
// decoding.
constexpr const char* damagedVoices = R"({"version":1,"voices":[{"id":"not a uuid","name":"Anna"}]})";

TEST(MeetingStoreSpeakersTest, SpeakerActivityRoundTripsPrivatelyAndLeavesOutNonPeople) {
    SpeakersLibrary library;
    Meeting meeting = library.meeting();
    EXPECT_EQ(library.store.speakerActivity(meeting), std::nullopt);

    SpeakerActivity activity{
        .app = "zoom",
        .participants = {SpeakerActivity::Participant{"p1", "Anna", false, std::nullopt},
                         SpeakerActivity::Participant{"p2", "Otter Notetaker", false, std::nullopt}},
        .speaking = {SpeakerActivity::Interval{"p1", 0, 4.5, std::nullopt, std::nullopt},
                     SpeakerActivity::Interval{"p2", 1, 2, std::nullopt, std::nullopt}},
        .seen = {SpeakerActivity::Span{0, 60}},
    };
    library.store.saveSpeakerActivity(activity, meeting);
    std::filesystem::path file = library.store.speakerActivityURL(meeting.id);
    EXPECT_EQ(file, library.store.directory(meeting) / "speaker-activity.json");
    EXPECT_EQ(fileModeOf(file), 0600u);
    // The file keeps what was given; the bot is left out only of what is read.
    EXPECT_EQ(AtomicFile::read(file), activity.encoded());
    // The notetaker is missing from participants and speaking in what is read, although the bytes
    // on disk still have it.
    EXPECT_EQ(library.store.speakerActivity(meeting), activity.withoutNonPeople());

    // A saved activity replaces the cached one at once.
    activity.app = "teams";
    library.store.saveSpeakerActivity(activity, meeting);
    EXPECT_EQ(library.store.speakerActivity(meeting)->app, "teams");

    // This id was never passed to create, so the meeting does not exist in the library and saving
    // for it must fail instead of making it.
    Meeting missing = meeting;
    missing.id = UUID::random();
    EXPECT_THROW(library.store.saveSpeakerActivity(activity, missing), FileError);
    SpeakerActivity notFinite = activity;
    // JSON has no way to write infinity. The save must fail while encoding, before the stored
    // activity is replaced, so the last read still finds "teams".
    notFinite.seen[0].end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(library.store.saveSpeakerActivity(notFinite, meeting), EncodingError);
    EXPECT_EQ(library.store.speakerActivity(meeting)->app, "teams");
}

// A failed decode is remembered together with the file's stamp, just as a good one would be, so a
// damaged file is not decoded at each read. The test swaps in good bytes under an unchanged stamp
// and expects the old answer, then changes the stamp and expects the new one.
TEST(MeetingStoreSpeakersTest, UndecodableMeetingFilesReadAsAbsentOncePerStamp) {
    SpeakersLibrary library;
    Meeting meeting = library.meeting();
    std::filesystem::path activityFile = library.store.speakerActivityURL(meeting.id);
    std::filesystem::path voiceprintsFile = library.store.directory(meeting) / "voiceprints.json";

    SpeakerActivity activity{.app = "zoom"};
    VoiceprintMap voiceprints{{SpeakerID::cluster(1), print({1, 0}, 4)}};
    std::string activityBytes = activity.encoded();
    std::string voiceprintBytes = JsonWriter::compact(voiceprintsJson(voiceprints));
    // Well-formed JSON that does not decode as an activity, while the voiceprints below are not
    // JSON at all; both read as absent. The padding gives each the length of its good version, as
    // the swap further down needs.
    AtomicFile::write(activityFile, padded(R"({"version":1,"app":"zoom"})", activityBytes.size()));
    AtomicFile::write(voiceprintsFile, padded("{not json", voiceprintBytes.size()));
    // These reads put the failures into the cache; without them the later swap would prove
    // nothing.
    EXPECT_EQ(library.store.speakerActivity(meeting), std::nullopt);
    EXPECT_TRUE(library.store.voiceprints(meeting).empty());

    // Good bytes under the same stamp are not decoded again...
    replaceKeepingStamp(activityFile, activityBytes);
    replaceKeepingStamp(voiceprintsFile, voiceprintBytes);
    EXPECT_EQ(library.store.speakerActivity(meeting), std::nullopt);
    EXPECT_TRUE(library.store.voiceprints(meeting).empty());
    // ...until the file changes.
    AtomicFile::write(activityFile, activityBytes + " ");
    AtomicFile::write(voiceprintsFile, voiceprintBytes + " ");
    EXPECT_EQ(library.store.speakerActivity(meeting), activity);
    EXPECT_EQ(library.store.voiceprints(meeting), voiceprints);
}

TEST(MeetingStoreSpeakersTest, VoiceprintsAreWrittenPrivatelyAndRemovedWhenEmpty) {
    SpeakersLibrary library;
    Meeting meeting = library.meeting();
    std::filesystem::path file = library.store.directory(meeting) / "voiceprints.json";
    EXPECT_TRUE(library.store.voiceprints(meeting).empty());

    VoiceprintMap voiceprints{{SpeakerID::you(), print({0.6f, 0.8f}, 30)},
                              {SpeakerID::cluster(2), Voiceprint{"older-model", {1, 0, 0}, 7}}};
    library.store.saveVoiceprints(voiceprints, meeting);
    EXPECT_EQ(fileModeOf(file), 0600u);
    // The keys come out in sorted order, "spk-2" before "you", whatever order they were given in,
    // and 0.6f is written in its short form and not as a long double.
    EXPECT_EQ(AtomicFile::read(file), R"({"spk-2":{"model":"older-model","vector":[1,0,0],"speech":7},)"
                                      R"("you":{"model":"redimnet2-b3","vector":[0.6,0.8],"speech":30}})");
    // Voiceprints of another model are kept: they are set aside only where voices are compared.
    EXPECT_EQ(library.store.voiceprints(meeting), voiceprints);

    library.store.saveVoiceprints({}, meeting);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(library.store.voiceprints(meeting).empty());
    // Removing voiceprints that are already gone is no error.
    EXPECT_NO_THROW(library.store.saveVoiceprints({}, meeting));
}

// Another person's voice is kept here when it has a sample, the user's own when it has a name
// other than the default. The default is recognized despite spaces, capitals and full-width
// letters, which is why the first list comes down to nothing.
TEST(MeetingStoreSpeakersTest, OnlyVoicesWorthKeepingAreWritten) {
    SpeakersLibrary library;
    // Nothing worth keeping and no file: nothing is made, not even the library folder.
    library.store.replaceRememberedVoices(
        {person("Anna", {}, false), yourVoice(" YOU "), yourVoice("Ｙｏｕ")});
    EXPECT_FALSE(std::filesystem::exists(library.store.rootDirectory()));
    EXPECT_EQ(library.writer->writes, 0);

    RememberedVoice anna = person("Anna", {"Annie"});
    std::vector<RememberedVoice> voices{person("Bo", {}, false), anna, yourVoice("  Sam ")};
    library.store.replaceRememberedVoices(voices);
    EXPECT_EQ(fileModeOf(library.voicesFile()), 0600u);
    EXPECT_EQ(fileModeOf(library.store.rootDirectory()), 0700u);
    std::string bytes = AtomicFile::read(library.voicesFile());
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(bytes.rfind(R"({"version":1,"voices":[{"id":")", 0), 0u) << bytes;
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    // Bo has no sample and is dropped, while "  Sam " is kept with its spaces: replacing the list
    // stores names as given.
    EXPECT_EQ(library.store.readRememberedVoices(),
              (std::vector<RememberedVoice>{anna, yourVoice("  Sam ")}));
    EXPECT_EQ(library.store.chosenName(), "  Sam ");

    // When none is left worth keeping the file goes.
    library.store.replaceRememberedVoices({yourVoice("You")});
    EXPECT_FALSE(std::filesystem::exists(library.voicesFile()));
    EXPECT_TRUE(library.store.readRememberedVoices().empty());
    EXPECT_EQ(library.store.chosenName(), std::nullopt);
}

// The list is replaced as a whole, so an edit that took a damaged file for an empty list would
// wipe out voices that might still be recovered. Plain readers answer with nothing, but each edit
// below must decode the file first and pass the error on.
TEST(MeetingStoreSpeakersTest, AnUndecodableVoicesFileIsNeverOverwrittenByAnEdit) {
    SpeakersLibrary library;
    library.putVoicesFile(damagedVoices);
    EXPECT_THROW(library.store.readRememberedVoices(), DecodingError);
    EXPECT_TRUE(library.store.rememberedVoices().empty());
    EXPECT_EQ(library.store.chosenName(), std::nullopt);
    EXPECT_TRUE(library.store.yourNamesInMeetingApps().empty());

    std::vector<RememberedVoice> list{person("Anna")};
    EXPECT_THROW(library.store.replaceRememberedVoices(list), DecodingError);
    // An expected list of {} does not match either: damaged is not the same as empty.
    EXPECT_THROW(library.store.replaceRememberedVoices(list, {}), DecodingError);
    EXPECT_THROW(library.store.forgetVoice(list[0].id), DecodingError);
    EXPECT_THROW(library.store.forgetAllVoices(), DecodingError);
    EXPECT_THROW(library.store.learnYourName("Sam"), DecodingError);
    EXPECT_THROW(library.store.nameYourself("Sam"), DecodingError);
    EXPECT_EQ(AtomicFile::read(library.voicesFile()), damagedVoices);
    // Zero although the file exists, because putVoicesFile does not go through the counted writer.
    EXPECT_EQ(library.writer->writes, 0);
}

// Repair acts only on a file that is there and cannot be decoded. It returns false and writes
// nothing when the file is absent or good; otherwise it copies the damaged bytes aside and puts
// the given list in their place.
TEST(MeetingStoreSpeakersTest, RepairKeepsTheLatestDamagedCopy) {
    SpeakersLibrary library;
    std::vector<RememberedVoice> fresh{person("Anna")};
    EXPECT_FALSE(library.store.repairRememberedVoices(fresh)) << "no file: nothing to repair";
    library.store.replaceRememberedVoices(fresh);
    int writes = library.writer->writes;
    EXPECT_FALSE(library.store.repairRememberedVoices({person("Bo")}));
    EXPECT_EQ(library.writer->writes, writes);
    EXPECT_FALSE(std::filesystem::exists(library.damagedFile()));

    library.putVoicesFile(damagedVoices);
    EXPECT_TRUE(library.store.repairRememberedVoices(fresh));
    EXPECT_EQ(AtomicFile::read(library.damagedFile()), damagedVoices);
    EXPECT_EQ(fileModeOf(library.damagedFile()), 0600u);
    EXPECT_EQ(library.store.readRememberedVoices(), fresh);

    // This is damaged in another way, being JSON of the wrong shape. Its copy replaces the earlier
    // one, so just the latest is kept.
    library.putVoicesFile("[]");
    EXPECT_TRUE(library.store.repairRememberedVoices(fresh));
    EXPECT_EQ(AtomicFile::read(library.damagedFile()), "[]");

    // A file that cannot be read at all is not damaged: its error is passed on and nothing is copied.
    std::filesystem::remove(library.voicesFile());
    // A folder in the file's place makes the read itself fail, which says nothing about the
    // contents.
    std::filesystem::create_directory(library.voicesFile());
    EXPECT_THROW(library.store.repairRememberedVoices(fresh), FileError);
    EXPECT_EQ(AtomicFile::read(library.damagedFile()), "[]");
}

// The second argument is the list the caller last saw. The replacement goes through only if the
// stored list still equals it, and false means that the caller has to read again. A missing file
// equals an empty list.
TEST(MeetingStoreSpeakersTest, ReplaceIfCurrentIsAndOutsideChanges) {
    SpeakersLibrary library;
    std::vector<RememberedVoice> first{person("Anna")};
    EXPECT_TRUE(library.store.replaceRememberedVoices(first, {}));
    EXPECT_EQ(library.store.readRememberedVoices(), first);

    std::vector<RememberedVoice> second{person("Anna"), person("Bo")};
    EXPECT_FALSE(library.store.replaceRememberedVoices(second, {})) << "the file changed since";
    int writes = library.writer->writes;
    EXPECT_TRUE(library.store.replaceRememberedVoices(first, first));
    EXPECT_EQ(library.writer->writes, writes) << "an equal list is not written";
    EXPECT_TRUE(library.store.replaceRememberedVoices(second, first));
    EXPECT_EQ(library.store.readRememberedVoices(), second);

    // Another process's write is seen through the file's stamp.
    std::string other = JsonWriter::compact(MeetingStore::RememberedVoicesFile{7, first}.json());
    // The write goes around the store, so the store can learn of it only from the file. The two
    // spaces add to the length without changing the list.
    AtomicFile::write(library.voicesFile(), other + "  ");
    EXPECT_EQ(library.store.readRememberedVoices(), first);
}

TEST(MeetingStoreSpeakersTest, ForgettingVoices) {
    SpeakersLibrary library;
    RememberedVoice anna = person("Anna"), bo = person("Bo"), cy = person("Cy");
    RememberedVoice you = yourVoice("Sam", {"Sam K"});
    you.samples = anna.samples;
    library.store.replaceRememberedVoices({anna, bo, cy, you});

    library.store.forgetVoice(bo.id);
    std::vector<RememberedVoice> left = library.store.readRememberedVoices();
    ASSERT_EQ(left.size(), 3u);
    // Anna stays first and Cy moves up into the gap, so the order is kept.
    EXPECT_EQ(left[1].id, cy.id);

    library.store.forgetAllVoices();
    // The user's entry survives with its name alone: the samples copied from Anna and the alias
    // "Sam K" are gone.
    EXPECT_EQ(library.store.readRememberedVoices(), std::vector<RememberedVoice>{yourVoice("Sam")});

    // A blank name brings back the default. With no samples or aliases either, there is then
    // nothing worth keeping and the file goes.
    library.store.nameYourself("   ");
    library.store.forgetVoice(RememberedVoice::yourID());
    EXPECT_FALSE(std::filesystem::exists(library.voicesFile()));
}

// Follows the two kinds of name the user has: the one chosen with nameYourself and those learned
// as aliases. Learning trims the name and refuses blanks, the default, aliases already known and
// names or aliases of other people, in each case regardless of capitals.
TEST(MeetingStoreSpeakersTest, YourNames) {
    SpeakersLibrary library;
    library.store.nameYourself(" ");
    library.store.nameYourself("you");
    EXPECT_FALSE(std::filesystem::exists(library.voicesFile())) << "no user's voice and nothing to name";

    EXPECT_FALSE(library.store.learnYourName("  "));
    EXPECT_FALSE(library.store.learnYourName(" YOU "));
    EXPECT_TRUE(library.store.learnYourName("  Sam K \n"));
    // Learning a name makes the user's voice if there is none, but leaves it as "You" without a
    // rename date, so chosenName still has no value.
    EXPECT_EQ(library.store.readRememberedVoices(),
              std::vector<RememberedVoice>{yourVoice("You", {"Sam K"})});
    EXPECT_EQ(library.store.chosenName(), std::nullopt);
    EXPECT_FALSE(library.store.learnYourName("sam k")) << "already an alias";

    library.store.replaceRememberedVoices({person("Anna", {"Annie B"}), yourVoice("You", {"Sam K"})});
    EXPECT_FALSE(library.store.learnYourName("ANNIE B")) << "somebody else's name";
    EXPECT_FALSE(library.store.learnYourName("anna"));
    EXPECT_TRUE(library.store.learnYourName("Samuel"));
    EXPECT_EQ(library.store.yourNamesInMeetingApps(), (std::vector<std::string>{"Sam K", "Samuel"}));

    // Dates are stored in whole seconds, so a rename at 10.7 may read back as 10. Two seconds of
    // slack keep that from looking earlier than the start.
    Date before = Date::now().addingTimeInterval(-2);
    library.store.nameYourself("  Sam ");
    std::optional<RememberedVoice> you = library.store.readRememberedVoices().back();
    EXPECT_EQ(you->name, "Sam");
    ASSERT_TRUE(you->renamed);
    EXPECT_GE(*you->renamed, before);
    int writes = library.writer->writes;
    library.store.nameYourself("Sam");
    EXPECT_EQ(library.writer->writes, writes) << "the same name again writes nothing";
    library.store.nameYourself("");
    EXPECT_EQ(library.store.readRememberedVoices().back().name, "You");
    EXPECT_EQ(library.store.chosenName(), std::nullopt);
}

// Runs the same series of operations again and again, failing the first write, then the second and
// so on, until a pass gets through with no failure. This reaches each write without the test
// having to know where it happens.
TEST(MeetingStoreSpeakersTest, AFailedWriteAtAnyPointLeavesVoicesWhole) {
    for (int failAt = 1;; ++failAt) {
        SpeakersLibrary library;
        Meeting meeting = library.meeting();
        // Making the meeting may already have written, so the count starts afresh and failAt
        // refers only to the operations below.
        library.writer->writes = 0;
        library.writer->failAt = failAt;
        bool failed = false;
        // Catches only FileError, so another kind of exception still fails the test. The
        // operations after a failed one go on, which shows that a failure does not spoil the next
        // write.
        auto attempt = [&](const std::function<void()>& operation) {
            try {
                operation();
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), FileError::Code::outOfSpace);
                failed = true;
            }
        };
        // Whatever failed, voices.json is absent or whole.
        auto whole = [&] {
            EXPECT_NO_THROW(library.store.readRememberedVoices()) << "fault at write " << failAt;
        };
        attempt([&] { library.store.learnYourName("Sam"); });
        whole();
        attempt([&] { library.store.replaceRememberedVoices({person("Anna"), yourVoice("Sam")}); });
        whole();
        attempt([&] { library.store.forgetAllVoices(); });
        whole();
        attempt([&] { library.store.saveVoiceprints({{SpeakerID::you(), print({1, 0})}}, meeting); });
        attempt([&] { library.store.saveSpeakerActivity(SpeakerActivity{.app = "zoom"}, meeting); });
        EXPECT_NO_THROW(library.store.voiceprints(meeting));
        EXPECT_NO_THROW(library.store.speakerActivity(meeting));

        // A repair cut short leaves the damaged file as it was, or the new list with the copy beside it.
        library.putVoicesFile("{}");
        attempt([&] { library.store.repairRememberedVoices({person("Bo")}); });
        // Either the copy or the new list could not be written. The original is still in place, so
        // nothing is lost and the next pass begins.
        if (AtomicFile::read(library.voicesFile()) == "{}")
            continue;
        EXPECT_EQ(library.store.readRememberedVoices().at(0).name, "Bo");
        EXPECT_EQ(AtomicFile::read(library.damagedFile()), "{}");
        if (!failed) {
            // Five operations write at least once each and the repair twice, for the copy and the
            // new list. That makes seven points to fail at, so the first pass without a failure
            // can come no earlier than 8.
            EXPECT_GT(failAt, 7);
            break;
        }
    }
}

} // namespace
