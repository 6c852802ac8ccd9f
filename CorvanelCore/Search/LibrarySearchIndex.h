#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/IndexedMeeting.h"
#include "CorvanelCore/Search/LibrarySearchResults.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Search/SearchScopeSuggestion.h"
#include "Platform/SQLite/SQLiteConnection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvanel {

// The open search index of one library: ".search/index.sqlite", schema version 4. The application opens
// it read-write and repairs it; the command line opens it read-only and never changes it. Not
// thread-safe: the store uses it under its lock, the command line on one thread.
//
// A meeting is known in the file by its key (creation time in milliseconds since 1970, moved up past
// keys already taken); its lines have the ids key << 20 plus their place.
class LibrarySearchIndex {
public:
    static constexpr int schemaVersion = 4;
    static constexpr int lineBits = 20;
    static constexpr std::int64_t linesPerMeeting = (std::int64_t{1} << lineBits) - 1;
    // Keys from here on leave no room for their line ids in a signed 64-bit integer.
    static constexpr std::int64_t keyLimit = std::int64_t{1} << 43;

    struct StoredMeeting {
        std::int64_t key = 0;
        UUID id;
        std::string stamp;
    };

    // Creates the folder, opens or creates the file and rebuilds it empty once when it cannot be opened
    // or read. Throws the folder's error or the second attempt's failure.
    static std::unique_ptr<LibrarySearchIndex> openForApp(const std::filesystem::path& directory);
    // Read-only, for the command line: immutable when no "-wal" file lies beside the file. Throws
    // SearchIndexUnavailable for a missing file or another version, else SQLiteConnection::Failure.
    static std::unique_ptr<LibrarySearchIndex> open(const std::filesystem::path& directory);
    // Opens the file read-write with WAL and synchronous NORMAL and brings it to version 4, dropping
    // every table of any other version.
    static std::unique_ptr<SQLiteConnection> prepareSchema(const std::filesystem::path& file);
    static std::vector<StoredMeeting> loadStamps(SQLiteConnection& connection);
    // Removes the file and its two companions; never fails.
    static void deleteFiles(const std::filesystem::path& directory);
    static std::string schemaScript();

    // The application's index holds every meeting's entry in memory from the start. The command line's
    // reads what a call asks for from the file: a command that prints 20 meetings does not load 10,000
    // entries. The three maps below load the whole table the first time they are asked for.
    std::optional<std::string> stamp(const UUID& meeting) const;
    const std::unordered_map<UUID, std::string>& stamps() const;
    const std::unordered_map<UUID, std::int64_t>& keys() const;
    const std::unordered_map<std::int64_t, UUID>& meetingsByKey() const;
    // Every stored meeting with its stamp, in no particular order, the stamp valid during the call only.
    void forEachStamp(const std::function<void(const UUID&, std::string_view)>& visit) const;

    // Replaces every row of the meeting in one transaction; the maps change only after the commit.
    void store(const IndexedMeeting& meeting);
    // Deletes every row of the meeting in one transaction; nothing for a meeting not in the index.
    void removeMeeting(const UUID& meeting);
    // Replaces every row of each meeting of `stored`, then deletes every row of each meeting of `removed`,
    // all in one transaction, so that many meetings cost one commit; the maps change only after it. A
    // meeting stored twice keeps its last entry.
    void update(std::span<const IndexedMeeting> stored, std::span<const UUID> removed);
    std::int64_t newKey(Date createdAt) const;

    // --- Searching (LibrarySearchIndexSearch.cpp). Read only: SELECTs on the connection, and the maps as
    // they stand. Every failure ends the whole call with SQLiteConnection::Failure.

    // One person's speakers, by meeting key.
    using SpeakersByMeeting = std::unordered_map<std::int64_t, std::set<std::string>>;

    // A person of the `speaker` table across the given meetings: their folded key, the name they carry
    // in the latest of those meetings, how many meetings they speak in, and when the latest was.
    struct SpeakerEntry {
        std::string folded;
        std::string name;
        std::int64_t meetings = 0;
        Date latest;
        bool operator==(const SpeakerEntry&) const = default;
    };

    // Which matches a search reads the best line of: the first `best` of the ranking and the `newest`
    // matching meetings of `meetings` by creation time (a list shows its top hits and its newest rows
    // first). The others keep where the line is (`MeetingSearchMatch::momentToRead`). Reading the line
    // of each of 10,000 matching meetings takes longer than finding them.
    struct MomentReading {
        std::size_t best = std::numeric_limits<std::size_t>::max();
        std::size_t newest = 0;
        static MomentReading none() { return {0, 0}; }
    };

