/*
 * These tests delete, restore and rename meetings through the session controller, then check the
 * store, the controller's lists and its error message. A test first puts a meeting in the store
 * and calls reloadLibrary, because the controller's lists change only then. deleteMeeting answers
 * at once whether it takes the deletion on, while the work itself runs on and ends when the id
 * leaves deletingMeetingIDs. The sync status decides what a deletion does: with sync on, paused or
 * locked it dates the meeting and later leaves a tombstone, and with sync off the folder goes at
 * once.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"

namespace corvanel {
namespace {

using SyncStatus = SyncService::Status;

class MeetingActionsTest : public test::ControllerHarness {
protected:
    // The id leaves the set after a failed deletion too, so returning from here does not mean that
    // the meeting is gone; callers look at the store or at errorMessage. A fatal assertion ends
    // only this helper, not the test that called it.
    void deleteAndWait(Meeting meeting) { // a copy: the list it may come from changes meanwhile
        ASSERT_TRUE(controller->deleteMeeting(meeting));
        ASSERT_TRUE(drainUntil([&] { return !controller->deletingMeetingIDs().count(meeting.id); }));
    }
    // The pointer reaches into the controller's own list and may dangle once that list changes, so
    // use it at once or copy the meeting. It is null when the id is not listed.
    const Meeting* listed(const UUID& id) const {
        for (const Meeting& m : controller->meetings())
            if (m.id == id)
                return &m;
        return nullptr;
    }
    bool isVisible(const UUID& id) const {
        auto visible = controller->visibleMeetings();
        return std::any_of(visible.begin(), visible.end(), [&](const Meeting& m) { return m.id == id; });
    }
    bool isRecentlyDeleted(const UUID& id) const {
        auto deleted = controller->deletedMeetings();
        return std::any_of(deleted.begin(), deleted.end(), [&](const Meeting& m) { return m.id == id; });
    }
};

TEST_F(MeetingActionsTest, WithSyncADeletionMovesToRecentlyDeletedThenToTheTombstone) {
    // The three rounds share one store and one controller, so tombstones of earlier rounds are
    // still there; the checks therefore go by id and by differences, not by totals.
    for (SyncStatus status : {SyncStatus::on, SyncStatus::paused, SyncStatus::locked}) {
        fakes.sync->syncStatus = status;
        Meeting meeting = makeMeeting(700'000'000, Meeting::State::transcribed);
        run([&] { return controller->reloadLibrary(); });
        EXPECT_EQ(controller->deletionMessage(meeting), "It moves to Recently Deleted on all your devices, and is "
                                                        "removed from them and from your sync server after 30 days.");
        // The counter carries over from round to round, hence the baseline.
        int housekeeping = fakes.sync->housekeepingRuns;
        deleteAndWait(meeting);
        // The first deletion only stamps the current time on the meeting. Housekeeping does not
        // run for it.
        EXPECT_EQ(store.meeting(meeting.id).deletedAt, clock);
        EXPECT_FALSE(isVisible(meeting.id));
        EXPECT_TRUE(isRecentlyDeleted(meeting.id));
        EXPECT_EQ(fakes.sync->housekeepingRuns, housekeeping);

        // Taken anew from the list, because the local copy was made before the deletion and has no
        // deletion date.
        Meeting inBin = *listed(meeting.id);
        EXPECT_EQ(controller->deletionMessage(inBin), "It is removed from all your devices and from your sync server "
                                                      "now. This can’t be undone.");
        std::int64_t revision = controller->libraryRevision();
        deleteAndWait(inBin);
        // The distant past is the tombstone's date: the record can still be read from the store,
        // but the meeting is neither visible nor among the recently deleted.
        EXPECT_EQ(store.meeting(meeting.id).deletedAt, Date::distantPast());
        EXPECT_EQ(fakes.sync->housekeepingRuns, housekeeping + 1);
        EXPECT_EQ(controller->libraryRevision(), revision + 2); // read after the date and after housekeeping
        EXPECT_FALSE(isVisible(meeting.id));
        EXPECT_FALSE(isRecentlyDeleted(meeting.id));
    }
}

TEST_F(MeetingActionsTest, WithSyncOffADeletionRemovesTheMeetingAtOnce) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::transcribed);
    // The meeting already carries a deletion date, yet with sync off this makes no difference: the
    // message speaks of this computer only, and the folder is removed.
    store.setDeleted(meeting.id, Date{700'500'000});
    run([&] { return controller->reloadLibrary(); });
    EXPECT_EQ(controller->deletionMessage(*listed(meeting.id)),
              "The transcript and recorded audio are removed from this computer. This can’t be undone.");
    deleteAndWait(*listed(meeting.id));
    EXPECT_FALSE(std::filesystem::exists(store.directory(meeting)));
    EXPECT_EQ(listed(meeting.id), nullptr);
    EXPECT_FALSE(controller->errorMessage());

    // A meeting whose folder is already gone reports the failure and leaves the deletion set.
    Meeting gone = makeMeeting(700'100'000, Meeting::State::transcribed);
    run([&] { return controller->reloadLibrary(); });
    // The folder goes after the reload, so the controller still lists the meeting and accepts its
    // deletion; the failure comes from the work that follows.
    std::filesystem::remove_all(store.directory(gone));
    deleteAndWait(*listed(gone.id));
    ASSERT_TRUE(controller->errorMessage());
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(controller->errorMessage()->rfind("Deleting failed: ", 0), 0u);
}

TEST_F(MeetingActionsTest, ARunningCompactionEndsBeforeTheFolderGoes) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
    run([&] { return controller->reloadLibrary(); });
    // The compaction waits behind the launch hold. Releasing the hold makes it the current pass,
    // which is checked first so that the deletion really meets a running one.
    ASSERT_TRUE(controller->passes().enqueueCompaction(meeting.id));
    controller->releaseLaunchHold();
    ASSERT_TRUE(controller->passes().current());
    deleteAndWait(meeting);
    EXPECT_FALSE(controller->passes().current());
    EXPECT_FALSE(std::filesystem::exists(store.directory(meeting)));
}

TEST_F(MeetingActionsTest, DeletionIsRefusedTwiceWhileProcessingAndWhileRecording) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::needsTranscription);
    run([&] { return controller->reloadLibrary(); });
    controller->queuePass(meeting.id, false);
    EXPECT_FALSE(controller->deleteMeeting(meeting)); // its pass waits behind the launch hold
    // Set before the hold is released, since the pass runs then. It hands the meeting back
    // unchanged, so after settle nothing stands in the way of a deletion.
    passFakes.finalPass->behaviour = [](const Meeting& m, const auto&) { return FinalPass::Outcome{m, false, {}}; };
    controller->releaseLaunchHold();
    settle();
    // With sync on the deletion only dates the meeting, so the store can still be asked for it
    // below.
    fakes.sync->syncStatus = SyncStatus::on;
    EXPECT_TRUE(controller->deleteMeeting(meeting));
    // Nothing has drained since the first call, so the id is still in deletingMeetingIDs and the
    // second call is refused.
    EXPECT_FALSE(controller->deleteMeeting(meeting));
    ASSERT_TRUE(drainUntil([&] { return controller->deletingMeetingIDs().empty(); }));
    EXPECT_EQ(store.meeting(meeting.id).deletedAt, clock);

    defaults.set(SessionController::consentKey, true);
    run([&] { return controller->toggleRecording(); });
    ASSERT_TRUE(controller->liveMeetingID());
    EXPECT_FALSE(controller->deleteMeeting(*controller->recording()->meeting()));
    EXPECT_TRUE(std::filesystem::exists(store.directory(*controller->liveMeetingID())));
}

TEST_F(MeetingActionsTest, RestoringAndItsFailure) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::transcribed);
    store.setDeleted(meeting.id, Date{700'500'000});
    run([&] { return controller->reloadLibrary(); });
    // An empty date is the restore: it takes the meeting out of the recently deleted.
    run([&] { return controller->setDeletedAt(meeting.id, std::nullopt); });
    EXPECT_TRUE(isVisible(meeting.id));
    std::filesystem::remove_all(store.directory(meeting));
    run([&] { return controller->setDeletedAt(meeting.id, std::nullopt); });
    ASSERT_TRUE(controller->errorMessage());
    // It names the restore, not a delete.
    EXPECT_EQ(controller->errorMessage()->rfind("Restoring failed: ", 0), 0u);
}

TEST_F(MeetingActionsTest, RenamingTrimsAndIgnoresBlankTitles) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::transcribed);
    run([&] { return controller->reloadLibrary(); });
    // Only the ends are trimmed; the space between the two words stays.
    run([&] { return controller->renameMeeting(meeting.id, "\n  Budget review \n"); });
    EXPECT_EQ(store.meeting(meeting.id).title, "Budget review");
    EXPECT_EQ(listed(meeting.id)->title, "Budget review");
    // An unchanged revision shows that neither the blank title nor the unknown id touched the
    // library. Both are dropped without an error.
    std::int64_t revision = controller->libraryRevision();
    run([&] { return controller->renameMeeting(meeting.id, " \n\t "); });
    run([&] { return controller->renameMeeting(UUID::random(), "Elsewhere"); });
    EXPECT_EQ(controller->libraryRevision(), revision);
    EXPECT_FALSE(controller->errorMessage());
}

TEST_F(MeetingActionsTest, DeletedMeetingsKeepTheListOrderWithoutTombstones) {
    Meeting a = makeMeeting(700'300'000, Meeting::State::transcribed);
    Meeting b = makeMeeting(700'200'000, Meeting::State::transcribed);
    Meeting c = makeMeeting(700'100'000, Meeting::State::transcribed);
    store.setDeleted(a.id, Date{700'900'000});
    // This date makes b a tombstone, so only a and c are expected, in that order.
    store.setDeleted(b.id, Date::distantPast());
    store.setDeleted(c.id, Date{700'800'000});
    run([&] { return controller->reloadLibrary(); });
    std::vector<UUID> ids;
    for (const Meeting& m : controller->deletedMeetings())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<UUID>{a.id, c.id}));
}

} // namespace
} // namespace corvanel
