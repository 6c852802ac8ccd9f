#include "Corvanel/Session/FirstToFinish.h"
#include "Corvanel/Session/RecordingLifecycle.h"
#include "Corvanel/Session/SessionController.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Logging/Log.h"
#include "CorvanelCore/Speakers/MutedMicrophone.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"

#include <cmath>
#include <numeric>
#include <set>

namespace corvanel {

// The stop road: a stop never loses what is on disk and never hangs. The engine gets its time to stop,
// else the meeting is saved from the segment files and the offsets checkpointed while recording; the
// consumers get theirs to hand in their last lines, else the lines that exist become the transcript. The
// lambdas handed to `inBackground` are named before the co_await (see RecordingLifecycleRoads.cpp).

namespace {

// Waits for the first of several contenders: `launch` starts them, each calls the settle function it is
// given once, from any thread, and only the first call resumes the waiter (on the main thread). The losers
// go on by themselves and their answers are dropped.
template <typename T> class FirstOf : public detail::SlotAwaiterBase {
public:
    using Settle = std::function<void(T)>;

    FirstOf(MainQueue& queue, std::function<void(Settle)> launch) : state_(std::make_shared<State>()) {
        state_->queue = &queue;
        state_->launch = std::move(launch);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        slot_->handle = handle;
        state_->slot = slot_;
        std::shared_ptr<State> state = state_;
        Settle settle = [state](T value) {
            if (!state->first.claim())
                return;
            state->value.emplace(std::move(value));
            state->queue->post([state] {
                if (auto slot = state->slot.lock())
                    slot->resume();
            });
        };
        auto launch = std::move(state_->launch);
        launch(std::move(settle));
    }
    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        FirstToFinish first;
        std::optional<T> value;
        std::weak_ptr<detail::ResumeSlot> slot;
        MainQueue* queue = nullptr;
        std::function<void(Settle)> launch;
    };
    std::shared_ptr<State> state_;
};

Task<void> joinAll(std::vector<TaskHandle> tasks, std::function<void(bool)> settle) {
    for (const TaskHandle& task : tasks)
        co_await task.join();
    settle(true);
}

std::string shortSeconds(double seconds) { return std::to_string(static_cast<std::int64_t>(seconds)); }

double spanSeconds(const std::vector<SpeakerActivity::Span>& spans) {
    return std::accumulate(spans.begin(), spans.end(), 0.0,
                           [](double sum, const SpeakerActivity::Span& span) { return sum + (span.end - span.start); });
}

// "speakers: zoom showed 2 others; seen 64s, someone marked speaking 31s"
std::string speakersLine(const SpeakerActivity& activity) {
    std::string apps;
    for (const std::string& app : activity.apps())
        apps += (apps.empty() ? "" : ", ") + app;
    std::set<std::string> spoke;
    double speaking = 0;
    for (const SpeakerActivity::Interval& interval : activity.speaking) {
        spoke.insert(interval.participant);
        speaking += interval.end - interval.start;
    }
    return "speakers: " + apps + " showed " + std::to_string(spoke.size()) + " others; seen " +
           shortSeconds(spanSeconds(activity.seen)) + "s, someone marked speaking " + shortSeconds(speaking) + "s";
}

} // namespace

Task<RecordingLifecycle::StopRace> RecordingLifecycle::raceStop(std::shared_ptr<CaptureEngineService> engine,
                                                              std::chrono::nanoseconds within) {
    auto launch = [this, engine, within](FirstOf<StopRace>::Settle settle) {
        background_.run([engine, settle] {
            StopRace race;
            try {
                race.result = engine->stop();
            } catch (const std::exception& error) {
                FileLog::write(std::string("capture: the engine did not stop cleanly — ") + error.what());
            }
            settle(std::move(race));
        });
        mainQueue().post([settle] { settle(StopRace{std::nullopt, true}); }, within);
    };
    FirstOf<StopRace> first(mainQueue(), std::move(launch));
    co_return co_await first;
}

Task<bool> RecordingLifecycle::raceJoin(std::vector<TaskHandle> tasks, std::chrono::nanoseconds within) {
    auto launch = [this, tasks, within](FirstOf<bool>::Settle settle) {
        tasks_.start([tasks, settle](std::stop_token) { return joinAll(tasks, settle); });
        mainQueue().post([settle] { settle(false); }, within);
    };
    FirstOf<bool> first(mainQueue(), std::move(launch));
    co_return co_await first;
}

