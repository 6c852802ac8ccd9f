/*
 * Carries out changes to stored meetings, speakers, voices and vocabulary words that a view asks
 * for. An action tests its guards, hands the store call to failureOf, and resumes with an error
 * text or nothing. It then shows the error or announces the change by raising a revision,
 * reloading the library or refreshing titles, and several actions also ask sync to run. Deletion
 * additionally keeps its meeting in deletingMeetingIDs_ from before its task starts until the
 * library has been reloaded, and both deletion and renaming refuse a meeting found there.
 */
#include "Corvanel/Session/SessionController.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelSync/Engine/LibrarySync.h"

#include <algorithm>

namespace corvanel {

// What the library views and the transcript reader ask of the controller for whole meetings, speakers,
// remembered voices and the custom vocabulary. None of these throws: a failure replaces the error message
// (fixed words and the error's description, without a recovery button). Each store call runs on a
// background thread; the guards are tested before it and, where a failure depends on them, again after.

namespace {

// A null pointer means that nothing was thrown, so callers can use the result directly as the
// condition of an if.
std::optional<std::string> failureText(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    return describeError(error, "Unknown error.");
}

// Runs a store call off the main thread and answers the description of the error it threw, or none.
template <typename Work>
Task<std::optional<std::string>> failureOf(MainQueue& queue, BackgroundThreads& threads, Work work) {
    std::exception_ptr failure;
    try {
        // Whatever the work returns is dropped here. A job with an answer to give writes it
        // through a captured reference, as renameSpeaker does with found.
        co_await inBackground(queue, threads, std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureText(failure);
}

} // namespace

// Unlike the setters below, it compares nothing, so a call counts as a change. openLibraryAtLaunch
// relies on this counter to notice that the library was read again while its own read was under
// way.
void SessionController::raiseLibraryRevision() {
    ++libraryRevision_;
    emit libraryRevisionChanged();
}

// Callers copy the set, change the copy and hand it back. After a co_await they must copy it
// afresh, or they would undo what another deletion did in the meantime.
void SessionController::setDeletingMeetingIDs(std::set<UUID> ids) {
    if (ids == deletingMeetingIDs_)
        return;
    deletingMeetingIDs_ = std::move(ids);
    emit deletingMeetingIDsChanged();
}

void SessionController::setVocabularyRevision(std::int64_t revision) {
    if (revision == vocabularyRevision_)
        return;
    vocabularyRevision_ = revision;
    emit vocabularyRevisionChanged();
}

void SessionController::setRenamedTranscripts(RevisedMeetings renamed) {
    if (renamed == renamedTranscripts_)
        return;
    renamedTranscripts_ = std::move(renamed);
    emit renamedTranscriptsChanged();
}

// --- Meetings.

std::string SessionController::deletionMessage(const Meeting& meeting) const {
    // The cases must match the branches of runDeletion: without sync the meeting is erased at
    // once, whether or not it has a deletion date. With sync the first deletion only dates it, and
    // a second one removes it for good.
    if (services_.sync->status() == SyncService::Status::off)
        return "The transcript and recorded audio are removed from this computer. This can’t be undone.";
    if (!meeting.deletedAt)
        return "It moves to Recently Deleted on all your devices, and is removed from them and from your sync server "
               "after 30 days.";
    return "It is removed from all your devices and from your sync server now. This can’t be undone.";
}

bool SessionController::deleteMeeting(const Meeting& meeting) {
    // A meeting with an entry among the pass statuses is refused, so its files are not removed
    // while a pass may need them.
    if (passes_->statuses().count(meeting.id))
        return false;
    // Removing the folder under the running writers would lose the recording.
    if (liveMeetingID() == meeting.id)
        return false;
    // A second request for the same meeting is turned down while the first is pending, so
    // runDeletion is not started twice for it.
    if (deletingMeetingIDs_.count(meeting.id))
        return false;
    std::set<UUID> deleting = deletingMeetingIDs_;
    deleting.insert(meeting.id);
    // The mark is set before the task starts, so a call that comes before the task has run already
    // sees it.
    setDeletingMeetingIDs(std::move(deleting));
    // The task holds its own copy of the meeting, because the caller's reference may be gone by
    // the time it runs. True means that the deletion has begun; a later failure reaches the user
    // through the error message.
    tasks_.start([this, meeting](std::stop_token) { return runDeletion(meeting); });
    return true;
}

Task<void> SessionController::runDeletion(Meeting meeting) {
    const UUID id = meeting.id;
    if (services_.sync->status() == SyncService::Status::off) {
        // eraseMeeting takes the mark off itself, which is why this branch can return without
        // doing so.
        co_await eraseMeeting(id);
        co_return;
    }
    // A meeting that already has a deletion date is being deleted a second time. It gets the
    // tombstone date instead of the present time, and housekeeping runs right away rather than
    // leaving it to a later run.
    const bool forGood = meeting.deletedAt.has_value();
    co_await setDeletedAt(id, forGood ? LibrarySync::tombstoneDate : services_.now());
    if (forGood) {
        auto housekeeping = [sync = services_.sync] { sync->runHousekeeping(); };
        co_await inBackground(mainQueue(), background_, std::move(housekeeping));
        // setDeletedAt reloaded the library before housekeeping ran, so the list is read once more
        // to show what housekeeping removed.
        co_await reloadLibrary();
    }
    // Copied from the member again, not kept from before the awaits: if meeting B was marked while
    // A was being deleted, only A must go from the set.
    std::set<UUID> deleting = deletingMeetingIDs_;
    deleting.erase(id);
    setDeletingMeetingIDs(std::move(deleting));
}

Task<void> SessionController::setDeletedAt(UUID meetingID, std::optional<Date> date) {
    auto change = failureOf(mainQueue(), background_, [&store = store_, meetingID, date] {
        store.setDeleted(meetingID, date);
    });
    // No date takes the meeting back out of Recently Deleted: its failure names that action.
    if (auto text = co_await std::move(change))
        showError((date ? "Deleting failed: " : "Restoring failed: ") + *text, std::nullopt);
    // Reloaded after a failure too, so the list shows what the store really holds.
    co_await reloadLibrary();
}

Task<void> SessionController::eraseMeeting(UUID meetingID) {
    // No compaction may write into the folder while it goes.
    co_await passes_->cancelCompaction(meetingID);
    auto erase = failureOf(mainQueue(), background_, [&store = store_, meetingID] {
        // Only the id is filled in; the rest of the meeting keeps its default values.
        Meeting meeting;
        meeting.id = meetingID;
        store.deleteMeeting(meeting);
    });
    if (auto text = co_await std::move(erase)) {
        showError("Deleting failed: " + *text, std::nullopt);
    } else {
        // On success the meeting leaves the list at once, without waiting for the reload, and an
        // old failure of its passes goes with it.
        passes_->clearFailure(meetingID);
        std::vector<Meeting> kept = meetings_;
        std::erase_if(kept, [&](const Meeting& m) { return m.id == meetingID; });
        setMeetings(std::move(kept));
    }
    co_await reloadLibrary();
    // The mark comes off after the reload, so no second deletion can start from a list that still
    // shows the meeting.
    std::set<UUID> deleting = deletingMeetingIDs_;
    deleting.erase(meetingID);
    setDeletingMeetingIDs(std::move(deleting));
}

Task<void> SessionController::renameMeeting(UUID meetingID, std::string title) {
    std::string trimmed = trimmedText(title);
    // Looks at meetings_ anew at each call, since the list may be replaced while the store call is
    // awaited. That is why it can serve both before and after the rename.
    auto isListed = [this, meetingID] {
        return std::any_of(meetings_.begin(), meetings_.end(), [&](const Meeting& m) { return m.id == meetingID; });
    };
    // A title of blanks alone is empty once trimmed and leaves the old title in place without an
    // error.
    if (trimmed.empty() || deletingMeetingIDs_.count(meetingID) || !isListed())
        co_return;
    auto rename = failureOf(mainQueue(), background_, [&store = store_, meetingID, trimmed] {
        store.rename(meetingID, trimmed);
    });
    // A meeting deleted meanwhile has nothing left to tell the user about.
    if (auto text = co_await std::move(rename); text && !deletingMeetingIDs_.count(meetingID) && isListed())
        showError("Renaming failed: " + *text, std::nullopt);
    co_await refreshMeeting(meetingID);
}

std::vector<Meeting> SessionController::deletedMeetings() const {
    std::vector<Meeting> deleted;
    std::copy_if(meetings_.begin(), meetings_.end(), std::back_inserter(deleted), LibrarySync::isRecentlyDeleted);
    return deleted;
}

// --- Speakers and remembered voices.

Task<void> SessionController::renameSpeaker(std::string speakerID, std::string name, UUID meetingID) {
    std::string trimmed = trimmedText(name);
    if (trimmed.empty())
        co_return;
    bool found = false;
    // found lives in this coroutine's frame, which outlasts the awaited job, so the job may write
    // to it. The meeting is read from the store within the job, so the rename starts from the
    // stored state and not from a listed copy.
    auto rename = failureOf(mainQueue(), background_, [&store = store_, speakerID, trimmed, meetingID, &found] {
        Meeting meeting = store.meeting(meetingID);
        found = store.renameSpeaker(SpeakerID{speakerID}, trimmed, meeting, true) != MeetingStore::SpeakerRename::notFound;
    });
    if (auto text = co_await std::move(rename)) {
        showError("Renaming the speaker failed: " + *text, std::nullopt);
        services_.sync->requestSync();
        co_return;
    }
    // Tested only after the error: when the store throws, found is still false and would give the
    // wrong message.
    if (!found) {
        showError("That speaker is no longer present in the latest transcript.", std::nullopt);
        co_return;
    }
    // Raised before the title is refreshed, while sync is asked for last, so that its request
    // follows both the rename and the new title.
    raiseLibraryRevision();
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
    co_await refreshAutomaticTitle(meetingID, std::nullopt, true);
    services_.sync->requestSync();
}

Task<void> SessionController::correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting meeting) {
    bool found = false;
    std::optional<std::string> failure;
    // With no lines the store is not called, and found stays false. The user is then told that the
    // paragraph is no longer there.
    if (!lineIDs.empty()) {
        auto correct = failureOf(mainQueue(), background_, [&store = store_, lineIDs, to, meeting, &found] {
            found = store.correctLines(lineIDs, to, meeting);
        });
        failure = co_await std::move(correct);
    }
    if (const std::optional<std::string>& text = failure) {
        showError("Correcting the paragraph failed: " + *text, std::nullopt);
        services_.sync->requestSync();
        co_return;
    }
    if (!found) {
        showError("This paragraph is no longer in the latest transcript.", std::nullopt);
        co_return;
    }
    raiseLibraryRevision();
    co_await refreshAutomaticTitle(meeting.id, std::nullopt, true);
    services_.sync->requestSync();
}

Task<void> SessionController::renameYou(std::string name) {
    // "You" in any form, or the default name of the user's voice, sets the name back.
    std::string key = RememberedVoice::key(name);
    // Keys are compared rather than the typed text, so differences that the key ignores do not
    // turn one of these names into a custom one.
    if (key == RememberedVoice::key(RememberedVoice::yourName) || key == RememberedVoice::key(defaultSpeakerNames(std::nullopt).you))
        name.clear();
    auto rename = failureOf(mainQueue(), background_, [&store = store_, name] { store.nameYourself(name); });
    if (auto text = co_await std::move(rename))
        showError("Renaming the speaker failed: " + *text, std::nullopt);
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
    services_.sync->requestSync();
}

Task<void> SessionController::forgetVoice(UUID voiceID) {
    auto forget = failureOf(mainQueue(), background_, [&store = store_, voiceID] { store.forgetVoice(voiceID); });
    if (auto text = co_await std::move(forget))
        showError("Corvanel could not forget this voice. " + *text, std::nullopt);
    // Raised after a failure as well, so that views read the voices again and show what is still
    // stored.
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
}

Task<void> SessionController::forgetAllVoices() {
    auto forget = failureOf(mainQueue(), background_, [&store = store_] { store.forgetAllVoices(); });
    if (auto text = co_await std::move(forget))
        showError("Corvanel could not forget the remembered voices. " + *text, std::nullopt);
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
}

Task<void> SessionController::renameRememberedVoice(RememberedVoice voice, std::string name) {
    std::vector<UUID> rewritten;
    // The job also receives the name the voice had when the caller picked it. It answers with the
    // meetings whose transcripts were rewritten.
    auto rename = failureOf(mainQueue(), background_, [&store = store_, id = voice.id, name, former = voice.name, &rewritten] {
        rewritten = store.renameVoice(id, name, former);
    });
    if (auto text = co_await std::move(rename)) {
        showError("Renaming the speaker failed: " + *text, std::nullopt);
        setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
        co_return;
    }
    // Titles are refreshed one by one without the last argument set; the single reloadLibrary
    // below then covers them together.
    for (const UUID& id : rewritten)
        co_await refreshAutomaticTitle(id, std::nullopt, false);
    // The revision goes up even if the same meetings were rewritten last time, so the new value
    // still differs from the old one and the signal is sent.
    setRenamedTranscripts({renamedTranscripts_.revision + 1, std::set<UUID>(rewritten.begin(), rewritten.end())});
    co_await reloadLibrary();
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
}

// --- The custom vocabulary.

Task<void> SessionController::addVocabularyWords(std::vector<std::string> words) {
    // The store's answer is not needed: the raised revision below makes views read the vocabulary
    // again, after a failure too.
    auto add = failureOf(mainQueue(), background_, [&store = store_, words] { (void)store.addVocabularyWords(words); });
    if (auto text = co_await std::move(add))
        showError("Corvanel couldn’t save the vocabulary. " + *text, std::nullopt);
    services_.sync->requestSync();
    setVocabularyRevision(vocabularyRevision_ + 1);
}

Task<void> SessionController::removeVocabularyWord(std::string word) {
    auto remove = failureOf(mainQueue(), background_, [&store = store_, word] { store.removeVocabularyWord(word); });
    if (auto text = co_await std::move(remove))
        showError("Corvanel couldn’t save the vocabulary. " + *text, std::nullopt);
    services_.sync->requestSync();
    setVocabularyRevision(vocabularyRevision_ + 1);
}

} // namespace corvanel
