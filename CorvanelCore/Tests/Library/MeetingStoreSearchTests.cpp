#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wraps the real reader: records the order meetings are read in, counts readers running at once, and
// can hold a reader until the test lets it go.
class Reader {
public:
    MeetingStore::IndexEntryReader function() {
        return [this](const Meeting& meeting, const fs::path& transcript, const std::string& stamp) {
            int running = ++running_;
            bool fails = false;
            {
                std::unique_lock lock(mutex_);
                mostAtOnce_ = std::max(mostAtOnce_, running);
                order_.push_back(meeting.id);
                std::size_t number = order_.size();
                fails = number == failingRead_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !holding_ || number < holdFrom_; });
            }
            --running_;
            if (fails)
                throw std::runtime_error("read failed");
            return IndexedMeeting::read(meeting, transcript, stamp);
        };
    }
    void hold() { holdFrom(1); }
    // Reads from this number on (counted from 1) wait until released.
    void holdFrom(std::size_t number) {
        std::lock_guard lock(mutex_);
        holding_ = true;
        holdFrom_ = number;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // The read with this number (from 1) throws.
    void failRead(std::size_t number) {
        std::lock_guard lock(mutex_);
        failingRead_ = number;
    }
    void waitForReads(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return order_.size() >= count; });
    }
    std::vector<UUID> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    int mostAtOnce() {
        std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UUID> order_;
    bool holding_ = false;
    std::size_t holdFrom_ = 1;
    std::size_t failingRead_ = 0;
    std::atomic<int> running_{0};
    int mostAtOnce_ = 0;
};

TranscriptDocument indexedTranscriptSaying(const std::string& text) {
    return TranscriptDocument({Utterance{UUID::random(), AudioSource::system, SpeakerID::cluster(1), text, 1, 2, true}},
                              {{"spk-1", SpeakerInfo{"Speaker 1", 1}}}, std::nullopt);
}

class MeetingStoreSearchTest : public ::testing::Test {
protected:
    fs::path root() const { return folder.path() / "Library"; }
    fs::path searchFolder() const { return root() / ".search"; }

    // A library written by an earlier run: meeting i was created i days after the first.
    std::vector<Meeting> makeLibrary(int count) {
        return makeLibrary(
            count, [](int i) { return indexedTranscriptSaying("line of meeting " + std::to_string(i)); });
    }
    std::vector<Meeting> makeLibrary(int count, const std::function<TranscriptDocument(int)>& transcriptOf) {
        MeetingStore writer(root());
        std::vector<Meeting> meetings;
        for (int i = 0; i < count; ++i) {
            Meeting meeting;
            meeting.id = UUID::random();
            meeting.title = "Meeting " + std::to_string(i);
            meeting.createdAt = Date{780000000.0 + i * 86400};
            meeting.localeIdentifier = "en_US";
            meeting.state = Meeting::State::transcribed;
            writer.create(meeting);
            writer.save(transcriptOf(i), meeting.id);
            meetings.push_back(meeting);
        }
        return meetings;
    }

    std::unique_ptr<MeetingStore> openStore() {
        auto store = std::make_unique<MeetingStore>(root());
        store->setSearchIndexingSeams(reader.function(), 5ms);
        return store;
    }

    std::unordered_map<UUID, std::string> indexedStamps() {
        return LibrarySearchIndex::open(searchFolder())->stamps();
    }

    test::TemporaryFolder folder;
    test::LogCapture log{folder.path()};
    Reader reader;
};

TEST_F(MeetingStoreSearchTest, NothingRunsUntilTheIndexIsKept) {
    makeLibrary(2);
    auto store = openStore();
    store->librarySnapshot();
    store->searchIndexSettled();
    EXPECT_FALSE(fs::exists(searchFolder()));
    EXPECT_TRUE(reader.order().empty());
}

