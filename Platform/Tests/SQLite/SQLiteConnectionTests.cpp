#include "Platform/SQLite/SQLiteConnection.h"
#include "Platform/SQLite/SQLiteReadTransaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Value = SQLiteConnection::Value;

class SQLiteConnectionTest : public ::testing::Test {
protected:
    SQLiteConnectionTest() {
        std::string pattern = (fs::temp_directory_path() / "corvanel-sqlite-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    ~SQLiteConnectionTest() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(SQLiteConnectionTest, ReadWriteCreatesTheFileAndReadOnlyNeedsIt) {
    try {
        SQLiteConnection::open(folder / "missing.sqlite", SQLiteConnection::Mode::readOnly);
        FAIL() << "opened a missing file read-only";
    } catch (const SQLiteConnection::Failure& failure) {
        EXPECT_EQ(failure.code, 14);
        EXPECT_EQ(failure.description(), "SQLite 14: " + failure.message);
    }
    EXPECT_FALSE(fs::exists(folder / "missing.sqlite"));
    SQLiteConnection::open(folder / "made.sqlite", SQLiteConnection::Mode::readWrite);
    EXPECT_TRUE(fs::exists(folder / "made.sqlite"));
}

TEST_F(SQLiteConnectionTest, FailuresCarryTheCodeAndLeaveCachedStatementsUsable) {
    auto connection = SQLiteConnection::open(folder / "db.sqlite", SQLiteConnection::Mode::readWrite);
    try {
        connection->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL); SELEC 1;");
        FAIL();
    } catch (const SQLiteConnection::Failure& failure) {
        EXPECT_EQ(failure.code, 1);
        EXPECT_EQ(std::string(failure.what()), "SQLite 1: " + failure.message);
        EXPECT_NE(failure.message, "unknown");
    }
    const std::string insert = "INSERT INTO t(id, name) VALUES(?1, ?2)";
    connection->run(insert, {Value{std::int64_t{1}}, Value{std::string("a'b\"; DROP TABLE t;")}});
    // A constraint violation resets the statement; the same text runs again.
    EXPECT_THROW(connection->run(insert, {Value{std::int64_t{1}}, Value{std::string("again")}}),
                 SQLiteConnection::Failure);
    EXPECT_THROW(connection->run(insert, {Value{std::int64_t{2}}}), SQLiteConnection::Failure) << "NULL name";
    connection->run(insert, {Value{std::int64_t{2}}, Value{std::string("two")}});
    // Rows of a statement that is only run are passed over.
    connection->run("SELECT * FROM t", {});

    std::vector<std::pair<std::int64_t, std::optional<std::string>>> rows;
    connection->query("SELECT id, name, NULL FROM t ORDER BY id", {}, [&](const SQLiteConnection::Row& row) {
        rows.emplace_back(row.integer(0), row.text(1));
        EXPECT_EQ(row.text(2), std::nullopt);
    });
    EXPECT_EQ(rows, (decltype(rows){{1, "a'b\"; DROP TABLE t;"}, {2, "two"}}));

    double real = 0;
    connection->query("SELECT ?1 * 2", {Value{1.25}}, [&](const SQLiteConnection::Row& row) { real = row.real(0); });
    EXPECT_EQ(real, 2.5);
    // An empty list clears what an earlier use bound.
    bool isNull = false;
    connection->query("SELECT ?1 IS NULL", {}, [&](const SQLiteConnection::Row& row) { isNull = row.integer(0); });
    connection->query("SELECT ?1 IS NULL", {Value{std::int64_t{3}}}, [](const SQLiteConnection::Row&) {});
    connection->query("SELECT ?1 IS NULL", {}, [&](const SQLiteConnection::Row& row) { isNull = row.integer(0); });
    EXPECT_TRUE(isNull);
}

TEST_F(SQLiteConnectionTest, ForEachRowStepsAPreparedStatementAndResetsItOnEveryPath) {
    auto connection = SQLiteConnection::open(folder / "db.sqlite", SQLiteConnection::Mode::readWrite);
    SQLiteConnection::Statement* statement =
        connection->prepare("SELECT value, json(?2) FROM json_each(?1) WHERE value > 1");
    std::vector<std::int64_t> values;
    auto collect = [&](const SQLiteConnection::Row& row) { values.push_back(row.integer(0)); };
    connection->forEachRow(statement, {std::string_view("[1,2,3]"), std::string_view("{}")}, collect);
    EXPECT_EQ(values, (std::vector<std::int64_t>{2, 3}));
    // A step that fails (malformed JSON, found on the first row) and a parameter the statement does
    // not have both throw and leave the statement ready for its next run.
    EXPECT_THROW(connection->forEachRow(statement, {std::string_view("[5]"), std::string_view("{")}, collect),
                 SQLiteConnection::Failure);
    try {
        connection->forEachRow(statement, {std::string_view("[5]"), std::string_view("{}"), std::int64_t{1}}, collect);
        FAIL() << "bound a third parameter";
    } catch (const SQLiteConnection::Failure& failure) {
        EXPECT_EQ(failure.code, 25);
    }
    values.clear();
    connection->forEachRow(statement, {std::string_view("[4]"), std::string_view("[]")}, collect);
    EXPECT_EQ(values, std::vector<std::int64_t>{4});
}

TEST_F(SQLiteConnectionTest, ImmutableOpenEscapesThePathAndTakesNoLocks) {
    fs::path file = folder / "a b?#%é.sqlite";
    {
        auto writer = SQLiteConnection::open(file, SQLiteConnection::Mode::readWrite);
        writer->execute("CREATE TABLE t(x); INSERT INTO t VALUES(42);");
    }
    EXPECT_EQ(SQLiteConnection::immutableURI("/a b/c?#%\xC3\xA9"), "file:/a%20b/c%3F%23%25%C3%A9?immutable=1");
    auto reader = SQLiteConnection::open(file, SQLiteConnection::Mode::immutable);
    std::int64_t value = 0;
    reader->query("SELECT x FROM t", {}, [&](const SQLiteConnection::Row& row) { value = row.integer(0); });
    EXPECT_EQ(value, 42);
    EXPECT_THROW(reader->execute("INSERT INTO t VALUES(1)"), SQLiteConnection::Failure);
}

TEST_F(SQLiteConnectionTest, AStopRequestEndsARunningStatementAndOnlyWhileAsked) {
    auto connection = SQLiteConnection::open(folder / "db.sqlite", SQLiteConnection::Mode::readWrite);
    // A statement that never ends by itself: only the stop can end it, whenever it comes.
    const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                "SELECT i FROM n WHERE i < 0";
    std::stop_source stop;
    std::thread requester;
    try {
        SQLiteConnection::StopWhenRequested watching(*connection, stop.get_token());
        requester = std::thread([&] { stop.request_stop(); });
        connection->run(endless, {});
        FAIL() << "the endless statement ended";
    } catch (const SQLiteConnection::Failure& failure) {
        EXPECT_TRUE(failure.isInterruption()) << failure.what();
        EXPECT_FALSE(failure.isDamagedFile());
    }
    requester.join();
    // Once the guard is gone the same stopped token no longer ends anything.
    std::int64_t counted = 0;
    connection->query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                      "SELECT count(*) FROM n",
                      {}, [&](const SQLiteConnection::Row& row) { counted = row.integer(0); });
    EXPECT_EQ(counted, 100000);
    // A token that can never be stopped installs nothing.
    SQLiteConnection::StopWhenRequested never(*connection, std::stop_token{});
    connection->run("SELECT 1", {});
}

