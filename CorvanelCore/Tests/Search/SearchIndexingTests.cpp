/*
 * Drives SearchIndexing step by step and reads its public fields after the calls. A meeting enters
 * the queue through mark or markWritten, moves to inFlight with takeNext, and leaves by
 * finishInFlight or goes back by returnInFlight. The later tests cover which failures discard the
 * index files and how the list of meetings in memory is updated.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Search/SearchIndexing.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(SearchIndexing, TakesTheLatestDateFirstAndCountsTheMeetingInFlight) {
    SearchIndexing indexing("/nowhere");
    UUID old = UUID::random(), recent = UUID::random(), written = UUID::random(), gone = UUID::random();
    indexing.mark(old, Date{100});
    indexing.mark(recent, Date{200});
    indexing.mark(gone, Date::distantPast());
    indexing.markWritten(written);
    indexing.mark(written, Date{300}); // keeps the later date
    // Six calls name four meetings, so a second mark adds no entry. At 100 or at 150, old still
    // comes after recent.
    indexing.mark(old, Date{150});
    EXPECT_EQ(indexing.pendingMeetings(), 4);
    std::vector<UUID> taken;
    while (auto next = indexing.takeNext()) {
        // The meeting just taken still counts. taken grows only below, so here its size is the
        // number already finished.
        EXPECT_EQ(indexing.pendingMeetings(), 4 - static_cast<std::int64_t>(taken.size()));
        taken.push_back(*next);
        indexing.finishInFlight(UUID::random()); // another meeting: nothing changes
        EXPECT_TRUE(indexing.inFlight.contains(*next));
        indexing.finishInFlight(*next);
    }
    EXPECT_EQ(taken, (std::vector<UUID>{written, recent, old, gone}));
    EXPECT_EQ(indexing.pendingMeetings(), 0);
}

// A failed batch puts back every meeting it had taken, each in its old place in the order.
TEST(SearchIndexing, ReturnedMeetingsKeepTheirPlaces) {
    SearchIndexing indexing("/nowhere");
    UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    indexing.mark(a, Date{300});
    indexing.mark(b, Date{200});
    indexing.mark(c, Date{100});
    EXPECT_EQ(indexing.takeNext(), a);
    EXPECT_EQ(indexing.takeNext(), b);
    // Written again while in flight: still one pending meeting.
    indexing.mark(a, Date{50});
    // a and b are in flight and c waits; a, now also marked, counts once.
    EXPECT_EQ(indexing.pendingMeetings(), 3);
    indexing.returnInFlight();
    EXPECT_TRUE(indexing.inFlight.empty());
    EXPECT_EQ(indexing.pendingMeetings(), 3);
    std::vector<UUID> taken;
    while (auto next = indexing.takeNext())
        taken.push_back(*next);
    // a comes back with its date 300. Under the 50 of the second mark it would follow c.
    EXPECT_EQ(taken, (std::vector<UUID>{a, b, c}));
}

TEST(SearchIndexing, OnlyDamagedFilesAreThrownAway) {
    test::TemporaryFolder folder;
    test::LogCapture log(folder.path());
    SearchIndexing indexing(folder.path() / ".search");
    indexing.openIndex();
    // Cleared by hand, so that the true seen below can only come from the rebuild.
    indexing.needsComparing = false;
    // In SQLite these codes mean a full disk, a busy database and an I/O error, which say nothing
    // about damaged content.
    for (int code : {13, 5, 10}) {
        EXPECT_FALSE(indexing.rebuildDamagedIndex(SQLiteConnection::Failure(code, "no")));
        EXPECT_TRUE(indexing.index);
    }
    EXPECT_FALSE(indexing.rebuildDamagedIndex(std::runtime_error("other")));
    EXPECT_FALSE(log.contains("damaged"));
    // 267 is an extended form of 11: its low byte counts.
    EXPECT_TRUE(indexing.rebuildDamagedIndex(SQLiteConnection::Failure(267, "malformed")));
    EXPECT_FALSE(indexing.index);
    EXPECT_TRUE(indexing.needsComparing);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / ".search" / "index.sqlite"));
    EXPECT_TRUE(log.contains("search: the index is damaged; it is built again"));
    // The index is already closed and its file gone, yet the answer is still true.
    EXPECT_TRUE(indexing.rebuildDamagedIndex(SQLiteConnection::Failure(26, "not a database")));
}

TEST(SearchIndexing, ReplaceMeetingKeepsTheOrderOfTheOthers) {
    SearchIndexing indexing("/nowhere");
    Meeting a, b, c;
    a.id = UUID::random();
    b.id = UUID::random();
    c.id = UUID::random();
    indexing.replaceMeeting(a.id, a); // unknown library: nothing
    EXPECT_FALSE(indexing.meetings);
    indexing.meetings = std::vector<Meeting>{a, b, c};
    b.title = "renamed";
    // A replaced meeting moves to the back: a, b, c becomes a, c, b, and removing a leaves c, b.
    indexing.replaceMeeting(b.id, b);
    indexing.replaceMeeting(a.id, std::nullopt);
    ASSERT_EQ(indexing.meetings->size(), 2u);
    EXPECT_EQ((*indexing.meetings)[0].id, c.id);
    EXPECT_EQ((*indexing.meetings)[1].title, "renamed");
}

} // namespace
} // namespace corvanel