TEST_F(MeetingStoreSearchTest, ALibraryIsIndexedNewestFirstAndAWrittenMeetingJumpsTheQueue) {
    std::vector<Meeting> meetings = makeLibrary(5);
    auto store = openStore();
    store->startSearchIndexing();
    reader.hold();
    store->librarySnapshot();
    reader.waitForReads(1);
    EXPECT_EQ(store->pendingSearchMeetings(), 5);
    // Saved while the newest is being read: it goes next, ahead of the older ones.
    store->save(indexedTranscriptSaying("saved now"), meetings[0].id);
    EXPECT_EQ(store->pendingSearchMeetings(), 5);
    reader.release();
    store->searchIndexSettled();

    EXPECT_EQ(reader.order(),
              (std::vector<UUID>{meetings[4].id, meetings[0].id, meetings[3].id, meetings[2].id, meetings[1].id}));
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    EXPECT_EQ(reader.mostAtOnce(), 1);
    EXPECT_EQ(indexedStamps().size(), 5u);

    // Nothing changed: a new comparison reads nothing.
    store->librarySnapshot();
    store->searchIndexSettled();
    EXPECT_EQ(reader.order().size(), 5u);
}

TEST_F(MeetingStoreSearchTest, DeletedAndRecentlyDeletedMeetingsLeaveTheIndex) {
    std::vector<Meeting> meetings = makeLibrary(3);
    auto store = openStore();
    store->prepareSearchIndex();
    ASSERT_EQ(indexedStamps().size(), 3u);

    store->setDeleted(meetings[0].id, Date{790000000});
    store->searchIndexSettled();
    EXPECT_FALSE(indexedStamps().contains(meetings[0].id));
    store->setDeleted(meetings[0].id, std::nullopt);
    store->searchIndexSettled();
    EXPECT_TRUE(indexedStamps().contains(meetings[0].id));

    // A record that names another meeting counts as none.
    fs::path record = store->directory(meetings[1].id) / "meeting.json";
    std::string bytes = AtomicFile::read(store->directory(meetings[2].id) / "meeting.json");
    AtomicFile::write(record, bytes);
    store->save(meetings[2]);
    store->librarySnapshot();
    store->searchIndexSettled();
    EXPECT_FALSE(indexedStamps().contains(meetings[1].id));

    store->deleteMeeting(meetings[2]);
    store->searchIndexSettled();
    EXPECT_FALSE(fs::exists(store->directory(meetings[2].id)));
    EXPECT_EQ(indexedStamps().size(), 1u);
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    // Already gone: an error, and nothing is marked.
    EXPECT_THROW(store->deleteMeeting(meetings[2]), FileError);
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
}

// Meetings are committed in batches: one deleted after it was read but before its batch was committed
// never reaches the index, and one read twice is stored as last read.
TEST_F(MeetingStoreSearchTest, AChangeWhileTheBatchIsOpenWins) {
    std::vector<Meeting> meetings = makeLibrary(3);
    auto store = openStore();
    store->startSearchIndexing();
    reader.holdFrom(2);
    store->librarySnapshot();
    reader.waitForReads(2);
    store->deleteMeeting(meetings[2]);
    store->save(indexedTranscriptSaying("said again"), meetings[1].id);
    reader.release();
    store->searchIndexSettled();
    auto stamps = indexedStamps();
    EXPECT_EQ(stamps.size(), 2u);
    EXPECT_FALSE(stamps.contains(meetings[2].id));
    EXPECT_EQ(stamps.at(meetings[1].id), IndexedMeeting::stampText(meetings[1], store->transcriptURL(meetings[1].id)));
    EXPECT_EQ(store->search("said again", {}).matches.size(), 1u);
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
}

// A failure in the middle of a batch drops nothing: the meetings read before it are read again.
TEST_F(MeetingStoreSearchTest, AFailureInsideABatchKeepsItsMeetingsPending) {
    std::vector<Meeting> meetings = makeLibrary(3);
    reader.failRead(2);
    auto store = openStore();
    store->prepareSearchIndex();
    EXPECT_TRUE(log.contains("search: the index could not be updated \u2014 read failed"));
    for (int i = 0; i < 400 && store->pendingSearchMeetings() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    store->searchIndexSettled();
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    EXPECT_EQ(indexedStamps().size(), 3u);
    std::vector<UUID> order = reader.order();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[2], meetings[2].id); // the newest again, in its old place
}

TEST_F(MeetingStoreSearchTest, FoldersRemovedWhileClosedAreRemovedAfterEverythingElse) {
    std::vector<Meeting> meetings = makeLibrary(3);
    openStore()->prepareSearchIndex();
    fs::remove_all(MeetingStore(root()).directory(meetings[2].id));
    MeetingStore(root()).save(indexedTranscriptSaying("changed"), meetings[0].id);

    auto store = openStore();
    store->prepareSearchIndex();
    EXPECT_EQ(indexedStamps().size(), 2u);
    EXPECT_FALSE(indexedStamps().contains(meetings[2].id));
}

