/*
 * Drives the search index through its life on disk: opening for the application, opening
 * read-only, storing, removing, failing and deleting. meeting() builds an entry, store() or
 * update() writes it, and the checks then look from two sides: count() asks the SQLite tables
 * directly, while keys(), stamp() and stamps() give the index's own answers. Both sides have to
 * agree, above all after a write that throws. state() compares the database file before and after
 * a read-only open.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"
#include "CorvanelCore/Search/SearchIndexUnavailable.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Value = SQLiteConnection::Value;

std::int64_t count(SQLiteConnection& connection, const std::string& sql) {
    std::int64_t value = -1;
    connection.query(sql, {}, [&](const SQLiteConnection::Row& row) { value = row.integer(0); });
    return value;
}

// Every entry gets a random id and the single speaker "you". Title and line texts go in as their
// own searchable text without passing through SearchText; the line "..." gets an empty one, as a
// line of punctuation alone would.
IndexedMeeting meeting(const std::string& title, Date createdAt, std::vector<std::string> lines = {}) {
    IndexedMeeting result{UUID::random(), createdAt, "10|1.5|" + title, title, {}, {}};
    for (const std::string& line : lines)
        result.lines.push_back(IndexedMeeting::Line{UUID::random(), 1, "you", line, line == "..." ? "" : line});
    result.speakers.push_back(IndexedMeeting::Speaker{"you", "You", "@you"});
    return result;
}

// An index as the previous schema version wrote it, with two meetings (scripts/make-index-fixture).
fs::path schema3Fixture() { return fs::path(CORVANEL_FIXTURES) / "Search" / "index-schema-3.sqlite"; }

// Bytes and modification time together: a rewrite with the very same bytes still shows as a change
// through its time. The access time is left out, since reading the file to compare it may move it.
struct FileState {
    std::string bytes;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    bool operator==(const FileState&) const = default;
};

FileState state(const fs::path& file) {
    struct stat status;
    ::stat(file.c_str(), &status);
    return {AtomicFile::read(file), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// The index folder is not created here, so a test can tell whether an open made it. `folder` has
// to stay declared before `log`, which is built from its path.
class LibrarySearchIndexTest : public ::testing::Test {
protected:
    fs::path directory() const { return folder.path() / ".search"; }
    fs::path file() const { return directory() / "index.sqlite"; }

    test::TemporaryFolder folder;
    test::LogCapture log{folder.path()};
};

TEST_F(LibrarySearchIndexTest, AppOpenCreatesAnEmptyVersion4Index) {
    auto index = LibrarySearchIndex::openForApp(directory());
    EXPECT_TRUE(fs::is_directory(directory()));
    EXPECT_TRUE(index->stamps().empty());
    EXPECT_EQ(count(index->connection(), "PRAGMA user_version"), 4);
    std::string mode;
    index->connection().query("PRAGMA journal_mode", {}, [&](const SQLiteConnection::Row& row) { mode = *row.text(0); });
    EXPECT_EQ(mode, "wal");
}

// Whatever the file holds, the application ends with an empty index of version 4; only a file it
// could not open at all is logged.
TEST_F(LibrarySearchIndexTest, AppOpenRebuildsOtherVersionsAndGarbage) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool logged;
    };
    // The schema 3 file is a valid database that is merely of another version, so it is replaced
    // quietly. 4096 times 'x' is no database at all, which SQLite reports as error 26. One log
    // capture serves both cases, so the quiet case has to run before the one that logs.
    std::vector<Case> cases = {
        {"schema 3", [](const fs::path& file) { fs::copy_file(schema3Fixture(), file); }, false},
        {"garbage", [](const fs::path& file) { AtomicFile::write(file, std::string(4096, 'x')); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index of the previous round went out of scope at the end of its iteration, so no
        // connection still holds the files removed here.
        fs::remove_all(directory());
        fs::create_directories(directory());
        c.make(file());
        auto index = LibrarySearchIndex::openForApp(directory());
        EXPECT_TRUE(index->stamps().empty());
        EXPECT_EQ(count(index->connection(), "PRAGMA user_version"), 4);
        EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM meeting"), 0);
        EXPECT_EQ(log.contains("search: rebuilding the index \u2014 SQLite 26: "), c.logged);
        // The tables are the new ones: rows of the contentless tables can be deleted again.
        IndexedMeeting fresh = meeting("Fresh", Date::fromTimeIntervalSince1970(1'700'000'000), {"budget first"});
        index->store(fresh);
        EXPECT_NO_THROW(index->removeMeeting(fresh.id));
        EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM line"), 0);
    }
}

TEST_F(LibrarySearchIndexTest, ReadOnlyOpenRefusesMissingAndOtherVersionsWithoutTouchingAnything) {
    try {
        LibrarySearchIndex::open(directory());
        FAIL();
    } catch (const SearchIndexUnavailable& error) {
        EXPECT_EQ(error.code(), SearchIndexUnavailable::Code::searchIndexMissing);
    }
    EXPECT_FALSE(fs::exists(directory()));

    fs::create_directories(directory());
    fs::copy_file(schema3Fixture(), file());
    // Taken after the copy and before the open, so the comparison at the end covers just what the
    // refused open did.
    FileState before = state(file());
    try {
        LibrarySearchIndex::open(directory());
        FAIL();
    } catch (const SearchIndexUnavailable& error) {
        EXPECT_EQ(error.code(), SearchIndexUnavailable::Code::searchIndexOutOfDate);
        EXPECT_EQ(std::string(error.what()),
                  "Corvanel\u2019s search index is from another version. Open Corvanel to rebuild it, then try again.");
    }
    EXPECT_EQ(state(file()), before);
}

TEST_F(LibrarySearchIndexTest, ReadOnlyOpensSeeCommittedRowsAndNeverChangeTheFile) {
    IndexedMeeting stored = meeting("Planning", Date::fromTimeIntervalSince1970(1'700'000'000));
    {
        // Kept open for the whole block: while this connection lives, the stored row can sit in
        // the log alone, and the reader has to find it there.
        auto app = LibrarySearchIndex::openForApp(directory());
        app->store(stored);
        // With the application's log beside it, the reader goes through SQLite's locks and sees the
        // committed rows that still live in the log.
        ASSERT_TRUE(fs::exists(directory() / "index.sqlite-wal"));
        FileState before = state(file());
        // Declared after `app`, the reader closes first. That leaves the application's connection
        // as the last one, and SQLite checkpoints and removes the log when the last connection
        // closes.
        auto reader = LibrarySearchIndex::open(directory());
        EXPECT_EQ(reader->stamp(stored.id), stored.stamp);
        EXPECT_EQ(state(file()), before);
    }
    // The application closed and checkpointed: no log, an immutable open that creates no companions.
    ASSERT_FALSE(fs::exists(directory() / "index.sqlite-wal"));
    FileState before = state(file());
    {
        auto reader = LibrarySearchIndex::open(directory());
        EXPECT_EQ(reader->stamps().size(), 1u);
        EXPECT_EQ(reader->keys().at(stored.id), 1'700'000'000'000);
    }
    EXPECT_EQ(state(file()), before);
    EXPECT_FALSE(fs::exists(directory() / "index.sqlite-wal"));
    EXPECT_FALSE(fs::exists(directory() / "index.sqlite-shm"));
}

TEST_F(LibrarySearchIndexTest, StoreReplacesRowsAndKeepsTheKey) {
    auto index = LibrarySearchIndex::openForApp(directory());
    Date created = Date::fromTimeIntervalSince1970(1'700'000'000);
    IndexedMeeting first = meeting("Planning", created, {"hello world", "...", "again"});
    IndexedMeeting twin = meeting("Twin", created, {"twin line"});
    index->store(first);
    index->store(twin);
    EXPECT_EQ(index->keys().at(first.id), 1'700'000'000'000);
    // Both meetings were created in the same millisecond. The first holds that key, so the twin
    // gets the next free one, one higher.
    EXPECT_EQ(index->keys().at(twin.id), 1'700'000'000'001);
    auto& db = index->connection();
    // A line's id is its meeting's key shifted left by 20 bits plus its position, so id >> 20
    // gives the key back. The first line is at position 0: 1,700,000,000,000 × 1,048,576 =
    // 1,782,579,200,000,000,000.
    EXPECT_EQ(count(db, "SELECT min(id) FROM line WHERE id >> 20 = 1700000000000"), 1'782'579'200'000'000'000);
    // The punctuation line has a row of its own but nothing to search.
    EXPECT_EQ(count(db, "SELECT count(*) FROM line"), 4);
    EXPECT_EQ(count(db, "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"hello\" OR \"again\" OR \"twin\"'"), 3);

    // Stored again, even under a new creation time: same key, one set of rows.
    first.createdAt = Date::fromTimeIntervalSince1970(1'800'000'000);
    first.lines.pop_back();
    first.stamp = "11|2.5|Planning";
    index->store(first);
    EXPECT_EQ(index->keys().at(first.id), 1'700'000'000'000);
    EXPECT_EQ(index->stamp(first.id), "11|2.5|Planning");
    // Two lines are left of the first meeting, "hello world" and "...", and one of the twin.
    EXPECT_EQ(count(db, "SELECT count(*) FROM line"), 3);
    EXPECT_EQ(count(db, "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"again\"'"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM name_fts"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM speaker"), 2);

    index->removeMeeting(first.id);
    index->removeMeeting(first.id); // not in the index any more: nothing happens
    EXPECT_FALSE(index->stamp(first.id));
    EXPECT_EQ(count(db, "SELECT count(*) FROM line"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM meeting"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM name_fts WHERE name_fts MATCH '\"planning\"'"), 0);
    // A freed key may be given again.
    EXPECT_EQ(index->newKey(created), 1'700'000'000'000);
    // Five seconds before 1970 would be -5000 milliseconds; keys start at 1.
    EXPECT_EQ(index->newKey(Date::fromTimeIntervalSince1970(-5)), 1);
}

// Many meetings in one transaction: new meetings of one batch never share a key, a meeting stored twice
// keeps its last rows, and a failure anywhere leaves every meeting of the batch as it was.
TEST_F(LibrarySearchIndexTest, ABatchIsOneTransaction) {
    auto index = LibrarySearchIndex::openForApp(directory());
    Date created = Date::fromTimeIntervalSince1970(1'700'000'000);
    IndexedMeeting gone = meeting("Gone", created, {"gone line"});
    index->store(gone);
    IndexedMeeting a = meeting("A", created, {"alpha"});
    IndexedMeeting b = meeting("B", created, {"beta"});
    // A copy with the same id, so later in the batch it replaces the rows written for `a` moments
    // before and keeps their key.
    IndexedMeeting again = a;
    again.lines[0].text = again.lines[0].indexed = "gamma";
    std::vector<IndexedMeeting> stored{a, b, again};
    std::vector<UUID> removed{gone.id};
    index->update(stored, removed);
    auto& db = index->connection();
    // The key ending in 000 still counts as taken by `gone`, although the same batch removes it,
    // so the new meetings start at 001.
    EXPECT_EQ(index->keys().at(a.id), 1'700'000'000'001);
    EXPECT_EQ(index->keys().at(b.id), 1'700'000'000'002);
    EXPECT_FALSE(index->keys().contains(gone.id));
    EXPECT_EQ(count(db, "SELECT count(*) FROM meeting"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM line"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"gamma\" OR \"beta\"'"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"alpha\" OR \"gone\"'"), 0);

    // ABORT undoes just the failing INSERT and leaves the transaction open. What the batch wrote
    // earlier goes away only if update() rolls the whole transaction back.
    db.execute("CREATE TRIGGER fail BEFORE INSERT ON line WHEN new.text = 'boom' "
               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    IndexedMeeting c = meeting("C", created, {"fine"});
    IndexedMeeting failing = meeting("D", created, {"boom"});
    // The order matters: `c` is written without trouble before `failing` throws, so there is
    // finished work to undo.
    std::vector<IndexedMeeting> batch{c, failing};
    std::vector<UUID> alsoRemoved{b.id};
    EXPECT_THROW(index->update(batch, alsoRemoved), SQLiteConnection::Failure);
    EXPECT_FALSE(index->keys().contains(c.id));
    EXPECT_TRUE(index->keys().contains(b.id));
    EXPECT_EQ(count(db, "SELECT count(*) FROM line"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM meeting"), 2);
}

TEST_F(LibrarySearchIndexTest, AFailedStoreLeavesThePreviousRowsAndMaps) {
    auto index = LibrarySearchIndex::openForApp(directory());
    IndexedMeeting stored = meeting("Planning", Date::fromTimeIntervalSince1970(1'700'000'000), {"one", "two"});
    index->store(stored);
    index->connection().execute("CREATE TRIGGER fail BEFORE INSERT ON line WHEN new.text = 'boom' "
                                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    IndexedMeeting changed = stored;
    changed.stamp = "99|9.0|Planning";
    // Placed last, so the meeting's old rows and the new "one" and "two" have been handled by the
    // time the insert fails.
    changed.lines.push_back(IndexedMeeting::Line{UUID::random(), 3, std::nullopt, "boom", "boom"});
    EXPECT_THROW(index->store(changed), SQLiteConnection::Failure);
    EXPECT_EQ(index->stamp(stored.id), stored.stamp);
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM line"), 2);
    // The full-text rows have to come back with the line rows; a count of 0 or 2 would mean the
    // two tables had drifted apart.
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"two\"'"), 1);
    // A new meeting that fails takes no key.
    IndexedMeeting fresh = meeting("Fresh", Date::fromTimeIntervalSince1970(1'600'000'000));
    fresh.lines.push_back(changed.lines.back());
    EXPECT_THROW(index->store(fresh), SQLiteConnection::Failure);
    EXPECT_FALSE(index->keys().contains(fresh.id));
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM meeting"), 1);
}

TEST_F(LibrarySearchIndexTest, KeysPastTheLineIdRangeKeepNamesOnlyAndTouchNoOtherMeeting) {
    auto index = LibrarySearchIndex::openForApp(directory());
    IndexedMeeting near = meeting("Near", Date::fromTimeIntervalSince1970(1), {"kept"});
    // 1e13 seconds are 1e16 milliseconds. Shifted by 20 bits that would be about 1e22, beyond the
    // 9.2e18 a signed 64-bit row id can hold, so the key stops at keyLimit and no line rows are
    // written.
    IndexedMeeting far = meeting("Far", Date::fromTimeIntervalSince1970(1e13), {"dropped"});
    index->store(near);
    index->store(far);
    // The second store takes the path that first clears the meeting's old rows. At this key that
    // clearing must not reach the line of `near`.
    index->store(far);
    EXPECT_EQ(index->keys().at(far.id), LibrarySearchIndex::keyLimit);
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM line"), 1);
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM name_fts WHERE name_fts MATCH '\"far\"'"), 1);
    index->removeMeeting(far.id);
    EXPECT_EQ(count(index->connection(), "SELECT count(*) FROM line"), 1);
}

TEST_F(LibrarySearchIndexTest, StampsSkipRowsWithoutAValidId) {
    auto index = LibrarySearchIndex::openForApp(directory());
    UUID good = UUID::random();
    // Written past store(), which takes a UUID and so could not produce the bad row below. The
    // index's maps don't learn of these rows, hence the direct call to loadStamps().
    index->connection().run("INSERT INTO meeting(key, id, stamp) VALUES(?1, ?2, ?3)",
                            {Value{std::int64_t{5}}, Value{good.uuidString()}, Value{std::string("s")}});
    index->connection().run("INSERT INTO meeting(key, id, stamp) VALUES(?1, ?2, ?3)",
                            {Value{std::int64_t{6}}, Value{std::string("not a uuid")}, Value{std::string("s")}});
    auto rows = LibrarySearchIndex::loadStamps(index->connection());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, good);
    EXPECT_EQ(rows[0].key, 5);
}

TEST(LibrarySearchIndexFiles, DeleteFilesRemovesTheThreeFilesOnly) {
    test::TemporaryFolder folder;
    for (const char* name : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "other"})
        AtomicFile::write(folder.path() / name, "x");
    LibrarySearchIndex::deleteFiles(folder.path());
    // A folder that does not exist is no error: the call has to return without throwing.
    LibrarySearchIndex::deleteFiles(folder.path() / "missing");
    EXPECT_FALSE(fs::exists(folder.path() / "index.sqlite"));
    EXPECT_FALSE(fs::exists(folder.path() / "index.sqlite-wal"));
    EXPECT_FALSE(fs::exists(folder.path() / "index.sqlite-shm"));
    EXPECT_TRUE(fs::exists(folder.path() / "other"));
}

} // namespace
} // namespace corvanel
