/*
 * Checks that meetings created while a write batch is open are gathered in a staging folder and
 * enter the library root only when the batch lands. Writes to a meeting already in the library,
 * and meetings made on another thread, go to the root at once. The landing reports its steps to a
 * seam just before it takes them; the tests use that to copy the library as a crash would leave
 * it, or to throw and make the step fail. Afterwards they compare the listing, the files and the
 * staging folder.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

using namespace corvanel;

namespace {

using Step = MeetingStore::LandingStep;

Meeting batchMeeting(const std::string& title) {
    return Meeting{.id = UUID::random(),
                   .title = title,
                   .createdAt = Date{728'000'000},
                   .duration = 60,
                   .localeIdentifier = "en_US",
                   .state = Meeting::State::transcribed};
}

// The ids are random, so two transcripts with the same text still differ, and an equal one read
// back is this very document.
TranscriptDocument batchTranscript(const std::string& text) {
    return TranscriptDocument({Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, text, 0, 2, true}},
                              {}, UUID::random());
}

// A set, because the order of the listing does not matter to these tests.
std::set<UUID> listed(MeetingStore& store) {
    std::set<UUID> ids;
    for (const Meeting& meeting : store.allMeetings())
        ids.insert(meeting.id);
    return ids;
}

// The staging folder may be removed or left empty, and both count as cleared. Existence is tested
// first because is_empty throws on a missing path.
bool holdsNothing(const std::filesystem::path& folder) {
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
}

// Members are built in the order written: the root needs the folder and the store needs the root.
struct BatchLibrary {
    test::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "Library";
    MeetingStore store{root};
    std::filesystem::path staging() const { return root / ".meetings-staging"; }

    // An existing meeting, two new ones with their transcripts, and the existing one renamed: what a
    // fetched batch writes.
    Meeting existing = batchMeeting("Before");
    Meeting first = batchMeeting("First");
    Meeting second = batchMeeting("Second");
    TranscriptDocument firstLines = batchTranscript("First lines");
    TranscriptDocument secondLines = batchTranscript("Second lines");

    // Created before a batch can be open, so this meeting is in the root from the start and its
    // later rename is a write over an existing file.
    BatchLibrary() { store.create(existing); }
    void writeBatch() {
        store.create(first);
        store.save(firstLines, first.id);
        store.create(second);
        store.save(secondLines, second.id);
        store.rename(existing.id, "After");
    }
};

} // namespace

TEST(MeetingStoreWriteBatch, NewMeetingsJoinTheLibraryOnlyWhenTheBatchLands) {
    BatchLibrary lib;
    MeetingStore& store = lib.store;
    const Meeting gone = batchMeeting("Gone again");
    const Meeting elsewhere = batchMeeting("Made on another thread");
    // Optional so that the batch can be destroyed in the middle of the test, before the last
    // meeting is created.
    std::optional<MeetingStore::WriteBatch> batch;
    batch.emplace(store);
    lib.writeBatch();
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {SpeakerActivity::Participant{"p1", "Ada", false, std::nullopt}};
    activity.speaking = {SpeakerActivity::Interval{"p1", 0, 2, std::nullopt, std::nullopt}};
    store.saveSpeakerActivity(activity, lib.first);
    // Created and deleted inside the batch, so landing must not bring it back.
    store.create(gone);
    store.deleteMeeting(gone);
    // Joined at once, so the meeting is complete while the batch is still open here. Batches
    // belong to the thread that opened them, which is why this meeting is not staged.
    std::thread([&] { store.create(elsewhere); }).join();
    {
        // Taken in by the open batch: landing it lands nothing.
        MeetingStore::WriteBatch inner(store);
        inner.land();
    }

    // The store finds the staged meetings; the listing and the root do not.
    EXPECT_EQ(store.directory(lib.first.id).parent_path(), lib.staging());
    EXPECT_FALSE(std::filesystem::exists(lib.root / (lib.first.id.uuidString() + ".meeting")));
    EXPECT_EQ(store.meeting(lib.first.id), lib.first);
    EXPECT_EQ(store.transcript(lib.first.id), lib.firstLines);
    EXPECT_EQ(store.transcriptHeader(lib.second.id)->generation, lib.secondLines.generation);
    EXPECT_EQ(listed(store), (std::set<UUID>{lib.existing.id, elsewhere.id}));
    // A write over an existing file and another thread's meeting are in place at once.
    EXPECT_EQ(store.meeting(lib.existing.id).title, "After");
    EXPECT_EQ(store.directory(elsewhere.id).parent_path(), lib.root);

    batch->land();
    EXPECT_EQ(listed(store), (std::set<UUID>{lib.existing.id, elsewhere.id, lib.first.id, lib.second.id}));
    EXPECT_EQ(store.directory(lib.first.id).parent_path(), lib.root);
    EXPECT_EQ(store.meeting(lib.second.id), lib.second);
    EXPECT_EQ(store.transcript(lib.first.id), lib.firstLines);
    EXPECT_EQ(store.transcript(lib.second.id), lib.secondLines);
    EXPECT_EQ(store.speakerActivity(lib.first), activity);
    // The deleted meeting is in neither the root nor the staging folder.
    EXPECT_THROW(store.meeting(gone.id), FileError);
    EXPECT_TRUE(holdsNothing(lib.staging()));

    // After it, writes go as they always do.
    batch.reset();
    const Meeting later = batchMeeting("Later");
    store.create(later);
    EXPECT_EQ(store.directory(later.id).parent_path(), lib.root);
}

// What the library holds after a crash at each step of the landing, read by the next run's store.
TEST(MeetingStoreWriteBatch, ACrashAtAnyStepLeavesEveryMeetingAsItWasOrWhole) {
    const struct {
        const char* name;
        Step step;
        bool atRoot; // the root's flush, once every meeting is moved in
        bool landed;
    } cases[] = {
        {"before the staged files are flushed", Step::flushingFile, false, false},
        {"before the staged folders are flushed", Step::flushingFolder, false, false},
        {"before the first move", Step::movingIn, false, false},
        {"after the moves, before the root's flush", Step::flushingFolder, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchLibrary lib;
        // Beside the library and not inside it, so the recursive copy does not copy itself.
        const std::filesystem::path crashed = lib.folder.path() / "Crashed";
        lib.store.setLandingSeam([&](Step step, const std::filesystem::path& path) {
            // Folder flushes are reported for staged folders and for the root alike, and the
            // comparison with atRoot tells them apart. Only the first matching step is copied,
            // since a later one would overwrite the state under test.
            if (step == c.step && (path == lib.root) == c.atRoot && !std::filesystem::exists(crashed))
                std::filesystem::copy(lib.root, crashed, std::filesystem::copy_options::recursive);
        });
        {
            MeetingStore::WriteBatch batch(lib.store);
            lib.writeBatch();
            batch.land();
        }
        // Without this, a step that was never reported would leave no copy to examine.
        ASSERT_TRUE(std::filesystem::exists(crashed));

        // A new store on the copy knows nothing of the batch, just like the next run of the
        // program.
        MeetingStore next(crashed);
        if (c.landed) {
            EXPECT_EQ(listed(next), (std::set<UUID>{lib.existing.id, lib.first.id, lib.second.id}));
            EXPECT_EQ(next.meeting(lib.first.id), lib.first);
            EXPECT_EQ(next.transcript(lib.second.id), lib.secondLines);
        } else {
            EXPECT_EQ(listed(next), std::set<UUID>{lib.existing.id});
            // The crash leaves the staged folders behind, but the listing does not show them.
            EXPECT_FALSE(holdsNothing(crashed / ".meetings-staging"));
        }
        EXPECT_EQ(next.meeting(lib.existing.id).title, "After");

        // The next batch clears what was staged, and the meetings fetched again land whole.
        MeetingStore::WriteBatch again(next);
        EXPECT_TRUE(holdsNothing(crashed / ".meetings-staging"));
        // True means the meeting was put in as new. When the landing had got as far as the moves
        // it is already there, so the answer is false.
        EXPECT_EQ(next.replace(lib.first, std::nullopt), !c.landed);
        again.land();
        EXPECT_EQ(next.meeting(lib.first.id), lib.first);
    }
}

TEST(MeetingStoreWriteBatch, AFailedLandingLeavesOutOnlyTheMeetingsItCouldNotMoveIn) {
    const struct {
        const char* name;
        Step step;
        int at;      // which step of that kind fails, from 1; 0: none
        bool atRoot; // of the folder flushes, only the root's
        bool plantsSecond; // a folder of the second meeting appears in the root meanwhile
        int landed;  // of the two new meetings
    } cases[] = {
        {"a staged file cannot be flushed", Step::flushingFile, 1, false, false, 0},
        {"a staged folder cannot be flushed", Step::flushingFolder, 2, false, false, 0},
        {"the second move fails", Step::movingIn, 2, false, false, 1},
        {"a folder of the same name appeared", Step::movingIn, 0, false, true, 1},
        {"the root cannot be flushed", Step::flushingFolder, 1, true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchLibrary lib;
        int seen = 0;
        std::vector<std::filesystem::path> moves;
        // Moves are recorded before the throw, so a move that fails is in the list too. Only
        // matching steps raise the counter: with movingIn and 2, the first move passes, the second
        // throws, and a count of 0 never matches because counting starts at 1.
        lib.store.setLandingSeam([&](Step step, const std::filesystem::path& path) {
            if (step == Step::movingIn)
                moves.push_back(path);
            if (step == c.step && (path == lib.root) == c.atRoot && ++seen == c.at)
                throw FileError::fromErrno(EIO, path, "flush");
        });
        const std::filesystem::path planted = lib.root / (lib.second.id.uuidString() + ".meeting");
        MeetingStore::WriteBatch batch(lib.store);
        lib.writeBatch();
        // Planted after the batch has staged its meetings, so the name is taken only by the time
        // of the move. The damaged file also keeps this folder out of the listing.
        if (c.plantsSecond) {
            std::filesystem::create_directories(planted);
            AtomicFile::write(planted / "meeting.json", "{ damaged");
        }
        // The landing throws even when some meetings got in, or both did, as when only the root's
        // flush fails.
        EXPECT_THROW(batch.land(), FileError);

        std::set<UUID> expected{lib.existing.id};
        if (c.plantsSecond) {
            expected.insert(lib.first.id);
            // Never moved over: the library's own folder stays as it is.
            EXPECT_EQ(AtomicFile::read(planted / "meeting.json"), "{ damaged");
        } else {
            // The test does not assume which meeting moves first; it looks up each one's place
            // among the recorded moves. If the second move fails, place 0 is below 1 and has
            // landed, while place 1 has not. With no moves at all, both get place 0, which is not
            // below 0.
            for (const Meeting* meeting : {&lib.first, &lib.second}) {
                const auto destination = lib.root / (meeting->id.uuidString() + ".meeting");
                const auto move = std::find(moves.begin(), moves.end(), destination);
                if (move - moves.begin() < c.landed)
                    expected.insert(meeting->id);
                else
                    EXPECT_THROW(lib.store.meeting(meeting->id), FileError) << "left nowhere";
            }
        }
        // Guards the loop above: the expected set must have the size the case names.
        EXPECT_EQ(expected.size(), 1u + static_cast<std::size_t>(c.landed));
        EXPECT_EQ(listed(lib.store), expected);
        // The rename was in place before the landing, so its failure does not undo it.
        EXPECT_EQ(lib.store.meeting(lib.existing.id).title, "After");
        // The batch is still open here, so it is the failed landing itself that cleared the
        // staging folder.
        EXPECT_TRUE(holdsNothing(lib.staging()));
    }
}
