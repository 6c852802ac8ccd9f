#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace corvanel::test {
namespace {

namespace fs = std::filesystem;

// A media transport that counts fetches and can hold one until the test lets it go.
class CountingTransport : public MediaTransport {
public:
    explicit CountingTransport(MediaTransport& inner) : inner_(inner) {}
    Failures save(const std::vector<SyncRecord>& records, bool replacing) override {
        return inner_.save(records, replacing);
    }
    std::optional<std::vector<std::uint8_t>> storedBody(const RecordName& name) override {
        return inner_.storedBody(name);
    }
    std::optional<SyncRecord> fetch(const RecordName& name, const Progress& progress) override {
        fetches.fetch_add(1);
        if (hold)
            hold->pass();
        return inner_.fetch(name, progress);
    }
    Failures deleteRecords(const std::vector<RecordName>& names) override {
        return inner_.deleteRecords(names);
    }

    std::atomic<int> fetches{0};
    std::shared_ptr<Gate> hold;

private:
    MediaTransport& inner_;
};

// Computer A records and uploads; computer B, on the same cloud, downloads what its agreed record lists.
class MediaTransferDownloadTests : public ::testing::Test {
protected:
    std::shared_ptr<FakeCloudServer> cloud = std::make_shared<FakeCloudServer>();
    TransferHarness a{cloud};
    TransferHarness b{cloud};
    CountingTransport counting{b.media};
    std::unique_ptr<MediaTransfer> transfer; // B's, over the counting transport

    void SetUp() override {
        b.engine.key = a.engine.key;
        b.transfer.reset();
        transfer = std::make_unique<MediaTransfer>(b.engine, counting, b.cache(), b.wait.function(),
                                                   TransferHarness::smallPart);
    }
    void TearDown() override { transfer.reset(); }

    // The meeting as B holds it: its meeting file, and A's manifest as the agreed one.
    Meeting share(const Meeting& meeting) {
        b.store.create(meeting);
        b.engine.agree(meeting.id, a.storedManifest(meeting), meeting.playbackGeneration);
        return meeting;
    }
    Meeting uploadedPlayback(const std::vector<std::uint8_t>& bytes) {
        Meeting meeting = a.addEnhancedMeeting(bytes);
        a.transfer->uploadPending();
        return share(meeting);
    }
    std::vector<std::string> cacheFiles() {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(b.cache(), ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MediaTransferDownloadTests, APlaybackAndTracksRecordedOnOneComputerArriveByteIdenticalOnAnother) {
    auto playback = patternBytes(2500, 3);
    auto microphone = patternBytes(1000, 4);
    auto system = patternBytes(0);
    Meeting meeting = a.addEnhancedMeeting(playback);
    a.writeTrack(meeting, AudioSource::microphone, microphone);
    a.writeTrack(meeting, AudioSource::system, system);
    a.transfer->uploadPending();
    share(meeting);

    EXPECT_TRUE(transfer->hasPlayback(meeting.id));
    fs::path file = transfer->ensurePlaybackFile(meeting.id);
    EXPECT_EQ(file, b.store.playbackURL(meeting));
    EXPECT_EQ(readBytes(file), playback);
    transfer->ensureTracks(meeting.id);
    EXPECT_EQ(readBytes(b.trackFile(meeting, AudioSource::microphone)), microphone);
    EXPECT_EQ(readBytes(b.trackFile(meeting, AudioSource::system)), system);
    EXPECT_EQ(b.store.compactedTrackURL(meeting, AudioSource::microphone),
              b.trackFile(meeting, AudioSource::microphone));

    // A mac keeps no part once used, and a download changes no media state.
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_FALSE(b.state.mediaState(meeting.id).has_value());
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::stat(b.cache().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace corvanel::test
