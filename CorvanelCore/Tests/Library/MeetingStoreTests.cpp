/*
 * Exercises MeetingStore on real folders, checking what each operation returns or throws and what
 * it leaves on disk in meeting.json. Most tests build a Library, whose writer counts the store's
 * writes and can make a chosen one fail. They change the store through its own calls, or plant
 * bytes directly with AtomicFile, which the writer does not count. Then they compare the meeting
 * read back, the raw bytes, the file stamp or the write count with what stood before. Tests share
 * no meetings or folders, so they can run in any order.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace corvanel;

namespace {

// Every call draws a new random id, so two samples with equal titles are still two different
// meetings with different folders. Tests that need the same meeting twice copy one sample. The
// title and automaticTitle start out equal, and the origin is already set to zoom, which tests of
// later origins have to clear first.
Meeting sample(const std::string& title = "Weekly sync") {
    return Meeting{
        .id = UUID::random(),
        .title = title,
        .createdAt = *Date::fromISO8601("2025-03-04T09:05:00Z"),
        .duration = 0,
        .localeIdentifier = "en_US",
        .state = Meeting::State::recording,
        .origin = Meeting::Origin{.app = "zoom", .name = "Zoom"},
        .automaticTitle = title,
    };
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky,
    // so a folder compares as plain 0700 and a stray special bit would still show.
    return status.st_mode & 07777;
}

std::filesystem::path metadataOf(const MeetingStore& store, const Meeting& meeting) {
    return store.directory(meeting) / "meeting.json";
}

// Only FileError is caught, so an error of another type leaves this function and fails the test.
// When nothing is thrown the failure is recorded here, and the returned code is one that no caller
// in these tests expects.
template <typename Operation> FileError::Code fileErrorOf(Operation operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no FileError";
    return FileError::Code::other;
}

// The order of the members matters: the store is built from the folder's path and the writer, so
// both must be declared before it. It also means the store is destroyed before the folder it works
// in.
struct Library {
    test::TemporaryFolder folder;
    std::shared_ptr<test::TestLibraryWriter> writer;
    MeetingStore store;

    // Writes are counted from 1, and 0 asks for no fault. The root lies two levels below the
    // temporary folder and neither level exists yet, so creating a meeting has to make both.
    explicit Library(int failAt = 0)
        : writer(test::TestLibraryWriter::failingAt(failAt)),
          store(folder.path() / "Corvanel" / "Library", writer) {}
};

} // namespace

TEST(MeetingStoreTest, DefaultRootIsInApplicationSupportAndNothingIsMade) {
    test::TemporaryFolder home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // Must be constructed while the variable is set. The checks below run after it is unset, so
    // they also show that the root is settled at construction and not looked up again.
    MeetingStore store;
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(store.rootDirectory(), home.path() / "Corvanel" / "Library");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Corvanel"));

    // The letters in this id pin the case used on disk: the folder name is the id in upper case
    // followed by ".meeting".
    UUID id = *UUID::parse("5E1F5E1F-0000-4000-8000-000000000101");
    Meeting meeting = sample();
    meeting.id = id;
    EXPECT_EQ(store.directory(meeting),
              store.rootDirectory() / "5E1F5E1F-0000-4000-8000-000000000101.meeting");
    EXPECT_EQ(store.audioDirectory(meeting), store.directory(id) / "audio");
    EXPECT_EQ(store.ensureRootDirectory(), store.rootDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(store.rootDirectory()));
    // A second call finds the folder already there, which must not count as an error.
    EXPECT_EQ(store.ensureRootDirectory(), store.rootDirectory());
}

TEST(MeetingStoreTest, CreateMakesPrivateFoldersAndFiles) {
    Library library;
    Meeting meeting = sample();
    library.store.create(meeting);
    EXPECT_EQ(library.store.meeting(meeting.id), meeting);
    // The folder above the root is checked as well, since it is made on the way. Under the common
    // umask of 022, default modes would give 0755 for folders and 0644 for files, and these checks
    // would fail.
    EXPECT_EQ(modeOf(library.folder.path() / "Corvanel"), 0700u);
    EXPECT_EQ(modeOf(library.store.rootDirectory()), 0700u);
    EXPECT_EQ(modeOf(library.store.directory(meeting)), 0700u);
    EXPECT_EQ(modeOf(metadataOf(library.store, meeting)), 0600u);

    // A folder that already exists is reused and its meeting.json replaced.
    meeting.title = "Renamed elsewhere";
    library.store.create(meeting);
    EXPECT_EQ(library.store.meeting(meeting.id).title, "Renamed elsewhere");

    // Only create makes folders: save into a missing one fails and leaves nothing.
    Meeting stray = sample();
    EXPECT_EQ(fileErrorOf([&] { library.store.save(stray); }), FileError::Code::noSuchFile);
    EXPECT_FALSE(std::filesystem::exists(library.store.directory(stray)));
}

TEST(MeetingStoreTest, FailedCreateRemovesOnlyTheFolderItMade) {
    // The very first write fails, which is the meeting.json of this create. The meeting's folder
    // has to go again, while the root stays.
    Library library(1);
    Meeting meeting = sample();
    EXPECT_EQ(fileErrorOf([&] { library.store.create(meeting); }), FileError::Code::outOfSpace);
    EXPECT_FALSE(std::filesystem::exists(library.store.directory(meeting)));
    EXPECT_TRUE(std::filesystem::is_directory(library.store.rootDirectory()));

    // Write 1 is the create that succeeds and write 2 is the create over the existing folder.
    // Since that second call did not make the folder, its failure must leave both the folder and
    // the old bytes alone.
    Library existing(2);
    existing.store.create(meeting);
    std::string before = AtomicFile::read(metadataOf(existing.store, meeting));
    Meeting changed = meeting;
    changed.title = "Other";
    EXPECT_EQ(fileErrorOf([&] { existing.store.create(changed); }), FileError::Code::outOfSpace);
    EXPECT_EQ(AtomicFile::read(metadataOf(existing.store, meeting)), before);

    // A root that is a plain file cannot hold meetings.
    test::TemporaryFolder folder;
    AtomicFile::write(folder.path() / "Library", "x");
    MeetingStore blocked(folder.path() / "Library");
    EXPECT_THROW(blocked.create(sample()), FileError);
    EXPECT_THROW(blocked.ensureRootDirectory(), FileError);
}

TEST(MeetingStoreTest, ReadFailuresKeepTheirMeaning) {
    Library library;
    Meeting meeting = sample();
    EXPECT_EQ(fileErrorOf([&] { library.store.meeting(meeting.id); }), FileError::Code::noSuchFile);
    EXPECT_EQ(fileErrorOf([&] { library.store.rename(meeting.id, "x"); }), FileError::Code::noSuchFile);

    library.store.create(meeting);
    Meeting other = sample();
    // The planted JSON decodes without trouble but carries the id of another meeting. A mismatch
    // with the folder's id is reported as corruptFile, not as a DecodingError.
    AtomicFile::write(metadataOf(library.store, meeting), other.encoded());
    EXPECT_EQ(fileErrorOf([&] { library.store.meeting(meeting.id); }), FileError::Code::corruptFile);
    EXPECT_EQ(fileErrorOf([&] { library.store.rename(meeting.id, "x"); }), FileError::Code::corruptFile);

    AtomicFile::write(metadataOf(library.store, meeting), "{\"id\": 1}");
    EXPECT_THROW(library.store.meeting(meeting.id), DecodingError);
    EXPECT_THROW(library.store.setDeleted(meeting.id, Date::now()), DecodingError);
    // setDeleted has to read the meeting before it can change it, so the decoding error comes
    // before any write and the damaged bytes remain for inspection.
    EXPECT_EQ(AtomicFile::read(metadataOf(library.store, meeting)), "{\"id\": 1}");

    // The change callback's own failure stops the write.
    library.store.create(meeting);
    // Taken after the create above, which is itself a write. That create also put a readable file
    // back, without which update would fail in decoding and never reach the callback.
    int before = library.writer->writes;
    EXPECT_THROW(library.store.update(meeting.id,
                                      [](Meeting& m) {
                                          // The title is changed before the throw, so the test
                                          // would notice if a half-changed meeting were stored.
                                          m.title = "half";
                                          throw std::runtime_error("change failed");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(library.writer->writes, before);
    EXPECT_EQ(library.store.meeting(meeting.id), meeting);
}

TEST(MeetingStoreTest, UnchangedUpdatesWriteNothing) {
    Library library;
    Meeting meeting = sample();
    library.store.create(meeting);
    auto file = metadataOf(library.store, meeting);
    // Back-date the file so a rewrite within the same clock tick would still show.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
    auto stamp = FileStamp::of(file);
    int writes = library.writer->writes;

    // update returns whether the meeting changed, not whether the callback ran: assigning the
    // title it already has gives false.
    EXPECT_FALSE(library.store.update(meeting.id, [&](Meeting& m) { m.title = meeting.title; }));
    library.store.rename(meeting.id, meeting.title);
    library.store.setDeleted(meeting.id, std::nullopt);
    library.store.saveProcessingState(meeting);
    EXPECT_FALSE(library.store.recordEvent(std::nullopt, meeting.id));
    // The expected title differs from "Weekly sync" only in the case of its first letter, and that
    // is enough to refuse the change.
    EXPECT_FALSE(library.store.replaceAutomaticTitle(meeting.id, "weekly sync", "Standup"));
    // Here true means that the stored meeting matched the expected one. It does not promise a
    // write, as the unchanged count below shows.
    EXPECT_TRUE(library.store.replace(meeting, meeting));

    EXPECT_EQ(library.writer->writes, writes);
    EXPECT_EQ(FileStamp::of(file), stamp);
    // A real change at the end proves that the stamp comparison can detect a write at all.
    EXPECT_TRUE(library.store.update(meeting.id, [](Meeting& m) { m.duration = 1; }));
    EXPECT_NE(FileStamp::of(file), stamp);
}

TEST(MeetingStoreTest, ChangeOperations) {
    Library library;
    MeetingStore& store = library.store;
    Meeting meeting = sample("Zoom meeting");
    store.create(meeting);
    const UUID id = meeting.id;

    store.rename(id, "Budget review");
    EXPECT_EQ(store.meeting(id).title, "Budget review");
    // rename leaves automaticTitle alone, so the two titles now differ. The first refusal below
    // passes the old automaticTitle, which shows that the expected text is compared with the
    // title.
    EXPECT_EQ(store.meeting(id).automaticTitle, "Zoom meeting");

    // The automatic title only replaces the title it expects, to the letter.
    EXPECT_FALSE(store.replaceAutomaticTitle(id, "Zoom meeting", "Q3 planning"));
    EXPECT_FALSE(store.replaceAutomaticTitle(id, "budget review", "Q3 planning"));
    EXPECT_TRUE(store.replaceAutomaticTitle(id, "Budget review", "Q3 planning"));
    Meeting current = store.meeting(id);
    EXPECT_EQ(current.title, "Q3 planning");
    EXPECT_EQ(current.automaticTitle, "Q3 planning");
    EXPECT_EQ(current.origin, meeting.origin);
    Meeting::Origin teams{.app = "teams", .name = "Teams", .bundleID = "com.microsoft.teams2"};
    // The title stays the same, but the origin goes from zoom to teams, and that alone counts as a
    // change. Without an origin argument, as in the call before, the stored origin is kept.
    EXPECT_TRUE(store.replaceAutomaticTitle(id, "Q3 planning", "Q3 planning", teams));
    EXPECT_EQ(store.meeting(id).origin, teams);

    Meeting::Event event{.title = "Q3 planning", .invited = {"Ada", "Grace"}, .otherPerson = std::nullopt};
    EXPECT_TRUE(store.recordEvent(event, id));
    // Recording an equal event again changes nothing and returns false, whereas clearing an event
    // that is there returns true.
    EXPECT_FALSE(store.recordEvent(event, id));
    EXPECT_EQ(store.meeting(id).event, event);
    EXPECT_TRUE(store.recordEvent(std::nullopt, id));
    EXPECT_FALSE(store.meeting(id).event);

    // The microphone offset comes first, then the system one. A negative offset is raised to 0, so
    // -0.2 and 1.5 are stored as 0 and 1.5.
    store.saveTrackStartOffsets(-0.2, 1.5, id);
    EXPECT_EQ(store.meeting(id).trackStartOffsets,
              (std::map<std::string, double>{{"microphone", 0}, {"system", 1.5}}));
    // NaN is taken as 0 here, unlike the NaN duration at the end of this test, which makes the
    // write fail.
    store.saveTrackStartOffsets(std::nan(""), 0, id);
    EXPECT_EQ(store.meeting(id).startOffset(AudioSource::microphone), 0);

    Date deleted = *Date::fromISO8601("2025-03-05T10:00:00Z");
    store.setDeleted(id, deleted);
    EXPECT_EQ(store.meeting(id).deletedAt, deleted);
    store.setDeleted(id, std::nullopt);
    EXPECT_FALSE(store.meeting(id).deletedAt);

    // A number that JSON cannot hold fails the write and keeps the file.
    std::string bytes = AtomicFile::read(metadataOf(store, meeting));
    EXPECT_THROW(store.update(id, [](Meeting& m) { m.duration = std::nan(""); }), EncodingError);
    EXPECT_EQ(AtomicFile::read(metadataOf(store, meeting)), bytes);
}

TEST(MeetingStoreTest, LaterOriginsAreOnePerApp) {
    Library library;
    Meeting meeting = sample();
    meeting.origin.reset();
    library.store.create(meeting);
    const UUID id = meeting.id;

    Meeting::Origin zoom{.app = "zoom", .name = "Zoom"};
    Meeting::Origin meet{.app = "meet", .name = "Google Meet", .bundleID = "com.google.Chrome"};
    // The steps run in order against one meeting, so each result depends on those before it: the
    // third is refused because the first has already stored zoom.
    struct Step {
        Meeting::Origin origin;
        bool wrote;
    } steps[] = {
        {zoom, true},                              // no origin: goes to the later origins, not the origin
        {meet, true},                              // appended at the end
        {{.app = "zoom", .name = "Other"}, false}, // told apart by app alone
        {{.name = "No app"}, false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(library.store.recordLaterOrigin(step.origin, id), step.wrote)
            << step.origin.name.value_or("");
    Meeting stored = library.store.meeting(id);
    EXPECT_FALSE(stored.origin);
    // The first entry must still be named "Zoom", so the refused step with the same app did not
    // overwrite it.
    EXPECT_EQ(stored.laterOrigins, (std::vector<Meeting::Origin>{zoom, meet}));

    Meeting withOrigin = sample();
    library.store.create(withOrigin);
    // The meeting's own origin is already zoom, so the same app is not added as a later one, and
    // the list stays absent instead of becoming empty.
    EXPECT_FALSE(library.store.recordLaterOrigin({.app = "zoom"}, withOrigin.id));
    EXPECT_FALSE(library.store.meeting(withOrigin.id).laterOrigins);
}

TEST(MeetingStoreTest, ProcessingStateCopiesOnlyItsFields) {
    Library library;
    Meeting meeting = sample();
    meeting.pauses = std::vector<Meeting::Pause>{{.at = 10, .duration = 5}};
    meeting.playbackRevision = 1;
    library.store.create(meeting);

    // Differs from the stored meeting in copied and uncopied fields alike. The expected value is
    // built from the stored meeting, so a field copied by mistake, such as the title or deletedAt,
    // breaks the comparison.
    Meeting processed = meeting;
    processed.title = "Not copied";
    processed.deletedAt = Date::now();
    processed.duration = 1200;
    processed.state = Meeting::State::enhanced;
    processed.trackStartOffsets = std::map<std::string, double>{{"system", 0.5}};
    processed.playbackRevision.reset();
    processed.playbackGeneration = UUID::random();
    processed.capture = Meeting::captureText(Meeting::Capture::room);
    // Absent pauses are not copied, so the stored pause at 10 survives, although an absent
    // playbackRevision does clear the stored one. An empty list, saved at the end of this test,
    // does replace the stored pauses.
    processed.pauses.reset();
    library.store.saveProcessingState(processed);

    Meeting expected = meeting;
    expected.duration = 1200;
    expected.state = Meeting::State::enhanced;
    expected.trackStartOffsets = processed.trackStartOffsets;
    expected.playbackRevision.reset();
    expected.playbackGeneration = processed.playbackGeneration;
    expected.capture = "room";
    EXPECT_EQ(library.store.meeting(meeting.id), expected);

    processed.pauses = std::vector<Meeting::Pause>{};
    library.store.saveProcessingState(processed);
    EXPECT_EQ(library.store.meeting(meeting.id).pauses, std::vector<Meeting::Pause>{});
}

TEST(MeetingStoreTest, ReplaceIsCompareAndSet) {
    Meeting stored = sample();
    Meeting incoming = stored;
    incoming.title = "From the cloud";
    // The incoming meeting shares its id with the stored one, so all rows aim at the same folder.
    // The first row also shows that replace makes a missing folder when nothing was expected,
    // which save does not do.
    struct Case {
        const char* name;
        std::optional<std::string> onDisk; // meeting.json before; absent: no folder
        std::optional<Meeting> expected;
        Meeting meeting;
        bool result;
        std::optional<Meeting> after; // absent: the file is unchanged
    } cases[] = {
        {"new meeting", std::nullopt, std::nullopt, incoming, true, incoming},
        {"expected none, file present", stored.encoded(), std::nullopt, incoming, false, std::nullopt},
        {"expected differs", stored.encoded(), incoming, incoming, false, std::nullopt},
        {"expected a missing file", std::nullopt, stored, incoming, false, std::nullopt},
        {"expected matches", stored.encoded(), stored, incoming, true, incoming},
        {"nothing to change", stored.encoded(), stored, stored, true, std::nullopt},
        {"undecodable counts as none", "{oops", std::nullopt, incoming, true, incoming},
        {"other id counts as none", sample().encoded(), std::nullopt, incoming, true, incoming},
        {"undecodable is not what was expected", "{oops", stored, incoming, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        auto file = metadataOf(library.store, stored);
        if (c.onDisk) {
            // create is needed for the folder; the row's own bytes then go in past the store, so
            // they may be undecodable or belong to another id.
            library.store.create(stored);
            AtomicFile::write(file, *c.onDisk);
        }
        int writes = library.writer->writes;
        EXPECT_EQ(library.store.replace(c.meeting, c.expected), c.result);
        if (c.after) {
            EXPECT_EQ(library.store.meeting(stored.id), *c.after);
        } else {
            // Covers refusals as well as the row that succeeds with nothing to change. A refusal
            // with no folder on disk must not leave one behind.
            EXPECT_EQ(library.writer->writes, writes);
            if (c.onDisk)
                EXPECT_EQ(AtomicFile::read(file), *c.onDisk);
            else
                EXPECT_FALSE(std::filesystem::exists(library.store.directory(stored)));
        }
    }
}

TEST(MeetingStoreTest, LibraryMeetingSettlesACutShortRecording) {
    Library library;
    Meeting meeting = sample();
    library.store.create(meeting);
    std::string bytes = AtomicFile::read(metadataOf(library.store, meeting));

    EXPECT_EQ(library.store.meeting(meeting.id).state, Meeting::State::recording);
    // The state is settled only in the returned value: the same file reads as recording through
    // meeting() and as needsTranscription here, and its bytes stay as they were.
    EXPECT_EQ(library.store.libraryMeeting(meeting.id).state, Meeting::State::needsTranscription);
    EXPECT_EQ(AtomicFile::read(metadataOf(library.store, meeting)), bytes);

    EXPECT_EQ(fileErrorOf([&] { library.store.libraryMeeting(UUID::random()); }),
              FileError::Code::noSuchFile);

    // The folder stays and only meeting.json goes. That is reported as a MeetingLibraryIssue,
    // while an id without any folder, as above, gives a plain FileError.
    std::filesystem::remove(metadataOf(library.store, meeting));
    try {
        library.store.libraryMeeting(meeting.id);
        ADD_FAILURE() << "no issue";
    } catch (const MeetingLibraryIssue& issue) {
        EXPECT_EQ(issue, MeetingLibraryIssue(library.store.directory(meeting),
                                             MeetingLibraryIssue::Reason::missingMetadata));
    }
}

// Each run fails one more write than the last, until a run meets no fault. Whatever fails must fail with
// the disk's error, and the library must read back as it stood before the failed operation.
TEST(MeetingStoreTest, AFailedWriteAtAnyPointLeavesTheLibraryWhole) {
    Meeting first = sample("First");
    Meeting second = sample("Second");
    // The script runs once per fault position, so its steps must not modify the captured meetings.
    // Their ids and the deletion date are fixed outside the runs, which lets snapshots of
    // different libraries be compared.
    std::vector<std::function<void(MeetingStore&)>> script = {
        [&](MeetingStore& s) { s.create(first); },
        [&](MeetingStore& s) { s.create(second); },
        [&](MeetingStore& s) { s.rename(first.id, "First, renamed"); },
        [&](MeetingStore& s) { s.recordLaterOrigin({.app = "meet"}, first.id); },
        [&](MeetingStore& s) { s.saveTrackStartOffsets(0.5, 0, second.id); },
        [&](MeetingStore& s) {
            Meeting cloud = second;
            cloud.title = "From the cloud";
            // The expected value is read from the store because the step before changed the
            // offsets; passing the captured meeting would be refused and write nothing.
            s.replace(cloud, s.meeting(second.id));
        },
        [&](MeetingStore& s) { s.setDeleted(first.id, Date::fromTimeIntervalSince1970(1741100000)); },
    };

    // What the library holds after each step, from a run without faults.
    std::vector<MeetingLibrarySnapshot> states;
    {
        Library clean;
        // The state before any step goes in first, so states[n] is the library after n completed
        // steps.
        states.push_back(clean.store.librarySnapshot());
        for (auto& step : script) {
            step(clean.store);
            states.push_back(clean.store.librarySnapshot());
        }
    }

    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("failing write " + std::to_string(failAt));
        Library library(failAt);
        // Declared outside the loop because its value after the break tells which step failed, and
        // so how many were completed. With failAt 2 the second create fails, step is 1, and the
        // library must equal states[1], which holds just the first meeting.
        std::size_t step = 0;
        for (; step < script.size(); ++step) {
            try {
                script[step](library.store);
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), FileError::Code::outOfSpace);
                break;
            }
        }
        if (library.writer->faults == 0) {
            EXPECT_EQ(step, script.size());
            EXPECT_EQ(library.store.librarySnapshot(), states.back());
            break;
        }
        // A fault was injected, so some step must have thrown. If a step swallowed it, the
        // assertion ends the test here, and with it the otherwise unbounded loop.
        ASSERT_LT(step, script.size());
        EXPECT_EQ(library.store.librarySnapshot(), states[step]);
    }
}

TEST(MeetingStoreTest, OperationsFromManyThreadsDoNotInterleave) {
    Library library;
    Meeting meeting = sample();
    meeting.origin.reset();
    library.store.create(meeting);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                library.store.recordLaterOrigin({.app = "app-" + std::to_string(t) + "-" + std::to_string(i)},
                                                meeting.id);
        });
    }
    // All threads must finish before the count is read, and before the library and meeting they
    // refer to are destroyed.
    for (auto& thread : threads)
        thread.join();
    // Four threads add five distinct apps each. If two read-change-write sequences overlapped, one
    // would overwrite the other's addition and the list would hold fewer than 20.
    EXPECT_EQ(library.store.meeting(meeting.id).laterOrigins->size(), 20u);
}
