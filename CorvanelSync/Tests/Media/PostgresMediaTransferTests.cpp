#include "CorvanelSync/Server/PostgresMediaTransport.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"
#include "CorvanelSync/Tests/Server/PostgresServerFixture.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// The transfer over the sync server's own media transport: what goes up from one computer comes down on
// another, and the server's answers about stored parts steer what is sent again.
class PostgresMediaTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = PostgresCluster::unavailable())
            GTEST_SKIP() << *reason;
        server.emplace();
        mediaA = std::make_shared<corvanel::PostgresMediaTransport>(server->connect());
        mediaB = std::make_shared<corvanel::PostgresMediaTransport>(server->connect());
        b.engine.key = a.engine.key;
        transferA = std::make_unique<MediaTransfer>(a.engine, *mediaA, a.cache(), a.wait.function(), 1000);
        transferB = std::make_unique<MediaTransfer>(b.engine, *mediaB, b.cache(), b.wait.function(), 1000);
    }
    void TearDown() override {
        transferA.reset();
        transferB.reset();
    }

    TransferHarness a;
    TransferHarness b;
    std::optional<PostgresServerFixture> server;
    std::shared_ptr<corvanel::PostgresMediaTransport> mediaA;
    std::shared_ptr<corvanel::PostgresMediaTransport> mediaB;
    std::unique_ptr<MediaTransfer> transferA;
    std::unique_ptr<MediaTransfer> transferB;
};

TEST_F(PostgresMediaTransfer, AudioGoesUpOnceAndComesDownWholeAndAPartWhoseBodyIsDamagedGoesAgain) {
    auto playback = patternBytes(2500, 11);
    auto track = patternBytes(1200, 12);
    Meeting meeting = a.addEnhancedMeeting(playback);
    a.writeTrack(meeting, AudioSource::system, track);
    transferA->uploadPending();
    const auto manifest = a.storedManifest(meeting);
    ASSERT_TRUE(manifest.playback.has_value());
    EXPECT_EQ(server->admin("SELECT count(*) FROM record WHERE zone = 'Media'"), "5\n");

    b.store.create(meeting);
    b.engine.agree(meeting.id, manifest, meeting.playbackGeneration);
    EXPECT_EQ(readBytes(transferB->ensurePlaybackFile(meeting.id)), playback);
    transferB->ensureTracks(meeting.id);
    EXPECT_EQ(readBytes(b.trackFile(meeting, AudioSource::system)), track);

    // Each part is found by its body: a pass over a replaced playback of the same bytes sends only the
    // part whose body no longer opens.
    const RecordName first = RecordName::playback(*meeting.playbackGeneration, 1, 0);
    const RecordName second = RecordName::playback(*meeting.playbackGeneration, 1, 1);
    auto tagOf = [&](const RecordName& name) {
        return server->admin("SELECT tag FROM record WHERE name = '" + name.text() + "'");
    };
    const std::string firstTag = tagOf(first), secondTag = tagOf(second);
    server->admin("UPDATE record SET body = '\\x00' WHERE name = '" + second.text() + "'");
    MediaManifest forgotten = manifest;
    forgotten.playback->revision.reset();
    a.state.saveMediaState(forgotten, meeting.id);
    transferA->uploadPending();
    EXPECT_EQ(a.storedManifest(meeting).playback, manifest.playback);
    EXPECT_EQ(tagOf(first), firstTag);
    EXPECT_NE(tagOf(second), secondTag);
    ASSERT_EQ(a.engine.retired.size(), 3u);
    EXPECT_TRUE(a.engine.retired.back().names.empty()); // the names just saved are the only copy
}

} // namespace
} // namespace corvanel::test
