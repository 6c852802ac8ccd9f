/*
 * Opens the library at launch, tidies up after the last run, and then starts the services that
 * depend on it. startLaunchWork begins the store read in the background before it queues two
 * tasks: openLibraryAtLaunch takes over that read through a future, and finishLaunch joins the
 * first task before it resumes passes, installs the sync and calendar hooks and chooses the speech
 * language. The hooks later lead to backfillCalendar and applyRemoteChanges, which share ownedHere
 * to retitle only meetings that belong to this device. State is changed on the main thread, while
 * store and service calls that may take long go through inBackground.
 */
#include "Corvanel/Session/SessionController.h"

#include "Corvanel/Session/PassJournal.h"
#include "Corvanel/Session/PassScratch.h"
#include "CorvanelCore/Library/CutShortRecordings.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"
#include "Platform/Text/DurationFormat.h"

#include <algorithm>
#include <cstdio>

namespace corvanel {

// The work of a launch, in two tasks on the main thread, and the two jobs its hooks run later: naming
// earlier recordings after their calendar events, and taking in what sync changed from another device.

namespace {

// An interval of 12.34 gives "12.3 s". snprintf cuts the text at the buffer's size instead of
// writing past it.
std::string secondsBetween(Date start, Date now) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", now.timeIntervalSince(start));
    return text;
}

std::string describe(const std::exception& error) { return error.what(); }

} // namespace

void SessionController::startLaunchWork() {
    // Begins before either task, so the store is already being read while the main thread is busy
    // with the rest of the launch.
    startLaunchRead();
    openLibraryTask_ = tasks_.start([this](std::stop_token) { return openLibraryAtLaunch(); });
    // The second task gets its own copy of the handle to wait on, so the first one must have been
    // started by now.
    TaskHandle first = openLibraryTask_;
    finishLaunchTask_ = tasks_.start([this, first](std::stop_token) { return finishLaunch(first); });
}

void SessionController::startLaunchRead() {
    launchReadStart_ = services_.now();
    // Kept to be compared when the read is taken over: a different revision then means that this
    // snapshot is out of date.
    launchReadRevision_ = libraryRevision_;
    // Shared, so that the job's lambda can be copied; a promise itself can only be moved.
    auto promise = std::make_shared<std::promise<LaunchRead>>();
    launchRead_ = promise->get_future();
    // The panel's rows format durations as soon as the library is read; the first format in a process
    // loads the locale's unit data, which a thread beside the read takes off the main thread.
    background_.run([] { platform::DurationFormat::prepare(); });
    background_.run([promise, &store = store_] {
        LaunchRead read;
        // Errors are stored in the result rather than left to escape, so the job still reaches
        // set_value and the waiting side gets an answer. The two are kept apart because
        // openLibraryAtLaunch rethrows a name error but only reports a snapshot error.
        try {
            read.name = store.chosenName();
        } catch (...) {
            read.nameError = std::current_exception();
        }
        // After a name error neither a snapshot nor a snapshot error is set. The reader must
        // therefore look at nameError first.
        if (!read.nameError) {
            try {
                read.snapshot = store.librarySnapshot();
            } catch (...) {
                read.snapshotError = std::current_exception();
            }
        }
        promise->set_value(std::move(read));
    });
}