Task<void> RecordingLifecycle::stopRecording() {
    std::shared_ptr<RecordingSession> session = recording_;
    if (!phase_.isRecording() || !session || !session->engine || !session->meeting())
        co_return;
    const Date started = phase_.start;
    Meeting meeting = *session->meeting();
    const UUID id = meeting.id;
    session->titleDetection.cancel();
    session->speakerCheckpoint.cancel();
    session->liveVocabulary.cancel();
    setPhase(Phase::finishing());

    StopRace stopped = co_await raceStop(session->engine, engineStopLimit);
    if (stopped.timedOut)
        FileLog::write("capture: the engine didn't stop within " + std::to_string(engineStopLimit.count()) +
                       " s; the meeting is saved from what is on disk");
    const std::optional<CaptureEngine::SessionResult>& result = stopped.result;
    std::optional<SpeakerActivity> activity;
    if (std::shared_ptr<MeetingSpeakerMonitorService> monitor = session->speakerMonitor) {
        auto finish = [monitor] { return monitor->finish(); };
        activity = co_await inBackground(mainQueue(), background_, std::move(finish));
    }
    const Date now = services_.now();
    const double openPause = session->pausedAt() ? now.timeIntervalSince(*session->pausedAt()) : 0;

    if (result) {
        meeting.duration = recordedDuration(*result);
        meeting.trackStartOffsets =
            std::map<std::string, double>{{"microphone", result->microphoneStart}, {"system", result->systemStart}};
        if (!result->pauses.empty()) {
            meeting.pauses = result->pauses;
            double paused = 0;
            for (const Meeting::Pause& pause : result->pauses)
                paused += pause.duration;
            FileLog::write("capture: paused " + std::to_string(result->pauses.size()) + " time(s), " +
                           std::to_string(std::lround(paused)) + " s left out");
        }
    } else {
        // What is on disk: the segment files, and the offsets checkpointed once both tracks had started.
        meeting.duration = now.timeIntervalSince(started) - session->pausedTime() - openPause;
        auto read = [&store = store_, id] { return store.meeting(id); };
        try {
            Meeting stored = co_await inBackground(mainQueue(), background_, std::move(read));
            meeting.trackStartOffsets = stored.trackStartOffsets;
            if (!session->livePauses().empty())
                meeting.pauses = session->livePauses();
        } catch (const std::exception& error) {
            // The recording is still saved below, with what the session itself knows.
            FileLog::write("capture: " + id.uuidString().substr(0, 8) +
                           " could not be read back at the stop \u2014 " + error.what());
        }
    }
    closeSoundServerGap(*session, now, started);
    if (!session->notRecorded.empty())
        meeting.warnings = session->notRecorded;
    meeting.state = Meeting::State::needsTranscription;
    bool saved = true;
    try {
        auto save = [&store = store_, meeting] { store.saveProcessingState(meeting); };
        co_await inBackground(mainQueue(), background_, std::move(save));
    } catch (const FileError& error) {
        saved = false;
        // The error names the temporary file the save was writing; the user needs the disk.
        showStopFailure(*session, error.code() == FileError::Code::outOfSpace
                                      ? std::string("Corvanel couldn't save the meeting because ") + libraryDiskFull +
                                            ". Free some space on that disk; Corvanel saves it as soon as it can, "
                                            "and the audio is kept."
                                      : std::string("Saving the recording state failed: ") + error.what() +
                                            " Corvanel tries again until it can; the audio is kept.");
    } catch (const std::exception& error) {
        saved = false;
        showStopFailure(*session, std::string("Saving the recording state failed: ") + error.what() +
                                      " Corvanel tries again until it can; the audio is kept.");
    }
    // From here a quit or a crash cannot lose the pass: the next launch runs it. A meeting whose state
    // did not reach the disk gets its pass once the state does.
    if (saved)
        passes_.markUnfinished(id);

    // A meeting whose event the detection already knew for certain keeps it.
    if (!controller_.eventsCertain.count(id)) {
        auto match = controller_.matchCalendarEvent(id, std::vector<std::string>{});
        if (co_await std::move(match)) {
            auto retitle = controller_.refreshAutomaticTitle(id, std::nullopt, false);
            co_await std::move(retitle);
        }
    }

    // The activity's times are on the meeting's timeline already (the monitor's session seconds count from
    // the first frame of either track). Without the engine's result the recording's tracks are not known
    // for certain, so the activity is dropped.
    std::vector<SpeakerActivity::Span> muted;
    if (activity && result) {
        auto save = controller_.saveSpeakerActivity(*activity, id);
        co_await std::move(save);
        FileLog::write(speakersLine(*activity));
        auto retitle = controller_.refreshAutomaticTitle(id, std::nullopt, false);
        co_await std::move(retitle);
        if (SessionController::leavesOutMutedMicrophone(*services_.defaults) && activity->selfMuted) {
            muted = SpeakerActivity{.selfMuted = activity->selfMuted}.shifted(0).selfMuted.value_or(
                std::vector<SpeakerActivity::Span>{});
            auto leaveOut = [mutedMicrophone = services_.mutedMicrophone, muted, meeting,
                             start = result->microphoneStart] {
                return mutedMicrophone->leaveOutMutedMicrophone(muted, meeting, start);
            };
            try {
                if (co_await inBackground(mainQueue(), background_, std::move(leaveOut)))
                    controller_.mutedMicrophoneLeftOut.insert(id);
            } catch (const std::exception& error) {
                FileLog::write(std::string("speakers: could not leave out the muted microphone — ") + error.what());
            }
        }
    }

    passes_.setStatus(id, ProcessingStatus{ProcessingStatus::Stage::of(ProcessingStatus::Stage::Kind::finishingCaptions),
                                            std::nullopt, std::nullopt,
                                            ProcessingStatus::plannedSteps(services_.speechModels->modelsOnDisk()),
                                            std::nullopt});
    co_await controller_.refreshMeeting(id);
    setRecentlyFinishedMeetingID(id);

    if (!co_await raceJoin(session->consumers, consumerFlushLimit)) {
        Log::transcription().error("Transcription flush timed out; salvaging live results");
        for (const TaskHandle& consumer : session->consumers)
            consumer.cancel();
        (void)co_await raceJoin(session->consumers, consumerCancelLimit);
    }
    co_await salvageLiveLines(session, meeting, muted);

    // The recording is let go of before the pass is queued (the queue refuses the live meeting), and the
    // phase returns to idle only after it, so the computer stays awake from the recording into its pass.
    if (session == recording_) {
        setRecording(nullptr);
        levelHistory_.clear();
    }
    co_await controller_.refreshMeeting(id);
    passes_.setStatus(id, std::nullopt);
    const std::vector<Meeting>& meetings = controller_.meetings();
    auto listed = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == id; });
    if (listed != meetings.end()) {
        auto addEvent = [events = services_.unplannedMeetingEvents, listed = *listed] {
            events->addUnplannedMeetingEvent(listed);
        };
        co_await inBackground(mainQueue(), background_, std::move(addEvent));
    }
    if (!saved)
        tasks_.start([this, meeting](std::stop_token stop) { return saveStopLater(meeting, stop); });
    else if (!controller_.isTerminating())
        controller_.queuePass(id, false);
    if (!recording_)
        setPhase(Phase::idle());
}

