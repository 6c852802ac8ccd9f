/*
 * Carries out final passes and compactions as coroutines that return how the job ended. A final
 * pass fetches missing media and runs the service on a background thread. From there the saved
 * outcome goes to the main thread, where finishPass matches a calendar event and settles the title
 * while the pass waits. Success and failure both refresh the list, remove the scratch folder and
 * release the models. Compaction records its meetings in compactionChecked_, so that a meeting
 * already tried is not taken up again unless it was cancelled.
 */
#include "Corvanel/Session/SessionController.h"

#include "Corvanel/Session/PassScratch.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/ByteCountText.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Library/RecordingCompactor.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include "CorvanelKit/Passes/FailureSentence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace corvanel {

// The two jobs of the pass queue. Both run on the main thread inside the queue's job task and leave the
// heavy work to background threads; the queue's own bookkeeping follows when they return.

namespace {

using Clock = std::chrono::steady_clock;

std::string shortID(const UUID& id) { return id.uuidString().substr(0, 8); }

// Measured on the steady clock, so a change of the system time does not distort it; 75,260 ms
// reads "75.3 s".
std::string secondsSince(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(Clock::now() - start).count());
    return text;
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Both callers ask
// only after a catch has filled it.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        // Any other error is a failure of the pass, which its caller reports.
        return false;
    }
}

// Where a pass's thread waits for the controller to take its outcome in on the main thread.
struct HookWait {
    std::mutex mutex;
    // The _any variant is needed because the waiting side passes a stop token to wait.
    std::condition_variable_any finished;
    bool done = false;

    void markDone() {
        {
            // Setting the flag under the lock keeps the waiter from finding it false and then
            // missing the notification before it sleeps.
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
    }
};

// Runs `work` and tells the waiting pass when it has ended, also when the controller's tasks are torn down
// before it could.
Task<void> untilDone(Task<void> work, std::shared_ptr<HookWait> wait) {
    struct Done {
        std::shared_ptr<HookWait> wait;
        ~Done() { wait->markDone(); }
    } done{std::move(wait)};
    co_await std::move(work);
}

} // namespace

