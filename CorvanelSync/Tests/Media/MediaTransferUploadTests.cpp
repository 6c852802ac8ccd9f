/*
 * Checks what an upload pass sends, skips, adopts and retires, with parts of 1000 bytes in all but
 * one test so that small files split. A test prepares meetings and files, calls uploadPending, and
 * then looks at the stored manifest, the records on the fake server, the count of saved records
 * and the retire calls the engine got. A second pass on the same harness shows what carries over:
 * finished files are not sent again, and a broken-off upload goes on where it stopped. In the test
 * with the gate, another thread runs the pass while the test calls in.
 */
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvanel::test {
namespace {

namespace fs = std::filesystem;

// Covers the bytes from `from` up to but not including `to`. When the two are equal it is the
// digest of no bytes, which is what the single part of an empty file carries.
std::vector<std::uint8_t> digestOf(const std::vector<std::uint8_t>& bytes, std::int64_t from,
                                   std::int64_t to) {
    return digestBytes({bytes.begin() + from, bytes.begin() + to});
}

// What a part record's body says, opened as a downloading computer would.
MediaPart bodyPart(TransferHarness& h, const RecordName& name) {
    auto record = h.server->record(name);
    EXPECT_TRUE(record.has_value()) << name.text();
    auto plain = SealedPayload::open(record->body, *h.engine.key, name.text());
    return MediaPart::fromJson(RecordBody::parse(plain), "body");
}

class MediaTransferUploadTests : public ::testing::Test {
protected:
    TransferHarness h;
};

// partSizes is in file order and has to add up to size, because the test finds each part's offset
// by adding the sizes before it.
struct PartCase {
    const char* name;
    std::int64_t size;
    std::vector<std::int64_t> partSizes;
};

// All cases share one harness, so each pass also meets the meetings of the cases before it and
// must leave them alone: four passes with one upload each leave fitsNotes at 4. An empty file
// still gets one part, of size 0.
TEST_F(MediaTransferUploadTests, APlaybackFileGoesUpInPartsWithItsManifestAndTheRecordIsSentAgain) {
    const std::vector<PartCase> cases = {
        {"one part exactly", 1000, {1000}},
        {"one byte more", 1001, {1000, 1}},
        {"empty", 0, {0}},
        {"two and a half", 2500, {1000, 1000, 500}},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = patternBytes(c.size, static_cast<std::uint8_t>(c.size % 251));
        Meeting meeting = h.addEnhancedMeeting(bytes);
        h.transfer->uploadPending();

        auto stored = h.storedManifest(meeting).playback;
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->size, c.size);
        EXPECT_EQ(stored->sha256, digestBytes(bytes));
        EXPECT_EQ(stored->generation, meeting.playbackGeneration);
        EXPECT_EQ(stored->revision, 1); // always written for the playback
        ASSERT_EQ(stored->parts.size(), c.partSizes.size());
        std::int64_t offset = 0;
        for (std::size_t i = 0; i < c.partSizes.size(); ++i) {
            MediaPart expected{offset, c.partSizes[i], digestOf(bytes, offset, offset + c.partSizes[i])};
            EXPECT_EQ(stored->parts[i], expected);
            auto name = RecordName::playback(*meeting.playbackGeneration, 1, static_cast<std::int64_t>(i));
            EXPECT_EQ(bodyPart(h, name), expected);
            // The asset opens under the part's name to exactly the part's bytes.
            auto asset = h.server->record(name)->asset;
            ASSERT_TRUE(asset.has_value());
            auto plain = EncryptedFile::decryptedData(*asset, *h.engine.key, name.text());
            EXPECT_EQ(digestBytes(plain), expected.sha256);
            offset += c.partSizes[i];
        }
        // The retire call comes even when no older parts exist, with an empty list. Its delay of
        // 2,592,000 seconds is 30 days.
        ASSERT_FALSE(h.engine.retired.empty());
        EXPECT_EQ(h.engine.retired.back().meeting, meeting.id);
        EXPECT_TRUE(h.engine.retired.back().names.empty());
        EXPECT_EQ(h.engine.retired.back().delay, 2'592'000);
    }
    EXPECT_EQ(h.engine.fitsNotes, 4);
    // Nothing of the work is left in the cache folder.
    EXPECT_TRUE(fs::is_empty(h.cache()));
}

TEST(MediaTransferRealPartSize, FilesOfOnePartSizeAndOneByteMoreCutAtFortyFiveMebibytes) {
    TransferHarness h(std::make_shared<FakeCloudServer>(), MediaTransfer::defaultPartSize);
    // Written as a number, so a change of the default part size shows up here as a failure: 45
    // times 1,048,576 is 47,185,920.
    const std::int64_t partSize = 47'185'920;
    auto bytes = patternBytes(partSize + 1, 7);
    Meeting meeting = h.addEnhancedMeeting(bytes);
    // The track leaves out the last byte and so is exactly one part long, while the playback needs
    // a second part for its one byte more.
    h.writeTrack(meeting, AudioSource::microphone, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
    h.transfer->uploadPending();

    auto manifest = h.storedManifest(meeting);
    ASSERT_TRUE(manifest.playback.has_value());
    ASSERT_EQ(manifest.playback->parts.size(), 2u);
    EXPECT_EQ(manifest.playback->parts[0].size, partSize);
    EXPECT_EQ(manifest.playback->parts[1], (MediaPart{partSize, 1, digestOf(bytes, partSize, partSize + 1)}));
    ASSERT_EQ(manifest.tracks.count("microphone"), 1u);
    EXPECT_EQ(manifest.tracks["microphone"].parts.size(), 1u);
    EXPECT_EQ(manifest.tracks["microphone"].parts[0].size, partSize);
}

TEST_F(MediaTransferUploadTests, CallsDuringAPassAreFoldedIntoOneMoreWalk) {
    Gate gate;
    // The hook stops the pass inside its first status read. It is used up by that call, so the
    // second walk runs through without a block.
    h.engine.onNextStatus = [&] { gate.pass(); };
    std::thread pass([&] { h.transfer->uploadPending(); });
    gate.waitUntilBlocked();
    for (int i = 0; i < 3; ++i)
        h.transfer->uploadPending(); // returns at once: a pass runs
    gate.open();
    pass.join();

    // An empty library reads the status once per walk: the first and exactly one more.
    EXPECT_EQ(h.engine.statusReads, 2);
    EXPECT_EQ(MediaTransferProbe::retries(*h.transfer), 0);
    // Two walks but one finished pass, so the generation moves from 0 to 1, not 2.
    EXPECT_EQ(MediaTransferProbe::retryGeneration(*h.transfer), 1u);
}

TEST_F(MediaTransferUploadTests, NothingGoesUpWhileTheEngineHoldsAudioBackOrIsNotOn) {
    struct Case {
        const char* name;
        LibrarySync::Status status;
        bool waitsForSpace;
        bool uploads;
    };
    // The waitsForSpace flag is what holds audio back, not the storageFull pause: paused for space
    // without the flag still uploads, and the flag stops uploads even when the status is on.
    const std::vector<Case> cases = {
        {"on", LibrarySync::Status::on, false, true},
        {"paused for space", LibrarySync::paused(LibrarySync::PauseReason::storageFull), false, true},
        {"audio waits for space", LibrarySync::Status::on, true, false},
        {"locked", LibrarySync::Status::locked, false, false},
        {"off", LibrarySync::Status::off, false, false},
        {"signed out", LibrarySync::paused(LibrarySync::PauseReason::signedOut), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferHarness one;
        one.engine.currentStatus = c.status;
        one.engine.waitsForSpace = c.waitsForSpace;
        Meeting meeting = one.addEnhancedMeeting(patternBytes(10));
        one.transfer->uploadPending();
        EXPECT_EQ(one.storedManifest(meeting).playback.has_value(), c.uploads);
        // A pass that ends early does not count as complete.
        EXPECT_EQ(MediaTransferProbe::retryGeneration(*one.transfer), c.uploads ? 1u : 0u);
    }
}

// Each meeting would go up but for one thing: its state, its missing generation, its deletion or
// its missing file.
TEST_F(MediaTransferUploadTests, OnlyAMadePlaybackOfACurrentGenerationGoesUp) {
    Meeting transcribed = h.addEnhancedMeeting(patternBytes(10));
    transcribed.state = Meeting::State::transcribed;
    h.store.save(transcribed);
    Meeting noGeneration = h.addEnhancedMeeting(patternBytes(10));
    noGeneration.playbackGeneration.reset();
    h.store.save(noGeneration);
    Meeting deleted = h.addEnhancedMeeting(patternBytes(10));
    h.store.setDeleted(deleted.id, Date{729'000'000});
    Meeting noFile = h.addEnhancedMeeting(patternBytes(10));
    fs::remove(h.store.playbackURL(noFile));

    h.transfer->uploadPending();
    EXPECT_TRUE(h.server->records().empty());
    EXPECT_TRUE(h.engine.retired.empty());
}

TEST_F(MediaTransferUploadTests, APlaybackTheServerAgreedOnIsAdoptedWithoutUploading) {
    auto bytes = patternBytes(1500);
    Meeting meeting = h.addEnhancedMeeting(bytes, 3);
    MediaManifest agreed;
    // The agreed entry matches the local file in size and digest, and the meeting in generation
    // and revision 3. It lists no parts, which is why the later replacement has no names to
    // retire.
    agreed.playback = MediaFile{1500, digestBytes(bytes), {}, meeting.playbackGeneration, 3};
    h.engine.agree(meeting.id, agreed, meeting.playbackGeneration);

    // One the server agreed on without a revision is adopted once, not written again at every pass.
    Meeting unrevised = h.addEnhancedMeeting(bytes);
    MediaManifest agreedUnrevised;
    agreedUnrevised.playback = MediaFile{1500, digestBytes(bytes), {}, unrevised.playbackGeneration, {}};
    h.engine.agree(unrevised.id, agreedUnrevised, unrevised.playbackGeneration);

    h.transfer->uploadPending();
    EXPECT_EQ(h.storedManifest(meeting).playback, agreed.playback);
    EXPECT_EQ(h.storedManifest(unrevised).playback, agreedUnrevised.playback);
    EXPECT_EQ(h.media.savedRecordCount(), 0);
    EXPECT_TRUE(h.engine.retired.empty());
    // A rewrite in place would change the modification time, and one through a new file renamed
    // over the old would change the inode, so both are compared.
    const fs::path state = h.state.directory() / "media" / (unrevised.id.uuidString() + ".json");
    auto written = fs::last_write_time(state);
    struct stat before {};
    ::stat(state.c_str(), &before);
    h.transfer->uploadPending();
    struct stat after {};
    ::stat(state.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(state), written);

    // Another revision of the meeting's playback is not the agreed one: it goes up.
    meeting.playbackRevision = 4;
    h.store.save(meeting);
    h.transfer->uploadPending();
    EXPECT_EQ(h.storedManifest(meeting).playback->revision, 4);
    EXPECT_EQ(h.media.savedRecordCount(), 2);
    ASSERT_EQ(h.engine.retired.size(), 1u);
    EXPECT_EQ(h.engine.retired[0].names.size(), 0u); // the agreed entry listed no parts
}

TEST_F(MediaTransferUploadTests, APlaybackAdoptedWithoutRevisionGoesAgainAndNeverRetiresTheNamesItJustSaved) {
    auto bytes = patternBytes(2500);
    Meeting meeting = h.addEnhancedMeeting(bytes);
    const UUID generation = *meeting.playbackGeneration;
    // Adopted from an agreed manifest that wrote no revision: it counts as revision 1 there, never here.
    MediaManifest adopted;
    adopted.playback = MediaFile{2500, digestBytes(bytes), {}, generation, std::nullopt};
    // The old entry has one part more than the new file needs: 2500 bytes cut at 1000 give parts 0
    // to 2, and part 3 is the one left over.
    adopted.playback->parts = {MediaPart{0, 1000, {}}, MediaPart{1000, 1000, {}}, MediaPart{2000, 500, {}},
                               MediaPart{2500, 0, {}}};
    // This is stored on this computer alone. The engine has no agreed facts for the meeting, so
    // there is nothing to adopt and the pass uploads.
    h.state.saveMediaState(adopted, meeting.id);

    h.transfer->uploadPending();
    EXPECT_EQ(h.storedManifest(meeting).playback->revision, 1);
    // An entry without a revision names its parts as revision 1, the same names the pass has just
    // saved. Retiring all of 0 to 3 would delete the live parts when the delay runs out.
    ASSERT_EQ(h.engine.retired.size(), 1u);
    // The three names the new file uses are its only copy on the server; only the fourth is left over.
    EXPECT_EQ(h.engine.retired[0].names, (std::vector<RecordName>{RecordName::playback(generation, 1, 3)}));
}

TEST_F(MediaTransferUploadTests, AReplacedPlaybackRetiresTheOldGenerationsParts) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(1500));
    const UUID first = *meeting.playbackGeneration;
    h.transfer->uploadPending();

    meeting.playbackGeneration = UUID::random();
    h.store.save(meeting);
    writeBytes(h.store.playbackURL(meeting), patternBytes(800, 9));
    h.transfer->uploadPending();

    // The first upload's call, with no names, comes first, so the replacement is the second. Its
    // names carry the old generation, and 1500 bytes made parts 0 and 1.
    ASSERT_EQ(h.engine.retired.size(), 2u);
    EXPECT_EQ(h.engine.retired[1].names, (std::vector<RecordName>{RecordName::playback(first, 1, 0),
                                                                  RecordName::playback(first, 1, 1)}));
    EXPECT_EQ(h.engine.retired[1].delay, 2'592'000);
    EXPECT_EQ(h.storedManifest(meeting).playback->generation, meeting.playbackGeneration);
}

TEST_F(MediaTransferUploadTests, TracksGoUpOnceCompactedAndAgainAsTheNextRevisionOnlyOnTheOwner) {
    LogCapture log(h.folder.path());
    Meeting meeting = h.addRecordedMeeting();
    // Still in segments: two files in the track folder.
    auto folder = h.store.audioDirectory(meeting) / "microphone";
    writeBytes(folder / "0001.caf", patternBytes(100));
    writeBytes(folder / "0002.caf", patternBytes(100));
    h.transfer->uploadPending();
    EXPECT_TRUE(h.server->records().empty());

    fs::remove_all(folder);
    h.writeTrack(meeting, AudioSource::microphone, patternBytes(1200));
    h.transfer->uploadPending();
    const std::string id = meeting.id.uuidString();
    EXPECT_EQ(h.storedNames(),
              (std::vector<std::string>{"track." + id + ".microphone.0", "track." + id + ".microphone.1"}));
    auto first = h.storedManifest(meeting).tracks.at("microphone");
    // A first track is stored without a revision and its names have no revision in them, yet it
    // counts as revision 1, so the next one is 2.
    EXPECT_EQ(first.revision, std::nullopt);
    EXPECT_EQ(first.generation, std::nullopt);
    ASSERT_EQ(h.engine.retired.size(), 1u);
    EXPECT_TRUE(h.engine.retired[0].names.empty());
    EXPECT_EQ(h.engine.retired[0].delay, 86'400);

    // The same size is the same track: nothing is asked or sent.
    h.writeTrack(meeting, AudioSource::microphone, patternBytes(1200, 5));
    h.transfer->uploadPending();
    EXPECT_EQ(h.engine.ownsAsked, 0);
    EXPECT_EQ(h.engine.retired.size(), 1u);

    // Another size on a computer that does not own the meeting stays here.
    h.engine.owns = false;
    h.writeTrack(meeting, AudioSource::microphone, patternBytes(2000, 5));
    h.transfer->uploadPending();
    EXPECT_EQ(h.engine.ownsAsked, 1);
    EXPECT_EQ(h.engine.retired.size(), 1u);

    // The refused pass does not stand in the way of a later one: the same file goes up as soon as
    // the engine says yes. Its 2000 bytes make parts 0 and 1.
    h.engine.owns = true;
    h.transfer->uploadPending();
    auto second = h.storedManifest(meeting).tracks.at("microphone");
    EXPECT_EQ(second.revision, 2);
    EXPECT_EQ(second.size, 2000);
    EXPECT_TRUE(h.server->record(RecordName::track(meeting.id, "microphone", 2, 1)).has_value());
    EXPECT_EQ(RecordName::track(meeting.id, "microphone", 2, 1).text(), "track." + id + ".microphone.r2.1");
    ASSERT_EQ(h.engine.retired.size(), 2u);
    EXPECT_EQ(h.engine.retired[1].names,
              (std::vector<RecordName>{RecordName::track(meeting.id, "microphone", 1, 0),
                                       RecordName::track(meeting.id, "microphone", 1, 1)}));
    EXPECT_EQ(h.engine.retired[1].delay, 86'400);
    EXPECT_TRUE(log.contains("sync: replaced the microphone track of " + id.substr(0, 8) +
                             " on your sync server, 1 KB → 2 KB"));
}

// The meeting has no track file here, so the agreed entry alone is enough to fill the stored
// state, and nothing is sent.
TEST_F(MediaTransferUploadTests, AnAgreedTrackIsCopiedIntoTheMediaState) {
    Meeting meeting = h.addRecordedMeeting();
    MediaManifest agreed;
    agreed.tracks["system"] = MediaFile{500, digestBytes(patternBytes(500)), {MediaPart{0, 500, {}}}, {}, {}};
    h.engine.agree(meeting.id, agreed, std::nullopt);
    h.transfer->uploadPending();
    EXPECT_EQ(h.storedManifest(meeting).tracks, agreed.tracks);
    EXPECT_EQ(h.media.savedRecordCount(), 0);
}

TEST_F(MediaTransferUploadTests, AStoppedUploadResumesAtTheFirstMissingPart) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(3500));
    const UUID generation = *meeting.playbackGeneration;
    // 3500 bytes make parts 0 to 3. The fault hits one save of part 2, and the second pass gets
    // through.
    h.server->inject(FakeCloudServer::Fault::failSave(RecordName::playback(generation, 1, 2),
                                                      SyncSendFailure::other("disk")));
    h.transfer->uploadPending();
    EXPECT_EQ(h.media.savedRecordCount(), 3); // parts 0 and 1 saved, part 2 refused
    // The manifest gets its entry only after the last part, so a broken-off upload leaves none,
    // and the next pass has to find out which parts are already saved.
    EXPECT_FALSE(h.storedManifest(meeting).playback.has_value());
    EXPECT_TRUE(fs::is_empty(h.cache())); // the refused part left no work folder

    h.transfer->uploadPending();
    EXPECT_EQ(h.media.savedRecordCount(), 5); // parts 2 and 3 only
    EXPECT_EQ(h.storedManifest(meeting).playback->parts.size(), 4u);
}

TEST_F(MediaTransferUploadTests, APartWhoseBodyDoesNotOpenIsSentAgainReplacingTheRecord) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(1500));
    const UUID generation = *meeting.playbackGeneration;
    const RecordName damaged = RecordName::playback(generation, 1, 0);
    h.server->createZones({SyncZone::media});
    // Goes straight to the server, not through the transfer, so the pass finds the name taken by a
    // record with an unreadable body and no asset.
    h.server->send({SyncRecord{damaged, {1, 2, 3}, std::nullopt, std::nullopt}}, {});

    h.transfer->uploadPending();
    EXPECT_EQ(bodyPart(h, damaged).size, 1000);
    EXPECT_TRUE(h.server->record(damaged)->asset.has_value());
    EXPECT_TRUE(h.server->record(RecordName::playback(generation, 1, 1))->asset.has_value());
}

