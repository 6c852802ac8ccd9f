#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Library/LibraryFileWriter.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"

#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace corvanel;

namespace {

std::string fixture(const char* name) {
    return AtomicFile::read(std::string(CORVANEL_FIXTURES) + "/Transcripts/" + name);
}

// Puts bytes in place the way another process would: behind the store's back, and with the
// modification time the test chooses, so that a cached header can be told from a fresh decode.
void plant(const std::filesystem::path& file, const std::string& bytes, std::int64_t seconds) {
    AtomicFile::write(file, bytes);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TranscriptDocument document(const char* text, std::optional<UUID> generation = std::nullopt,
                            const char* speaker = "Dana") {
    return TranscriptDocument({Utterance{*UUID::parse("A1F0C3D2-1111-4222-8333-444455556666"),
                                         AudioSource::system, SpeakerID::cluster(1), text, 1, 2.5, true}},
                              {{"spk-1", SpeakerInfo{speaker, 1}}}, generation);
}

std::optional<std::string> firstSpeakerName(const std::optional<TranscriptHeader>& header) {
    if (!header || !header->speakerInfo(SpeakerID::cluster(1)))
        return std::nullopt;
    return header->speakerInfo(SpeakerID::cluster(1))->name;
}

class MeetingStoreTranscriptsTest : public ::testing::Test {
protected:
    MeetingStoreTranscriptsTest() : store(folder.path() / "Library") {}

    Meeting makeMeeting(Meeting::State state = Meeting::State::transcribed) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Weekly";
        meeting.createdAt = Date{780000000};
        meeting.localeIdentifier = "en_US";
        meeting.state = state;
        store.create(meeting);
        return meeting;
    }

    std::filesystem::path file(const Meeting& meeting) { return store.transcriptURL(meeting.id); }

    test::TemporaryFolder folder;
    MeetingStore store;
};

} // namespace

TEST_F(MeetingStoreTranscriptsTest, SaveWritesThePrettyFormAndReadsBack) {
    Meeting meeting = makeMeeting();
    EXPECT_EQ(file(meeting), store.directory(meeting.id) / "transcript.json");
    EXPECT_FALSE(store.transcript(meeting.id));

    TranscriptDocument saved = TranscriptDocument::decoded(fixture("several-speakers.json"));
    store.save(saved, meeting.id);
    EXPECT_EQ(AtomicFile::read(file(meeting)), fixture("several-speakers.json"));
    EXPECT_EQ(store.transcript(meeting.id), saved);
    EXPECT_EQ(store.transcriptHeader(meeting.id), TranscriptHeader(saved));
}

