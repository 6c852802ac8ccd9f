/*
 * Runs two whole computers against one in-memory cloud and follows a recording from one to the
 * other and through its replacement. Each SyncingComputer has its own library, state, clock and
 * real engine; the two share the server and the library key. Computer A scans, uploads and sends
 * the meeting with its manifest, and B fetches that record, then downloads the files it describes.
 * The steps build on each other: the later ones use the revisions, the clock and the files the
 * earlier ones left. Moving the clock by hand decides when retired parts leave the server.
 */
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"
#include "CorvanelSync/Media/LibrarySyncMediaEngine.h"
#include "CorvanelSync/Media/MediaTransfer.h"
#include "CorvanelSync/Records/KeyRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

namespace fs = std::filesystem;

// One computer syncing with the shared in-memory cloud: the real engine over its library, bound to a media
// transfer of the real part size.
struct SyncingComputer {
    TemporaryFolder folder;
    MeetingStore store{folder.path()};
    SyncStateStore state{folder.path()};
    InMemoryLibraryKeyStore keys;
    std::shared_ptr<FakeSyncTransport> transport;
    FakeMediaTransport media;
    // The engine's clock, which stands still until a test moves it, so a due date can be checked
    // to the second.
    std::atomic<double> seconds{729'000'000};
    std::shared_ptr<LibrarySync> engine;
    std::unique_ptr<LibrarySyncMediaEngine> binding;
    std::unique_ptr<MediaTransfer> transfer;

    SyncingComputer(const std::shared_ptr<FakeCloudServer>& server, const LibraryKey& key,
                    const char* hardware)
        : transport(std::make_shared<FakeSyncTransport>(server, "user", std::nullopt, false)), media(server) {
        engine = std::make_shared<LibrarySync>(store, state, keys, *transport, &media, LibrarySync::Role::mac,
                                               hardware, std::nullopt, "Test computer", "Linux", "1.0",
                                               [this] { return Date{seconds.load()}; });
        transport->start(engine, std::nullopt);
        // Key, identity, cached key record and shadow are all stored before engine->start(), and
        // both computers are given the same key.
        keys.save(key, true);
        SyncStateStore::Identity identity = state.identity(std::string(hardware));
        identity.isEnabled = true;
        identity.keyID = key.id();
        state.saveIdentity(identity);
        auto verifier = key.verifier();
        KeyRecord record(key.id(), {verifier.begin(), verifier.end()}, std::vector<std::uint8_t>(40, 7),
                         Date{seconds.load()});
        state.saveCachedRecord(RecordBody::encode(record), RecordName::key());
        state.saveShadow(SyncStateStore::Shadow{std::vector<std::uint8_t>{1},
                                                state.cachedRecord(RecordName::key()), std::nullopt},
                         RecordName::key());
        engine->start();
        binding = std::make_unique<LibrarySyncMediaEngine>(*engine);
        // No part size is given, so the default applies, and the pause function returns at once,
        // so a retry does not hold up the test.
        transfer = std::make_unique<MediaTransfer>(*binding, media, state.directory() / "downloads",
                                                   [](double, std::stop_token) {});
    }
    // The transfer goes first, while the binding, engine and transport it works through are still
    // there, and then the transport stops.
    ~SyncingComputer() {
        transfer.reset();
        transport->stop();
    }
    fs::path track(const Meeting& meeting) {
        return store.audioDirectory(meeting) / "microphone" / "track.caf";
    }
};

