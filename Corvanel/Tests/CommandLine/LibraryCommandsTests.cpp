/*
 * Runs the built executable as a child process against a library on disk and checks its exit
 * status, standard output and standard error. The suite builds and indexes one library in a
 * temporary folder before the first test, and the tests share it, so a test that needs damage
 * works on its own copy. Environment variables lead each run to the library it should read.
 * Ordinary output is compared with golden files, failures with texts written out here, and
 * snapshots taken before and after show that the commands leave the library as it was. For opening
 * a link, a small socket server plays the running application.
 */
#include "Corvanel/CommandLine/CommandLineInstall.h"
#include "Corvanel/Tests/CommandLine/CorvanelProcess.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/SQLite/SQLiteConnection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace corvanel;

namespace {

namespace fs = std::filesystem;

// Reads the parts as UTC whatever zone the test runs in, because timegm ignores TZ. tm counts
// years from 1900 and months from 0, so utc(2026, 10, 12, 14) fills in 126 and 9. The default
// hour, noon, keeps the calendar day the same in Asia/Kolkata, where it is 17:30.
Date utc(int year, int month, int day, int hour = 12, int minute = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return Date::fromTimeIntervalSince1970(static_cast<double>(::timegm(&parts)));
}

// The text must be a valid UUID, since the result of the parse is dereferenced without a check.
UUID id(const char* text) { return *UUID::parse(text); }

// start and end count seconds within the meeting, the scale that --from, --to and a link's t use.
Utterance line(const char* utteranceID, AudioSource source, const std::string& speaker, const std::string& text,
               double start, double end) {
    return Utterance{id(utteranceID), source, SpeakerID{speaker}, text, start, end, true};
}

// Gives the fields most meetings here share. A caller changes what differs before store.create():
// the state for a recording, the locale for the Chinese meeting, the origin or capture for where
// it took place.
Meeting meeting(const char* meetingID, const std::string& title, Date createdAt, double duration) {
    Meeting meeting;
    meeting.id = id(meetingID);
    meeting.title = title;
    meeting.createdAt = createdAt;
    meeting.duration = duration;
    meeting.localeIdentifier = "en_US";
    meeting.state = Meeting::State::transcribed;
    return meeting;
}

// Transcripts in which the user speaks share this entry under the key "you"; the other speakers
// are numbered from 1 within each meeting.
const SpeakerInfo you{"You", 0};

// A library of the shapes a user's library has: calls from meeting applications (one with a later one),
// a room, a pause, a recording without a transcript, one in Recently Deleted, one changed since it was
// indexed, Chinese text, a line with line breaks, and a name the user chose for themselves. Built and
// indexed once by the store, as the application would; the commands only ever read it.
class LibraryCommandsTest : public ::testing::Test {
protected:
    // Exists only between SetUpTestSuite() and TearDownTestSuite(). The path helpers below
    // dereference it, so they can't be used for values computed before the suite starts, such as
    // those in the goldens table.
    static inline std::unique_ptr<test::TemporaryFolder> folder;

    // This folder is given to the commands as XDG_DATA_HOME. They find the library in
    // Corvanel/Library below it, so library() has to keep that shape.
    static fs::path data() { return folder->path() / "data"; }
    static fs::path library() { return data() / "Corvanel" / "Library"; }

