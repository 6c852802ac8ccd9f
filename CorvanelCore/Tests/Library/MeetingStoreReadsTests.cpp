#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/LibraryFileWriter.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace corvanel;

// The reads of a meeting's files go beside the store's other operations: these check them against
// writes of the same meeting made meanwhile, on real files.

namespace {

// The store's writes as they replace files (one rename each), without waiting for the device, and each
// file given the same modification time, as a file system whose clock ticks coarsely gives the writes
// made within one tick. Versions of a file of one size then share a stamp: only the store's own
// bookkeeping tells them apart.
class StillClockWriter final : public LibraryFileWriter {
public:
    void write(const std::filesystem::path& destination, std::string_view bytes) override {
        AtomicFile::write(destination, bytes, 0600, AtomicFile::Durability::started);
        const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
        if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0)
            throw FileError::fromErrno(errno, destination, "set the time of");
    }
};

// Version `n` of each file of one meeting, all versions of a file of one size.
struct Versions {
    Meeting meeting{.id = UUID::random(),
                    .title = numbered(0),
                    .createdAt = Date{780'000'000},
                    .localeIdentifier = "en_US",
                    .state = Meeting::State::transcribed};

    static std::string numbered(int n) {
        char text[8];
        std::snprintf(text, sizeof text, "v%04d", n);
        return text;
    }
    static int number(const std::string& text) {
        return text.size() == 5 && text[0] == 'v' ? std::stoi(text.substr(1)) : -1;
    }

    Meeting at(int n) const {
        Meeting version = meeting;
        version.title = numbered(n);
        return version;
    }
    static SpeakerActivity activity(int n) {
        SpeakerActivity activity;
        activity.app = "zoom";
        activity.participants = {{.id = "p1", .name = "Dana"}};
        activity.speaking = {{.participant = "p1", .start = 1000.0 + n, .end = 2000.0 + n}};
        return activity;
    }
    static VoiceprintMap voiceprints(int n) {
        return {{SpeakerID::cluster(1),
                 Voiceprint{std::string(Voiceprint::currentModel), {0.6f, 0.8f}, 1000.0 + n}}};
    }
    static TranscriptDocument transcript(int n) {
        return TranscriptDocument(
            {Utterance{*UUID::parse("A1F0C3D2-1111-4222-8333-444455556666"), AudioSource::system,
                       SpeakerID::cluster(1), "line", 1, 2.5, true}},
            {{"spk-1", SpeakerInfo{numbered(n), 1}}}, std::nullopt);
    }

    void write(MeetingStore& store, int n) const {
        store.save(at(n));
        store.saveSpeakerActivity(activity(n), meeting);
        store.saveVoiceprints(voiceprints(n), meeting);
        store.save(transcript(n), meeting.id);
    }
};

// What a reader saw that it should not have, the first few of it.
struct Faults {
    std::mutex mutex;
    std::vector<std::string> seen;

    void add(const std::string& fault) {
        std::lock_guard lock(mutex);
        if (seen.size() < 8)
            seen.push_back(fault);
    }
};

} // namespace