// A search waits for indexing only when little is left: with 9 stale meetings and one in flight it
// goes ahead and reports 10 pending; with 8 it waits until all are stored.
TEST_F(MeetingStoreSearchTest, SearchWaitsOnlyForAFewPendingMeetings) {
    struct Case {
        int meetings;
        bool waits;
    };
    for (Case c : {Case{10, false}, Case{9, true}}) {
        SCOPED_TRACE(c.meetings);
        fs::remove_all(root());
        makeLibrary(c.meetings);
        auto store = openStore();
        store->startSearchIndexing();
        reader.hold();
        store->librarySnapshot();
        std::size_t readsBefore = reader.order().size();
        reader.waitForReads(readsBefore + 1);
        auto search = std::async(std::launch::async, [&] { store->prepareSearchIndex(); });
        // A search that waits is held by the reader, so it cannot return, however long it is given; one that
        // goes ahead returns while the reader is held, in whatever time a loaded machine takes.
        bool returned = search.wait_for(c.waits ? 200ms : 60s) == std::future_status::ready;
        EXPECT_EQ(returned, !c.waits);
        if (!c.waits) {
            EXPECT_EQ(store->pendingSearchMeetings(), 10);
        }
        reader.release();
        search.get();
        if (c.waits) {
            EXPECT_EQ(store->pendingSearchMeetings(), 0);
        }
        store->searchIndexSettled();
        EXPECT_EQ(reader.mostAtOnce(), 1);
    }
}

TEST_F(MeetingStoreSearchTest, ManyWritersStillMeanOneWorker) {
    std::vector<Meeting> meetings = makeLibrary(4);
    auto store = openStore();
    store->startSearchIndexing();
    store->librarySnapshot();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                store->save(indexedTranscriptSaying("take " + std::to_string(i)), meetings[t].id);
                store->prepareSearchIndex();
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    store->searchIndexSettled();
    EXPECT_EQ(reader.mostAtOnce(), 1);
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    auto stamps = indexedStamps();
    for (const Meeting& meeting : meetings)
        EXPECT_EQ(stamps.at(meeting.id), IndexedMeeting::stampText(meeting, store->transcriptURL(meeting.id)));
}

TEST_F(MeetingStoreSearchTest, AGarbageIndexIsLoggedAndBuiltAgain) {
    std::vector<Meeting> meetings = makeLibrary(2);
    fs::create_directories(searchFolder());
    AtomicFile::write(searchFolder() / "index.sqlite", std::string(8192, '\x7f'));
    auto store = openStore();
    store->prepareSearchIndex();
    EXPECT_TRUE(log.contains("search: rebuilding the index \u2014 SQLite 26: "));
    EXPECT_EQ(indexedStamps().size(), 2u);
}

// The mend: a failure that may pass (here the index folder cannot be made) keeps the meetings pending
// and the worker tries again on its own.
TEST_F(MeetingStoreSearchTest, PassingFailuresKeepMeetingsPendingAndAreRetried) {
    makeLibrary(3);
    AtomicFile::write(searchFolder(), "in the way");
    auto store = openStore();
    EXPECT_THROW(store->prepareSearchIndex(), std::exception);
    store->searchIndexSettled();
    EXPECT_TRUE(log.contains("search: the index could not be updated \u2014 "));
    EXPECT_FALSE(log.contains("search: the index is damaged"));
    fs::remove(searchFolder());
    // Nothing was dropped: the retry indexes everything.
    for (int i = 0; i < 400 && (store->pendingSearchMeetings() != 0 || !fs::exists(searchFolder())); ++i)
        std::this_thread::sleep_for(10ms);
    store->searchIndexSettled();
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    EXPECT_EQ(indexedStamps().size(), 3u);
}

TEST_F(MeetingStoreSearchTest, AnUnlistableLibraryStartsNoWorker) {
    fs::create_directories(folder.path());
    AtomicFile::write(root(), "not a folder");
    auto store = openStore();
    EXPECT_THROW(store->prepareSearchIndex(), std::exception);
    store->startSearchIndexing();
    store->searchIndexSettled();
    EXPECT_EQ(store->pendingSearchMeetings(), 0);
    EXPECT_FALSE(log.contains("search: the index could not be updated"));
}