Task<void> SessionController::openLibraryAtLaunch() {
    // Run on its own, without the launch work, it starts the read it takes over.
    if (!launchRead_.valid())
        startLaunchRead();
    const Date readStart = launchReadStart_;
    // get() blocks until the read is done, so it is called on a background thread. Moving the
    // future out leaves launchRead_ invalid, and another run of this task would begin a read of
    // its own.
    auto takeRead = [read = std::move(launchRead_)]() mutable { return read.get(); };
    LaunchRead read = co_await inBackground(mainQueue(), background_, std::move(takeRead));
    if (read.nameError)
        std::rethrow_exception(read.nameError);
    setYourName(std::move(read.name));
    // Work that read the library again meanwhile saw it later than this read did.
    if (libraryRevision_ != launchReadRevision_) {
        co_await reloadLibrary();
    } else {
        try {
            // Rethrown so that one handler covers both a failed read and a failure while the
            // snapshot is taken in. Past this line the snapshot is present.
            if (read.snapshotError)
                std::rethrow_exception(read.snapshotError);
            takeLibrarySnapshot(std::move(*read.snapshot));
        } catch (const std::exception& error) {
            showUnreadableLibrary(error);
        }
        libraryChanged();
    }
    FileLog::write("library: " + std::to_string(meetings_.size()) + " meetings read at launch in " +
                   secondsBetween(readStart, services_.now()));

    const Date tidyStart = services_.now();
    // Each of the tidying steps that can report an error has its own handler, so a failure in one
    // does not keep the next from running.
    try {
        auto settle = [&store = store_] {
            store.recoverInterruptedCompactions();
            store.removeUnfinishedPlayback();
        };
        co_await inBackground(mainQueue(), background_, std::move(settle));
    } catch (const std::exception& error) {
        // Nothing the user can do about it: the compactions are settled again at the next launch.
        FileLog::write("library: could not settle the compactions of the last run — " + describe(error));
    }
    // A recording cut short by a crash is offered for transcription with the length its files hold.
    std::vector<UUID> settled;
    try {
        auto settleRecordings = [&store = store_] { return CutShortRecordings::settle(store); };
        settled = co_await inBackground(mainQueue(), background_, std::move(settleRecordings));
    } catch (const std::exception& error) {
        FileLog::write("library: could not settle the recordings cut short in the last run — " + describe(error));
    }
    // These lengths were settled after the list was filled, so each meeting concerned is read
    // again.
    for (const UUID& id : settled)
        co_await refreshMeeting(id);
    auto removeScratch = [directory = services_.temporaryDirectory] { PassScratch::removeLeftovers(directory()); };
    co_await inBackground(mainQueue(), background_, std::move(removeScratch));
    try {
        auto tidy = [import = services_.libraryImport] { import->tidyImportStaging(); };
        co_await inBackground(mainQueue(), background_, std::move(tidy));
    } catch (const std::exception& error) {
        showError("Corvanel could not clean up an interrupted Library import. Existing meetings and originals were "
                  "left untouched. " +
                      describe(error),
                  std::nullopt);
    }
    FileLog::write("library: tidied after the last run in " + secondsBetween(tidyStart, services_.now()));
    // Released only once the tidying is over, so work waiting on the hold does not meet leftovers
    // that are still being settled or removed.
    releaseLaunchHold();
}

