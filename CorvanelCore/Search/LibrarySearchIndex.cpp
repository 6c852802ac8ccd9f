#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Search/SearchIndexUnavailable.h"
#include "CorvanelCore/Search/SearchText.h"

#include <cmath>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvanel {
namespace {

using Value = SQLiteConnection::Value;

constexpr const char* fileName = "index.sqlite";
// A search reads the full-text pages of its terms and then the best line of every matching meeting,
// scattered over the line table. With SQLite's default of 2 MiB the line pages pushed the full-text
// pages out, and every search read its pages from the file again. The cache grows only as pages are
// read, up to this bound.
constexpr const char* searchCachePragma = "PRAGMA cache_size = -65536";
// A broad search touches the page of every meeting's best line, more than the page cache holds, and
// reading each through the file copies it into a fresh cache page every time: read in place instead.
// SQLite maps the file read-only, caps the mapping at its own limit (2 GiB on 64-bit Linux) and maps no
// more than the file holds; with a log, pages the log holds still come from the log.
constexpr const char* mapPragma = "PRAGMA mmap_size = 2147418112";

bool fileExists(const std::filesystem::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::filesystem::path companion(const std::filesystem::path& file, const char* suffix) {
    return file.string() + suffix;
}

// Search data is derived from the library: backup tools that honour the xdg exclusion marker skip it.
void excludeFromBackups(const std::filesystem::path& directory) {
    static constexpr char value[] = "true";
    ::setxattr(directory.c_str(), "user.xdg.robots.backup", value, sizeof value - 1, 0);
}

int userVersion(SQLiteConnection& connection) {
    std::optional<int> version;
    connection.query("PRAGMA user_version", {}, [&](const SQLiteConnection::Row& row) {
        version = static_cast<int>(row.integer(0));
    });
    return version.value_or(-1);
}

// One column of a meeting's row. The file's ids are the application's, always written as `uuidString`
// gives them, so the text of the id finds the row through the table's unique index.
template <class T, class Read>
std::optional<T> columnOfMeeting(SQLiteConnection& connection, const char* sql, const UUID& meeting, Read read) {
    std::optional<T> value;
    const std::string id = meeting.uuidString();
    connection.forEachRow(connection.prepare(sql), {std::string_view(id)},
                          [&](const SQLiteConnection::Row& row) { value = read(row); });
    return value;
}

template <class Map>
std::optional<typename Map::mapped_type> valueIn(const Map& map, const typename Map::key_type& key) {
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

} // namespace

std::string LibrarySearchIndex::schemaScript() {
    // The token text arrives folded and split; the tokenizer only has to cut it at blanks, keeping as
    // tokens every character the in-memory match takes for one (marks, symbols, format characters and
    // the private-use filler).
    const std::string tokenize = "tokenize=\"" + std::string(SearchText::ftsTokenizer) + "\"";
    return "DROP TABLE IF EXISTS meeting;\n"
           "DROP TABLE IF EXISTS line;\n"
           "DROP TABLE IF EXISTS line_fts;\n"
           "DROP TABLE IF EXISTS name_fts;\n"
           "DROP TABLE IF EXISTS speaker;\n"
           "CREATE TABLE meeting(key INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, stamp TEXT NOT NULL);\n"
           "CREATE TABLE speaker(key INTEGER NOT NULL, speaker TEXT NOT NULL, name TEXT NOT NULL, folded TEXT NOT "
           "NULL, PRIMARY KEY(key, speaker)) WITHOUT ROWID;\n"
           "CREATE INDEX speaker_folded ON speaker(folded, key);\n"
           "CREATE TABLE line(id INTEGER PRIMARY KEY, utterance TEXT NOT NULL, start REAL NOT NULL, speaker TEXT, "
           "text TEXT NOT NULL);\n"
           "CREATE VIRTUAL TABLE line_fts USING fts5(tokens, content='', contentless_delete=1, prefix='3', " +
           tokenize +
           ");\n"
           "CREATE VIRTUAL TABLE name_fts USING fts5(tokens, content='', contentless_delete=1, prefix='1 2 3', " +
           tokenize +
           ");\n"
           "PRAGMA user_version = " +
           std::to_string(schemaVersion) + ";";
}

LibrarySearchIndex::LibrarySearchIndex(std::unique_ptr<SQLiteConnection> connection,
                                       const std::vector<StoredMeeting>* rows)
    : connection_(std::move(connection)) {
    if (rows)
        keep(*rows);
}

void LibrarySearchIndex::keep(const std::vector<StoredMeeting>& rows) const {
    for (const StoredMeeting& row : rows) {
        stamps_[row.id] = row.stamp;
        keys_[row.id] = row.key;
        meetingsByKey_[row.key] = row.id;
    }
    loaded_ = true;
}

void LibrarySearchIndex::loadAll() const {
    if (!loaded_)
        keep(loadStamps(*connection_));
}

const std::unordered_map<UUID, std::string>& LibrarySearchIndex::stamps() const {
    loadAll();
    return stamps_;
}

const std::unordered_map<UUID, std::int64_t>& LibrarySearchIndex::keys() const {
    loadAll();
    return keys_;
}

const std::unordered_map<std::int64_t, UUID>& LibrarySearchIndex::meetingsByKey() const {
    loadAll();
    return meetingsByKey_;
}

std::unique_ptr<SQLiteConnection> LibrarySearchIndex::prepareSchema(const std::filesystem::path& file) {
    auto connection = SQLiteConnection::open(file, SQLiteConnection::Mode::readWrite);
    connection->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    connection->execute(searchCachePragma);
    connection->execute(mapPragma);
    if (userVersion(*connection) != schemaVersion)
        connection->execute(schemaScript());
    return connection;
}

std::vector<LibrarySearchIndex::StoredMeeting> LibrarySearchIndex::loadStamps(SQLiteConnection& connection) {
    std::vector<StoredMeeting> rows;
    connection.query("SELECT key, id, stamp FROM meeting", {}, [&](const SQLiteConnection::Row& row) {
        std::optional<std::string> idText = row.text(1);
        std::optional<UUID> id = idText ? UUID::parse(*idText) : std::nullopt;
        std::optional<std::string> stamp = row.text(2);
        if (!id || !stamp)
            return;
        rows.push_back(StoredMeeting{row.integer(0), *id, std::move(*stamp)});
    });
    return rows;
}

std::unique_ptr<LibrarySearchIndex> LibrarySearchIndex::openForApp(const std::filesystem::path& directory) {
    AppPaths::createPrivateDirectories(directory);
    excludeFromBackups(directory);
    std::filesystem::path file = directory / fileName;
    auto attempt = [&] {
        auto connection = prepareSchema(file);
        auto rows = loadStamps(*connection);
        return std::unique_ptr<LibrarySearchIndex>(new LibrarySearchIndex(std::move(connection), &rows));
    };
    try {
        return attempt();
    } catch (const std::exception& error) {
        FileLog::write(std::string("search: rebuilding the index \u2014 ") + error.what());
    }
    deleteFiles(directory);
    return attempt();
}

std::unique_ptr<LibrarySearchIndex> LibrarySearchIndex::open(const std::filesystem::path& directory) {
    std::filesystem::path file = directory / fileName;
    if (!fileExists(file))
        throw SearchIndexUnavailable(SearchIndexUnavailable::Code::searchIndexMissing);
    // With a log beside it the application has the file open (or left the log behind): read through
    // SQLite's locks. Otherwise nothing writes it, and an immutable open takes no locks at all.
    SQLiteConnection::Mode mode =
        fileExists(companion(file, "-wal")) ? SQLiteConnection::Mode::readOnly : SQLiteConnection::Mode::immutable;
    auto connection = SQLiteConnection::open(file, mode);
    connection->execute(searchCachePragma);
    if (mode == SQLiteConnection::Mode::immutable)
        connection->execute(mapPragma);
    // One snapshot for every query of the command; the transaction is never ended.
    connection->execute("BEGIN");
    if (userVersion(*connection) != schemaVersion)
        throw SearchIndexUnavailable(SearchIndexUnavailable::Code::searchIndexOutOfDate);
    return std::unique_ptr<LibrarySearchIndex>(new LibrarySearchIndex(std::move(connection), nullptr));
}

void LibrarySearchIndex::deleteFiles(const std::filesystem::path& directory) {
    std::filesystem::path file = directory / fileName;
    for (const std::filesystem::path& path : {file, companion(file, "-wal"), companion(file, "-shm")})
        ::unlink(path.c_str());
}

std::optional<std::string> LibrarySearchIndex::stamp(const UUID& meeting) const {
    if (loaded_)
        return valueIn(stamps_, meeting);
    return columnOfMeeting<std::string>(*connection_, "SELECT stamp FROM meeting WHERE id = ?1", meeting,
                                        [](const SQLiteConnection::Row& row) { return row.text(0); });
}

std::optional<std::int64_t> LibrarySearchIndex::keyOf(const UUID& meeting) const {
    if (loaded_)
        return valueIn(keys_, meeting);
    return columnOfMeeting<std::int64_t>(*connection_, "SELECT key FROM meeting WHERE id = ?1", meeting,
                                         [](const SQLiteConnection::Row& row) { return row.integer(0); });
}

std::vector<std::optional<UUID>> LibrarySearchIndex::meetingsOf(std::span<const std::int64_t> sortedKeys) const {
    std::vector<std::optional<UUID>> ids(sortedKeys.size());
    if (sortedKeys.empty())
        return ids;
    if (loaded_) {
        for (std::size_t i = 0; i < sortedKeys.size(); ++i)
            if (auto found = meetingsByKey_.find(sortedKeys[i]); found != meetingsByKey_.end())
                ids[i] = found->second;
        return ids;
    }
    auto parsed = [](const SQLiteConnection::Row& row, int column) -> std::optional<UUID> {
        std::optional<std::string_view> text = row.textView(column);
        return text ? UUID::parse(*text) : std::nullopt;
    };
    // A few keys are looked up one by one; many (a common word's meetings) are met in one walk of the
    // table's key range, which reads each page once instead of descending the tree for every key.
    constexpr std::size_t lookedUpOneByOne = 64;
    if (sortedKeys.size() <= lookedUpOneByOne) {
        SQLiteConnection::Statement* byKey = connection_->prepare("SELECT id FROM meeting WHERE key = ?1");
        for (std::size_t i = 0; i < sortedKeys.size(); ++i)
            connection_->forEachRow(byKey, {sortedKeys[i]},
                                    [&](const SQLiteConnection::Row& row) { ids[i] = parsed(row, 0); });
        return ids;
    }
    std::size_t next = 0;
    connection_->forEachRow(connection_->prepare("SELECT key, id FROM meeting WHERE key BETWEEN ?1 AND ?2"),
                            {sortedKeys.front(), sortedKeys.back()}, [&](const SQLiteConnection::Row& row) {
                                std::int64_t key = row.integer(0);
                                while (next < sortedKeys.size() && sortedKeys[next] < key)
                                    ++next;
                                // Equal keys given twice take the same meeting.
                                for (std::size_t i = next; i < sortedKeys.size() && sortedKeys[i] == key; ++i)
                                    ids[i] = parsed(row, 1);
                            });
    return ids;
}

void LibrarySearchIndex::forEachStamp(const std::function<void(const UUID&, std::string_view)>& visit) const {
    if (loaded_) {
        for (const auto& [id, stamp] : stamps_)
            visit(id, stamp);
        return;
    }
    connection_->forEachRow(connection_->prepare("SELECT id, stamp FROM meeting"), {},
                            [&](const SQLiteConnection::Row& row) {
                                std::optional<std::string_view> idText = row.textView(0);
                                std::optional<UUID> id = idText ? UUID::parse(*idText) : std::nullopt;
                                std::optional<std::string_view> stamp = row.textView(1);
                                if (id && stamp)
                                    visit(*id, *stamp);
                            });
}

std::int64_t LibrarySearchIndex::newKey(Date createdAt) const {
    loadAll();
    return newKey(createdAt, {});
}

std::int64_t LibrarySearchIndex::newKey(Date createdAt, const std::unordered_set<std::int64_t>& alsoTaken) const {
    double milliseconds = std::round(createdAt.timeIntervalSince1970() * 1000);
    std::int64_t candidate;
    if (!(milliseconds >= 1))
        candidate = 1; // also NaN
    else if (milliseconds >= static_cast<double>(keyLimit))
        candidate = keyLimit; // past any real creation time; such a meeting keeps its names only
    else
        candidate = static_cast<std::int64_t>(milliseconds);
    while (meetingsByKey_.contains(candidate) || alsoTaken.contains(candidate))
        ++candidate;
    return candidate;
}

void LibrarySearchIndex::rollBack() {
    try {
        connection_->execute("ROLLBACK");
    } catch (const SQLiteConnection::Failure&) {
        // The first failure is the one worth reporting.
    }
}

void LibrarySearchIndex::store(const IndexedMeeting& meeting) {
    update(std::span(&meeting, 1), {});
}

void LibrarySearchIndex::removeMeeting(const UUID& meeting) {
    update({}, std::span(&meeting, 1));
}

void LibrarySearchIndex::update(std::span<const IndexedMeeting> stored, std::span<const UUID> removed) {
    loadAll();
    // Keys are settled before the transaction: new meetings of one batch must not share a key.
    std::unordered_map<UUID, std::int64_t> batchKeys;
    std::unordered_set<std::int64_t> batchTaken;
    std::vector<std::int64_t> storedKeys;
    storedKeys.reserve(stored.size());
    for (const IndexedMeeting& meeting : stored) {
        std::int64_t key;
        if (auto known = keys_.find(meeting.id); known != keys_.end())
            key = known->second;
        else if (auto assigned = batchKeys.find(meeting.id); assigned != batchKeys.end())
            key = assigned->second;
        else
            key = newKey(meeting.createdAt, batchTaken);
        batchKeys[meeting.id] = key;
        batchTaken.insert(key);
        storedKeys.push_back(key);
    }
    std::vector<std::pair<UUID, std::int64_t>> removedKeys;
    for (const UUID& meeting : removed) {
        if (auto assigned = batchKeys.find(meeting); assigned != batchKeys.end())
            removedKeys.emplace_back(meeting, assigned->second);
        else if (auto known = keys_.find(meeting); known != keys_.end())
            removedKeys.emplace_back(meeting, known->second);
    }
    if (stored.empty() && removedKeys.empty())
        return;

    connection_->execute("BEGIN IMMEDIATE");
    try {
        for (std::size_t i = 0; i < stored.size(); ++i)
            insertRows(storedKeys[i] < keyLimit ? storedKeys[i] << lineBits : 0, storedKeys[i], stored[i]);
        for (const auto& [meeting, key] : removedKeys) {
            if (key < keyLimit)
                deleteRows(key << lineBits, (key << lineBits) + linesPerMeeting, key);
            else
                deleteRows(1, 0, key);
            connection_->run("DELETE FROM meeting WHERE key = ?1", {Value{key}});
        }
        connection_->execute("COMMIT");
    } catch (...) {
        rollBack();
        throw;
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stamps_[stored[i].id] = stored[i].stamp;
        keys_[stored[i].id] = storedKeys[i];
        meetingsByKey_[storedKeys[i]] = stored[i].id;
    }
    for (const auto& [meeting, key] : removedKeys) {
        stamps_.erase(meeting);
        keys_.erase(meeting);
        meetingsByKey_.erase(key);
    }
}

void LibrarySearchIndex::insertRows(std::int64_t firstLineID, std::int64_t key, const IndexedMeeting& meeting) {
    // A key past the limit has no line ids of its own: the range to clear is empty and no line is
    // stored, so the lines of every other meeting stay untouched.
    bool hasLineIDs = key < keyLimit;
    if (hasLineIDs)
        deleteRows(firstLineID, firstLineID + linesPerMeeting, key);
    else
        deleteRows(1, 0, key);
    if (hasLineIDs) {
        // Run once per line: the statements are looked up once, and the texts bound where they lie.
        using View = SQLiteConnection::ValueView;
        SQLiteConnection::Statement* insertLine =
            connection_->prepare("INSERT INTO line(id, utterance, start, speaker, text) VALUES(?1, ?2, ?3, ?4, ?5)");
        SQLiteConnection::Statement* insertTokens =
            connection_->prepare("INSERT INTO line_fts(rowid, tokens) VALUES(?1, ?2)");
        std::size_t count = std::min<std::size_t>(meeting.lines.size(), linesPerMeeting);
        for (std::size_t place = 0; place < count; ++place) {
            const IndexedMeeting::Line& line = meeting.lines[place];
            std::int64_t id = firstLineID + static_cast<std::int64_t>(place);
            std::string utterance = line.utteranceID.uuidString();
            connection_->run(insertLine, {View{id}, View{utterance}, View{line.start},
                                          line.speaker ? View{*line.speaker} : View{std::monostate{}},
                                          View{line.text}});
            if (!line.indexed.empty())
                connection_->run(insertTokens, {View{id}, View{line.indexed}});
        }
    }
    connection_->run("INSERT INTO name_fts(rowid, tokens) VALUES(?1, ?2)", {Value{key}, Value{meeting.names}});
    for (const IndexedMeeting::Speaker& speaker : meeting.speakers)
        connection_->run("INSERT OR REPLACE INTO speaker(key, speaker, name, folded) VALUES(?1, ?2, ?3, ?4)",
                         {Value{key}, Value{speaker.id}, Value{speaker.name}, Value{speaker.key}});
    connection_->run("INSERT OR REPLACE INTO meeting(key, id, stamp) VALUES(?1, ?2, ?3)",
                     {Value{key}, Value{meeting.id.uuidString()}, Value{meeting.stamp}});
}

void LibrarySearchIndex::deleteRows(std::int64_t lowestLineID, std::int64_t highestLineID, std::int64_t key) {
    connection_->run("DELETE FROM line_fts WHERE rowid BETWEEN ?1 AND ?2", {Value{lowestLineID}, Value{highestLineID}});
    connection_->run("DELETE FROM line WHERE id BETWEEN ?1 AND ?2", {Value{lowestLineID}, Value{highestLineID}});
    connection_->run("DELETE FROM name_fts WHERE rowid = ?1", {Value{key}});
    connection_->run("DELETE FROM speaker WHERE key = ?1", {Value{key}});
}

} // namespace corvanel