    static void SetUpTestSuite() {
        folder = std::make_unique<test::TemporaryFolder>();
        // Local to this function, so the store is gone before the first command reads the library.
        MeetingStore store(library());

        Meeting review = meeting("1A2B3C4D-0000-4000-8000-00000000000A", "Budget review", utc(2026, 10, 12, 14), 1830);
        review.origin = Meeting::Origin{"zoom", "Zoom", std::nullopt};
        // Slack occurs in the library only as this later origin, so "list --app Slack" depends on
        // laterOrigins being searched as well as origin.
        review.laterOrigins = std::vector<Meeting::Origin>{{"slack", "Slack", std::nullopt}};
        review.pauses = std::vector<Meeting::Pause>{{300, 65}};
        store.create(review);
        // The second line holds both \n and \r\n, to show how breaks inside one utterance are
        // printed. The start times serve show-window.txt: 3:00 to 4:10 is 180 to 250 seconds,
        // which takes in the lines at 187.52 and 240 and leaves out those at 5 and 400.
        store.save(TranscriptDocument(
                       {line("A0000000-0000-4000-8000-000000000001", AudioSource::microphone, "you", "Welcome, everyone.", 5, 7),
                        line("A0000000-0000-4000-8000-000000000002", AudioSource::system, "spk-1",
                             "The budget\nis tight\r\nthis quarter.", 187.52, 192),
                        line("A0000000-0000-4000-8000-000000000003", AudioSource::system, "spk-1",
                             "Budget approvals come next week.", 240, 244),
                        line("A0000000-0000-4000-8000-000000000004", AudioSource::microphone, "you", "Thanks, that's all.", 400, 402)},
                       {{"you", you}, {"spk-1", SpeakerInfo{"Mira", 1}}}, std::nullopt),
                   review.id);

        Meeting design = meeting("2B000000-0000-4000-8000-00000000000B", "Design sync", utc(2026, 10, 5, 9), 900);
        design.origin = Meeting::Origin{"teams", "Microsoft Teams", std::nullopt};
        store.create(design);
        // A speaker ID means something only within its meeting: spk-1 is Mira here, Ana in the
        // standup and Jonas in the offsite, while Jonas is spk-2 here. People can be brought
        // together across meetings by name, not by these IDs.
        store.save(TranscriptDocument(
                       {line("B0000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                             "New mockups for the budget page.", 12.4, 15),
                        line("B0000000-0000-4000-8000-000000000002", AudioSource::system, "spk-2", "Looks good to me.", 30, 32),
                        line("B0000000-0000-4000-8000-000000000003", AudioSource::microphone, "you", "Ship it.", 45, 46)},
                       {{"you", you}, {"spk-1", SpeakerInfo{"Mira", 1}}, {"spk-2", SpeakerInfo{"Jonas", 2}}}, std::nullopt),
                   design.id);

        // A room has no origin, and its speakers all come through the microphone, so the
        // microphone alone doesn't make a line the user's own.
        Meeting standup = meeting("3C000000-0000-4000-8000-00000000000C", "Room standup", utc(2026, 9, 20, 8, 30), 600);
        standup.capture = Meeting::captureText(Meeting::Capture::room);
        store.create(standup);
        store.save(TranscriptDocument(
                       {line("C0000000-0000-4000-8000-000000000001", AudioSource::microphone, "spk-1", "Budget numbers first.", 3, 5),
                        line("C0000000-0000-4000-8000-000000000002", AudioSource::microphone, "spk-2", "Then the roadmap.", 10, 12)},
                       {{"spk-1", SpeakerInfo{"Ana", 1}}, {"spk-2", SpeakerInfo{"Speaker 2", 2}}}, std::nullopt),
                   standup.id);

        // “Budget” stands only in the title, and the one line holds the phrase that
        // search-phrase.txt looks for, so title and transcript matches can be told apart.
        Meeting offsite = meeting("4D000000-0000-4000-8000-00000000000D", "Budget offsite", utc(2026, 9, 10), 300);
        store.create(offsite);
        store.save(TranscriptDocument({line("D0000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                            "Let's book the venue.", 20, 22)},
                                      {{"spk-1", SpeakerInfo{"Jonas", 1}}}, std::nullopt),
                   offsite.id);

        // Gets no transcript, which is the case behind show-recording.txt. Its ID shares 5D3 with
        // the Chinese meeting's, so "5d" names two meetings while "5D3B" names one. Keep that
        // overlap when changing either ID.
        Meeting hiring = meeting("5D3B0000-0000-4000-8000-00000000000E", "Hiring plan", utc(2026, 10, 20, 16), 42);
        hiring.state = Meeting::State::recording;
        store.create(hiring);

        Meeting old = meeting("6F000000-0000-4000-8000-00000000000F", "Old budget", utc(2026, 8, 1), 120);
        store.create(old);
        store.save(TranscriptDocument({line("F0000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                            "The old budget.", 1, 2)},
                                      {{"spk-1", SpeakerInfo{"Mira", 1}}}, std::nullopt),
                   old.id);
        // Title and transcript both mention the budget, so a search that forgot to leave out
        // deleted meetings would show this one. It also brings the eight meetings created here
        // down to the seven that are listed.
        store.setDeleted(old.id, utc(2026, 11, 1));

        Meeting notes = meeting("7A000000-0000-4000-8000-000000000010", "Pending notes", utc(2026, 8, 15), 60);
        store.create(notes);
        store.save(TranscriptDocument({line("70000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                            "Nothing here yet.", 1, 2)},
                                      {{"spk-1", SpeakerInfo{"Priya", 1}}}, std::nullopt),
                   notes.id);

        Meeting quarterly = meeting("5D3C0000-0000-4000-8000-000000000011", "季度会议", utc(2026, 7, 1, 3), 1200);
        quarterly.localeIdentifier = "zh_CN";
        quarterly.origin = Meeting::Origin{"weChat", "WeChat", std::nullopt};
        store.create(quarterly);
        // The searched word 预算 opens a sentence written without spaces, so it can't be found by
        // splitting text at blanks.
        store.save(TranscriptDocument({line("80000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                            "预算已经批准了。", 8, 10),
                                       line("80000000-0000-4000-8000-000000000002", AudioSource::microphone, "you", "好的。", 11, 12)},
                                      {{"you", you}, {"spk-1", SpeakerInfo{"李雷", 1}}}, std::nullopt),
                   quarterly.id);

        // The voice stored under yourID() carries the user's own name, which is why people prints
        // "Dana Kim (you)" although the transcripts say "You".
        RememberedVoice yours;
        yours.id = RememberedVoice::yourID();
        yours.name = "Dana Kim";
        store.replaceRememberedVoices({yours});

        store.startSearchIndexing();
        store.librarySnapshot();
        // Indexing has to be over before the transcript below is rewritten. Otherwise the index
        // could pick up the new text, and no meeting would be out of date.
        store.searchIndexSettled();
        // Changed behind the index's back: the index still holds the old text until the application runs.
        AtomicFile::write(library() / "7A000000-0000-4000-8000-000000000010.meeting" / "transcript.json",
                          TranscriptDocument({line("70000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                                   "The budget is late.", 1, 2)},
                                             {{"spk-1", SpeakerInfo{"Priya", 1}}}, std::nullopt)
                              .encoded());
        // Without this marker the commands are refused with status 77, as a later test shows by
        // removing it from a copy.
        AtomicFile::write(library() / CommandLineInstall::accessMarkerName, std::string());
    }

    static void TearDownTestSuite() { folder.reset(); }

    // This is the child's whole environment, so settings of the machine running the tests don't
    // reach it. XDG_RUNTIME_DIR is the suite's folder, where InstanceListener opens its socket.
    // The default zone is 5:30 ahead of UTC, so a time printed in the wrong zone stands out: 14:00
    // UTC must read 19:30.
    static std::vector<std::string> environment(const fs::path& dataHome, const std::string& zone = "Asia/Kolkata") {
        return {"HOME=" + (folder->path() / "home").string(), "XDG_DATA_HOME=" + dataHome.string(),
                "XDG_RUNTIME_DIR=" + folder->path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8",
                "TZ=" + zone};
    }

    // Runs against the shared library; for a damaged copy, call runCorvanel() with environment()
    // of that copy.
    static test::ProcessResult run(const std::vector<std::string>& words, const std::string& zone = "Asia/Kolkata") {
        return test::runCorvanel(words, environment(data(), zone));
    }

    // A copy of the library to damage.
    static fs::path copyOfData(const std::string& name) {
        // Each caller needs a name of its own: fs::copy is not told to overwrite, so it throws on
        // files that are already there. The index and the access marker are copied along.
        fs::path copy = folder->path() / name;
        fs::copy(data(), copy, fs::copy_options::recursive);
        return copy;
    }

    // Names, bytes and modification times of everything below the library.
    static std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(const fs::path& root = library()) {
        std::map<std::string, std::pair<std::string, std::int64_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            // lstat takes the time of a symbolic link itself, not of its target. Folders are
            // recorded too, with their time alone; since that time changes when an entry is added
            // or removed, even a file created and deleted again leaves a trace.
            struct stat status;
            ::lstat(entry.path().c_str(), &status);
            // Whole nanoseconds, so that two writes within one second still differ. Present times
            // are near 1.8e18, well within the 9.2e18 an int64 can hold.
            files[entry.path().string()] = {entry.is_regular_file() ? AtomicFile::read(entry.path()) : std::string(),
                                            status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
        }
        return files;
    }
};

fs::path golden(const std::string& name) { return fs::path(CORVANEL_FIXTURES) / "CommandLine" / name; }

// CORVANEL_UPDATE_GOLDEN=1 writes what the commands print as the new golden files, to be read over
// before they are committed.
bool updatingGoldens() { return std::getenv("CORVANEL_UPDATE_GOLDEN") != nullptr; }

// Whether every object's keys, at every level, stand in ascending order as printed.
bool keysSorted(const nlohmann::ordered_json& value) {
    // The value has to be an ordered_json, which keeps keys as they were read. Plain
    // nlohmann::json sorts them itself, and the check would then pass for any input.
    if (value.is_array())
        return std::all_of(value.begin(), value.end(), [](const auto& item) { return keysSorted(item); });
    if (!value.is_object()) return true;
    std::string previous;
    for (const auto& [key, item] : value.items()) {
        // Compares with the key just before, and equal keys fail as well: "id" then "link" passes,
        // "link" then "id" does not. The first key has nothing before it to be compared with.
        if (!previous.empty() && key <= previous) return false;
        if (!keysSorted(item)) return false;
        previous = key;
    }
    return true;
}

// One command with its golden file. file names the text form; the JSON form is the same name
// ending in .json, and "--json" is added by the test, so words must not contain it.
struct Golden {
    const char* file;
    std::vector<std::string> words;
    const char* zone = "Asia/Kolkata";
};

// Each row stands for two runs and two files. Several rows also vary the spelling on purpose, such
// as "mira" for Mira and "1a2b" for an ID stored in capitals.
const std::vector<Golden> goldens{
    {"list.txt", {"list"}},
    {"list-app.txt", {"list", "--app", "Slack"}},
    {"list-person.txt", {"list", "--person", "mira"}},
    {"list-since.txt", {"list", "--since", "2026-10-01"}},
    {"list-limit.txt", {"list", "--limit", "2"}},
    {"search-words.txt", {"search", "budget"}},
    {"search-phrase.txt", {"search", "\"book the venue\""}},
    {"search-room.txt", {"search", "--room"}},
    {"search-you.txt", {"search", "--person", "you"}},
    {"search-chinese.txt", {"search", "预算"}},
    {"show-prefix.txt", {"show", "1a2b"}},
    {"show-link.txt", {"show", "corvanel://meeting/1A2B3C4D-0000-4000-8000-00000000000A?t=200"}},
    {"show-window.txt", {"show", "1A2B3C4D", "--from", "3:00", "--to", "4:10"}},
    {"show-recording.txt", {"show", "5D3B"}},
    {"people.txt", {"people"}},
};

TEST_F(LibraryCommandsTest, PrintsWhatTheGoldenFilesHoldAndChangesNothing) {
    // Taken before the first run and compared after the last, so a write by any of the runs in
    // between is caught.
    const auto before = snapshot();
    for (const Golden& g : goldens) {
        for (bool json : {false, true}) {
            std::vector<std::string> words = g.words;
            if (json) words.push_back("--json");
            std::string file = json ? fs::path(g.file).replace_extension(".json").string() : g.file;
            const auto result = run(words, g.zone);
            SCOPED_TRACE(::testing::PrintToString(words));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            // Only the variable's presence counts, so setting it to 0 rewrites the files too. The
            // output is then not compared, but status, standard error and the unchanged library
            // still are.
            if (updatingGoldens()) {
                fs::create_directories(golden(file).parent_path());
                AtomicFile::write(golden(file), result.out);
                continue;
            }
            const std::string expected = AtomicFile::read(golden(file));
            if (!json) {
                EXPECT_EQ(result.out, expected);
                continue;
            }
            const auto parsed = nlohmann::ordered_json::parse(result.out);
            // Compared after parsing, so differences in spacing alone pass here, unlike in the
            // text form.
            EXPECT_EQ(parsed, nlohmann::ordered_json::parse(expected)) << result.out;
            // The printer's own form: keys sorted at every level, slashes as they are.
            EXPECT_TRUE(keysSorted(parsed)) << result.out;
            // Looks at the raw output because a parser reads \/ and / as the same character.
            EXPECT_EQ(result.out.find("\\/"), std::string::npos);
        }
    }
    // A zone without an offset writes dates with "Z".
    const auto people = run({"people", "--json"}, "UTC");
    // The latest date is that of Budget review. Hiring plan is newer, but it has no transcript and
    // so no people.
    EXPECT_NE(people.out.find("\"latest\" : \"2026-10-12T14:00:00Z\""), std::string::npos) << people.out;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LibraryCommandsTest, FailuresSayWhyWithTheirStatus) {
    const std::string hint = "Run “Corvanel help” to see every command.\n";
    const std::string linkHelp = "That link doesn’t lead to a meeting. A meeting’s link is corvanel://meeting/ followed "
                                 "by its ID, as search and show print it.\n";
    struct Case {
        std::vector<std::string> words;
        int status;
        // The whole of standard error. An empty text means that only the closing hint is checked.
        std::string err;
    };
    // In these cases 64 goes with words that can't be understood and ends with the hint, while 66
    // goes with an ID that doesn't lead to exactly one meeting and has no hint. A link's t counts
    // as --from: t=90 with --to 1:00 asks for 90 to 60 seconds. show repeats an ID as typed,
    // whereas a link alone reports it in capitals.
    const std::vector<Case> cases{
        {{"search", "  "}, 64, "What should it search for? For example: Corvanel search budget\n" + hint},
        {{"show"}, 64, "Which meeting? Give its ID, as search and list print it: Corvanel show <id>\n" + hint},
        {{"show", "corvanel://meeting/1A2B3C4D-0000-4000-8000-00000000000A?t=90", "--to", "1:00"}, 64,
         "--to comes before --from.\n" + hint},
        {{"list", "--limit", "many"}, 64, ""},
        {{"show", "ABCDEF00"}, 66, "No meeting has the ID ABCDEF00.\n"},
        // A whole identifier of a meeting in Recently Deleted: its folder is there, but it is not listed.
        {{"show", "6f000000-0000-4000-8000-00000000000f"}, 66,
         "No meeting has the ID 6f000000-0000-4000-8000-00000000000f.\n"},
        {{"show", "5d"}, 66, "More than one meeting’s ID starts with 5d. Use more of it.\n"},
        {{"list", "budget"}, 64,
         "list takes options only, not “budget”. To find meetings that mention it: Corvanel search budget\n" + hint},
        {{"people", "Mira"}, 64, "people takes options only, not “Mira”.\n" + hint},
        // A link alone is the application's to open, once it is known to lead somewhere.
        {{"corvanel://meeting/notauuid"}, 64, linkHelp + hint},
        {{"CORVANEL://settings"}, 64, linkHelp + hint},
        {{"corvanel://meeting/abcdef00-0000-4000-8000-000000000000?t=5"}, 66,
         "No meeting has the ID ABCDEF00-0000-4000-8000-000000000000.\n"},
    };
    for (const Case& c : cases) {
        const auto result = run(c.words);
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        if (!c.err.empty()) EXPECT_EQ(result.err, c.err);
        else EXPECT_TRUE(result.err.ends_with(hint)) << result.err;
    }
}

TEST_F(LibraryCommandsTest, AnIndexThatCannotBeUsedIsReportedAndAListWithoutScopesStillWorks) {
    const fs::path missing = copyOfData("missing-index");
    fs::remove_all(missing / "Corvanel" / "Library" / ".search");
    const fs::path oldSchema = copyOfData("old-index");
    {
        // The inner block ends the connection's life before a command opens the same file.
        // user_version is a number SQLite keeps in the database for the application's use;
        // changing it makes an otherwise intact index count as another version's.
        auto connection = SQLiteConnection::open(oldSchema / "Corvanel" / "Library" / ".search" / "index.sqlite",
                                                           SQLiteConnection::Mode::readWrite);
        connection->execute("PRAGMA user_version = 3");
    }
    const fs::path garbage = copyOfData("garbage-index");
    // With the side files gone, SQLite has only the overwritten database to go by and can't take
    // pages from a leftover log.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(garbage / "Corvanel" / "Library" / ".search" / (std::string("index.sqlite") + suffix));
    // The bytes lack the header every SQLite database starts with, which gives error 26 in the
    // expected message.
    AtomicFile::write(garbage / "Corvanel" / "Library" / ".search" / "index.sqlite", std::string(4096, 'x'));

    const std::string missingText = "Corvanel hasn’t built its search index yet. Open Corvanel, then try again.\n";
    struct Case {
        fs::path dataHome;
        std::vector<std::string> words;
        std::string err;
    };
    const std::vector<Case> cases{
        {missing, {"search", "budget"}, missingText},
        {missing, {"list", "--person", "Mira"}, missingText},
        {missing, {"people"}, missingText},
        {oldSchema, {"search", "budget"},
         "Corvanel’s search index is from another version. Open Corvanel to rebuild it, then try again.\n"},
        {garbage, {"people"},
         "Corvanel’s search index can’t be read (SQLite 26: file is not a database). Open Corvanel, then try again.\n"},
    };
    for (const Case& c : cases) {
        const auto result = test::runCorvanel(c.words, environment(c.dataHome));
        SCOPED_TRACE(c.dataHome.filename().string() + " " + ::testing::PrintToString(c.words));
        // One status covers a missing, an outdated and an unreadable index; the message tells them
        // apart.
        EXPECT_EQ(result.status, 69);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // A list without scopes doesn't need the index, so it succeeds on the copy that has none. The
    // count is of all seven listed meetings, not of the one printed.
    const auto list = test::runCorvanel({"list", "--limit", "1"}, environment(missing));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(list.out.starts_with("7 meetings; here are the newest 1.")) << list.out;
}

TEST_F(LibraryCommandsTest, AccessAndAnUnreadableFolderAreFailuresOfTheirOwn) {
    const fs::path withoutMarker = copyOfData("no-marker");
    fs::remove(withoutMarker / "Corvanel" / "Library" / CommandLineInstall::accessMarkerName);
    const auto off = test::runCorvanel({"list"}, environment(withoutMarker));
    EXPECT_EQ(off.status, 77);
    EXPECT_EQ(off.err, "Command-line access is off. Turn it on in Corvanel → Settings → Developer.\n");

    // Permission bits don't hold back the superuser, so the rest would fail there for no fault of
    // the program.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    const fs::path locked = copyOfData("locked");
    const fs::path root = locked / "Corvanel" / "Library";
    // Without the read bit the folder can't be listed, but files whose names are known can still
    // be opened. The access marker is therefore found, and the failure is status 1 instead of 77.
    fs::permissions(root, fs::perms::owner_write | fs::perms::owner_exec);
    const auto result = test::runCorvanel({"list"}, environment(locked));
    // Given back before the checks, so that the folder can be listed and removed again however
    // they turn out.
    fs::permissions(root, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
}

// A damaged meeting.json, a meeting.json that is not a plain file, a damaged transcript: each is told as
// damage, with the status of a failure, and never as a meeting or transcript that isn't there.
TEST_F(LibraryCommandsTest, DamageIsToldFromAbsence) {
    const fs::path damaged = copyOfData("damaged");
    const fs::path root = damaged / "Corvanel" / "Library";
    const fs::path design = root / "2B000000-0000-4000-8000-00000000000B.meeting";
    const fs::path standup = root / "3C000000-0000-4000-8000-00000000000C.meeting";
    // The JSON breaks off in the middle of a string, so the file can be read but not decoded.
    AtomicFile::write(design / "meeting.json", "{\"id\" : \"2B000000-");
    // The details stay intact behind a link with a relative target. Reading through it would work,
    // so the expected failure shows that anything but a plain file is refused.
    fs::rename(standup / "meeting.json", standup / "meeting.json.real");
    fs::create_symlink("meeting.json.real", standup / "meeting.json");
    // Only the transcript is damaged here. The meeting's own details are fine, so it stays in the
    // list and only show reports a failure.
    AtomicFile::write(root / "1A2B3C4D-0000-4000-8000-00000000000A.meeting" / "transcript.json", "not a transcript");
    const auto before = snapshot(root);

    const std::string folders = "2 meeting folders can’t be read:\n" + design.string()
                                + ": details are damaged or from a newer version\n" + standup.string()
                                + ": details can’t be read\n";
    const std::string transcript =
        "The transcript can’t be read: its file is damaged or from a newer version of Corvanel.\n";
    const std::string designFiles = "The files of meeting 2B000000-0000-4000-8000-00000000000B are damaged, so "
                                    "Corvanel can’t read it (details are damaged or from a newer version).\n";
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
        std::string outStart; // what standard output begins with; empty: nothing is printed
    };
    // Status 1 doesn't mean that nothing was printed: list, search and people give what they could
    // read and name the two folders on standard error. Design sync and Room standup both mention
    // the budget in their lines, so they are matches the search can't count. The prefix "2b0"
    // still finds its meeting although the details that hold the full ID are damaged.
    const std::vector<Case> cases{
        // What can be read is listed; the folders that can't are named after it.
        {{"list"}, 1, folders, "Hiring plan\n"},
        {{"list", "--json"}, 1, folders, "{"},
        // A match or a person in them would be missed, so search and people say so the same way.
        {{"search", "budget"}, 1, folders, "2 meetings match “budget”, best first.\n"},
        {{"search", "budget", "--json"}, 1, folders, "{"},
        {{"people"}, 1, folders, "Dana Kim (you): "},
        {{"show", "2B000000-0000-4000-8000-00000000000B"}, 1, designFiles, ""},
        {{"show", "2b0"}, 1, designFiles, ""},
        {{"show", "3C000000-0000-4000-8000-00000000000C"}, 1,
         "The files of meeting 3C000000-0000-4000-8000-00000000000C are damaged, so Corvanel can’t read it "
         "(details can’t be read).\n",
         ""},
        {{"corvanel://meeting/2B000000-0000-4000-8000-00000000000B"}, 1, designFiles, ""},
        {{"show", "1a2b"}, 1, transcript, ""},
        {{"show", "1a2b", "--json"}, 1, transcript, ""},
        // Absence is still absence.
        {{"show", "5D3B"}, 0, "", "# Hiring plan\n"},
        {{"show", "ABCDEF00"}, 66, "No meeting has the ID ABCDEF00.\n", ""},
    };
    for (const Case& c : cases) {
        const auto result = test::runCorvanel(c.words, environment(damaged));
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        if (c.outStart.empty()) EXPECT_EQ(result.out, "");
        else EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    }
    const auto list = test::runCorvanel({"list", "--json"}, environment(damaged));
    const auto document = nlohmann::json::parse(list.out);
    // Seven listed meetings less the two whose details can't be read.
    EXPECT_EQ(document["total"], 5);
    for (const auto& meeting : document["meetings"]) {
        EXPECT_NE(meeting["title"], "Design sync");
        // A transcript that can't be read leaves only the meeting without its people.
        if (meeting["title"] == "Budget review") {
            EXPECT_EQ(meeting["people"], nlohmann::json::array());
        }
    }
    // Being told about damage must not change anything either: no repair, no file moved aside.
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(LibraryCommandsTest, AMeetingFolderThisUserMayNotReadIsNamed) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    const fs::path locked = copyOfData("locked-meeting");
    const fs::path offsite = locked / "Corvanel" / "Library" / "4D000000-0000-4000-8000-00000000000D.meeting";
    // The folder's name can still be seen from the library above it, but nothing inside can be
    // reached. It therefore has to be reported, not passed over as if it held no meeting.
    fs::permissions(offsite, fs::perms::none);
    const auto result = test::runCorvanel({"list"}, environment(locked));
    fs::permissions(offsite, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "1 meeting folder can’t be read:\n" + offsite.string() + ": details can’t be read\n");
    EXPECT_TRUE(result.out.starts_with("Hiring plan\n")) << result.out;
}

// Stands in for the running application: takes one launch's message on the instance socket and answers
// it as the application does.
class InstanceListener {
public:
    // The socket is bound and listening before the constructor returns, so a launch started right
    // afterwards can connect even if the thread hasn't run yet. runtimeFolder must be the
    // XDG_RUNTIME_DIR given to that launch.
    explicit InstanceListener(const fs::path& runtimeFolder) {
        const fs::path folder = runtimeFolder / "corvanel";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        path_ = folder / "instance";
        // bind fails when the path already exists, so a socket file left by an earlier listener
        // has to go first.
        fs::remove(path_);
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array, 108 bytes on Linux, and one byte is kept for the
        // closing null. The temporary folder's path has to be short enough to fit.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(descriptor_, 4) != 0)
            throw std::runtime_error("the instance socket could not be opened");
        thread_ = std::thread([this] {
            for (;;) {
                // Waits at most 50 ms at a time, so the thread notices stopped_ soon even when no
                // launch ever connects.
                pollfd waiting{descriptor_, POLLIN, 0};
                if (::poll(&waiting, 1, 50) > 0) {
                    int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
                    char c;
                    while (::read(connection, &c, 1) == 1 && c != '\n') message_ += c;
                    (void)!::write(connection, "ok\n", 3);
                    ::close(connection);
                    // One launch is all it answers; after the reply the thread ends.
                    return;
                }
                // Looked at only after a wait without a connection, so a launch already in the
                // queue is still answered when message() is called.
                if (stopped_) return;
            }
        });
    }
    ~InstanceListener() {
        // Ends the thread first: it still uses the descriptor, and destroying a std::thread that
        // hasn't been joined ends the program.
        message();
        ::close(descriptor_);
        fs::remove(path_);
    }
    // What the launch handed over; called once the launch has ended.
    const std::string& message() {
        // Joining before the return makes message_ readable without a lock. A second call skips
        // the join and gives the same text, which is empty if no launch came. The reference lives
        // as long as the listener.
        stopped_ = true;
        if (thread_.joinable()) thread_.join();
        return message_;
    }

private:
    fs::path path_;
    int descriptor_ = -1;
    // Atomic because the test's thread sets it while the listening thread reads it.
    std::atomic<bool> stopped_{false};
    std::string message_;
    std::thread thread_;
};

TEST_F(LibraryCommandsTest, AMeetingLinkAloneOpensTheMeetingInTheApplication) {
    InstanceListener running(folder->path());
    // The ID is in small letters, unlike the stored one, so a link that was parsed and written out
    // again would differ from what was typed.
    const std::string link = "corvanel://meeting/1a2b3c4d-0000-4000-8000-00000000000a?t=90";
    auto variables = environment(data());
    // Lets Qt start without a display, since the environment given to the child names none.
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    const auto result = test::runCorvanel({link}, variables);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // As "--open" with the link: the running application is handed the link as it was given.
    EXPECT_EQ(running.message(), link);
}

} // namespace