Task<void> SessionController::finishLaunch(TaskHandle openLibrary) {
    // What follows relies on the meeting list and on the tidying of the first task.
    co_await openLibrary.join();
    // An unreadable library resumes nothing: the journal keeps every entry for the next launch.
    if (hasReadLibrary_) {
        // The keys are matched against meetings_, so the list has to be there: without it,
        // meetings that still exist would look gone and their entries could be dropped.
        std::vector<std::string> keys = passes_->cutShort();
        co_await resumeCutShortPasses(std::move(keys));
    }
    try {
        auto refresh = [&store = store_] { store.startSearchIndexing(); };
        co_await inBackground(mainQueue(), background_, std::move(refresh));
    } catch (const std::exception& error) {
        FileLog::write("library: could not start keeping the search index — " + describe(error));
    }

    // The hooks may be called from any thread and after the controller is gone: they come to the main
    // thread first and look for the controller there.
    std::weak_ptr<SessionController*> self = self_;
    // The hooks capture this pointer and the weak one, not the controller itself, since they may
    // run after it is gone.
    MainQueue* queue = services_.mainQueue;
    // Set before sync starts, so that a change reported right after the start already finds its
    // hook.
    services_.sync->setOnRemoteChange([self, queue](std::set<UUID> meetingIDs) {
        queue->post([self, meetingIDs = std::move(meetingIDs)] {
            auto alive = self.lock();
            // Either the shared pointer has gone or the controller it pointed to has; both mean
            // that there is nobody left to do the work.
            if (!alive || !*alive)
                return;
            SessionController* controller = *alive;
            controller->tasks_.start(
                [controller, meetingIDs](std::stop_token) { return controller->applyRemoteChanges(meetingIDs); });
        });
    });
    try {
        auto start = [sync = services_.sync] { sync->start(); };
        co_await inBackground(mainQueue(), background_, std::move(start));
    } catch (const std::exception& error) {
        FileLog::write("sync: could not start — " + describe(error));
    }
    // Covers access granted later on. The direct call below does nothing without access, as
    // backfillCalendar returns at once in that case.
    services_.calendar->setOnAllowed([self, queue] {
        queue->post([self] {
            auto alive = self.lock();
            if (!alive || !*alive)
                return;
            SessionController* controller = *alive;
            controller->tasks_.start([controller](std::stop_token) { return controller->backfillCalendar(); });
        });
    });
    // A value that was not stored yet counts as false, so the first launch tries the naming.
    if (!services_.defaults->boolean(calendarBackfilledKey).value_or(false))
        co_await backfillCalendar();
    queueNextCompaction();

    auto supported = [speech = services_.systemSpeech] { return speech->supportedLocales(); };
    // Stays empty if the recognizer cannot be asked, and chooseLocale below is still called with
    // what is known.
    std::vector<std::string> locales;
    try {
        locales = co_await inBackground(mainQueue(), background_, std::move(supported));
    } catch (const std::exception& error) {
        FileLog::write("live: could not list the speech recognizer's languages — " + describe(error));
    }
    auto language = [&store = store_] { return store.recentLanguage(5, false); };
    std::optional<platform::LanguageIdentifier> libraryLanguage;
    try {
        libraryLanguage = co_await inBackground(mainQueue(), background_, std::move(language));
    } catch (const std::exception& error) {
        // The user's own languages choose alone, as for a library without transcripts.
        FileLog::write("live: could not recognise the language of recent meetings — " + describe(error));
    }
    setLocaleIdentifier(SystemSpeechTranscriber::chooseLocale(locales, libraryLanguage, services_.preferredLanguages()));
}

Task<void> SessionController::resumeCutShortPasses(std::vector<std::string> keys) {
    // Keyed by the same text form of the id that the journal uses for its entries.
    std::map<std::string, Meeting> byKey;
    for (const Meeting& meeting : meetings_)
        byKey.emplace(meeting.id.uuidString(), meeting);
    for (const std::string& key : PassJournal::sortedMeetings(keys, byKey)) {
        std::optional<Meeting> meeting;
        // A key without a listed meeting leaves this empty, and the verdict is then asked for with
        // a null meeting.
        if (auto found = byKey.find(key); found != byKey.end())
            meeting = found->second;
        bool hasRecording = false;
        // A meeting in Recently Deleted is not transcribed again, so its files are not even looked at.
        if (meeting && !meeting->deletedAt) {
            auto look = [&store = store_, recorded = *meeting] { return store.hasOriginalAudio(recorded); };
            hasRecording = co_await inBackground(mainQueue(), background_, std::move(look));
        }
        // Read afresh: a pass of this run may have changed the journal while the store answered.
        PassJournal::Entries journal = PassQueue::readJournal(*services_.defaults);
        // A meeting that already has a pass status was queued since this launch, so its journal
        // entry belongs to the present run and must not be treated as cut short.
        bool isThisRunsOwn = meeting && passes_->statuses().count(meeting->id) > 0;
        PassJournal::Resumption verdict =
            PassJournal::resumption(key, meeting ? &*meeting : nullptr, hasRecording, isThisRunsOwn, journal);
        const std::string k8 = key.substr(0, 8);
        using Kind = PassJournal::Resumption::Kind;
        // Filled only for verdicts that give the entry up. After resume or thisRunsOwn it stays
        // empty, and the journal entry is kept.
        std::optional<std::string> dropLine;
        switch (verdict.kind) {
        case Kind::resume:
            FileLog::write("final pass: " + k8 + " was cut short; transcribing it again");
            // Dereferences the meeting, so resumption may answer resume only when it was given
            // one.
            queuePass(meeting->id, true);
            break;
        case Kind::meetingGone:
            dropLine = "final pass: " + k8 + " was cut short, but its meeting is gone";
            break;
        case Kind::noRecording:
            dropLine = "final pass: " + k8 + " was cut short, but its meeting is deleted or has no recording";
            break;
        case Kind::gaveUp:
            // With three starts counted, the line reads "stopped after 3 starts; it waits to be
            // asked". Dropping the entry keeps the next launch from trying it again.
            dropLine = "final pass: " + k8 + " stopped after " + std::to_string(verdict.starts) +
                       " starts; it waits to be asked";
            break;
        case Kind::thisRunsOwn:
            break;
        }
        if (dropLine) {
            FileLog::write(*dropLine);
            // The journal was read for this very key and nothing is awaited in between, so writing
            // it back does not undo a change made by other work on the main thread.
            PassJournal::forgetKey(key, journal);
            PassQueue::writeJournal(*services_.defaults, journal);
        }
    }
}

