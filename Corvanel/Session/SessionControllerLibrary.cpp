/*
 * Keeps the controller's meeting list in step with the store. A full reload replaces the list and
 * its issues, while a refresh rereads one meeting and falls back to the reload when that read
 * fails. Both end in libraryChanged, which raises the revision, requests a sync and has events of
 * deleted meetings removed. The last method queues one meeting for compaction.
 */
#include "Corvanel/Session/SessionController.h"

#include <algorithm>
#include <filesystem>

namespace corvanel {

Task<void> SessionController::reloadLibrary() {
    try {
        MeetingLibrarySnapshot snapshot =
            co_await inBackground(mainQueue(), background_, [&store = store_] { return store.librarySnapshot(); });
        takeLibrarySnapshot(std::move(snapshot));
    } catch (const std::exception& error) {
        showUnreadableLibrary(error);
    }
    // Also runs after a failed read, when the previous list is still in place.
    libraryChanged();
}

void SessionController::takeLibrarySnapshot(MeetingLibrarySnapshot snapshot) {
    setMeetings(std::move(snapshot.meetings));
    setLibraryIssues(std::move(snapshot.issues));
    setHasReadLibrary(true);
}

void SessionController::showUnreadableLibrary(const std::exception& error) {
    showError("Corvanel could not read its library. Your files were left untouched. " + std::string(error.what()),
              std::nullopt);
}

void SessionController::libraryChanged() {
    ++libraryRevision_;
    emit libraryRevisionChanged();
    services_.sync->requestSync();
    std::filesystem::path root = store_.rootDirectory();
    services_.unplannedMeetingEvents->removeEventsOfDeletedMeetings(
        meetings_, [root](const UUID& id) { return isMeetingFolderGone(id, root); });
}

Task<void> SessionController::refreshMeeting(UUID meetingID) {
    std::optional<Meeting> fresh;
    try {
        fresh = co_await inBackground(mainQueue(), background_,
                                      [&store = store_, meetingID] { return store.libraryMeeting(meetingID); });
    } catch (const std::exception&) {
        // Gone, unreadable or invalid: the whole list is read again, which reports what it finds.
    }
    // A catch handler may not contain co_await, so the failed read is recognised here by the empty
    // optional.
    if (!fresh) {
        co_await reloadLibrary();
        co_return;
    }
    // Looked up only now: other work may have changed the list while the store answered.
    std::vector<Meeting> meetings = meetings_;
    auto same = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == fresh->id; });
    if (same != meetings.end()) {
        if (!(*same == *fresh)) {
            *same = *fresh;
            setMeetings(std::move(meetings));
        }
    } else {
        // The list runs newest first: beside meetings of 12:00 and 9:00, one of 10:00 goes in
        // before 9:00. One older than the whole list goes at the end.
        auto before = std::find_if(meetings.begin(), meetings.end(),
                                   [&](const Meeting& m) { return m.createdAt <= fresh->createdAt; });
        meetings.insert(before, *fresh);
        setMeetings(std::move(meetings));
    }
    libraryChanged();
}

void SessionController::queueNextCompaction() {
    if (!passes_->holds().isEmpty() || passes_->hasCompaction() || !needsCompaction)
        return;
    for (const Meeting& meeting : meetings_)
        if (needsCompaction(meeting)) {
            // One per call: the search stops at the first match.
            passes_->enqueueCompaction(meeting.id);
            return;
        }
}

} // namespace corvanel