Task<PassQueue::Ending> SessionController::runFinalPass(PassQueue::Job job, std::stop_token stop) {
    const Clock::time_point start = Clock::now();
    const UUID id = job.meetingID;
    FileLog::write("final pass: " + shortID(id) + " started");

    // The pass's own work stops with the job, and with the controller when that goes first.
    auto passStop = std::make_shared<std::stop_source>();
    // If a stop was already requested, the callback runs right here in the constructor, so
    // passStop never misses an early one. Both callbacks live in the coroutine frame and stay
    // registered until the job returns.
    std::stop_callback followJob(stop, [passStop] { passStop->request_stop(); });
    std::stop_callback followController(lifetime_.get_token(), [passStop] { passStop->request_stop(); });
    const std::stop_token token = passStop->get_token();

    std::optional<Meeting> meeting;
    std::shared_ptr<PassScratch> scratch;
    std::optional<FinalPass::Outcome> outcome;
    std::exception_ptr failure;
    try {
        if (stop.stop_requested())
            throw CancellationError();
        auto read = [&store = store_, id] { return store.meeting(id); };
        meeting = co_await inBackground(mainQueue(), background_, std::move(read));

        std::shared_ptr<SyncService> sync = services_.sync;
        auto missing = [sync, recorded = *meeting] { return sync->missingMediaFiles(recorded); };
        // Only a meeting with files missing locally shows the reading state and waits for the full
        // download.
        if (co_await inBackground(mainQueue(), background_, std::move(missing))) {
            passes_->showReadingAudio(job);
            auto download = [sync, recorded = *meeting, token] { sync->downloadMeeting(recorded, token); };
            co_await inBackground(mainQueue(), background_, std::move(download));
        }
        auto playback = [sync, recorded = *meeting, token] {
            sync->downloadAudioIfMissing(recorded, token);
            // The download's return says nothing about a stop, so the token is checked before the
            // pass goes on to create its scratch folder.
            checkCancellation(token);
        };
        co_await inBackground(mainQueue(), background_, std::move(playback));

        auto makeScratch = [directory = services_.temporaryDirectory] { return std::make_shared<PassScratch>(directory()); };
        scratch = co_await inBackground(mainQueue(), background_, std::move(makeScratch));

        std::shared_ptr<ProgressRelay<FinalPass::Progress>> relay = passes_->progressRelay(job);
        FinalPass::Options options;
        options.recognizesVoices = true;
        options.leavesOutMutedMicrophone = leavesOutMutedMicrophone(*services_.defaults);
        // Erasing both reads and spends the mark: the count is 1 when the meeting was marked and 0
        // otherwise, so a later pass sees it only if it is set again.
        options.mutedMicrophoneLeftOut = mutedMicrophoneLeftOut.erase(id) > 0;
        options.yourNames = {services_.userFullName()};
        options.preparesPlaybackOnly = job.preparesPlaybackOnly;

        std::weak_ptr<SessionController*> self = self_;
        MainQueue* queue = services_.mainQueue;
        // Runs on the pass's background thread and blocks it until finishPass has ended on the
        // main thread. The main thread stays free meanwhile because runFinalPass is suspended, not
        // blocked; waiting synchronously for the pass there would deadlock.
        auto afterSave = [self, queue, start, token](const FinalPass::Outcome& saved) {
            auto wait = std::make_shared<HookWait>();
            queue->post([self, start, saved, wait] {
                auto controller = self.lock();
                // The controller may have gone between the post and this call. The waiting thread
                // must still be released, or it would sleep until its token is stopped.
                if (!controller || !*controller)
                    return wait->markDone();
                SessionController* owner = *controller;
                owner->tasks_.start(
                    [owner, saved, start, wait](std::stop_token) { return untilDone(owner->finishPass(saved, start), wait); });
            });
            std::unique_lock lock(wait->mutex);
            // Returns at once if the work finished before the wait began. A stop also ends the
            // wait, with finishPass possibly still running; that is why the wait object is shared
            // and the outcome is copied.
            wait->finished.wait(lock, token, [&] { return wait->done; });
        };
        auto run = [service = services_.finalPass, recorded = *meeting, options, folder = scratch->folder(), relay,
                    afterSave, token] {
            return service->run(recorded, options, folder, [relay](FinalPass::Progress p) { relay->send(std::move(p)); },
                                afterSave, token);
        };
        outcome = co_await inBackground(mainQueue(), background_, std::move(run));
    } catch (...) {
        // Kept for later because the clean-up below has to co_await, which a catch handler does
        // not allow.
        failure = std::current_exception();
    }

    // The scratch is still null when the pass failed before creating it, for instance while
    // reading the meeting or downloading its audio.
    auto removeScratch = [scratch] {
        if (scratch)
            scratch->remove();
    };
    std::shared_ptr<SpeechModelService> models = services_.speechModels;
    auto release = [models] { models->releaseModels(); };

    if (outcome) {
        FileLog::write("final pass: " + shortID(id) + (outcome->isRoom ? " (a room)" : "") + " ready after " +
                       secondsSince(start));
        // The refresh comes before the callback so that the callback gets the listed meeting with
        // what the pass changed. If the meeting is no longer listed, the copy read at the start is
        // handed over instead.
        co_await refreshMeeting(id);
        if (onTranscriptReady) {
            auto listed = std::find_if(meetings_.begin(), meetings_.end(), [&](const Meeting& m) { return m.id == id; });
            onTranscriptReady(listed != meetings_.end() ? *listed : *meeting);
        }
        co_await inBackground(mainQueue(), background_, std::move(removeScratch));
        co_await inBackground(mainQueue(), background_, std::move(release));
        // A recording made playable without its transcript keeps the reason on its page until a pass
        // transcribes it.
        for (const FinalPass::Warning& warning : outcome->warnings)
            if (warning.kind == FinalPass::Warning::Kind::transcriptionWaits)
                co_return PassQueue::Ending::failed(warning.reason);
        co_return PassQueue::Ending::done();
    }

    co_await inBackground(mainQueue(), background_, std::move(removeScratch));
    PassQueue::Ending ending = PassQueue::Ending::stopped();
    // The log has the failure's own text; the user our sentence for it.
    std::string description = FailureSentence::ofPass(failure);
    // Once the job was told to stop, whatever error the work raised on its way out counts as
    // stopped, and the user sees no message.
    if (isCancellation(failure) || stop.stop_requested()) {
        FileLog::write("final pass: " + shortID(id) + " stopped");
    } else {
        FileLog::write("final pass: " + shortID(id) + " failed — " + describeError(failure, "Unknown error."));
        showError("Processing failed. Your recording is safe and can be processed again. " + description, std::nullopt);
        ending = PassQueue::Ending::failed(description);
    }
    // A failed or stopped pass may already have changed the stored meeting, so the list entry is
    // read again here too.
    co_await refreshMeeting(id);
    co_await inBackground(mainQueue(), background_, std::move(release));
    co_return ending;
}