TEST(MeetingStoreReadsTest, ReadsBesideWritesOfTheMeetingGetAWholeVersionNeverOlderThanTheLastWritten) {
    // Each read must give a whole version of its file, never an error, and never one older than the last
    // version whose write had returned before the read began; a cache that kept a decode over a write
    // made meanwhile would give such an older one once the files share a stamp.
    test::TemporaryFolder folder;
    MeetingStore store(folder.path() / "Library", std::make_shared<StillClockWriter>());
    const Versions versions;
    store.create(versions.meeting);
    versions.write(store, 0);

    constexpr int lastVersion = 1000;
    std::atomic<int> written{0};
    std::atomic<bool> done{false};
    Faults faults;
    auto reader = [&] {
        while (!done.load()) {
            const int atLeast = written.load();
            auto check = [&](const char* what, int version) {
                if (version < atLeast || version > lastVersion)
                    faults.add(std::string(what) + " read version " + std::to_string(version) + " after " +
                               std::to_string(atLeast) + " was written");
            };
            try {
                check("meeting.json", Versions::number(store.meeting(versions.meeting.id).title));
            } catch (const std::exception& error) {
                faults.add(std::string("meeting.json: ") + error.what());
            }
            std::optional<SpeakerActivity> activity = store.speakerActivity(versions.meeting);
            check("speaker-activity.json", activity && activity->speaking.size() == 1
                                               ? static_cast<int>(activity->speaking[0].start) - 1000
                                               : -1);
            VoiceprintMap voiceprints = store.voiceprints(versions.meeting);
            auto voiceprint = voiceprints.find(SpeakerID::cluster(1));
            check("voiceprints.json",
                  voiceprint != voiceprints.end() ? static_cast<int>(voiceprint->second.speech) - 1000 : -1);
            std::optional<TranscriptHeader> header = store.transcriptHeader(versions.meeting.id);
            std::optional<SpeakerInfo> speaker =
                header ? header->speakerInfo(SpeakerID::cluster(1)) : std::nullopt;
            check("the transcript header", speaker ? Versions::number(speaker->name) : -1);
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(reader);
    for (int n = 1; n <= lastVersion; ++n) {
        versions.write(store, n);
        written.store(n);
    }
    done.store(true);
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(faults.seen, std::vector<std::string>{});

    // What the caches hold now is the last version.
    EXPECT_EQ(store.meeting(versions.meeting.id), versions.at(lastVersion));
    EXPECT_EQ(store.speakerActivity(versions.meeting), Versions::activity(lastVersion));
    EXPECT_EQ(store.voiceprints(versions.meeting), Versions::voiceprints(lastVersion));
    EXPECT_EQ(store.transcriptHeader(versions.meeting.id),
              TranscriptHeader(Versions::transcript(lastVersion)));
}

TEST(MeetingStoreReadsTest, ReadsOfAStagedMeetingFindItWhileItsBatchMovesItIn) {
    // A landing moves a staged folder to the root between a read's choice of folder and its opening of
    // the file: the read must still find the meeting, which is in the library throughout. Each kind of
    // read has a thread of its own, so none waits out a landing behind another that takes the lock.
    test::TemporaryFolder folder;
    MeetingStore store(folder.path() / "Library", std::make_shared<StillClockWriter>());
    constexpr int meetings = 60;
    std::vector<Versions> staged(meetings);
    std::atomic<int> published{-1};
    std::atomic<bool> done{false};
    Faults faults;
    using Read = std::function<bool(const Versions&)>;
    const std::pair<const char*, Read> reads[] = {
        {"meeting.json",
         [&](const Versions& versions) {
             try {
                 return store.meeting(versions.meeting.id) == versions.at(1);
             } catch (const std::exception& error) {
                 faults.add(error.what());
                 return false;
             }
         }},
        {"speaker-activity.json",
         [&](const Versions& versions) {
             return store.speakerActivity(versions.meeting) == Versions::activity(1);
         }},
        {"voiceprints.json",
         [&](const Versions& versions) {
             return store.voiceprints(versions.meeting) == Versions::voiceprints(1);
         }},
        {"the transcript header",
         [&](const Versions& versions) {
             return store.transcriptHeader(versions.meeting.id) == TranscriptHeader(Versions::transcript(1));
         }},
        {"the audio", [&](const Versions& versions) { return store.hasOriginalAudio(versions.meeting); }},
    };
    std::vector<std::thread> readers;
    // Each reader reads the last meeting once more after its batch landed.
    std::atomic<int> readAfterLast{0};
    for (const auto& [what, read] : reads) {
        readers.emplace_back([&, what = what, read = read] {
            bool readLast = false;
            while (!done.load()) {
                const int k = published.load();
                if (k < 0)
                    continue;
                // `meetings` once the last batch has landed.
                const bool afterLast = k == meetings;
                const int which = std::min(k, meetings - 1);
                if (!read(staged[which]))
                    faults.add(std::string(what) + " of meeting " + std::to_string(which) +
                               " is not as written");
                if (afterLast && !readLast) {
                    readLast = true;
                    readAfterLast.fetch_add(1);
                }
            }
        });
    }
    for (int k = 0; k < meetings; ++k) {
        MeetingStore::WriteBatch batch(store);
        store.create(staged[k].meeting);
        staged[k].write(store, 1);
        AtomicFile::write(store.trackDestination(staged[k].meeting, AudioSource::microphone), "segment");
        published.store(k);
        batch.land();
    }
    published.store(meetings);
    while (readAfterLast.load() < static_cast<int>(std::size(reads)))
        std::this_thread::yield();
    done.store(true);
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(faults.seen, std::vector<std::string>{});
}
