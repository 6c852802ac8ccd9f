#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <gmock/gmock.h>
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
    // Puts another asset under an existing part record on the server.
    void replaceAsset(const RecordName& name, const fs::path& asset) {
        auto stored = cloud->record(name);
        ASSERT_TRUE(stored.has_value());
        auto result = cloud->send({SyncRecord{name, stored->body, asset, stored->systemFields}}, {});
        ASSERT_TRUE(result.failures.empty());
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

    // A mac keeps no part once used, the transport's fetched file is taken, and a download changes no
    // media state.
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_FALSE(fs::exists(b.media.scratch() / "current"));
    EXPECT_FALSE(b.state.mediaState(meeting.id).has_value());
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::stat(b.cache().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(MediaTransferDownloadTests, APartThatFailsItsCheckIsFetchedOnceMoreAndThenIsDamaged) {
    auto bytes = patternBytes(2500, 8);
    Meeting meeting = uploadedPlayback(bytes);
    const RecordName first = RecordName::playback(*meeting.playbackGeneration, 1, 0);
    const fs::path cached = b.cache() / (first.text() + ".cvf");
    auto encryptInto = [&](const fs::path& file, const std::vector<std::uint8_t>& plain,
                           const LibraryKey& key) {
        fs::path source = b.folder.path() / "plain";
        writeBytes(source, plain);
        fs::create_directories(file.parent_path());
        EncryptedFile::encrypt(source, std::nullopt, file, key, first.text());
    };
    // The server's copy of part 0 under another library key: it can never pass.
    auto serverPartUnderAnotherKey = [&] {
        fs::path asset = b.folder.path() / "other.cvf";
        encryptInto(asset, {bytes.begin(), bytes.begin() + 1000}, LibraryKey::generate());
        replaceAsset(first, asset);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool passes;
        int fetches;
    };
    const std::vector<Case> cases = {
        {"a cached part that does not decrypt", [&] { writeBytes(cached, patternBytes(300)); }, true, 3},
        {"a cached part one byte longer",
         [&] {
             encryptInto(cached, {bytes.begin(), bytes.begin() + 1001}, *a.engine.key);
         },
         true, 3},
        {"a cached part one byte shorter",
         [&] {
             encryptInto(cached, {bytes.begin(), bytes.begin() + 999}, *a.engine.key);
         },
         true, 3},
        {"a cached part that passes",
         [&] {
             encryptInto(cached, {bytes.begin(), bytes.begin() + 1000}, *a.engine.key);
         },
         true, 2},
        {"the server's part under another key", serverPartUnderAnotherKey, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(b.store.playbackURL(meeting));
        counting.fetches = 0;
        c.prepare();
        if (c.passes) {
            transfer->ensurePlaybackFile(meeting.id);
            EXPECT_EQ(readBytes(b.store.playbackURL(meeting)), bytes);
        } else {
            try {
                transfer->ensurePlaybackFile(meeting.id);
                ADD_FAILURE() << "no error";
            } catch (const MediaError& error) {
                EXPECT_EQ(error.code(), MediaError::Code::damaged);
            }
            EXPECT_FALSE(fs::exists(b.store.playbackURL(meeting)));
        }
        EXPECT_EQ(counting.fetches.load(), c.fetches);
        EXPECT_FALSE(fs::exists(cached));
    }
}

TEST_F(MediaTransferDownloadTests, AMacLetsUsedPartsGoAndAReaderKeepsThemUntilRemoved) {
    Meeting meeting = uploadedPlayback(patternBytes(2500));
    const std::string generation = meeting.playbackGeneration->uuidString();
    transfer->ensurePlaybackFile(meeting.id);
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_FALSE(transfer->hasDownloadedPlayback(meeting.id));

    b.engine.engineRole = LibrarySync::Role::reader;
    fs::remove(b.store.playbackURL(meeting));
    transfer->ensurePlaybackFile(meeting.id);
    EXPECT_EQ(cacheFiles(), (std::vector<std::string>{"playback." + generation + ".r1.0.cvf",
                                                      "playback." + generation + ".r1.1.cvf",
                                                      "playback." + generation + ".r1.2.cvf"}));
    EXPECT_TRUE(transfer->hasDownloadedPlayback(meeting.id));
    // The next read takes the cached parts and fetches nothing.
    counting.fetches = 0;
    EXPECT_EQ(transfer->playbackData(meeting.id), readBytes(b.store.playbackURL(meeting)));
    EXPECT_EQ(counting.fetches.load(), 0);
    struct stat info {};
    ::stat((b.cache() / cacheFiles()[0]).c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    transfer->removeDownloads(meeting.id);
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_FALSE(transfer->hasDownloadedPlayback(meeting.id));
}

TEST_F(MediaTransferDownloadTests, ASecondRequestForTheSameFileJoinsTheDownloadUnderWay) {
    Meeting meeting = uploadedPlayback(patternBytes(2500));
    const fs::path destination = b.store.playbackURL(meeting);
    counting.hold = std::make_shared<Gate>();
    std::atomic<int> joinerProgress{0};
    auto first = std::async(std::launch::async, [&] { return transfer->ensurePlaybackFile(meeting.id); });
    counting.hold->waitUntilBlocked();
    auto second = std::async(std::launch::async, [&] {
        return transfer->ensurePlaybackFile(meeting.id, [&](double) { joinerProgress.fetch_add(1); });
    });
    MediaTransferProbe::waitForJoined(*transfer, destination, 1);
    counting.hold->open();
    EXPECT_EQ(first.get(), destination);
    EXPECT_EQ(second.get(), destination);
    EXPECT_EQ(counting.fetches.load(), 3); // one download of three parts
    EXPECT_EQ(joinerProgress.load(), 0);
    EXPECT_EQ(MediaTransferProbe::joinedDownloads(*transfer, destination), -1); // the entry is gone
}

TEST_F(MediaTransferDownloadTests, APlaybackFileAlreadyHereIsKeptAndAnotherIsReplacedOnlyByACheckedOne) {
    auto bytes = patternBytes(2500, 2);
    Meeting meeting = uploadedPlayback(bytes);
    const fs::path destination = b.store.playbackURL(meeting);
    writeBytes(destination, bytes);
    EXPECT_EQ(transfer->ensurePlaybackFile(meeting.id), destination);
    EXPECT_EQ(counting.fetches.load(), 0);

    // A crash left a work file beside an older playback; the server's last part is damaged.
    auto older = patternBytes(700, 9);
    writeBytes(destination, older);
    writeBytes(fs::path(destination.string() + ".download"), patternBytes(5000));
    const RecordName last = RecordName::playback(*meeting.playbackGeneration, 1, 2);
    const fs::path original = b.folder.path() / "original";
    fs::copy_file(*cloud->record(last)->asset, original);
    fs::path garbage = b.folder.path() / "garbage";
    writeBytes(garbage, patternBytes(600));
    replaceAsset(last, garbage);
    EXPECT_THROW(transfer->ensurePlaybackFile(meeting.id), MediaError);
    EXPECT_EQ(readBytes(destination), older);
    EXPECT_FALSE(fs::exists(destination.string() + ".download"));

    // A connection lost half-way leaves the older file too, and the next request completes.
    replaceAsset(last, original);
    b.media.failNextFetch(
        std::make_exception_ptr(SyncConnectionError(SyncConnectionError::Code::connectionLost, "reset")), 1);
    EXPECT_THROW(transfer->ensurePlaybackFile(meeting.id), SyncConnectionError);
    EXPECT_EQ(readBytes(destination), older);
    EXPECT_FALSE(fs::exists(destination.string() + ".download"));
    transfer->ensurePlaybackFile(meeting.id);
    EXPECT_EQ(readBytes(destination), bytes);
}

TEST_F(MediaTransferDownloadTests, ProgressCountsTheFilesBytesAndAnEmptyFileReportsNothingDone) {
    Meeting meeting = uploadedPlayback(patternBytes(3000));
    std::mutex mutex;
    std::vector<double> seen;
    auto record = [&](double fraction) {
        std::lock_guard lock(mutex);
        seen.push_back(fraction);
    };
    transfer->ensurePlaybackFile(meeting.id, record);
    // The transport's halves of each part, then the part done.
    const double third = 1.0 / 3;
    EXPECT_THAT(seen,
                ::testing::Pointwise(::testing::DoubleNear(1e-12),
                                     std::vector<double>{third / 2, third, third, third + third / 2,
                                                         2 * third, 2 * third, 2 * third + third / 2, 1, 1}));
    EXPECT_EQ(seen.back(), 1); // never more

    Meeting empty = uploadedPlayback({});
    seen.clear();
    transfer->ensurePlaybackFile(empty.id, record);
    EXPECT_EQ(readBytes(b.store.playbackURL(empty)).size(), 0u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 0);
}

TEST_F(MediaTransferDownloadTests, OnlyTracksTheAgreedRecordListsAndThisComputerLacksAreFetched) {
    Meeting meeting = a.addRecordedMeeting();
    a.writeTrack(meeting, AudioSource::microphone, patternBytes(1500, 1));
    a.writeTrack(meeting, AudioSource::system, patternBytes(1500, 2));
    a.transfer->uploadPending();
    share(meeting);

    // Both compacted here already: nothing to fetch.
    b.writeTrack(meeting, AudioSource::microphone, patternBytes(10));
    b.writeTrack(meeting, AudioSource::system, patternBytes(10));
    transfer->ensureTracks(meeting.id);
    EXPECT_EQ(counting.fetches.load(), 0);

    // With only the system track listed, the missing microphone track is not asked for.
    fs::remove_all(b.store.audioDirectory(meeting));
    MediaManifest onlySystem = a.storedManifest(meeting);
    onlySystem.tracks.erase("microphone");
    b.engine.agree(meeting.id, onlySystem, std::nullopt);
    std::vector<double> seen;
    transfer->ensureTracks(meeting.id, [&](double fraction) { seen.push_back(fraction); });
    EXPECT_EQ(readBytes(b.trackFile(meeting, AudioSource::system)), patternBytes(1500, 2));
    EXPECT_FALSE(fs::exists(b.store.audioDirectory(meeting) / "microphone"));
    EXPECT_EQ(counting.fetches.load(), 2);
    EXPECT_EQ(seen.back(), 1);
}

TEST_F(MediaTransferDownloadTests, WhatCannotBeDownloadedSaysWhy) {
    Meeting meeting = uploadedPlayback(patternBytes(1500));
    const RecordName second = RecordName::playback(*meeting.playbackGeneration, 1, 1);
    auto codeOf = [&](const std::function<void()>& call) -> std::string {
        try {
            call();
            return "no error";
        } catch (const MediaError& error) {
            switch (error.code()) {
            case MediaError::Code::notInCloud:
                return "notInCloud";
            case MediaError::Code::damaged:
                return "damaged";
            case MediaError::Code::retryLater:
                return "retryLater";
            case MediaError::Code::uploadFailed:
                return "uploadFailed";
            }
        } catch (const LibrarySync::SyncError& error) {
            return error.code() == LibrarySync::SyncError::Code::noLibraryKey ? "noLibraryKey" : "sync";
        } catch (const FileError& error) {
            return error.code() == FileError::Code::noSuchFile ? "noSuchFile" : "file";
        }
        return "other";
    };
    auto playback = [&] { transfer->ensurePlaybackFile(meeting.id); };
    auto tracks = [&] { transfer->ensureTracks(meeting.id); };
    MediaManifest agreed = a.storedManifest(meeting);

    EXPECT_EQ(codeOf([&] { transfer->ensurePlaybackFile(UUID::random()); }), "noSuchFile");
    EXPECT_EQ(codeOf(tracks), "notInCloud"); // no tracks listed

    b.engine.key.reset();
    EXPECT_EQ(codeOf(playback), "noLibraryKey");
    EXPECT_EQ(counting.fetches.load(), 0);
    b.engine.key = a.engine.key;

    MediaManifest withoutGeneration = agreed;
    withoutGeneration.playback->generation.reset();
    b.engine.agree(meeting.id, withoutGeneration, std::nullopt);
    EXPECT_EQ(codeOf(playback), "notInCloud");
    b.engine.facts.clear();
    EXPECT_EQ(codeOf(playback), "notInCloud");
    b.engine.agree(meeting.id, agreed, meeting.playbackGeneration);

    // A part record without its asset is not on the server, not damaged.
    auto body = cloud->record(second);
    cloud->send({SyncRecord{second, body->body, std::nullopt, body->systemFields}}, {});
    EXPECT_EQ(codeOf(playback), "notInCloud");
    cloud->send({}, {second});
    EXPECT_EQ(codeOf(playback), "notInCloud");
    // The transport's own failure passes unchanged, with no second attempt.
    counting.fetches = 0;
    b.media.failNextFetch(std::make_exception_ptr(MediaError::retryLater(3.0)), 1);
    EXPECT_EQ(codeOf(playback), "retryLater");
    EXPECT_EQ(counting.fetches.load(), 1);
    EXPECT_FALSE(fs::exists(b.store.playbackURL(meeting)));
}

TEST_F(MediaTransferDownloadTests, OnlyTheCurrentGenerationsPlaybackCountsAsThere) {
    const UUID current = UUID::random();
    MediaManifest withPlayback;
    withPlayback.playback = MediaFile{10, digestBytes(patternBytes(10)), {}, current, 1};
    MediaManifest unnamed = withPlayback;
    unnamed.playback->generation.reset();
    struct Case {
        const char* name;
        std::optional<MediaManifest> manifest;
        std::optional<UUID> playbackGeneration;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no agreed record", std::nullopt, current, false},
        {"no playback listed", MediaManifest{}, current, false},
        {"the current generation", withPlayback, current, true},
        {"an earlier generation", withPlayback, UUID::random(), false},
        {"neither names one", unnamed, std::nullopt, true},
        {"only the meeting names one", unnamed, current, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UUID meeting = UUID::random();
        if (c.manifest)
            b.engine.agree(meeting, *c.manifest, c.playbackGeneration);
        EXPECT_EQ(transfer->hasPlayback(meeting), c.expected);
    }
}

} // namespace
} // namespace corvanel::test
