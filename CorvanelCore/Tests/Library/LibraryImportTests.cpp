/*
 * Drives the import of meetings from another library folder into the active store, on real files.
 * It takes two steps: a preview sorts the source folders into importable, already present and
 * faulty, then the import copies what that preview listed and refuses if the source has changed
 * since. Copies pass through a staging folder and are moved into place meeting by meeting. So
 * after a failure the tests look for no staging folder, whole meetings from the front of the
 * preview's list, and an untouched source. Seams set on the store inject free space, faults and a
 * stop at chosen points.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/LibraryImport.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using Reason = MeetingLibraryIssue::Reason;
using ImportCase = MeetingLibraryImportError::Case;
namespace fs = std::filesystem;

namespace {

// Builds a predictable meeting from a number. It fills the last twelve digits of the id and is
// also the day of the month, so keep it from 1 to 31. A higher number means a later meeting, and
// the preview lists the newest first: meeting 2 comes before meeting 1.
Meeting meetingNumber(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "1A000000-0000-4000-8000-%012d", n);
    char created[32];
    std::snprintf(created, sizeof created, "2025-03-%02dT09:00:00Z", n);
    return Meeting{.id = *UUID::parse(id),
                   .title = "Meeting " + std::to_string(n),
                   .createdAt = *Date::fromISO8601(created),
                   .duration = 60,
                   .localeIdentifier = "en_US",
                   .state = Meeting::State::transcribed};
}

// The import holds this name against the id inside meeting.json and reports a folder where the two
// differ.
std::string folderName(const Meeting& meeting) { return meeting.id.uuidString() + ".meeting"; }

// A meeting folder as another library holds it, with public modes the import must not keep.
fs::path writeMeeting(const fs::path& library, const Meeting& meeting, const std::string& name = {}) {
    // A given name replaces the one made from the id, which is how a mismatched folder is built.
    fs::path folder = library / (name.empty() ? folderName(meeting) : name);
    fs::create_directories(folder / "audio" / "microphone");
    AtomicFile::write(folder / "meeting.json", meeting.encoded());
    AtomicFile::write(folder / "transcript.json", "{\"lines\":[]}");
    AtomicFile::write(folder / "audio" / "microphone" / "segment-0001.caf", std::string(3000, 'a'));
    // The modes are set explicitly, so they do not depend on the umask or on how the files were
    // written. The walk covers what lies below the folder but not the folder itself, which needs
    // the separate call after it.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(folder, fs::perms(0755));
    return folder;
}

// Reads in binary, so the bytes are compared as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every item below `root` with its bytes (folders empty), to show the originals are untouched.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    // The keys are relative to the root, so trees in two different places compare equal when their
    // items do. Links and pipes are entered by name with no bytes: a link would otherwise show its
    // target's contents, and opening a pipe that has no writer would block.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[entry.path().lexically_relative(root).string()] =
            entry.is_regular_file() && !entry.is_symlink() ? contents(entry.path()) : "";
    return tree;
}

// Expects 0700 on folders and 0600 on files, so a mode carried over from the source, 0755 or 0644
// in these fixtures, fails here.
void expectPrivate(const fs::path& folder) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, entry.is_directory() ? fs::perms(0700) : fs::perms(0600))
            << entry.path();
}

// Hands back the import error that the call throws, so a test can compare it as a value.
// Exceptions of another type pass through and fail the test. When nothing is thrown the failure is
// recorded first, and the returned error merely satisfies the signature; a test that expects
// sourceChanged still fails.
MeetingLibraryImportError importError(const std::function<void()>& run) {
    try {
        run();
    } catch (const MeetingLibraryImportError& error) {
        return error;
    }
    ADD_FAILURE() << "no import error";
    return MeetingLibraryImportError::sourceChanged();
}

// The member order matters: both paths are built from the temporary folder, which must come first.
// Only the source is created here, so the active library starts out missing.
struct Libraries {
    test::TemporaryFolder folder;
    fs::path root = folder.path() / "Active" / "Library";
    fs::path source = folder.path() / "Other";
    Libraries() { fs::create_directories(source); }
};

} // namespace

TEST(LibraryImportTest, FindsTheFolderHoldingTheMeetingsAndRefusesTheActiveLibrary) {
    test::TemporaryFolder folder;
    const fs::path base = folder.path();
    const Meeting meeting = meetingNumber(1);

    writeMeeting(base / "Named" / "Corvanel" / "Library", meeting);
    writeMeeting(base / "Parent" / "Corvanel" / "Library", meeting);
    writeMeeting(base / "Itself", meeting);
    // This folder holds a meeting and also an empty folder called Library. The meetings directly
    // inside must win over the promising name.
    fs::create_directories(base / "Itself" / "Library");
    writeMeeting(base / "Outside", meeting);
    fs::create_directories(base / "Linked");
    // The link's target holds a real meeting, so the link itself is what rules it out, not a lack
    // of meetings.
    fs::create_directory_symlink(base / "Outside", base / "Linked" / "Library");

    struct Case {
        fs::path chosen, found;
    };
    // The choice may be the library itself or a folder one or two levels above it. When nothing
    // usable lies below, the choice comes back as it is. The row with a trailing slash expects it
    // dropped, because paths that differ in that alone do not compare equal.
    for (const Case& row : std::vector<Case>{
             {base / "Named" / "Corvanel", base / "Named" / "Corvanel" / "Library"},
             {base / "Parent", base / "Parent" / "Corvanel" / "Library"},
             {base / "Itself", base / "Itself"},
             {base / "Itself/", base / "Itself"},
             {base / "Linked", base / "Linked"}, // the link leads outside: never used
         })
        EXPECT_EQ(LibraryImport::findLibraryFolder(row.chosen), row.found) << row.chosen;

    // The active library, chosen as itself or through the folders around it.
    for (const fs::path& root : {base / "Parent" / "Corvanel" / "Library", base / "Named" / "Corvanel" / "Library"}) {
        MeetingStore store(root);
        // Three starting points for both roots make six refusals. Comparing the chosen path with
        // the root would catch just the first of the three; the other two need the library folder
        // found first.
        for (const fs::path& chosen : {root, root.parent_path(), root.parent_path().parent_path()})
            EXPECT_EQ(importError([&] { store.previewImport(chosen); }).errorCase(), ImportCase::sourceIsDestination)
                << chosen;
    }
}

TEST(LibraryImportTest, PreviewSortsFoldersIntoMeetingsExistingAndIssuesAndImportCopiesThemPrivately) {
    Libraries l;
    const Meeting older = meetingNumber(1), newer = meetingNumber(2), existing = meetingNumber(3);
    writeMeeting(l.source, older);
    writeMeeting(l.source, newer);
    writeMeeting(l.source, existing);
    // Already in the active library, and unreadable there: counted, never copied or repaired.
    fs::create_directories(l.root / folderName(existing));
    fs::permissions(l.root / folderName(existing), fs::perms::none);

    // The faulty folders have one defect apiece, so the expected reason can have no other cause: a
    // symbolic link, a named pipe, then a folder name that disagrees with the id.
    fs::path linked = writeMeeting(l.source, meetingNumber(4));
    fs::create_symlink("/etc/hostname", linked / "audio" / "link");
    fs::path piped = writeMeeting(l.source, meetingNumber(5));
    ASSERT_EQ(::mkfifo((piped / "pipe").c_str(), 0600), 0);
    const Meeting misnamed = meetingNumber(6);
    // Meeting 6 is stored under the folder name of meeting 7.
    fs::path wrong = writeMeeting(l.source, misnamed, meetingNumber(7).id.uuidString() + ".meeting");
    // The issues are compared in order, which here follows the folder names: 4, 5, 7 and, where it
    // is added below, 8.
    std::vector<MeetingLibraryIssue> expectedIssues = {{linked, Reason::unsupportedContents},
                                                       {piped, Reason::unsupportedContents},
                                                       {wrong, Reason::identifierMismatch}};
    // The superuser can read a folder whatever its mode, so this case exists just for other users.
    if (::geteuid() != 0) {
        fs::path unreadable = writeMeeting(l.source, meetingNumber(8));
        fs::permissions(unreadable / "audio", fs::perms::none);
        expectedIssues.emplace_back(unreadable, Reason::unsupportedContents);
    }
    const auto originals = treeOf(l.source);

    MeetingStore store(l.root);
    MeetingLibraryImportPreview preview = store.previewImport(l.source);
    EXPECT_EQ(preview.sourceDirectory, l.source);
    // The newest comes first, and the import goes through the meetings in this order.
    EXPECT_EQ(preview.meetingsToImport, (std::vector<Meeting>{newer, older}));
    EXPECT_EQ(preview.existingMeetingCount, 1);
    // The folder in the active library holds no meeting.json, so the details reported for the
    // existing meeting come from the source.
    EXPECT_EQ(preview.existingMeetings, std::vector<Meeting>{existing});
    EXPECT_EQ(preview.issues, expectedIssues);
    // The 12 is the length of the transcript text and 3000 that of the audio file. Both meetings
    // encode to the same length, as they differ in single digits, so one size can be doubled.
    // Folders add nothing.
    const std::int64_t perMeeting = static_cast<std::int64_t>(older.encoded().size() + 12 + 3000);
    EXPECT_EQ(preview.bytesToImport, 2 * perMeeting);
    // The recorded trees are what the import later checks the source against; existing and faulty
    // folders have none.
    EXPECT_EQ(preview.expectedTreesByMeeting.size(), 2u);
    // A preview creates no staging folder; that belongs to the import.
    EXPECT_FALSE(fs::exists(store.rootDirectory() / LibraryImport::stagingName));

    std::vector<std::pair<std::int64_t, std::int64_t>> reported;
    MeetingLibraryImportResult result =
        store.importLibrary(preview, [&](std::int64_t done, std::int64_t total) { reported.emplace_back(done, total); });
    // Two imported, one already present, and as many skipped as there were issues, which is 3 or 4
    // depending on the user running the test.
    EXPECT_EQ(result, (MeetingLibraryImportResult{2, 1, static_cast<std::int64_t>(expectedIssues.size())}));
    // The first report comes before a meeting is done, so a listener learns the total at once;
    // then one follows for each finished meeting.
    EXPECT_EQ(reported, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 2}, {2, 2}}));
    for (const Meeting& meeting : {older, newer}) {
        EXPECT_EQ(store.libraryMeeting(meeting.id), meeting);
        EXPECT_EQ(treeOf(l.root / folderName(meeting)), treeOf(l.source / folderName(meeting)));
        expectPrivate(l.root / folderName(meeting));
        // Times are kept.
        EXPECT_EQ(fs::last_write_time(l.root / folderName(meeting) / "transcript.json"),
                  fs::last_write_time(l.source / folderName(meeting) / "transcript.json"));
    }
    // The folder still has no permissions at all, so the import has neither repaired nor replaced
    // it.
    EXPECT_EQ(fs::status(l.root / folderName(existing)).permissions() & fs::perms::all, fs::perms::none);
    EXPECT_FALSE(fs::exists(l.root / LibraryImport::stagingName));
    fs::permissions(l.source, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(treeOf(l.source), originals);
    fs::permissions(l.root / folderName(existing), fs::perms::owner_all);
}

TEST(LibraryImportTest, NothingToImportCapacityAndStaleStagingStopBeforeAnyCopy) {
    Libraries l;
    MeetingStore store(l.root);
    MeetingLibraryImportPreview empty = store.previewImport(l.source);
    EXPECT_TRUE(empty.meetingsToImport.empty());
    EXPECT_TRUE(empty.issues.empty());
    // An empty progress callback is allowed. Importing an empty preview is an error, not a result
    // with zero meetings.
    MeetingLibraryImportError nothing = importError([&] { store.importLibrary(empty, {}); });
    EXPECT_EQ(nothing, MeetingLibraryImportError::noImportableMeetings(0, 0));
    EXPECT_STREQ(nothing.what(), "The selected folder does not contain any Corvanel meetings.");

    writeMeeting(l.source, meetingNumber(1));
    MeetingLibraryImportPreview preview = store.previewImport(l.source);
    // One byte short must fail, and the exact size further down must pass, so the limit itself is
    // enough. The seam captures this variable by reference, so assigning to it later changes the
    // answer without setting the seam again.
    std::int64_t capacity = preview.bytesToImport - 1;
    store.setImportSeams({.availableCapacity = [&](const fs::path&) { return std::optional(capacity); }});
    // A staging folder a crash left behind goes before anything else.
    fs::create_directories(l.root / LibraryImport::stagingName / "half.meeting");
    MeetingLibraryImportError space = importError([&] { store.importLibrary(preview, {}); });
    EXPECT_EQ(space, MeetingLibraryImportError::insufficientSpace(preview.bytesToImport, capacity));
    EXPECT_NE(std::string(space.what()).find("is available on this computer. Nothing was copied."), std::string::npos);
    EXPECT_FALSE(fs::exists(l.root / LibraryImport::stagingName));
    EXPECT_FALSE(fs::exists(l.root / folderName(meetingNumber(1))));

    capacity = preview.bytesToImport;
    // The preview from before the failed attempt still serves, since the source has not changed in
    // between.
    EXPECT_EQ(store.importLibrary(preview, {}).importedMeetingCount, 1);

    fs::create_directories(l.root / LibraryImport::stagingName / "half.meeting" / "audio");
    // Recovery can also be asked for without an import. It clears the staging folder and leaves
    // the meeting already in place alone.
    store.recoverInterruptedImport();
    EXPECT_FALSE(fs::exists(l.root / LibraryImport::stagingName));
    EXPECT_TRUE(fs::exists(l.root / folderName(meetingNumber(1)) / "meeting.json"));
}

TEST(LibraryImportTest, ChangesAfterThePreviewStopTheImport) {
    struct Case {
        const char* name;
        // Receives the meeting's folder in the source.
        std::function<void(const fs::path&)> change;
    };
    // The resize puts a space into the transcript, 12 bytes to 13, and leaves it valid JSON. The
    // touch alters nothing but a date, so dates count in the comparison. The last row has an empty
    // change because the loop acts on the active library for it instead.
    const std::vector<Case> cases = {
        {"add", [](const fs::path& f) { AtomicFile::write(f / "extra", "x"); }},
        {"remove", [](const fs::path& f) { fs::remove(f / "transcript.json"); }},
        {"rename", [](const fs::path& f) { fs::rename(f / "transcript.json", f / "transcript2.json"); }},
        {"resize", [](const fs::path& f) { AtomicFile::write(f / "transcript.json", "{\"lines\":[ ]}"); }},
        {"touch",
         [](const fs::path& f) {
             fs::last_write_time(f / "transcript.json",
                                 fs::last_write_time(f / "transcript.json") - std::chrono::seconds(10));
         }},
        {"target appears", [](const fs::path&) {}},
    };
    // Two positions and six changes make twelve runs, all with libraries of their own.
    for (bool afterFirst : {false, true}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (afterFirst ? " (second meeting)" : ""));
            Libraries l;
            // Meeting 2 is the newer, so it is imported first and the variable names match the
            // import order.
            const Meeting first = meetingNumber(2), second = meetingNumber(1);
            writeMeeting(l.source, first);
            writeMeeting(l.source, second);
            MeetingStore store(l.root);
            MeetingLibraryImportPreview preview = store.previewImport(l.source);
            const Meeting& changed = afterFirst ? second : first;
            // An empty folder under the meeting's name is enough: the import must stop, not fill
            // or replace it, and it reports this just like a change in the source.
            if (std::string(row.name) == "target appears")
                fs::create_directories(l.root / folderName(changed));
            else
                row.change(l.source / folderName(changed));

            MeetingLibraryImportError error = importError([&] { store.importLibrary(preview, {}); });
            // With the second meeting changed, the first is already in place. The error must then
            // carry the count of 1 and wrap the cause's message. With the first one changed
            // nothing was imported, so the cause comes bare.
            if (afterFirst) {
                EXPECT_EQ(error, MeetingLibraryImportError::importFailed(
                                     1, MeetingLibraryImportError::sourceChanged().message()));
                EXPECT_TRUE(fs::exists(l.root / folderName(first) / "meeting.json"));
            } else {
                EXPECT_EQ(error, MeetingLibraryImportError::sourceChanged());
            }
            EXPECT_FALSE(fs::exists(l.root / LibraryImport::stagingName));
        }
    }
}

TEST(LibraryImportTest, ACopyMatchesWhateverItsDatesAndACancelKeepsTheMeetingsInPlace) {
    Libraries l;
    fs::path a = writeMeeting(l.source, meetingNumber(1));
    fs::path b = writeMeeting(l.folder.path() / "Copy", meetingNumber(1));
    // The dates now differ by five hours. That makes the snapshots unequal, as the check for
    // changes since the preview needs, yet the copy check must still accept them.
    fs::last_write_time(b / "transcript.json", fs::last_write_time(a / "transcript.json") - std::chrono::hours(5));
    ImportTreeSnapshot original = ImportTreeSnapshot::capture(a), copy = ImportTreeSnapshot::capture(b);
    EXPECT_NE(original, copy);
    EXPECT_TRUE(copy.matchesCopy(original));
    // The transcript shrinks from 12 bytes to 2, a difference that the copy check does not
    // forgive.
    AtomicFile::write(b / "transcript.json", "{}");
    EXPECT_FALSE(ImportTreeSnapshot::capture(b).matchesCopy(original));

    writeMeeting(l.source, meetingNumber(2));
    writeMeeting(l.source, meetingNumber(3));
    MeetingStore store(l.root);
    MeetingLibraryImportPreview preview = store.previewImport(l.source);
    ASSERT_EQ(preview.meetingsToImport.size(), 3u);
    std::stop_source stop;
    // The preview order is 3, 2, 1, so this is the folder of meeting 2.
    const std::string second = folderName(preview.meetingsToImport[1]);
    // The stop is requested just before a file of the second meeting is copied. The first is in
    // place by then, the second is partly staged at most, and the third has not begun.
    store.setImportSeams({.beforeCopyingFile = [&](const fs::path& file) {
        if (file.string().find(second) != std::string::npos)
            stop.request_stop();
    }});
    MeetingLibraryImportError error = importError([&] { store.importLibrary(preview, {}, stop.get_token()); });
    // The count covers finished meetings, so the half-done second one is left out.
    EXPECT_EQ(error, MeetingLibraryImportError::cancelled(1));
    EXPECT_STREQ(error.what(), "Import stopped after 1 complete meeting. That copy and all originals remain safe.");
    EXPECT_FALSE(fs::exists(l.root / LibraryImport::stagingName));
    EXPECT_TRUE(fs::exists(l.root / folderName(preview.meetingsToImport[0]) / "meeting.json"));
    EXPECT_FALSE(fs::exists(l.root / second));
}

TEST(LibraryImportTest, AFailingCopyOrMoveAtAnyStepLeavesWholeMeetingsAndTheOriginals) {
    Libraries l;
    for (int n = 1; n <= 3; ++n)
        writeMeeting(l.source, meetingNumber(n));
    const auto originals = treeOf(l.source);
    // Every round fails one step later than the one before, counting file copies and moves
    // together. The loop has no bound of its own: it ends once the failing step lies beyond the
    // last one a full import takes.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        // A new active library for each round, while the source is shared, so damage done to it in
        // one round would show in the later ones too.
        test::TemporaryFolder active;
        MeetingStore store(active.path() / "Library");
        MeetingLibraryImportPreview preview = store.previewImport(l.source);
        int calls = 0;
        auto fault = [&](const fs::path& path) {
            if (++calls == failAt)
                throw FileError::fromErrno(EIO, path, "copy");
        };
        store.setImportSeams({.beforeCopyingFile = fault, .beforeMove = fault});
        // Stands for a round without a fault, where all three arrive; an error replaces it with
        // the number it reports.
        std::int64_t imported = 3;
        try {
            store.importLibrary(preview, {});
        } catch (const MeetingLibraryImportError& error) {
            ASSERT_EQ(error.errorCase(), ImportCase::importFailed);
            imported = error.first();
            // The text of the injected error must survive inside the import error, or the user
            // would not learn which step failed.
            EXPECT_NE(error.detail().find("(copy "), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(store.rootDirectory() / LibraryImport::stagingName));
        for (std::size_t i = 0; i < preview.meetingsToImport.size(); ++i) {
            const fs::path target = store.rootDirectory() / folderName(preview.meetingsToImport[i]);
            // The imported meetings are the front of the preview's list. With 1 reported, index 0
            // exists and indexes 1 and 2 do not.
            EXPECT_EQ(fs::exists(target), static_cast<std::int64_t>(i) < imported);
            if (fs::exists(target)) {
                EXPECT_EQ(treeOf(target), treeOf(l.source / target.filename()));
                expectPrivate(target);
            }
        }
        EXPECT_EQ(treeOf(l.source), originals);
        // Fewer calls than the failing step means that the fault was not thrown and the import ran
        // to its end.
        if (calls < failAt)
            break; // a run that met no fault
    }
}

// A batch is synced on a thread of its own while the next is copied: a sync that fails there stops the
// import with nothing of its batch or after it moved in, whichever step fails and in whatever order the
// two threads meet the faults.
TEST(LibraryImportTest, AFailingBatchSyncMovesNothingInAfterIt) {
    Libraries l;
    for (int n = 1; n <= 4; ++n)
        writeMeeting(l.source, meetingNumber(n));
    const auto originals = treeOf(l.source);
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        test::TemporaryFolder active;
        MeetingStore store(active.path() / "Library");
        MeetingLibraryImportPreview preview = store.previewImport(l.source);
        // The seams are called from the copying thread and the syncing thread, so the counters are
        // atomic. The increment and its comparison use one value, so exactly one call can match
        // the failing step.
        std::atomic<int> calls = 0, syncs = 0;
        auto fault = [&](const fs::path& path) {
            if (++calls == failAt)
                throw FileError::fromErrno(EIO, path, "copy");
        };
        std::vector<std::int64_t> progress;
        // Each meeting is larger than one byte, so it fills a batch alone, and the four meetings
        // give four syncs that overlap with copying.
        store.setImportSeams({.beforeCopyingFile = fault,
                              .beforeMove = fault,
                              .beforeSync =
                                  [&](const fs::path& path) {
                                      // Syncs have a counter of their own besides the shared one,
                                      // so the last round can prove that they took place.
                                      ++syncs;
                                      fault(path);
                                  },
                              .batchBytes = 1}); // a batch a meeting
        std::int64_t imported = 4;
        try {
            store.importLibrary(preview, [&](std::int64_t done, std::int64_t) { progress.push_back(done); });
        } catch (const MeetingLibraryImportError& error) {
            ASSERT_EQ(error.errorCase(), ImportCase::importFailed);
            imported = error.first();
            EXPECT_NE(error.detail().find("(copy "), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(store.rootDirectory() / LibraryImport::stagingName));
        std::vector<std::int64_t> expectedProgress;
        // Progress must stop at what was really moved in: with 2 imported it reads 0, 1, 2. A
        // report made when a meeting was merely copied or synced would show up as an extra entry.
        for (std::int64_t i = 0; i <= imported; ++i)
            expectedProgress.push_back(i);
        EXPECT_EQ(progress, expectedProgress);
        for (std::size_t i = 0; i < preview.meetingsToImport.size(); ++i) {
            const fs::path target = store.rootDirectory() / folderName(preview.meetingsToImport[i]);
            // A later meeting may already be copied when the sync of an earlier one fails; it must
            // still be missing here.
            EXPECT_EQ(fs::exists(target), static_cast<std::int64_t>(i) < imported);
            if (fs::exists(target)) {
                EXPECT_EQ(treeOf(target), treeOf(l.source / target.filename()));
                expectPrivate(target);
            }
        }
        EXPECT_EQ(treeOf(l.source), originals);
        // After a fault the other thread may go on counting, so the total can end above the
        // failing step but not below it. Being below therefore still means that no fault was
        // thrown.
        if (calls < failAt) {
            EXPECT_EQ(syncs, 4); // so every sync was among the faults
            break;               // a run that met no fault
        }
    }
}

TEST(LibraryImportTest, ErrorTexts) {
    using E = MeetingLibraryImportError;
    struct Case {
        E error;
        std::string text;
    };
    // The first number for noImportableMeetings is the meetings already present, the second the
    // faulty folders. The rows cover singular and plural, and the wording with and without
    // finished copies. Sizes use decimal units, so 2,500,000 bytes read as 2.5 MB, and zero is
    // spelled out as a word.
    for (const Case& row : std::vector<Case>{
             {E::noImportableMeetings(0, 1), "No meetings can be imported safely. 1 meeting folder has missing, "
                                             "unreadable, mismatched, or unsupported contents."},
             {E::noImportableMeetings(0, 4), "No meetings can be imported safely. 4 meeting folders have missing, "
                                             "unreadable, mismatched, or unsupported contents."},
             {E::noImportableMeetings(2, 3),
              "No new meetings can be imported. Already in this Library: 2. Can’t be read safely: 3."},
             {E::noImportableMeetings(1, 0), "No new meetings can be imported. 1 already exists in this Library."},
             {E::noImportableMeetings(5, 0), "No new meetings can be imported. 5 already exist in this Library."},
             {E::insufficientSpace(2'500'000, 0),
              "Import needs about 2.5 MB, but only Zero KB is available on this computer. Nothing was copied."},
             {E::cancelled(0), "Import stopped. Nothing was copied, and all originals remain untouched."},
             {E::cancelled(3),
              "Import stopped after 3 complete meetings. Those copies and all originals remain safe."},
             {E::importFailed(0, "Oops."),
              "Corvanel could not import the selected Library. Nothing was copied. Oops."},
             {E::importFailed(1, "Oops."), "Corvanel imported 1 meeting, then could not finish. The completed copy "
                                           "and all originals remain safe. Oops."},
             {E::importFailed(2, "Oops."), "Corvanel imported 2 meetings, then could not finish. The completed "
                                           "copies and all originals remain safe. Oops."},
             {E::sourceIsDestination(),
              "Choose a different Corvanel Library. The selected folder is already the active Library."},
         })
        EXPECT_EQ(row.error.what(), row.text);
}