// Answers one value per id, in the order given; callers pair the two lists by index. With
// whileSyncIsOff each meeting counts as owned and sync is not asked.
Task<std::vector<bool>> SessionController::ownedHere(std::vector<UUID> meetingIDs, bool whileSyncIsOff) {
    if (whileSyncIsOff)
        co_return std::vector<bool>(meetingIDs.size(), true);
    auto ask = [sync = services_.sync, meetingIDs = std::move(meetingIDs)] {
        std::vector<bool> owned;
        // When sync has no answer for an id, it counts as not owned, and the callers then leave
        // that meeting alone.
        for (const UUID& id : meetingIDs)
            owned.push_back(sync->isOwnedHere(id).value_or(false));
        return owned;
    };
    co_return co_await inBackground(mainQueue(), background_, std::move(ask));
}

Task<void> SessionController::backfillCalendar() {
    // Nothing is awaited between this test and the raising of the flag, so a hook that fires
    // during a backfill cannot start a second one.
    if (services_.calendar->access() != CalendarService::Access::allowed || isBackfillingCalendar_)
        co_return;
    isBackfillingCalendar_ = true;
    // Also when the controller's tasks end mid-way, so that no later call is kept out for good.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{isBackfillingCalendar_};

    // The meeting being recorded is left out below, since it has not ended yet.
    const std::optional<UUID> recorded = liveMeetingID();
    std::vector<Meeting> considered;
    for (const Meeting& meeting : meetings_) {
        // Only titles the user has not changed qualify: with the automatic title "Call" and the
        // title "Budget", the meeting is skipped. So is one that already has an event or has been
        // deleted.
        if (meeting.event || meeting.deletedAt || !meeting.automaticTitle || meeting.title != *meeting.automaticTitle)
            continue;
        if (recorded == meeting.id)
            continue;
        considered.push_back(meeting);
    }
    std::vector<UUID> ids;
    for (const Meeting& meeting : considered)
        ids.push_back(meeting.id);
    const bool syncIsOff = services_.sync->status() == SyncService::Status::off;
    std::vector<bool> owned = co_await ownedHere(std::move(ids), syncIsOff);
    std::vector<Meeting> candidates;
    // owned[i] speaks for considered[i], since the ids were collected in the same order. The
    // meetings can be moved out because considered is not used again.
    for (std::size_t i = 0; i < considered.size(); ++i)
        if (owned[i])
            candidates.push_back(std::move(considered[i]));

    // Noted before the lookup and even when there are no candidates. Later launches then do not
    // call this on their own, though the calendar's hook still can.
    try {
        services_.defaults->set(calendarBackfilledKey, true);
    } catch (const std::exception& error) {
        FileLog::write("calendar: could not note the naming of earlier meetings — " + describe(error));
    }
    if (candidates.empty())
        co_return;

    std::vector<CalendarService::Recording> recordings;
    for (const Meeting& meeting : candidates) {
        std::optional<std::string> app;
        // The app is passed on only when the detector recognises its stored value; otherwise the
        // recording goes to the calendar without one.
        if (meeting.origin && meeting.origin->app && MeetingAppDetector::kindFromRawValue(*meeting.origin->app))
            app = meeting.origin->app;
        recordings.push_back(CalendarService::Recording{meeting.createdAt, meeting.endedAt(), app, std::nullopt, {}});
    }
    // The answers are read by index: events[i] belongs to recordings[i], which was made from
    // candidates[i]. If the lookup throws, the list stays empty, the loop below does not run, and
    // the log reports 0 named.
    std::vector<std::optional<Meeting::Event>> events;
    try {
        auto match = [calendar = services_.calendar, recordings = std::move(recordings)] {
            return calendar->backfill(recordings);
        };
        events = co_await inBackground(mainQueue(), background_, std::move(match));
    } catch (const std::exception& error) {
        FileLog::write("calendar: could not look up the events of earlier meetings — " + describe(error));
    }

    std::int64_t named = 0;
    for (std::size_t i = 0; i < std::min(candidates.size(), events.size()); ++i) {
        if (!events[i])
            continue;
        const UUID id = candidates[i].id;
        bool changed = false;
        try {
            auto save = [&store = store_, event = events[i], id] { return store.recordEvent(event, id); };
            changed = co_await inBackground(mainQueue(), background_, std::move(save));
        } catch (const std::exception&) {
            // The meeting stays as it was and is not counted; the others go on.
            continue;
        }
        // recordEvent also tells whether it changed anything. A meeting that already held this
        // event needs no new title.
        if (!changed)
            continue;
        std::optional<Meeting::Origin> noOrigin;
        // Counted only if the title changed too. Of five candidates with three events, one failed
        // save and one unchanged title leave "named 1 of 5".
        if (co_await refreshAutomaticTitle(id, noOrigin, false))
            ++named;
    }
    FileLog::write("calendar: named " + std::to_string(named) + " of " + std::to_string(candidates.size()) +
                   " earlier meetings after their events");
    if (named > 0)
        co_await reloadLibrary();
}

