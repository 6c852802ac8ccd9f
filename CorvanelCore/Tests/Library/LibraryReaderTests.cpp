/*
 * Runs LibraryReader against real library folders in a temporary directory, most of them written
 * by a MeetingStore. The usual path is to build meetings with the helpers, let the store create,
 * save and index them, then read them back and compare. A reader holds only a root path at first,
 * so several tests make one before the library exists and reuse it as the disk changes. Snapshots
 * around the reading calls show that it alters no names, bytes or times. Step order matters: the
 * index is prepared before a search should answer, and a store is closed before its index folder
 * is moved.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/LibraryReader.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "Platform/Text/UnicodeText.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Failure = LibraryReader::Failure;
using Code = LibraryReader::Failure::Code;

// Turns a thrown Failure into a value, so that one EXPECT_EQ checks both that the body threw and
// what it threw. If nothing is thrown the result is nullopt, which never equals an expected
// Failure. Exceptions of other types pass through and fail the test.
template <typename Body> std::optional<Failure> failureOf(Body body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The same speaker key goes into the utterance and the speaker table, which ties the name to the
// line. Each call makes a new random utterance ID, so a test that compares documents has to keep
// the one it saved.
TranscriptDocument transcriptSaying(const std::string& text, const std::string& speaker = "spk-1",
                                    const std::string& name = "Speaker 1") {
    return TranscriptDocument(
        {Utterance{UUID::random(), AudioSource::system, SpeakerID{speaker}, text, 1, 2, true}},
        {{speaker, SpeakerInfo{name, 1}}}, std::nullopt);
}

// Larger days are newer: day 2 lies 2 * 86400 = 172800 seconds after day 0, which fixes the order
// a listing should have. Pass an ID only where the test needs known digits.
Meeting meetingNamed(const std::string& title, double day, std::optional<UUID> id = std::nullopt) {
    Meeting meeting;
    meeting.id = id.value_or(UUID::random());
    meeting.title = title;
    meeting.createdAt = Date{780000000.0 + day * 86400};
    meeting.localeIdentifier = "en_US";
    meeting.state = Meeting::State::transcribed;
    return meeting;
}

// Everything below the folder: names, bytes and modification times, to show that nothing changed.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, std::int64_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status;
        ::lstat(entry.path().c_str(), &status);
        // Entries that are not regular files get empty bytes, so a folder is compared by its time
        // alone. That time moves when something directly inside it is added or removed.
        std::string bytes = entry.is_regular_file() ? AtomicFile::read(entry.path()) : std::string();
        // Seconds and nanoseconds are joined into one number, 5 s and 7 ns giving 5000000007, so
        // that two writes within the same second can still differ.
        files[entry.path().string()] = {bytes, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
    }
    return files;
}

// The library root lies one level below the temporary folder and is not created here, so each test
// starts with no library. Files that a test puts beside the root stay out of snapshots of the
// root.
class LibraryReaderTest : public ::testing::Test {
protected:
    fs::path root() const { return folder.path() / "Library"; }

    // Must stay declared before the log: members are constructed in declaration order, and the
    // log's initializer uses this folder's path.
    test::TemporaryFolder folder;
    test::LogCapture log{folder.path()};
};

// The expected texts are exact, curly apostrophes included. The payload is quoted as it was given:
// " 5d3b " keeps both its spaces, and an empty one leaves "ID ." behind.
TEST(LibraryReaderFailure, DescriptionsAreWordForWord) {
    struct Case {
        Failure failure;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {Failure::noSuchMeeting(" 5d3b "), "No meeting has the ID  5d3b ."},
             {Failure::noSuchMeeting(""), "No meeting has the ID ."},
             {Failure::ambiguousMeeting("5D"), "More than one meeting\u2019s ID starts with 5D. Use more of it."},
             {Failure::searchIndexUnreadable("SQLite 26: file is not a database"),
              "Corvanel\u2019s search index can\u2019t be read (SQLite 26: file is not a database). Open Corvanel, "
              "then try again."},
             {Failure::noLibrary(), "There are no meetings yet."},
             {Failure::searchIndexMissing(),
              "Corvanel hasn\u2019t built its search index yet. Open Corvanel, then try again."},
             {Failure::searchIndexOutOfDate(),
              "Corvanel\u2019s search index is from another version. Open Corvanel to rebuild it, then try again."},
         }) {
        // Both accessors must give the same words, whichever one a caller prints. STREQ is needed
        // for what(), since comparing two C strings with EXPECT_EQ would compare pointers.
        EXPECT_EQ(c.failure.description(), c.text);
        EXPECT_STREQ(c.failure.what(), c.text);
    }
    // Equality takes in the code as well as the payload: the same "a" under two codes differs. The
    // other tests rely on this when they compare whole failures.
    EXPECT_EQ(Failure::noSuchMeeting("a"), Failure::noSuchMeeting("a"));
    EXPECT_NE(Failure::noSuchMeeting("a"), Failure::ambiguousMeeting("a"));
}

TEST_F(LibraryReaderTest, ListsLiveMeetingsAsTheyAreOnDisk) {
    LibraryReader reader(root());
    // With no root folder, listing is a failure while looking up one identifier merely finds
    // nothing. The same reader must see the meetings created below, so it may not remember that
    // the library was absent.
    EXPECT_EQ(failureOf([&] { reader.meetings(); }), Failure::noLibrary());
    EXPECT_EQ(reader.listedMeeting("5D3B0A52-6C1E-4C7F-9E51-2E6C8D1A7B90"), std::nullopt);

    MeetingStore store(root());
    // Days 0, 2 and 1 are created in that order, so the expected newest-first result cannot come
    // from creation order. The deleted meeting would sit between the other two if it were listed.
    Meeting older = meetingNamed("Older", 0);
    Meeting recording = meetingNamed("Still recording", 2);
    recording.state = Meeting::State::recording;
    Meeting deleted = meetingNamed("Deleted", 1);
    deleted.deletedAt = Date{790000000};
    for (const Meeting& meeting : {older, recording, deleted})
        store.create(meeting);
    // A folder with the right suffix but no identifier and no metadata must be passed over, not
    // make the whole listing fail.
    fs::create_directories(root() / "not-a-uuid.meeting");
    // Taken after the last write to the library, so any difference found later comes from the
    // reader.
    auto before = snapshot(root());

    std::vector<Meeting> meetings = reader.meetings();
    ASSERT_EQ(meetings.size(), 2u);
    EXPECT_EQ(meetings[0], recording); // not settled: the reader repairs nothing
    EXPECT_EQ(meetings[1], older);

    // One folder read by a whole identifier gives what the listing gives, and nothing for the rest.
    EXPECT_EQ(reader.listedMeeting(" " + platform::UnicodeText::lowercased(recording.id.uuidString()) + "\n"),
              recording);
    EXPECT_EQ(reader.listedMeeting(older.id.uuidString()), older);
    EXPECT_EQ(reader.listedMeeting(deleted.id.uuidString()), std::nullopt);
    // The first eight characters are not enough here, unlike in LibraryReader::meeting, which
    // accepts a unique prefix.
    EXPECT_EQ(reader.listedMeeting(older.id.uuidString().substr(0, 8)), std::nullopt);
    EXPECT_EQ(reader.listedMeeting(UUID::random().uuidString()), std::nullopt);
    EXPECT_EQ(snapshot(root()), before);

    // A root that is there but cannot be listed is the file system's error.
    LibraryReader plainFile(folder.path() / "file");
    // The reader above is made before its root exists; the path is looked at when meetings() runs.
    // By then it is a plain file, and that must not be mistaken for a missing library.
    AtomicFile::write(folder.path() / "file", "x");
    EXPECT_THROW(plainFile.meetings(), FileError);
}

TEST_F(LibraryReaderTest, FindsAMeetingByItsIdOrTheStartOfIt) {
    // The first two identifiers share "5D3B" and part at the fifth character, so "5d3b" is
    // ambiguous while "5d3b0" names only the first. The lookup works on the given list, so nothing
    // is written to disk here.
    Meeting a = meetingNamed("A", 0, UUID::parse("5D3B0A52-6C1E-4C7F-9E51-2E6C8D1A7B90"));
    Meeting b = meetingNamed("B", 0, UUID::parse("5D3B1111-6C1E-4C7F-9E51-2E6C8D1A7B90"));
    Meeting c = meetingNamed("C", 0, UUID::parse("7A000000-0000-4000-8000-000000000000"));
    std::vector<Meeting> meetings{a, b, c};
    // Each case fills either found or failure, never both; the loop chooses its check by whether
    // found is set.
    struct Case {
        std::string text;
        std::optional<UUID> found;
        std::optional<Failure> failure;
    };
    // Matching ignores case and surrounding white space, but the failure carries the text
    // untrimmed. Text that is empty after trimming would be a prefix of every identifier, yet it
    // must count as no match rather than as an ambiguous one.
    for (const Case& k : std::vector<Case>{
             {"  5d3b0 \n", a.id, std::nullopt},
             {"7a", c.id, std::nullopt},
             {"5D3B0A52-6", a.id, std::nullopt}, // a prefix over the first hyphen
             {"5d3b0a52-6c1e-4c7f-9e51-2e6c8d1a7b90", a.id, std::nullopt},
             {" 5d3b ", std::nullopt, Failure::ambiguousMeeting(" 5d3b ")},
             {"9", std::nullopt, Failure::noSuchMeeting("9")},
             {"", std::nullopt, Failure::noSuchMeeting("")},
             {" \t", std::nullopt, Failure::noSuchMeeting(" \t")},
             // A whole identifier nobody has is not tried as a prefix.
             {"5D3B0A52-6C1E-4C7F-9E51-2E6C8D1A7B9F", std::nullopt,
              Failure::noSuchMeeting("5D3B0A52-6C1E-4C7F-9E51-2E6C8D1A7B9F")},
         }) {
        SCOPED_TRACE(k.text);
        if (k.found) {
            EXPECT_EQ(LibraryReader::meeting(k.text, meetings).id, *k.found);
        } else {
            EXPECT_EQ(failureOf([&] { LibraryReader::meeting(k.text, meetings); }), k.failure);
        }
    }
}

TEST_F(LibraryReaderTest, TranscriptsAndYourNameAreAbsentRatherThanFailing) {
    MeetingStore store(root());
    Meeting meeting = meetingNamed("Talk", 0);
    store.create(meeting);
    LibraryReader reader(root());
    // The meeting exists but has no transcript file yet, which is an ordinary state and not an
    // error.
    EXPECT_FALSE(reader.transcript(meeting));
    TranscriptDocument document = transcriptSaying("hello");
    store.save(document, meeting.id);
    EXPECT_EQ(reader.transcript(meeting), document);
    // Written past the store to leave JSON that ends inside an array. Damage gives the same empty
    // answer as absence, so one bad transcript cannot stop a caller.
    AtomicFile::write(store.transcriptURL(meeting.id), "{\"utterances\": [");
    EXPECT_FALSE(reader.transcript(meeting));

    // The values are pasted in without escaping, so neither may hold a quote or a backslash.
    auto voicesNaming = [](const std::string& id, const std::string& name) {
        return "{\"version\": 1, \"voices\": [{\"id\": \"" + id + "\", \"name\": \"" + name +
               "\", \"aliases\": [], \"samples\": []}]}";
    };
    // Your own voice is recognised by this fixed identifier, so a name stored under another one is
    // not yours.
    const std::string you = RememberedVoice::yourID().uuidString();
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> yourName;
    };
    // A name equal to "You" after trimming and ignoring case counts as no name, as "  yOU " shows.
    // Trimming serves that comparison only: " Mara" comes back with its leading space.
    for (const Case& c : std::vector<Case>{
             {"no file", std::nullopt, std::nullopt},
             {"damaged", "{\"version\": 1, \"voices\": [", std::nullopt},
             {"someone else", voicesNaming("7A000000-0000-4000-8000-000000000000", "Mara"), std::nullopt},
             {"still You", voicesNaming(you, "  yOU "), std::nullopt},
             {"named", voicesNaming(you, " Mara"), " Mara"},
         }) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, so the first case passes through here
        // too. One reader serves all cases, so yourName() has to read the file afresh each time.
        fs::remove(root() / "voices.json");
        if (c.file)
            AtomicFile::write(root() / "voices.json", *c.file);
        EXPECT_EQ(reader.yourName(), c.yourName);
    }
}

TEST_F(LibraryReaderTest, TheIndexMustBeThereAndOfThisVersion) {
    // This store is a temporary that never prepares an index, which leaves a library with a
    // meeting and no search folder.
    MeetingStore(root()).create(meetingNamed("Talk", 0));
    LibraryReader reader(root());
    std::vector<Meeting> meetings = reader.meetings();

    // Nothing to search for opens nothing.
    EXPECT_EQ(reader.search("  ", {}, meetings), (LibrarySearchResults{SearchQuery::parse("  "), {}, 0}));
    EXPECT_EQ(failureOf([&] { reader.search("talk", {}, meetings); }), Failure::searchIndexMissing());
    EXPECT_EQ(failureOf([&] { reader.scopes(meetings); }), Failure::searchIndexMissing());
    EXPECT_EQ(failureOf([&] { reader.meetings(meetings, {SearchScope::you()}); }), Failure::searchIndexMissing());
    // The failed calls must not have created the folder either: opening the index for reading may
    // not bring one into being.
    EXPECT_FALSE(fs::exists(root() / ".search"));

    fs::create_directories(root() / ".search");
    // user_version is an integer SQLite keeps in the database header for the application's own
    // use. Nothing else is in this database, so the version has to be judged before any table is
    // queried.
    SQLiteConnection::open(root() / ".search" / "index.sqlite", SQLiteConnection::Mode::readWrite)
        ->execute("PRAGMA user_version = 3;");
    EXPECT_EQ(failureOf([&] { reader.search("talk", {}, meetings); }), Failure::searchIndexOutOfDate());

    // These bytes lack SQLite's file header. SQLite notices that when it first reads the file
    // rather than when it opens it, so errors from both moments must end up as
    // searchIndexUnreadable.
    AtomicFile::write(root() / ".search" / "index.sqlite", std::string(4096, 'x'));
    std::optional<Failure> garbage = failureOf([&] { reader.search("talk", {}, meetings); });
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->code(), Code::searchIndexUnreadable);
    EXPECT_EQ(garbage->payload(), "SQLite 26: file is not a database");
}

// A command's calls read one open index; a reader that lives on opens it for every call. A failed open
// is never kept.
TEST_F(LibraryReaderTest, AReaderOfOneCommandOpensTheIndexOnce) {
    Meeting talk = meetingNamed("Talk", 0);
    {
        // The inner scope closes the store before the index folder is moved, so only the readers
        // can hold the index open.
        MeetingStore store(root());
        store.create(talk);
        store.save(transcriptSaying("the budget for spring", "spk-1", "Anna"), talk.id);
        store.prepareSearchIndex();
    }
    const fs::path index = root() / ".search";
    const fs::path aside = folder.path() / "aside";
    LibraryReader eachCall(root());
    LibraryReader once(root(), LibraryReader::IndexOpening::oncePerReader);

    // The whole folder is moved, so the database goes together with anything SQLite keeps beside
    // it.
    fs::rename(index, aside);
    // The reader that opens once fails here first and succeeds after the folder returns, which
    // shows that the failure was not remembered.
    EXPECT_EQ(failureOf([&] { once.search("budget", {}, {talk}); }), Failure::searchIndexMissing());
    fs::rename(aside, index);
    const std::vector<Meeting> meetings = once.meetings();
    // Opens the index that this reader then keeps. The call on the other reader opens it too, but
    // lets go of it afterwards.
    EXPECT_EQ(once.search("budget", {}, meetings).matches.size(), 1u);
    EXPECT_EQ(eachCall.search("budget", {}, meetings).matches.size(), 1u);

    // With the file moved away, only the index already open still answers, in the reader and its copies.
    fs::rename(index, aside);
    // Copied after the index was opened, so the copy must share the open index instead of opening
    // its own, which would fail now.
    const LibraryReader copy = once;
    EXPECT_EQ(copy.search("budget", {}, meetings).matches.size(), 1u);
    EXPECT_EQ(once.indexedSpeakers(meetings).at(talk.id), (std::vector<std::optional<SpeakerID>>{SpeakerID{"spk-1"}}));
    EXPECT_EQ(failureOf([&] { eachCall.search("budget", {}, meetings); }), Failure::searchIndexMissing());
    // Without an index this call answers with nothing, where a search throws.
    EXPECT_TRUE(eachCall.indexedSpeakers(meetings).empty());
}

TEST_F(LibraryReaderTest, SearchesCountPendingMeetingsAndScopesFilterMeetings) {
    // Roadmap began in one app and was later joined by another, so it must match both app scopes.
    // Review has only "teams", and Standup is a room recording.
    Meeting zoom = meetingNamed("Roadmap", 0);
    zoom.origin = Meeting::Origin{"zoom", std::nullopt, std::nullopt};
    zoom.laterOrigins = std::vector<Meeting::Origin>{{"teams", std::nullopt, std::nullopt}};
    Meeting room = meetingNamed("Standup", 1);
    room.capture = "room";
    Meeting teams = meetingNamed("Review", 2);
    teams.origin = Meeting::Origin{"teams", std::nullopt, std::nullopt};
    {
        MeetingStore store(root());
        for (const Meeting& meeting : {zoom, room, teams})
            store.create(meeting);
        store.save(transcriptSaying("the roadmap for spring", "spk-1", "Anna"), zoom.id);
        store.save(transcriptSaying("roadmap questions", "spk-2", "Ben"), room.id);
        store.prepareSearchIndex();
    }
    {
        // Changed after indexing, with the application gone: pending until it runs again. A store that
        // keeps no index writes it, so no indexing pass can take the change in before the check. Longer
        // than before, so that its stamp differs even when both writes fall within one tick of the clock.
        MeetingStore store(root());
        store.save(transcriptSaying("roadmap rewritten at length", "spk-2", "Ben"), room.id);
    }
    LibraryReader reader(root());
    std::vector<Meeting> meetings = reader.meetings();
    // Both stores are closed by now, so the files are at rest.
    auto before = snapshot(root());

    LibrarySearchResults results = reader.search("roadmap", {}, meetings);
    std::vector<UUID> found;
    for (const MeetingSearchMatch& match : results.matches)
        found.push_back(match.meetingID);
    // Compared as sets because the order of matches is not the point here. Standup's old and new
    // lines both contain the word, so it is found although its change is pending.
    EXPECT_EQ(std::set<UUID>(found.begin(), found.end()), (std::set<UUID>{zoom.id, room.id}));
    // Only Standup counts: Roadmap is unchanged since indexing, and Review has no transcript to
    // read.
    EXPECT_EQ(results.pendingMeetings, 1);
    // A meeting listed twice counts once; one the index has never read is pending.
    std::vector<Meeting> doubled = meetings;
    doubled.push_back(meetings.front());
    // This meeting exists only in the list, not on disk. Standup and this one make the two pending
    // meetings expected below.
    doubled.push_back(meetingNamed("Unread", 3));
    EXPECT_EQ(reader.search("roadmap", {}, doubled).pendingMeetings, 2);
    // A reader of one command takes the transcripts as its listing saw them: the same counts, a meeting
    // without a transcript (Review) among the current ones.
    LibraryReader once(root(), LibraryReader::IndexOpening::oncePerReader);
    EXPECT_EQ(once.search("roadmap", {}, once.meetings(LibraryScan::Transcripts::stamped)).pendingMeetings, 1);
    EXPECT_EQ(once.search("roadmap", {}, doubled).pendingMeetings, 2);
    // Person scopes ignore case: "anna" finds the line spoken by Anna and leaves out Ben's.
    EXPECT_EQ(reader.search("roadmap", {SearchScope::person("anna")}, meetings).matches.size(), 1u);

    std::vector<SearchScopeSuggestion> scopes = reader.scopes(meetings);
    ASSERT_FALSE(scopes.empty());
    // The count of 2 is Review by its origin plus Roadmap by its later origin, and the date is
    // that of the newer one, Review.
    EXPECT_EQ(scopes[0], (SearchScopeSuggestion{SearchScope::app("teams"), 2, teams.createdAt}));

    // Keeps the list's order, so the comparisons below also check that filtering leaves newest
    // first.
    auto titles = [](const std::vector<Meeting>& list) {
        std::vector<std::string> result;
        for (const Meeting& meeting : list)
            result.push_back(meeting.title);
        return result;
    };
    // Local scopes alone never need the index; several app scopes must all hold.
    fs::rename(root() / ".search", folder.path() / "aside");
    EXPECT_EQ(titles(reader.meetings(meetings, {SearchScope::app("teams")})),
              (std::vector<std::string>{"Review", "Roadmap"}));
    EXPECT_EQ(titles(reader.meetings(meetings, {SearchScope::app("teams"), SearchScope::app("zoom")})),
              (std::vector<std::string>{"Roadmap"}));
    EXPECT_EQ(titles(reader.meetings(meetings, {SearchScope::room()})), (std::vector<std::string>{"Standup"}));
    // Person scopes look up speakers in the index, so it has to be back before the next checks,
    // and at its old path for the final snapshot.
    fs::rename(folder.path() / "aside", root() / ".search");
    EXPECT_EQ(titles(reader.meetings(meetings, {SearchScope::person("Ben")})), (std::vector<std::string>{"Standup"}));
    EXPECT_EQ(titles(reader.meetings(meetings, {SearchScope::person("Ben"), SearchScope::room()})),
              (std::vector<std::string>{"Standup"}));
    // The snapshot holds entries below the root but not the root itself, so moving the index out
    // and back does not count as a change.
    EXPECT_EQ(snapshot(root()), before);
}

// The application keeps writing and indexing while the command line reads: every meeting and transcript
// the reader sees is one the store wrote whole, and every search answers from one committed state.
TEST_F(LibraryReaderTest, ReadsConsistentMeetingsWhileTheStoreWrites) {
    MeetingStore store(root());
    std::vector<Meeting> meetings;
    for (int i = 0; i < 4; ++i) {
        meetings.push_back(meetingNamed("Meeting " + std::to_string(i), i));
        store.create(meetings.back());
        // Take 0 already contains the word searched for later, so a search finds the meeting
        // whether or not a newer take has been indexed.
        store.save(transcriptSaying("take 0 of meeting " + std::to_string(i)), meetings.back().id);
    }
    store.prepareSearchIndex();

    std::atomic<bool> done{false};
    // The thread uses the store and the meetings vector by reference. The main thread touches
    // neither until the join and works on its own listings.
    std::thread writer([&] {
        for (int take = 1; take <= 30; ++take) {
            for (Meeting& meeting : meetings) {
                store.save(transcriptSaying("take " + std::to_string(take) + " of " + meeting.title), meeting.id);
                // The transcript and the title are written separately, so a reader may see them
                // from different takes. The checks below therefore test only what all takes share.
                store.rename(meeting.id, "Meeting take " + std::to_string(take));
            }
            store.startSearchIndexing();
        }
        store.searchIndexSettled();
        // Set after indexing has settled, so that once the reading loop sees it no more writes are
        // coming.
        done = true;
    });

    LibraryReader reader(root());
    int rounds = 0;
    // At least three rounds run even if the writer finishes early, and reading goes on for as long
    // as it writes.
    while (!done || rounds < 3) {
        ++rounds;
        std::vector<Meeting> listed = reader.meetings();
        ASSERT_EQ(listed.size(), 4u);
        for (const Meeting& meeting : listed) {
            EXPECT_TRUE(meeting.title.starts_with("Meeting "));
            std::optional<TranscriptDocument> transcript = reader.transcript(meeting);
            ASSERT_TRUE(transcript);
            ASSERT_EQ(transcript->utterances.size(), 1u);
            EXPECT_TRUE(transcript->utterances[0].text.starts_with("take "));
        }
        LibrarySearchResults results = reader.search("take", {}, listed);
        // Every meeting's lines say "take" in every version, so each indexed meeting is found once.
        std::set<UUID> found;
        // insert reports false for an identifier already present, so a meeting matched twice fails
        // here.
        for (const MeetingSearchMatch& match : results.matches)
            EXPECT_TRUE(found.insert(match.meetingID).second);
        EXPECT_EQ(found.size(), 4u);
        // How many meetings are pending at a given moment depends on timing, so only the bounds
        // can be checked.
        EXPECT_GE(results.pendingMeetings, 0);
        EXPECT_LE(results.pendingMeetings, 4);
    }
    writer.join();
    // A fresh listing after the writer has ended: the last pass took in every save, so nothing may
    // be pending.
    EXPECT_EQ(reader.search("take", {}, reader.meetings()).pendingMeetings, 0);
}

} // namespace
} // namespace corvanel