TEST_F(SQLiteConnectionTest, AReadTransactionSeesOneSnapshotUntilItEndsAndLeavesAnOpenOneAlone) {
    const fs::path file = folder / "db.sqlite";
    auto reader = SQLiteConnection::open(file, SQLiteConnection::Mode::readWrite);
    reader->execute("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    auto writer = SQLiteConnection::open(file, SQLiteConnection::Mode::readWrite);
    auto count = [&] {
        std::int64_t rows = -1;
        reader->query("SELECT count(*) FROM t", {}, [&](const SQLiteConnection::Row& row) { rows = row.integer(0); });
        return rows;
    };
    {
        SQLiteReadTransaction reading(*reader);
        EXPECT_EQ(count(), 1);
        writer->execute("INSERT INTO t VALUES(2)");
        EXPECT_EQ(count(), 1);
        EXPECT_THROW(reader->run("SELECT missing FROM t", {}), SQLiteConnection::Failure);
        EXPECT_EQ(count(), 1);
    }
    EXPECT_EQ(count(), 2);

    // Within a transaction its owner began, the guard neither begins nor ends one.
    reader->execute("BEGIN");
    {
        SQLiteReadTransaction reading(*reader);
        EXPECT_EQ(count(), 2);
    }
    writer->execute("INSERT INTO t VALUES(3)");
    EXPECT_EQ(count(), 2);
    reader->execute("COMMIT");
    EXPECT_EQ(count(), 3);
}

} // namespace
} // namespace corvanel
