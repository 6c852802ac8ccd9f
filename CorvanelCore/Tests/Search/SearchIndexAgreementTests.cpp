#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchText.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace corvanel;
using Tier = SearchQuery::Tier;

namespace {

// A contentless FTS5 table of indexed lines, as the search index keeps them, in an in-memory database.
class LineTable {
public:
    explicit LineTable(std::string_view tokenizer) {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        exec("CREATE VIRTUAL TABLE line_fts USING fts5(tokens, content='', contentless_delete=1, prefix='3', "
             "tokenize=\"" + std::string(tokenizer) + "\");");
    }
    ~LineTable() { sqlite3_close(db_); }
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    void insert(std::int64_t rowid, const std::string& tokens) {
        sqlite3_stmt* statement = prepare("INSERT INTO line_fts(rowid, tokens) VALUES (?1, ?2)");
        sqlite3_bind_int64(statement, 1, rowid);
        sqlite3_bind_text(statement, 2, tokens.c_str(), static_cast<int>(tokens.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
    }

    std::set<std::int64_t> match(const std::string& expression) {
        sqlite3_stmt* statement = prepare("SELECT rowid FROM line_fts WHERE line_fts MATCH ?1");
        sqlite3_bind_text(statement, 1, expression.c_str(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
        std::set<std::int64_t> rows;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) rows.insert(sqlite3_column_int64(statement, 0));
        EXPECT_EQ(rc, SQLITE_DONE) << expression << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return rows;
    }

private:
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        return statement;
    }

    sqlite3* db_ = nullptr;
};

const std::vector<std::string> corpus = {
    "Let's review the quarterly planning notes.",
    "The plan is to ship in March; plans change.",
    "Quarterly plan, planning later",
    "会议记录已经发给大家了",
    "记录一下今天的会议",
    "会后记得议一下录音",
    "会很多很多很多很多议记录",
    "東京の會議記錄",
    "你好，世界",
    "你好世界",
    "你好 世界 again",
    "ＣＡＦＥ meeting at the Café",
    "Zoom会议ภาษาไทย ok",
    "ภาษา ไทย",
    "ที่นี่",                                  // Thai vowel signs are combining marks inside characters
    "हिन्दी में बैठक",
    "\u24B6lpha test",                       // a circled capital letter is a letter
    "葛\U000E0100飾区",                        // a Han character with an ideographic variation selector
    "Don't stop 90's music",
};

const std::vector<std::string> queries = {
    "plan",           "plan ",          "planning notes", "\"quarterly plan\"", "quarterly plan ",
    "会议记录",       "會議記錄",       "你好世界",       "\"你好 世界\"",      "cafe ",
    "ＣＡＦＥ",       "zoom 会议",      "ภาษาไทย",        "ไทย ok",             "ทน",             "हिन्दी ",
    "हिन्दी में ",    "\u24D0lpha ",    "lpha ",          "葛",                 "葛\U000E0100飾",
    "dont stop",      "90s",            "记录",           "会议 march",         "meeting cafe ",
};

// The best tier in which the index finds each line: the tiers are run best first, as the search does.
std::map<std::int64_t, Tier> indexTiers(LineTable& table, const SearchQuery& query) {
    std::map<std::int64_t, Tier> tiers;
    for (Tier tier : {Tier::exact, Tier::words, Tier::near}) {
        auto expression = query.ftsQuery(tier);
        if (!expression) continue;
        for (auto row : table.match(*expression)) tiers.emplace(row, tier);
    }
    return tiers;
}

std::map<std::int64_t, Tier> memoryTiers(const SearchQuery& query) {
    std::map<std::int64_t, Tier> tiers;
    for (std::size_t row = 0; row < corpus.size(); ++row) {
        if (auto match = query.match(corpus[row])) tiers.emplace(static_cast<std::int64_t>(row), match->tier);
    }
    return tiers;
}

// The queries whose lines the index, declared with this tokenizer, finds otherwise than memory does.
std::set<std::string> disagreements(std::string_view tokenizer, bool report) {
    LineTable table(tokenizer);
    for (std::size_t row = 0; row < corpus.size(); ++row) {
        table.insert(static_cast<std::int64_t>(row), SearchText::indexedText(SearchText::tokens(corpus[row])));
    }
    std::set<std::string> differing;
    for (const auto& text : queries) {
        auto query = SearchQuery::parse(text);
        auto index = indexTiers(table, query);
        auto memory = memoryTiers(query);
        if (index != memory) differing.insert(text);
        if (report) {
            EXPECT_EQ(index, memory) << "query: " << text;
        }

        // Parts apart: a line holding any one term is what the per-term expressions find.
        if (auto expressions = query.ftsTerms()) {
            std::set<std::int64_t> anyTerm;
            for (const auto& expression : *expressions) {
                auto rows = table.match(expression);
                anyTerm.insert(rows.begin(), rows.end());
            }
            auto apart = query;
            apart.findsPartsApart = true;
            std::set<std::int64_t> inMemory;
            for (std::size_t row = 0; row < corpus.size(); ++row) {
                if (apart.match(corpus[row])) inMemory.insert(static_cast<std::int64_t>(row));
            }
            if (anyTerm != inMemory) differing.insert(text);
            if (report) {
                EXPECT_EQ(anyTerm, inMemory) << "parts apart: " << text;
            }
        }
    }
    return differing;
}

TEST(SearchIndexAgreementTest, IndexAnswersPhraseAndNearQueriesAsMemoryDoes) {
    EXPECT_EQ(disagreements(SearchText::ftsTokenizer, true), std::set<std::string>{});
}

TEST(SearchIndexAgreementTest, CorpusCoversEveryTier) {
    std::set<Tier> seen;
    for (const auto& text : queries) {
        for (const auto& [row, tier] : memoryTiers(SearchQuery::parse(text))) seen.insert(tier);
    }
    EXPECT_EQ(seen, (std::set<Tier>{Tier::exact, Tier::words, Tier::near}));
}

TEST(SearchIndexAgreementTest, PlainUnicode61SplitsWordsThatSearchTextKeepsWhole) {
    // Without the extra categories unicode61 ends a token at a mark, a symbol or a format character and
    // drops it, so a bare token matches one that carries more: the Thai vowel signs of ที่นี่ vanish and it
    // matches ทน, the circled letter of Ⓐlpha leaves lpha, the variation selector after 葛 leaves 葛.
    EXPECT_EQ(disagreements("unicode61 remove_diacritics 0", false),
              (std::set<std::string>{"ทน", "lpha ", "葛"}));
}

} // namespace