Task<void> SessionController::finishPass(FinalPass::Outcome outcome, std::chrono::steady_clock::time_point start) {
    for (const FinalPass::Warning& warning : outcome.warnings)
        showError(warning.kind == FinalPass::Warning::Kind::transcriptionWaits
                      ? warning.reason
                      : "The transcript is ready, but speaker identification failed. Remote speech is labeled Others. " +
                            warning.reason,
                  std::nullopt);
    setRememberedVoicesRevision(rememberedVoicesRevision_ + 1);
    // The event is matched before the title is chosen, because an automatic title may be taken
    // from the stored event. In the opposite order the title would be settled without the new
    // event.
    co_await matchEventAfterPass(outcome);
    co_await refreshAutomaticTitle(outcome.meeting.id, std::nullopt, true);
    if (!outcome.isRoom)
        FileLog::write("final pass: " + shortID(outcome.meeting.id) + " transcript saved after " + secondsSince(start));
}

Task<void> SessionController::matchEventAfterPass(FinalPass::Outcome outcome) {
    const UUID id = outcome.meeting.id;
    // Holds meetings whose event was certain when recording started; the names heard must not
    // replace that event.
    if (eventsCertain.count(id))
        co_return;
    if (services_.calendar->access() != CalendarService::Access::allowed)
        co_return;
    // The people heard, when the meeting has no event yet and its transcript names anyone.
    auto heard = [&store = store_, id]() -> std::vector<std::string> {
        try {
            Meeting meeting = store.meeting(id);
            if (meeting.event)
                return {};
        } catch (const std::exception&) {
            // A meeting that does not read is matched with nobody; the library list reports its folder.
            return {};
        }
        std::optional<TranscriptDocument> transcript = store.transcript(id);
        if (!transcript)
            return {};
        TranscriptPresentation::Options options;
        options.defaultNames = defaultSpeakerNames(std::nullopt);
        return TranscriptPresentation(*transcript, options).participants().names;
    };
    std::vector<std::string> names = co_await inBackground(mainQueue(), background_, std::move(heard));
    // With nobody to match by, the stored record is left as it is; matchCalendarEvent would write
    // its result even when it found no event.
    if (names.empty())
        co_return;
    co_await matchCalendarEvent(id, std::move(names));
}

// The four conditions go together: the transcript is finished, compaction was not tried yet, no
// pass has a status for the meeting, and it is not being deleted.
bool SessionController::meetingNeedsCompaction(const Meeting& meeting) const {
    return meeting.state == Meeting::State::enhanced && !compactionChecked_.count(meeting.id) &&
           !passes_->statuses().count(meeting.id) && !deletingMeetingIDs_.count(meeting.id);
}

Task<PassQueue::Ending> SessionController::runCompaction(PassQueue::Job job, std::stop_token stop) {
    const UUID id = job.meetingID;
    auto listed = std::find_if(meetings_.begin(), meetings_.end(), [&](const Meeting& m) { return m.id == id; });
    // Checked again because the meeting may have changed, been deleted or been given a pass while
    // the job waited in the queue.
    if (listed == meetings_.end() || listed->state != Meeting::State::enhanced || deletingMeetingIDs_.count(id) ||
        passes_->statuses().count(id))
        co_return PassQueue::Ending::stopped();
    std::set<UUID> checked = compactionChecked_;
    checked.insert(id);
    // Marked before the work starts, so a recording that fails to compact is not tried over and
    // over. Only cancellation takes the mark back.
    setCompactionChecked(std::move(checked));

    std::filesystem::path folder = store_.audioDirectory(*listed);
    std::optional<RecordingCompactor::Result> result;
    std::exception_ptr failure;
    try {
        auto compact = [folder](std::stop_token token) { return RecordingCompactor::compactRecording(folder, token); };
        result = co_await runOffMainActor(stop, std::move(compact));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // An empty result without an error means there are no sizes to log, and no sync is
        // requested.
        if (!result)
            co_return PassQueue::Ending::done();
        FileLog::write("storage: compacted " + shortID(id) + " from " + fileByteCount(result->bytesBefore) + " to " +
                       fileByteCount(result->bytesAfter));
        services_.sync->requestSync();
        co_return PassQueue::Ending::done();
    }
    if (isCancellation(failure)) {
        // Copied afresh instead of reusing the earlier set, since other meetings may have been
        // marked while the compaction ran.
        std::set<UUID> again = compactionChecked_;
        again.erase(id);
        setCompactionChecked(std::move(again));
        FileLog::write("storage: compacting " + shortID(id) + " stopped; it waits its turn again");
        co_return PassQueue::Ending::stopped();
    }
    std::string description = describeError(failure, "Unknown error.");
    FileLog::write("storage: kept " + shortID(id) + " as recorded — " + description);
    co_return PassQueue::Ending::failed(description);
}

// The signal goes out only on a real change, so callers can build a full copy and set it without
// checking first.
void SessionController::setCompactionChecked(std::set<UUID> ids) {
    if (ids == compactionChecked_)
        return;
    compactionChecked_ = std::move(ids);
    emit compactionCheckedChanged();
}

} // namespace corvanel
