#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The search index relies on features that Debian's own SQLite lacks; these checks fail loudly
// if the build ever picks up another SQLite or drops a compile option.
class Database {
public:
    Database() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        std::string message = error ? error : "";
        sqlite3_free(error);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    std::vector<std::string> column(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::vector<std::string> values;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            auto text = sqlite3_column_text(statement, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        return values;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(SqliteBuild, IsThePinnedThreadsafeVersion) {
    EXPECT_GE(sqlite3_libversion_number(), 3043000);
    EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
    EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST(SqliteBuild, ContentlessDeleteTablesAndJsonWork) {
    Database db;
    db.exec("CREATE VIRTUAL TABLE t USING fts5(tokens, content='', contentless_delete=1, prefix='3', "
            "tokenize='unicode61 remove_diacritics 0');");
    db.exec("INSERT INTO t(rowid, tokens) VALUES (1, 'alpha beta'), (2, 'beta gamma');");
    EXPECT_EQ(db.column("SELECT rowid FROM t WHERE t MATCH '\"bet\"*' ORDER BY rowid"),
              (std::vector<std::string>{"1", "2"}));
    db.exec("DELETE FROM t WHERE rowid = 1;");
    EXPECT_EQ(db.column("SELECT rowid FROM t WHERE t MATCH 'beta'"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(db.column("SELECT value FROM json_each('[3,4]')"), (std::vector<std::string>{"3", "4"}));
}

} // namespace