TEST(MediaTransferTwoComputers, AudioRecordedOnOneComputerArrivesOnTheOtherAndReplacedPartsGoAfterADay) {
    auto server = std::make_shared<FakeCloudServer>();
    server->createZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    const LibraryKey key = LibraryKey::generate();
    SyncingComputer a(server, key, "hardware-a");
    SyncingComputer b(server, key, "hardware-b");

    Meeting meeting{.id = UUID::random(),
                    .title = "Review",
                    .createdAt = Date{728'000'000},
                    .duration = 1200,
                    .localeIdentifier = "en_US",
                    .state = Meeting::State::enhanced};
    meeting.playbackGeneration = UUID::random();
    a.store.create(meeting);
    // At the default part size of 47,185,920 bytes the track takes five parts, four full ones and
    // a last of 200,000,000 - 188,743,680 = 11,256,320 bytes; the playback fits in one.
    const auto track = patternBytes(200'000'000, 3);
    const auto playback = patternBytes(3'000'000, 4);
    writeBytes(a.track(meeting), track);
    writeBytes(a.store.playbackURL(meeting), playback);

    // The first send carries the meeting before any media is up; the second follows the upload,
    // once the manifest lists the parts, so that B can learn of them.
    a.engine->scan();
    a.transport->sendChanges();
    a.transfer->uploadPending();
    a.transport->sendChanges();
    ASSERT_TRUE(a.engine->meetingFacts(meeting.id).has_value());
    EXPECT_EQ(a.engine->meetingFacts(meeting.id)->media, *a.state.mediaState(meeting.id));

    b.transport->fetchChanges();
    ASSERT_TRUE(b.transfer->hasPlayback(meeting.id));
    EXPECT_EQ(readBytes(b.transfer->ensurePlaybackFile(meeting.id)), playback);
    b.transfer->ensureTracks(meeting.id);
    EXPECT_EQ(MediaTransfer::fileDigest(b.track(meeting)), MediaTransfer::fileDigest(a.track(meeting)));
    EXPECT_EQ(fs::file_size(b.track(meeting)), track.size());
    // What B downloaded is the server's already: its own pass adopts it and sends nothing.
    b.transfer->uploadPending();
    EXPECT_EQ(b.media.savedRecordCount(), 0);
    EXPECT_EQ(b.state.mediaState(meeting.id), a.state.mediaState(meeting.id));

    // A replaces its track with one of another size: revision 2 goes up, revision 1 leaves after a day.
    const std::vector<RecordName> first = {
        RecordName::track(meeting.id, "microphone", 1, 0), RecordName::track(meeting.id, "microphone", 1, 1),
        RecordName::track(meeting.id, "microphone", 1, 2), RecordName::track(meeting.id, "microphone", 1, 3),
        RecordName::track(meeting.id, "microphone", 1, 4)};
    // The size has to differ, since a track of the same size counts as unchanged. One million
    // bytes fit in one part, so revision 2 has part 0 alone.
    writeBytes(a.track(meeting), patternBytes(1'000'000, 5));
    a.transfer->uploadPending();
    a.transport->sendChanges();
    EXPECT_EQ(a.state.mediaState(meeting.id)->tracks.at("microphone").revision, 2);
    EXPECT_TRUE(server->record(RecordName::track(meeting.id, "microphone", 2, 0)).has_value());
    auto retired = a.state.retired();
    for (const RecordName& name : first) {
        ASSERT_TRUE(retired.contains(name)) << name.text();
        EXPECT_EQ(retired.at(name), Date{729'000'000 + 86'400.0});
    }
    // One second before the due date of 729,086,400 the parts stay; at exactly that second they
    // go.
    a.seconds = 729'000'000 + 86'399.0;
    a.engine->runHousekeeping(Date{a.seconds.load()});
    EXPECT_TRUE(server->record(first.front()).has_value());
    a.seconds = 729'000'000 + 86'400.0;
    a.engine->runHousekeeping(Date{a.seconds.load()});
    for (const RecordName& name : first)
        EXPECT_FALSE(server->record(name).has_value()) << name.text();

    // B follows the new revision; a lost connection half-way leaves its playback as it was.
    b.transport->fetchChanges();
    EXPECT_EQ(b.engine->meetingFacts(meeting.id)->media.tracks.at("microphone").revision, 2);
    // Ten bytes take the place of the good copy, so the next call has to download again.
    writeBytes(b.store.playbackURL(meeting), patternBytes(10));
    b.media.failNextFetch(
        std::make_exception_ptr(SyncConnectionError(SyncConnectionError::Code::connectionLost, "reset")), 1);
    EXPECT_THROW(b.transfer->ensurePlaybackFile(meeting.id), SyncConnectionError);
    EXPECT_EQ(readBytes(b.store.playbackURL(meeting)), patternBytes(10));
    EXPECT_EQ(readBytes(b.transfer->ensurePlaybackFile(meeting.id)), playback);

    // A full cloud pauses A's engine for space, and audio waits until it has room.
    server->setQuota(server->usedBytes());
    writeBytes(a.track(meeting), patternBytes(2'000'000, 6));
    a.transfer->uploadPending();
    EXPECT_EQ(a.engine->status(), LibrarySync::paused(LibrarySync::PauseReason::storageFull));
    EXPECT_TRUE(a.engine->audioWaitsForSpace());
    EXPECT_EQ(a.state.mediaState(meeting.id)->tracks.at("microphone").revision, 2);
}

} // namespace
} // namespace corvanel::test