TEST_F(MediaTransferUploadTests, TheFirstPassSweepsWorkFoldersACrashLeftAndNothingElse) {
    fs::create_directories(h.cache() / "uploading-1F2E" / "nested");
    writeBytes(h.cache() / "uploading-1F2E" / "source", patternBytes(10));
    // Its name does not begin with "uploading-", so the sweep leaves it in the cache.
    writeBytes(h.cache() / "playback.X.r1.0.cvf", patternBytes(10));
    h.transfer->uploadPending();
    EXPECT_FALSE(fs::exists(h.cache() / "uploading-1F2E"));
    EXPECT_TRUE(fs::exists(h.cache() / "playback.X.r1.0.cvf"));

    // Only once in the transfer's life.
    fs::create_directories(h.cache() / "uploading-2");
    h.transfer->uploadPending();
    EXPECT_TRUE(fs::exists(h.cache() / "uploading-2"));
}

TEST_F(MediaTransferUploadTests, WorkFoldersAndTheirFilesArePrivate) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(1500));
    // Readable to others, so a work copy that kept the source's mode would show up as 0644 rather
    // than 0600.
    fs::permissions(h.store.playbackURL(meeting), fs::perms(0644));
    struct Seen {
        mode_t folder = 0, source = 0, part = 0;
    } seen;
    // The work folder is gone once the upload ends, so its modes are noted from inside a save. If
    // the hook never ran, the fields would stay 0 and the checks would fail.
    h.media.onNextSave([&] {
        for (const auto& entry : fs::directory_iterator(h.cache())) {
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            seen.folder = info.st_mode & 0777;
            ::stat((entry.path() / "source").c_str(), &info);
            seen.source = info.st_mode & 0777;
            ::stat((entry.path() / "part0").c_str(), &info);
            seen.part = info.st_mode & 0777;
        }
    });
    h.transfer->uploadPending();
    EXPECT_EQ(seen.folder, 0700u);
    EXPECT_EQ(seen.source, 0600u);
    EXPECT_EQ(seen.part, 0600u);
}

} // namespace
} // namespace corvanel::test