void RecordingLifecycle::showStopFailure(const RecordingSession& session, const std::string& text) {
    FileLog::write("capture: " + session.meeting().value_or(Meeting{}).id.uuidString().substr(0, 8) + " — " +
                   text);
    std::string shown = text;
    const std::optional<std::string>& shownNow = controller_.errorMessage();
    if (session.captureFailure && shownNow && shownNow->starts_with(*session.captureFailure))
        shown = *shownNow + " " + text;
    controller_.showError(std::move(shown), std::nullopt);
}

Task<void> RecordingLifecycle::saveStopLater(Meeting meeting, std::stop_token stop) {
    const UUID id = meeting.id;
    const std::string shortID = id.uuidString().substr(0, 8);
    while (!stop.stop_requested()) {
        co_await sleepFor(mainQueue(), stopSaveRetry, stop);
        if (stop.stop_requested())
            co_return;
        // Only over the state the failed save left: whatever came later (the live lines, a sync) wins.
        auto save = [&store = store_, meeting] {
            if (store.meeting(meeting.id).state != Meeting::State::recording)
                return false;
            store.saveProcessingState(meeting);
            return true;
        };
        try {
            const bool wrote = co_await inBackground(mainQueue(), background_, std::move(save));
            FileLog::write("capture: " + shortID +
                           (wrote ? " — its length and state are saved now" : " — its state was saved meanwhile"));
            // Space is back and the meeting saved: the full disk is no longer news.
            if (const std::optional<std::string>& shown = controller_.errorMessage();
                shown && shown->find(libraryDiskFull) != std::string::npos)
                controller_.showError(std::nullopt, std::nullopt);
        } catch (const FileError& error) {
            if (error.code() == FileError::Code::noSuchFile)
                co_return;
            continue;
        } catch (const std::exception&) {
            continue;
        }
        co_await controller_.refreshMeeting(id);
        passes_.markUnfinished(id);
        if (!controller_.isTerminating())
            controller_.queuePass(id, false);
        co_return;
    }
}

Task<void> RecordingLifecycle::salvageLiveLines(std::shared_ptr<RecordingSession> session, const Meeting& stopped,
                                               const std::vector<SpeakerActivity::Span>& muted) {
    session->consumers.clear();
    const std::vector<Utterance>& lines = session->captions.lines();
    if (lines.empty())
        co_return;
    std::vector<Utterance> microphone, system;
    for (const Utterance& line : lines) {
        if (line.source == AudioSource::system)
            system.push_back(line);
        else if (!MutedMicrophone::coversLine(line, muted))
            microphone.push_back(line);
    }
    // Every live speaker counts: voices, "others" and the meeting application's participants alike.
    TranscriptMerger::LiveVoices voices;
    for (const auto& [lineID, speaker] : session->captions.speakers())
        voices[lineID] = TranscriptMerger::LiveVoice{speaker.id, speaker.name};
    TranscriptDocument interim = TranscriptMerger::liveDocument(microphone, system, voices);
    Meeting meeting = stopped;
    meeting.state = Meeting::State::transcribed;
    auto write = [&store = store_, interim, meeting] {
        store.save(interim, meeting.id);
        store.saveProcessingState(meeting);
    };
    try {
        co_await inBackground(mainQueue(), background_, std::move(write));
    } catch (const std::exception& error) {
        showStopFailure(*session, std::string("Saving failed: ") + error.what());
    }
}

} // namespace corvanel