    // The ranked meetings whose lines or names match `query`, within `scopes`; with a query without
    // terms, every meeting of `meetings` the scopes admit, newest first. Matches whose meeting is in
    // Recently Deleted are dropped; matches whose meeting `meetings` does not hold stay unless an app or
    // room scope is given. `now` dates the recency part of the score.
    LibrarySearchResults search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                const std::unordered_map<UUID, Meeting>& meetings, std::int64_t pendingMeetings,
                                Date now, MomentReading reading);
    LibrarySearchResults search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                const std::unordered_map<UUID, Meeting>& meetings, std::int64_t pendingMeetings,
                                Date now = Date::now()) {
        return search(query, scopes, meetings, pendingMeetings, now, MomentReading{});
    }
    // The same over meetings the caller keeps elsewhere (the command line's list), none copied.
    LibrarySearchResults search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                const std::unordered_map<UUID, const Meeting*>& meetings,
                                std::int64_t pendingMeetings, Date now, MomentReading reading);
    LibrarySearchResults search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                const std::unordered_map<UUID, const Meeting*>& meetings,
                                std::int64_t pendingMeetings, Date now = Date::now()) {
        return search(query, scopes, meetings, pendingMeetings, now, MomentReading{});
    }
    // Reads the best line of each match that still has one to read, in the order the file keeps them;
    // afterwards none has: a line the index no longer holds as a moment leaves the match without one.
    void readMoments(std::span<MeetingSearchMatch* const> matches);
    // Whether an app or room scope admits the meeting from its record alone: an app scope through its
    // origin or any later origin (exact names), the room scope through capture "room". Person and you
    // scopes need the index and hold for no record.
    static bool meetingScopeHolds(const SearchScope& scope, const Meeting& meeting);
    // The ranked matches of the terms among the meetings in which every person key has a speaker, the
    // lines restricted to those speakers; their moments are left to read.
    std::vector<MeetingSearchMatch> matchLines(const std::string& text, const std::vector<SearchQuery::Term>& terms,
                                               bool findsPartsApart, const std::vector<std::string>& personKeys,
                                               Date now);
    // The meetings in which every key has a speaker, each with every speaker id that matched any key.
    SpeakersByMeeting speakerKeys(const std::vector<std::string>& personKeys);
    std::unordered_set<UUID> peopleMeetings(const std::vector<std::string>& personKeys);
    // Line id to speaker id, for the lines that have a speaker.
    std::unordered_map<std::int64_t, std::string> lineSpeakers(const std::set<std::int64_t>& lineIDs);
    // One entry per folded key, in no particular order.
    std::vector<SpeakerEntry> allSpeakers(const std::unordered_set<UUID>& meetings);
    // The meeting's speakers in the order they first speak (lines without a speaker as one absent
    // entry); none when the index does not hold the meeting.
    std::optional<std::vector<std::optional<std::string>>> firstLinePerSpeaker(const UUID& meeting);

    // --- Scope suggestions (LibrarySearchIndexScopes.cpp): the people, the user, the applications and
    // the room recordings among the live meetings, most meetings first, then the latest, then by id.
    std::vector<SearchScopeSuggestion> scopeSuggestions(const std::vector<Meeting>& meetings);

    SQLiteConnection& connection() { return *connection_; }

private:
    // With `rows`, the maps hold them from the start; without, they load on first use.
    LibrarySearchIndex(std::unique_ptr<SQLiteConnection> connection, const std::vector<StoredMeeting>* rows);
    void keep(const std::vector<StoredMeeting>& rows) const;
    void loadAll() const;
    std::optional<std::int64_t> keyOf(const UUID& meeting) const;
    // The meeting of each key, in the order given; absent for a key the index does not hold. The keys
    // are in ascending order.
    std::vector<std::optional<UUID>> meetingsOf(std::span<const std::int64_t> sortedKeys) const;
    // A key for a meeting not in the index that neither the index nor `alsoTaken` holds.
    std::int64_t newKey(Date createdAt, const std::unordered_set<std::int64_t>& alsoTaken) const;
    void insertRows(std::int64_t firstLineID, std::int64_t key, const IndexedMeeting& meeting);
    void deleteRows(std::int64_t lowestLineID, std::int64_t highestLineID, std::int64_t key);
    void rollBack();

    std::unique_ptr<SQLiteConnection> connection_;
    // Until `loaded_`, the maps are empty and every lookup reads the file; a read-only index is never
    // written, so what the file holds and what the maps would hold are the same.
    mutable bool loaded_ = false;
    mutable std::unordered_map<UUID, std::string> stamps_;
    mutable std::unordered_map<UUID, std::int64_t> keys_;
    mutable std::unordered_map<std::int64_t, UUID> meetingsByKey_;
};

} // namespace corvanel