Task<void> SessionController::applyRemoteChanges(std::set<UUID> meetingIDs) {
    // Comes first, because the test for meetings due for purging reads the deletion dates in
    // meetings_, which must include what sync has just brought.
    co_await reloadLibrary();

    // The present time less the period deleted meetings are kept. A meeting deleted exactly at
    // this moment is already due, as the comparison below includes equality.
    const Date cutoff = services_.now().addingTimeInterval(-deletedMeetingsKeptFor);
    // One meeting due for purging is enough: housekeeping purges every meeting that is due.
    bool isDue = std::any_of(meetings_.begin(), meetings_.end(), [&](const Meeting& meeting) {
        return meetingIDs.count(meeting.id) && meeting.deletedAt && *meeting.deletedAt <= cutoff;
    });
    if (isDue) {
        try {
            auto purge = [sync = services_.sync] { sync->runHousekeeping(); };
            co_await inBackground(mainQueue(), background_, std::move(purge));
        } catch (const std::exception& error) {
            FileLog::write("sync: housekeeping failed — " + describe(error));
        }
        // Also done after a failed housekeeping, which may have removed some meetings before it
        // stopped.
        co_await reloadLibrary();
    }

    std::vector<UUID> ids(meetingIDs.begin(), meetingIDs.end());
    // Passes false because the change came in through sync, so ownership has to be asked for.
    // Meetings owned elsewhere are not retitled here.
    std::vector<bool> owned = co_await ownedHere(ids, false);
    bool titles = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!owned[i])
            continue;
        std::optional<Meeting::Origin> noOrigin;
        if (co_await refreshAutomaticTitle(ids[i], noOrigin, false))
            titles = true;
    }
    // One reload serves all changed titles, and none is made when no title changed.
    if (titles)
        co_await reloadLibrary();

    // The hook names only meetings, not whether voices or vocabulary changed with them, so both
    // revisions go up and their views read again.
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
    setVocabularyRevision(vocabularyRevision_ + 1);
    // Published last, so that whoever reacts to the signal finds the reloaded library and the new
    // titles. The ids are moved away here, so nothing after this may use them.
    RevisedMeetings synced{syncedMeetings_.revision + 1, std::move(meetingIDs)};
    setSyncedMeetings(std::move(synced));
}

void SessionController::setSyncedMeetings(RevisedMeetings synced) {
    if (synced == syncedMeetings_)
        return;
    syncedMeetings_ = std::move(synced);
    emit syncedMeetingsChanged();
}

} // namespace corvanel