TEST_F(MeetingStoreTranscriptsTest, FailedSavesLeaveTheOldFile) {
    Meeting meeting = makeMeeting();
    store.save(document("kept"), meeting.id);
    std::string before = AtomicFile::read(file(meeting));

    TranscriptDocument endless = document("never");
    endless.utterances[0].end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(store.save(endless, meeting.id), EncodingError);
    EXPECT_EQ(AtomicFile::read(file(meeting)), before);

    // The meeting's folder is never made by a transcript write.
    UUID stranger = UUID::random();
    try {
        store.save(document("lost"), stranger);
        ADD_FAILURE() << "saved without a meeting folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }
    EXPECT_FALSE(std::filesystem::exists(store.directory(stranger)));
}

TEST_F(MeetingStoreTranscriptsTest, UnreadableFilesGiveNoTranscriptButDamagedLinesKeepTheHeader) {
    Meeting meeting = makeMeeting();
    plant(file(meeting), "{\"utterances\" : [", 1000);
    EXPECT_FALSE(store.transcript(meeting.id));
    EXPECT_FALSE(store.transcriptHeader(meeting.id));

    plant(file(meeting), fixture("damaged-lines.json"), 2000);
    EXPECT_FALSE(store.transcript(meeting.id));
    auto header = store.transcriptHeader(meeting.id);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->speakerInfo(SpeakerID::cluster(1))->name, "Dana");
    EXPECT_EQ(header->generation, UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A"));
}

TEST_F(MeetingStoreTranscriptsTest, HeaderIsDecodedOnceUntilTheFileStampChanges) {
    Meeting meeting = makeMeeting();
    // Two files of the same size: swapping one for the other with the same modification time leaves the
    // stamp as it was, so what comes back shows whether the file was decoded again.
    std::string first = document("line").encoded();
    std::string second = document("line", std::nullopt, "Eric").encoded();
    ASSERT_EQ(first.size(), second.size());

    plant(file(meeting), first, 1000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Dana");
    plant(file(meeting), second, 1000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Dana");
    plant(file(meeting), second, 1001);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Eric");

    // An undecodable file is remembered as such until it changes.
    std::string broken(first.size(), ' ');
    plant(file(meeting), broken, 2000);
    EXPECT_FALSE(store.transcriptHeader(meeting.id));
    plant(file(meeting), first, 2000);
    EXPECT_FALSE(store.transcriptHeader(meeting.id));
    plant(file(meeting), first, 2001);
    EXPECT_TRUE(store.transcriptHeader(meeting.id));

    // The store's own save drops the entry, whatever time the file system gives the new file.
    plant(file(meeting), second, 3000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Eric");
    store.save(document("line"), meeting.id);
    plant(file(meeting), AtomicFile::read(file(meeting)), 3000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Dana");
}

TEST_F(MeetingStoreTranscriptsTest, HeaderAfterAWriteIsTheWrittenFiles) {
    // A write keeps the header of what it wrote, so it must be what decoding that file gives, down to the
    // members a document may hold empty or leave out.
    TranscriptDocument corrected = document("corrected", UUID::random());
    corrected.correctedLines.emplace();
    TranscriptDocument emptyCorrections = corrected;
    corrected.correctedLines->emplace("A1F0C3D2-1111-4222-8333-444455556666", SpeakerID::cluster(1));
    TranscriptDocument detailed = document("detailed");
    detailed.speakers.emplace("spk-2", SpeakerInfo{"Eric", 2, true, std::string("Zoom"), false});
    const struct {
        const char* name;
        TranscriptDocument saved;
    } cases[] = {
        {"several speakers", TranscriptDocument::decoded(fixture("several-speakers.json"))},
        {"no generation", document("plain")},
        {"corrected lines", corrected},
        {"no corrections yet", emptyCorrections},
        {"every speaker field", detailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting meeting = makeMeeting();
        // Another header is cached before each write, so an entry not kept up would show.
        store.save(document("before", UUID::random(), "Before"), meeting.id);
        ASSERT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Before");
        store.save(c.saved, meeting.id);
        EXPECT_EQ(store.transcriptHeader(meeting.id), TranscriptHeader::decoded(AtomicFile::read(file(meeting))));

        ASSERT_TRUE(store.replaceTranscript(document("after", UUID::random(), "After"), meeting.id, c.saved));
        EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "After");
        EXPECT_EQ(store.transcriptHeader(meeting.id), TranscriptHeader::decoded(AtomicFile::read(file(meeting))));
    }

    // A write that fails leaves no header of what it meant to write.
    Meeting meeting = makeMeeting();
    store.save(document("kept", std::nullopt, "Kept"), meeting.id);
    MeetingStore failing(folder.path() / "Library", test::TestLibraryWriter::failingFile("transcript.json"));
    ASSERT_EQ(firstSpeakerName(failing.transcriptHeader(meeting.id)), "Kept");
    EXPECT_THROW(failing.save(document("never", std::nullopt, "Never"), meeting.id), FileError);
    EXPECT_EQ(firstSpeakerName(failing.transcriptHeader(meeting.id)), "Kept");
}

TEST_F(MeetingStoreTranscriptsTest, ReadsDuringWritesSeeWholeVersions) {
    // Transcripts and headers are read off the store's lock while another thread writes: every read
    // gives one whole version, and once the writes are done the header is the last one's.
    Meeting meeting = makeMeeting();
    const TranscriptDocument versions[] = {document("one", UUID::random(), "Dana"),
                                           document("two, a longer line", UUID::random(), "Eric")};
    store.save(versions[0], meeting.id);
    std::thread writer([&] {
        for (int i = 1; i <= 60; ++i)
            store.save(versions[i % 2], meeting.id);
    });
    for (int i = 0; i < 60; ++i) {
        std::optional<TranscriptDocument> read = store.transcript(meeting.id);
        EXPECT_TRUE(read == versions[0] || read == versions[1]);
        std::optional<TranscriptHeader> header = store.transcriptHeader(meeting.id);
        EXPECT_TRUE(header == TranscriptHeader(versions[0]) || header == TranscriptHeader(versions[1]));
    }
    writer.join();
    EXPECT_EQ(store.transcriptHeader(meeting.id), TranscriptHeader(versions[0]));
    EXPECT_EQ(store.transcript(meeting.id), versions[0]);
}

TEST_F(MeetingStoreTranscriptsTest, MissingFileIsNotRememberedAsMissing) {
    Meeting meeting = makeMeeting();
    EXPECT_FALSE(store.transcriptHeader(meeting.id));
    plant(file(meeting), document("line", std::nullopt, "Dana").encoded(), 1000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Dana");
    // Removed and written again by someone else, with the same size and time: the file is read anew.
    std::filesystem::remove(file(meeting));
    EXPECT_FALSE(store.transcriptHeader(meeting.id));
    plant(file(meeting), document("line", std::nullopt, "Eric").encoded(), 1000);
    EXPECT_EQ(firstSpeakerName(store.transcriptHeader(meeting.id)), "Eric");
}

TEST_F(MeetingStoreTranscriptsTest, ReplaceIsACompareAndSet) {
    const TranscriptDocument older = document("older", UUID::random());
    const TranscriptDocument newer = document("newer", UUID::random());
    struct Case {
        const char* name;
        std::optional<TranscriptDocument> onDisk;
        std::optional<TranscriptDocument> expected;
        bool result;
        std::optional<TranscriptDocument> after;
    } cases[] = {
        {"nothing expected, no file", std::nullopt, std::nullopt, true, newer},
        {"nothing expected, a file", older, std::nullopt, false, older},
        {"a file expected, none there", std::nullopt, older, false, std::nullopt},
        {"another file expected", older, document("other"), false, older},
        {"the file expected", older, older, true, newer},
        {"already the new document", newer, newer, true, newer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting meeting = makeMeeting();
        if (c.onDisk)
            plant(file(meeting), c.onDisk->encoded(), 1000);
        auto stampBefore = FileStamp::of(file(meeting));
        EXPECT_EQ(store.replaceTranscript(newer, meeting.id, c.expected), c.result);
        EXPECT_EQ(store.transcript(meeting.id), c.after);
        if (c.onDisk && c.onDisk == c.after) {
            EXPECT_EQ(FileStamp::of(file(meeting)), stampBefore); // not rewritten
        }
    }

    // The expected document is compared with a damaged file as an error, never written over it.
    Meeting meeting = makeMeeting();
    plant(file(meeting), fixture("damaged-lines.json"), 1000);
    EXPECT_THROW(store.replaceTranscript(newer, meeting.id, std::nullopt), DecodingError);
    EXPECT_EQ(AtomicFile::read(file(meeting)), fixture("damaged-lines.json"));
}

TEST_F(MeetingStoreTranscriptsTest, StagedBytesAreRenamedIntoPlaceOrRemoved) {
    const std::filesystem::path staging = folder.path() / "Library" / ".transcripts-staging";
    auto stagedFiles = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(staging))
            ++count;
        return count;
    };
    const TranscriptDocument older = document("older", UUID::random(), "Older");
    const TranscriptDocument newer = document("newer", UUID::random(), "Newer");
    const std::string bytes = newer.encoded();
    const struct {
        const char* name;
        std::optional<TranscriptDocument> onDisk;
        std::optional<TranscriptDocument> expected;
        bool result;
        bool used;
    } cases[] = {
        {"nothing expected, no file", std::nullopt, std::nullopt, true, true},
        {"the file expected", older, older, true, true},
        {"another file expected", older, document("other"), false, false},
        {"a file expected, none there", std::nullopt, older, false, false},
        {"already the new document", newer, newer, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting meeting = makeMeeting();
        if (c.onDisk)
            plant(file(meeting), c.onDisk->encoded(), 1000);
        // Cached before the write, so an entry not kept up would show.
        const std::optional<TranscriptHeader> before = store.transcriptHeader(meeting.id);
        {
            MeetingStore::StagedTranscript staged = store.stageTranscript(bytes);
            ASSERT_EQ(stagedFiles(), 1u);
            EXPECT_EQ(store.replaceEncodedTranscript(newer, bytes, meeting.id, c.expected, staged), c.result);
            EXPECT_EQ(staged.holdsFile(), !c.used);
        }
        EXPECT_EQ(stagedFiles(), 0u);
        if (c.used) {
            EXPECT_EQ(AtomicFile::read(file(meeting)), bytes);
            EXPECT_EQ(store.transcriptHeader(meeting.id), TranscriptHeader::decoded(bytes));
            EXPECT_EQ(std::filesystem::status(file(meeting)).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        } else {
            EXPECT_EQ(store.transcript(meeting.id), c.onDisk);
            EXPECT_EQ(store.transcriptHeader(meeting.id), before);
        }
    }

    // Without the meeting's folder the write fails as an ordinary one does, and makes no folder.
    const UUID stranger = UUID::random();
    {
        MeetingStore::StagedTranscript staged = store.stageTranscript(bytes);
        try {
            store.replaceEncodedTranscript(newer, bytes, stranger, std::nullopt, staged);
            ADD_FAILURE() << "written without a meeting folder";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
        }
        EXPECT_TRUE(staged.holdsFile());
    }
    EXPECT_FALSE(std::filesystem::exists(store.directory(stranger)));
    EXPECT_EQ(stagedFiles(), 0u);

    // A staged file gone meanwhile leaves the write to the ordinary way.
    Meeting meeting = makeMeeting();
    {
        MeetingStore::StagedTranscript staged = store.stageTranscript(bytes);
        for (const auto& entry : std::filesystem::directory_iterator(staging))
            std::filesystem::remove(entry.path());
        EXPECT_TRUE(store.replaceEncodedTranscript(newer, bytes, meeting.id, std::nullopt, staged));
    }
    EXPECT_EQ(AtomicFile::read(file(meeting)), bytes);

    // One staged without its flush is used only once flushed: until then the write is the ordinary one.
    for (const bool flushed : {false, true}) {
        SCOPED_TRACE(flushed);
        Meeting later = makeMeeting();
        MeetingStore::StagedTranscript staged = store.stageTranscript(bytes, false);
        if (flushed)
            staged.flush();
        EXPECT_TRUE(store.replaceEncodedTranscript(newer, bytes, later.id, std::nullopt, staged));
        EXPECT_EQ(staged.holdsFile(), !flushed);
        EXPECT_EQ(AtomicFile::read(file(later)), bytes);
    }
    EXPECT_EQ(stagedFiles(), 0u);

    // One left by a crash is removed by the next run's first staging, and only then.
    AtomicFile::write(staging / ".transcript.json.left.tmp", bytes);
    MeetingStore nextRun(folder.path() / "Library");
    MeetingStore::StagedTranscript first = nextRun.stageTranscript(bytes);
    MeetingStore::StagedTranscript second = nextRun.stageTranscript(bytes);
    EXPECT_FALSE(std::filesystem::exists(staging / ".transcript.json.left.tmp"));
    EXPECT_EQ(stagedFiles(), 2u);
}

TEST_F(MeetingStoreTranscriptsTest, AssignsAGenerationOnceAndCarriesItToThePlayback) {
    Meeting enhanced = makeMeeting(Meeting::State::enhanced);
    store.save(document("no generation"), enhanced.id);
    auto generation = store.assignGenerationIfMissing(enhanced.id);
    ASSERT_TRUE(generation);
    EXPECT_EQ(store.transcript(enhanced.id)->generation, generation);
    EXPECT_EQ(store.meeting(enhanced.id).playbackGeneration, generation);
    EXPECT_EQ(store.assignGenerationIfMissing(enhanced.id), generation);
    EXPECT_EQ(store.transcript(enhanced.id)->utterances, document("no generation").utterances);

    // Only an enhanced meeting without a playback generation is rewritten.
    for (auto [state, playback] : {std::pair{Meeting::State::transcribed, std::optional<UUID>()},
                                   std::pair{Meeting::State::enhanced, std::optional(UUID::random())}}) {
        Meeting meeting = makeMeeting(state);
        meeting.playbackGeneration = playback;
        store.save(meeting);
        plant(store.directory(meeting.id) / "meeting.json", meeting.encoded(), 1000);
        auto stamp = FileStamp::of(store.directory(meeting.id) / "meeting.json");
        store.save(document("no generation"), meeting.id);
        auto assigned = store.assignGenerationIfMissing(meeting.id);
        ASSERT_TRUE(assigned);
        EXPECT_NE(assigned, playback);
        EXPECT_EQ(FileStamp::of(store.directory(meeting.id) / "meeting.json"), stamp);
    }

    // A transcript that has a generation is answered from its header alone.
    Meeting kept = makeMeeting();
    UUID existing = UUID::random();
    store.save(document("kept", existing), kept.id);
    std::filesystem::remove(store.directory(kept.id) / "meeting.json");
    EXPECT_EQ(store.assignGenerationIfMissing(kept.id), existing);
}

TEST_F(MeetingStoreTranscriptsTest, AssigningAGenerationPassesFailuresOn) {
    // No transcript: nothing to assign, but the meeting must still read as itself.
    Meeting meeting = makeMeeting();
    EXPECT_EQ(store.assignGenerationIfMissing(meeting.id), std::nullopt);
    Meeting other = meeting;
    other.id = UUID::random();
    plant(store.directory(meeting.id) / "meeting.json", other.encoded(), 1000);
    try {
        store.assignGenerationIfMissing(meeting.id);
        ADD_FAILURE() << "read a meeting.json that holds another meeting";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::corruptFile);
    }

    // Lines that cannot be decoded fail the assignment and are left as they are.
    Meeting damaged = makeMeeting();
    std::string bytes = fixture("damaged-lines.json");
    bytes.replace(bytes.find("\"generation\""), 12, "\"generationX\"");
    plant(store.transcriptURL(damaged.id), bytes, 1000);
    EXPECT_THROW(store.assignGenerationIfMissing(damaged.id), DecodingError);
    EXPECT_EQ(AtomicFile::read(store.transcriptURL(damaged.id)), bytes);
}

TEST(MeetingStoreTranscriptsFaultTest, GenerationKeptWhenThePlaybackFieldCannotBeWritten) {
    test::TemporaryFolder folder;
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.title = "Weekly";
    meeting.localeIdentifier = "en_US";
    meeting.state = Meeting::State::enhanced;
    {
        MeetingStore setup(folder.path() / "Library");
        setup.create(meeting);
        setup.save(document("no generation"), meeting.id);
    }
    MeetingStore store(folder.path() / "Library", test::TestLibraryWriter::failingFile("meeting.json"));
    EXPECT_THROW(store.assignGenerationIfMissing(meeting.id), FileError);
    auto generation = store.transcript(meeting.id)->generation;
    ASSERT_TRUE(generation);
    // The next call answers from the transcript and does not try the meeting again.
    EXPECT_EQ(store.assignGenerationIfMissing(meeting.id), generation);
    EXPECT_FALSE(store.meeting(meeting.id).playbackGeneration);
}