TEST_F(MeetingStoreSearchTest, SearchesAndScopesRunOnTheIndexTheStoreKeeps) {
    std::vector<Meeting> meetings = makeLibrary(3);
    auto store = openStore();
    // Nothing to search for: answered at once, and no index is made.
    EXPECT_EQ(store->search("  !", {}), (LibrarySearchResults{SearchQuery::parse("  !"), {}, 0}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(store->search("meeting", {}, stop.get_token()), CancellationError);
    EXPECT_FALSE(fs::exists(searchFolder()));

    LibrarySearchResults results = store->search("line of meeting 1", {});
    ASSERT_EQ(results.matches.size(), 1u);
    EXPECT_EQ(results.matches[0].meetingID, meetings[1].id);
    EXPECT_EQ(results.matches[0].moment->text, "line of meeting 1");
    EXPECT_EQ(results.pendingMeetings, 0);

    // A change is waited for when little is pending: the search sees the new transcript and the
    // meeting moved to Recently Deleted is gone.
    store->save(indexedTranscriptSaying("budget talk"), meetings[2].id);
    store->update(meetings[0].id, [](Meeting& meeting) { meeting.origin = Meeting::Origin{"zoom", {}, {}}; });
    store->setDeleted(meetings[1].id, Date{790000000});
    results = store->search("budget", {});
    ASSERT_EQ(results.matches.size(), 1u);
    EXPECT_EQ(results.matches[0].meetingID, meetings[2].id);
    EXPECT_TRUE(store->search("line of meeting 1", {}).matches.empty());
    EXPECT_EQ(store->search("", {SearchScope::app("zoom")}).matches.size(), 1u);
    EXPECT_EQ(store->searchScopes(),
              (std::vector<SearchScopeSuggestion>{{SearchScope::app("zoom"), 1, meetings[0].createdAt}}));
}

TEST_F(MeetingStoreSearchTest, ASearchStoppedWhileItRunsEndsCancelledAndTheNextOneIsWhole) {
    // Every line of a large library starts with the same word: its prefix matches every line, which keeps
    // SQLite busy far longer than the stop request below takes to come.
    constexpr int meetingCount = 40;
    constexpr int linesEach = 1500;
    makeLibrary(meetingCount, [&](int i) {
        std::vector<Utterance> lines;
        for (int line = 0; line < linesEach; ++line)
            lines.push_back(Utterance{UUID::random(), AudioSource::system, SpeakerID::cluster(1),
                                      "line " + std::to_string(line) + " of meeting " + std::to_string(i),
                                      double(line), line + 1.0, true});
        return TranscriptDocument(std::move(lines), {{"spk-1", SpeakerInfo{"Speaker 1", 1}}}, std::nullopt);
    });
    auto store = openStore();
    store->librarySnapshot();
    store->startSearchIndexing();
    do
        store->searchIndexSettled();
    while (store->pendingSearchMeetings() != 0);
    // The score's recency part moves with the clock, so answers are compared without it.
    auto found = [](const LibrarySearchResults& results) {
        std::vector<std::tuple<UUID, std::int64_t, std::optional<SearchMoment>>> rows;
        for (const MeetingSearchMatch& match : results.matches)
            rows.emplace_back(match.meetingID, match.lineCount, match.moment);
        return rows;
    };
    const auto whole = found(store->search("lin", {}));
    ASSERT_EQ(whole.size(), std::size_t(meetingCount));
    EXPECT_EQ(std::get<1>(whole[0]), linesEach);

    std::stop_source stop;
    std::promise<void> started;
    auto cancelled = std::async(std::launch::async, [&] {
        started.set_value();
        return store->search("lin", {}, stop.get_token());
    });
    started.get_future().wait();
    stop.request_stop();
    // Only a hang fails on time; a search that ran to its end would show as results, not as cancelled.
    ASSERT_EQ(cancelled.wait_for(120s), std::future_status::ready);
    EXPECT_THROW(cancelled.get(), CancellationError);
    EXPECT_EQ(found(store->search("lin", {})), whole);
    EXPECT_FALSE(log.contains("search:"));
}

} // namespace
} // namespace corvanel
