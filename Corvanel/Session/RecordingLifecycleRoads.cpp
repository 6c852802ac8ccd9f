/*
 * Brings a recording from the user's wish to a running engine, and clears away what was made when
 * the start fails, is cancelled or meets a quit. `startRecording` goes step by step through
 * microphone access, calendar event, title, folder and engine, then hands over to the consumers
 * and captions. `phase_`, `recording_` and the session's `attempt` decide which road owns the
 * clean-up, so a road changes them before it waits. The engine's failures and interruptions come
 * from other threads and are posted to the main queue before they touch any of this. Errors are
 * turned into texts and recovery offers for the user here too.
 */
#include "Corvanel/Session/RecordingLifecycle.h"
#include "Corvanel/Session/SessionController.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"
#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/Text/LocalCalendar.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

namespace corvanel {

// A lambda handed to `inBackground` that captures anything but references and plain values is named
// before the co_await: g++ 12 copies the lambda temporaries of an await expression bitwise into the
// frame, which breaks shared pointers and short strings.
//
// The start road, the cancel of a start under way and quitting. After every wait a road checks that its
// session is still the one it works for; when another road overtook it, it leaves the clean-up to that road.

namespace {

// The first eight characters are enough to tell recordings apart in the log and keep its lines
// short.
std::string shortRecordingID(const UUID& id) { return id.uuidString().substr(0, 8); }

// One fraction digit with the decimal mark of the user's locale.
std::string oneFractionDigit(double seconds) {
    // 12.34 becomes "12.3", or "12,3" where the locale uses a comma. The stream gets its own
    // locale, so the program's global one stays as it is.
    std::ostringstream text;
    try {
        text.imbue(std::locale(""));
    } catch (const std::exception&) {
        // The user's locale is not installed on this computer: the plain decimal point.
        text.imbue(std::locale::classic());
    }
    text << std::fixed << std::setprecision(1) << seconds;
    return text.str();
}

// One track with sound is enough: a start that only got microphone audio to the disk is still
// worth keeping.
bool hasFrames(const CaptureEngine::SessionResult& result) {
    return result.microphone.totalFrames > 0 || result.system.totalFrames > 0;
}

} // namespace

// All three conditions are needed. A cancel changes only `attempt` at first and leaves the phase
// at starting until its clean-up is done, while a newer recording shows in the pointer.
bool RecordingLifecycle::isCurrentAttempt(const RecordingSession* session) const noexcept {
    return session && session == recording_.get() && phase_.kind == Phase::Kind::starting &&
           session->attempt == RecordingSession::Attempt::starting;
}

// --- Texts of failures.

std::string RecordingLifecycle::failureMessage(const std::exception& error) {
    // The sound server's own failures: no server, one refusing this client, no output to listen to.
    if (auto* server = dynamic_cast<const platform::SoundServerError*>(&error)) {
        using Code = platform::SoundServerError::Code;
        // The general code has no advice of its own, so it leaves the switch and the error's own
        // text is shown.
        switch (server->code()) {
        case Code::unavailable:
            return "Corvanel can’t reach the sound server, so there is nothing to record from. Check that the "
                   "sound server (PipeWire or PulseAudio) is running, then try again.";
        case Code::accessDenied:
            return "The sound server refused Corvanel, so there is nothing to record from. Check that the sound "
                   "server lets this user record, then try again.";
        case Code::noDevice:
            return "The sound server has no output to record the computer’s audio from. Choose an output in the "
                   "sound settings, then try again.";
        case Code::failed:
            break;
        }
        return error.what();
    }
    if (auto* mic = dynamic_cast<const MicrophoneCapture::MicError*>(&error)) {
        // Any code other than a missing input is told as missing access.
        if (mic->code() == MicrophoneCapture::MicError::Code::noUsableInput)
            return "No microphone is available. Connect or choose one in the sound settings, then try again.";
        return "Corvanel doesn’t have access to the microphone. Turn it on in the sound settings.";
    }
    // Only a refused permission gets its own text; other tap errors fall through to their own
    // words.
    if (auto* tap = dynamic_cast<const SystemAudioTap::TapError*>(&error);
        tap && tap->code() == SystemAudioTap::TapError::Code::permissionDenied)
        return "Corvanel doesn’t have access to system audio. Turn it on in the sound settings.";
    return error.what();
}

// Follows the same order of types as `failureMessage`, so that text and offer fit together. A
// sound server that is away or refuses has no offer, because none of the kinds used here would
// help with it.
std::optional<ErrorRecovery> RecordingLifecycle::failureRecovery(const std::exception& error) {
    if (auto* server = dynamic_cast<const platform::SoundServerError*>(&error))
        return server->code() == platform::SoundServerError::Code::noDevice
                   ? std::optional(ErrorRecovery{ErrorRecovery::Kind::soundInput})
                   : std::nullopt;
    if (auto* mic = dynamic_cast<const MicrophoneCapture::MicError*>(&error))
        return ErrorRecovery{mic->code() == MicrophoneCapture::MicError::Code::noUsableInput
                                 ? ErrorRecovery::Kind::soundInput
                                 : ErrorRecovery::Kind::microphonePrivacy};
    if (auto* tap = dynamic_cast<const SystemAudioTap::TapError*>(&error);
        tap && tap->code() == SystemAudioTap::TapError::Code::permissionDenied)
        return ErrorRecovery{ErrorRecovery::Kind::systemAudioPrivacy};
    return std::nullopt;
}

std::string RecordingLifecycle::failureTrackName(AudioSource track) {
    return track == AudioSource::system ? "computer audio" : "microphone audio";
}

std::string RecordingLifecycle::captureFailureMessage(const CaptureEngine::Failure& failure) {
    using Kind = CaptureEngine::Failure::Kind;
    // A failure that names no track counts as the microphone's. This shows only in the texts for
    // writing, overflow and interruptions, since the others do not use the name.
    const std::string track = failureTrackName(failure.track.value_or(AudioSource::microphone));
    // There is no default case, so compilers that check switches can point out a new kind without
    // a text. The return after the switch covers values outside the enum.
    switch (failure.kind) {
    case Kind::write:
        return "Recording stopped because Corvanel could not save " + track +
               ". Check available disk space before trying again. Audio up to the failure was preserved. " +
               failure.message;
    case Kind::bufferOverflow:
        return "Recording stopped because saving " + track +
               " could not keep up. Audio up to that point was preserved. Check available disk space and storage "
               "health before trying again.";
    case Kind::timelineDiscontinuity:
        // A gap of 12.34 seconds reads as "a 12.3-second interruption".
        return "Recording stopped after a " + oneFractionDigit(failure.seconds) + "-second interruption in " + track +
               ". Audio up to that point was preserved without collapsing the missing time. This can happen if the "
               "computer sleeps or an audio device stalls; start a new recording after audio resumes.";
    case Kind::microphoneCaptureFailed:
        return "Recording stopped because Corvanel could not preserve a continuous microphone track. Audio up to "
               "that point was preserved. " +
               failure.message;
    case Kind::systemAudioCaptureFailed:
        return "Recording stopped because system audio changed to a format Corvanel could not save continuously. "
               "Audio up to that point was preserved. " +
               failure.message;
    case Kind::microphoneConfigurationChanged:
        return "Recording stopped because the microphone configuration changed or the input device disconnected. "
               "Audio up to that point was preserved. Check the input in the sound settings, then start a new "
               "recording.";
    }
    return failure.message;
}

// --- Small operations of the roads.

double RecordingLifecycle::recordedDuration(const CaptureEngine::SessionResult& result) {
    // A track ends at its start plus its frames divided by its rate, and the later end counts. A
    // microphone from 0.2 s with 480000 frames at 48000 ends at 10.2, a system track from 0.5 s
    // with 432000 frames at 9.5, so the duration is 10.2. A rate of zero means nothing was
    // recorded and must not be divided by.
    auto end = [](const SegmentedAudioWriter::TrackSummary& track, double start) {
        return start + (track.sampleRate > 0 ? static_cast<double>(track.totalFrames) / track.sampleRate : 0.0);
    };
    return std::max(end(result.microphone, result.microphoneStart), end(result.system, result.systemStart));
}

void RecordingLifecycle::endRecording(const RecordingSession* session) {
    // A road that finishes late must not end a newer recording. Null matches when there is no
    // recording, which `abandonStartForQuit` uses to get back to idle.
    if (session != recording_.get())
        return;
    setRecording(nullptr);
    levelHistory_.clear();
    setPhase(Phase::idle());
}

Task<std::optional<Meeting::Event>> RecordingLifecycle::calendarEventForRecording(Date start,
                                                                                 std::optional<Meeting::Origin> origin) {
    // Without access the calendar is not asked, and the recording simply has no event.
    if (services_.calendar->access() != CalendarService::Access::allowed)
        co_return std::nullopt;
    CalendarService::Recording recording;
    recording.start = start;
    // The application goes into the search only if the detector knows its kind; otherwise the time
    // alone has to do.
    if (origin && origin->app && MeetingAppDetector::kindFromRawValue(*origin->app))
        recording.app = origin->app;
    auto ask = [calendar = services_.calendar, recording, start] {
        // Looks from three hours before the start to one hour after it, so a recording started at
        // 14:00 searches from 11:00 to 15:00. That covers long meetings joined late and ones
        // joined early.
        return calendar->bestEvent(recording, start.addingTimeInterval(-10800), start.addingTimeInterval(3600));
    };
    co_return co_await inBackground(mainQueue(), background_, std::move(ask));
}

void RecordingLifecycle::setRecentlyFinishedMeetingID(std::optional<UUID> id) {
    // The signal is sent only for a real change, so listeners are not woken for the same id.
    if (id == recentlyFinishedMeetingID_)
        return;
    recentlyFinishedMeetingID_ = id;
    emit recentlyFinishedMeetingIDChanged();
}

// --- The start road.

Task<void> RecordingLifecycle::startRecording() {
    // From this check to the change of phase below there is no wait, so a second call cannot slip
    // in between and start another recording.
    if (phase_.kind != Phase::Kind::idle)
        co_return;
    // An import into the library or the removal of a model rules out a start. Nothing has been set
    // yet, so returning leaves nothing to undo.
    const PassQueue::Holds holds = passes_.holds();
    if (holds.contains(PassQueue::Holds::libraryImport()) || holds.contains(PassQueue::Holds::modelRemoval()))
        co_return;
    // Read before the first wait: the offer may have changed or gone by the time the user has
    // answered the question about the microphone.
    const std::optional<DetectedMeeting> detected = controller_.detectedMeeting();
    controller_.showError(std::nullopt, std::nullopt);
    auto session = std::make_shared<RecordingSession>();
    setRecording(session);
    setPhase(Phase::starting());

    // A failed step: its message and recovery, shown only while the attempt is still the current one.
    std::optional<std::pair<std::string, std::optional<ErrorRecovery>>> failure;
    // Refers to `failure` in this frame and only fills it in; what is done about it is left to
    // `abandon`.
    auto fail = [&failure](const std::exception& error) {
        failure.emplace(failureMessage(error), failureRecovery(error));
        // The text shown says what to do; the log keeps the client library's reason.
        if (dynamic_cast<const platform::SoundServerError*>(&error))
            FileLog::write(std::string("capture: the recording could not start — ") + error.what());
    };
    // After a failed step: the failure shown and what the start made so far cleared away, unless another
    // road overtook the attempt meanwhile and clears away itself. Awaited at once, while the road's frame
    // holds what the lambda refers to.
    auto abandon = [this, &session, &failure]() -> Task<void> {
        if (!isCurrentAttempt(session.get()))
            co_return;
        // The message comes first, because the removal below waits for the engine and the disk.
        controller_.showError(failure->first, failure->second);
        co_await removeFailedStartup(session);
    };

    bool granted = false;
    try {
        auto ask = [microphone = services_.microphone] { return microphone->requestAccess(); };
        granted = co_await inBackground(mainQueue(), background_, std::move(ask));
        // A refusal comes back as false, not as an exception. It is turned into the matching error
        // so that it gets the same text and recovery offer.
        if (!granted)
            fail(MicrophoneCapture::MicError(MicrophoneCapture::MicError::Code::permissionDenied));
    } catch (const std::exception& error) {
        fail(error);
    }
    // A coroutine cannot await inside a catch block. So the handlers only note the failure, and
    // the clean-up runs after them; the later steps follow the same pattern.
    if (failure) {
        co_await abandon();
        co_return;
    }
    // The user may have cancelled while the question was open. Nothing has been made yet, so there
    // is nothing to remove here.
    if (!isCurrentAttempt(session.get()))
        co_return;

    // One time serves the calendar search, the title and the creation date, so that they agree
    // however long the steps between them take.
    const Date now = services_.now();
    std::optional<Meeting::Origin> origin;
    if (detected)
        origin = detected->origin;
    std::optional<Meeting::Event> event;
    // An event that came with the offer saves asking the calendar.
    if (detected && detected->event) {
        event = detected->event;
    } else {
        auto lookUp = calendarEventForRecording(now, origin);
        event = co_await std::move(lookUp);
    }
    if (!isCurrentAttempt(session.get()))
        co_return;

    Meeting meeting;
    meeting.id = UUID::random();
    // The first title that fits wins: the origin's own name, the event's title, the accepted
    // offer's title, one made from the kind of application, and last one from the time of day. The
    // participants are taken over only along with the offer's title.
    if (origin && origin->name)
        meeting.title = *origin->name;
    else if (event && !event->title.empty())
        meeting.title = event->title;
    // The offer's title named the people in the meeting window: the user accepted it so, and the
    // recording keeps it and them.
    else if (detected && !detected->participants.empty() && !detected->title.empty()) {
        meeting.title = detected->title;
        meeting.acceptedParticipants = detected->participants;
    } else if (auto kind = origin && origin->app ? MeetingAppDetector::kindFromRawValue(*origin->app) : std::nullopt)
        meeting.title = MeetingTitles::defaultMeetingTitle(*kind);
    else
        meeting.title = MeetingTitles::timeOfDayMeetingTitle(now, platform::LocalCalendar());
    meeting.createdAt = now;
    meeting.duration = 0;
    meeting.localeIdentifier = controller_.localeIdentifier();
    meeting.state = Meeting::State::recording;
    meeting.origin = origin;
    meeting.automaticTitle = meeting.title;
    meeting.event = event;
    if (detected && detected->eventIsCertain)
        controller_.eventsCertain.insert(meeting.id);

    try {
        // The folder must exist before it can be claimed, so both happen in one background step. A
        // claim that fails gives null and does not stop the recording; only an exception does.
        auto create = [&store = store_, meeting] {
            store.create(meeting);
            std::optional<RecordingHold> hold = RecordingHold::take(store.directory(meeting));
            return hold ? std::make_shared<RecordingHold>(std::move(*hold)) : nullptr;
        };
        session->hold = co_await inBackground(mainQueue(), background_, std::move(create));
        if (!session->hold)
            FileLog::write("capture: could not claim the folder of " + shortRecordingID(meeting.id) +
                           "; a launch meanwhile may take the recording for one cut short");
    } catch (const std::exception& error) {
        fail(error);
    }
    if (failure) {
        co_await abandon();
        co_return;
    }
    // The session has no meeting yet, so the road that overtook this one cannot know of the
    // folder. It has to be removed here.
    if (!isCurrentAttempt(session.get())) {
        // Overtaken while the folder was made: nothing was recorded into it.
        auto remove = [&store = store_, meeting] { store.deleteMeeting(meeting); };
        Task<void> clearing =
            clearAwayStartup(std::move(remove), "capture: could not remove cancelled startup — ", std::nullopt);
        co_await std::move(clearing);
        co_return;
    }

    // From here on a cancel, a quit or a failed step finds the meeting on the session and can keep
    // or remove it.
    session->setMeeting(meeting);
    const std::filesystem::path folder = store_.audioDirectory(meeting);
    // The engine calls back from its own threads; the failure reaches the main thread and acts only while
    // this object and this recording still exist.
    CaptureEngine::FailureHandler onFailure = [queue = &mainQueue(), lifecycle = QPointer<RecordingLifecycle>(this),
                                               weak = std::weak_ptr<RecordingSession>(session),
                                               root = store_.rootDirectory()](const CaptureEngine::Failure& failure) {
        // Asked here, on the engine's thread, where a look at the disk keeps nothing waiting.
        const bool diskFull = failure.kind == CaptureEngine::Failure::Kind::write && isDiskFull(root);
        queue->post([lifecycle, weak, failure, diskFull] {
            auto recording = weak.lock();
            if (lifecycle && recording)
                lifecycle->handleCaptureFailure(failure, recording, diskFull);
        });
    };
    // Works with the store and the id alone, so it does not depend on the session. Exceptions end
    // here instead of going back into the engine, and a checkpoint that fails costs no more than a
    // log line.
    CaptureEngine::CheckpointHandler onCheckpoint = [store = &store_, id = meeting.id](double microphone, double system) {
        try {
            store->saveTrackStartOffsets(microphone, system, id);
        } catch (const std::exception& error) {
            FileLog::write(std::string("capture: could not checkpoint track offsets — ") + error.what());
        }
    };
    std::shared_ptr<CaptureEngineService> engine;
    std::optional<CaptureEngine::Started> started;
    try {
        // An engine that cannot be made (its sound server's library missing) refuses as one that cannot
        // start does.
        engine = services_.captureEngines();
        // Put on the session before the start, so that a cancel or quit coming during it can
        // already stop the engine.
        session->engine = engine;
        // Set up before the engine starts. Until the phase is recording, `soundServerInterrupted`
        // passes over what is reported.
        engine->watchInterruptions([queue = &mainQueue(), lifecycle = QPointer<RecordingLifecycle>(this),
                                    weak = std::weak_ptr<RecordingSession>(session)](bool interrupted) {
            queue->post([lifecycle, weak, interrupted] {
                auto recording = weak.lock();
                if (lifecycle && recording)
                    lifecycle->soundServerInterrupted(recording, interrupted);
            });
        });
        auto start = [engine, folder, onFailure, onCheckpoint] { return engine->start(folder, onFailure, onCheckpoint); };
        started = co_await inBackground(mainQueue(), background_, std::move(start));
    } catch (const std::exception& error) {
        fail(error);
    }
    if (failure) {
        co_await abandon();
        co_return;
    }
    // The engine may have started although the attempt was given up during the wait, so somebody
    // has to stop it.
    if (!isCurrentAttempt(session.get())) {
        // A cancel keeps or removes the meeting by what reached the disk, and so does a quit.
        if (session->attempt != RecordingSession::Attempt::cancelled && !controller_.isTerminating()) {
            // The engine is stopped before the folder is deleted, since it writes into that
            // folder.
            auto stop = [engine] { (void)engine->stop(); };
            auto remove = [&store = store_, meeting] { store.deleteMeeting(meeting); };
            // Taken off the session before the waits, so that no other road sees this meeting and
            // tries to handle it too.
            session->setMeeting(std::nullopt);
            co_await inBackground(mainQueue(), background_, std::move(stop));
            Task<void> clearing =
                clearAwayStartup(std::move(remove), "capture: could not remove failed startup — ", std::nullopt);
            co_await std::move(clearing);
        }
        co_return;
    }

    // From here `cancelSetup` and `isCurrentAttempt` no longer apply; the recording is ended by
    // `stopRecording`.
    session->attempt = RecordingSession::Attempt::started;
    // The start is taken anew, not from `now` above, because the folder and the engine took time
    // in between. Gaps of the sound server are placed from this moment.
    setPhase(Phase::recording(services_.now()));
    session->captions.setState(LiveCaptionState::preparing);
    FileLog::write("capture: recording " + shortRecordingID(meeting.id) + " started");
    // `handleCaptureFailure` leaves this mark when the engine fails before the phase is recording.
    // The user has seen the message by then; what is left is to stop the ordinary way, before any
    // consumer starts.
    if (session->failedWhileStarting) {
        session->failedWhileStarting = false;
        co_await stopRecording();
        co_return;
    }
    startConsumers(session, *started);
    startTitleDetection(meeting, session);
    co_await startMeetingAppReading(meeting, session);
    // The tracks are moved out last, as nothing reads `started` after this. They are shared
    // because the caption task and its background lambda both hold them.
    auto tracks = std::make_shared<CaptureEngine::TrackStreams>(std::move(started->tracks));
    co_await startLiveCaptions(session, tracks);
}

std::string RecordingLifecycle::diskFullCaptureMessage() {
    return std::string("Recording stopped because ") + libraryDiskFull +
           ". Audio up to that point was preserved; free some space on that disk and Corvanel saves the meeting.";
}

bool RecordingLifecycle::isDiskFull(const std::filesystem::path& folder) {
    // Less than a second of both tracks' segments: nothing more can be recorded there.
    constexpr std::uintmax_t room = 512 * 1024;
    // The overload with an error code does not throw. If the space cannot be read, the disk counts
    // as not full and the user gets the general text about saving.
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    return !error && space.available < room;
}

void RecordingLifecycle::handleCaptureFailure(const CaptureEngine::Failure& failure,
                                             std::shared_ptr<RecordingSession> session, bool diskFull) {
    // The failure was posted from another thread, and the recording may have been replaced before
    // it arrived.
    if (session != recording_)
        return;
    const std::string message = diskFull ? diskFullCaptureMessage() : captureFailureMessage(failure);
    session->captureFailure = message;
    controller_.showError(message, std::nullopt);
    if (onRecordingStopped_)
        onRecordingStopped_(message);
    // This is no coroutine and cannot wait for the stop, so a task does it. During a start only
    // the mark is set, and `startRecording` acts on it once the engine runs. In any other phase
    // there is nothing left to stop from here.
    if (phase_.isRecording())
        tasks_.start([this, session](std::stop_token) { return stopCaptureFailed(session); });
    else if (phase_.kind == Phase::Kind::starting)
        session->failedWhileStarting = true;
}

void RecordingLifecycle::soundServerInterrupted(std::shared_ptr<RecordingSession> session, bool interrupted) {
    if (session != recording_ || !phase_.isRecording())
        return;
    // Further reports while already reconnecting are passed over, so the gap counts from the first
    // loss and not from the last.
    if (interrupted) {
        if (session->isReconnecting())
            return;
        FileLog::write("capture: lost the sound server; reconnecting");
        session->setSoundServerAwaySince(services_.now());
        return;
    }
    // A report that the server is back without a loss before it has no effect, since no gap is
    // open.
    closeSoundServerGap(*session, services_.now(), phase_.start);
}

// Notes the gap as a warning and closes it. For a recording started at 10:00:00 with 120 s of
// pauses, a loss at 10:10:00 that ends at 10:10:08 is noted at 480 s with a length of 8 s.
void RecordingLifecycle::closeSoundServerGap(RecordingSession& session, Date at, Date started) {
    if (!session.soundServerAwaySince())
        return;
    const Date since = *session.soundServerAwaySince();
    // Never below zero, here and for the position: the difference of two clock times can be
    // negative if the clock was set back in between.
    const double away = std::max(0.0, at.timeIntervalSince(since));
    // On the recording's timeline: from its start, without the time it was paused.
    const double on = std::max(0.0, since.timeIntervalSince(started) - session.pausedTime());
    session.notRecorded.push_back(Meeting::Warning{Meeting::Warning::notRecorded, on, away});
    char line[96];
    std::snprintf(line, sizeof line, "capture: the sound server was away %.1f s; that time is not recorded", away);
    FileLog::write(line);
    // Closing the gap lets the next loss open a new one, and a second call for the same gap does
    // nothing.
    session.setSoundServerAwaySince(std::nullopt);
}

Task<void> RecordingLifecycle::stopCaptureFailed(std::shared_ptr<RecordingSession> session) {
    // Asked again when the task runs: the recording may have been stopped since the failure, and a
    // newer one must not be stopped in its place.
    if (session == recording_)
        co_await stopRecording();
}

Task<void> RecordingLifecycle::removeFailedStartup(std::shared_ptr<RecordingSession> session) {
    // Changed before the first wait, so that a cancel arriving during the clean-up finds no
    // attempt to act on.
    session->attempt = RecordingSession::Attempt::abandoned;
    // Present only if the start got as far as making an engine. It stops first, so nothing writes
    // into the folder while it is deleted.
    if (std::shared_ptr<CaptureEngineService> engine = session->engine) {
        auto stop = [engine] { (void)engine->stop(); };
        co_await inBackground(mainQueue(), background_, std::move(stop));
    }
    for (const TaskHandle& consumer : session->consumers)
        consumer.cancel();
    session->consumers.clear();
    // The meeting is set only after its folder was made, so an earlier failure has nothing to
    // delete. The recording is compared again because the engine's stop took time.
    if (session == recording_ && session->meeting()) {
        auto remove = [&store = store_, meeting = *session->meeting()] { store.deleteMeeting(meeting); };
        Task<void> clearing =
            clearAwayStartup(std::move(remove), "capture: could not remove failed startup — ", std::nullopt);
        co_await std::move(clearing);
    }
    // Comes last: the phase stays at starting until the folder is dealt with, which keeps a new
    // start out until then.
    endRecording(session.get());
}

// --- Cancelling a start under way, and quitting.

Task<void> RecordingLifecycle::cancelSetup() {
    std::shared_ptr<RecordingSession> session = recording_;
    // A second cancel finds `attempt` already changed and does nothing, and a start that has
    // failed clears itself away.
    if (!session || phase_.kind != Phase::Kind::starting || session->attempt != RecordingSession::Attempt::starting)
        co_return;
    // Set before the engine is stopped. When `startRecording` comes back from its wait, it reads
    // this and leaves the meeting to this road.
    session->attempt = RecordingSession::Attempt::cancelled;
    co_await keepOrRemoveStartupMeeting(session, false);
}

Task<void> RecordingLifecycle::finishBeforeQuit(std::stop_token stop) {
    // A start under way is given up, not finished, because the user has not yet got a recording.
    if (phase_.kind == Phase::Kind::starting) {
        co_await abandonStartForQuit();
        co_return;
    }
    // Once this returns, or if a stop was running already, the loop below looks every 50 ms
    // whether the phase has left finishing. The token ends the loop when the quit should wait no
    // longer.
    if (phase_.isRecording())
        co_await stopRecording();
    // A stop road that was under way when the quit came.
    while (phase_.kind == Phase::Kind::finishing && !stop.stop_requested())
        co_await sleepFor(mainQueue(), std::chrono::milliseconds(50), stop);
}

Task<void> RecordingLifecycle::abandonStartForQuit() {
    std::shared_ptr<RecordingSession> session = recording_;
    // With no session there is nothing to keep or remove; null matches the empty recording, and
    // the phase goes back to idle.
    if (!session) {
        endRecording(nullptr);
        co_return;
    }
    // Marks the attempt as given up before any wait. `startRecording` recognizes a quit by the
    // controller's terminating state, not by this value.
    session->attempt = RecordingSession::Attempt::abandoned;
    co_await keepOrRemoveStartupMeeting(session, true);
}

// What a start that was given up leaves: a meeting of its own when audio reached the disk, else nothing.
// A cancel tells the user what went wrong; a quit only logs it.
Task<void> RecordingLifecycle::keepOrRemoveStartupMeeting(std::shared_ptr<RecordingSession> session, bool forQuit) {
    // Copied before the wait for the engine, so what follows works on the meeting as it was when
    // the start was given up.
    const std::optional<Meeting> started = session->meeting();
    std::optional<CaptureEngine::SessionResult> result;
    if (std::shared_ptr<CaptureEngineService> engine = session->engine) {
        auto stop = [engine] { return engine->stop(); };
        try {
            result = co_await inBackground(mainQueue(), background_, std::move(stop));
        } catch (const std::exception& error) {
            FileLog::write(std::string("capture: the engine did not stop cleanly — ") + error.what());
        }
    }
    if (forQuit) {
        for (const TaskHandle& consumer : session->consumers)
            consumer.cancel();
        session->consumers.clear();
    }
    // The folder was not made yet or is being made right now. In the second case `startRecording`
    // finds itself overtaken and removes it.
    if (!started) {
        endRecording(session.get());
        co_return;
    }
    Meeting meeting = *started;
    // For a quit the message is dropped, which makes `clearAwayStartup` write to the log instead.
    auto told = [forQuit](std::string message) { return forQuit ? std::nullopt : std::optional(std::move(message)); };
    if (result && hasFrames(*result)) {
        meeting.duration = recordedDuration(*result);
        // The two tracks need not begin together. Their starts are kept so that they can be lined
        // up later.
        meeting.trackStartOffsets =
            std::map<std::string, double>{{"microphone", result->microphoneStart}, {"system", result->systemStart}};
        // The meeting is kept as one that still has to be transcribed, not as one that is
        // recording.
        meeting.state = Meeting::State::needsTranscription;
        auto save = [&store = store_, meeting] { store.saveProcessingState(meeting); };
        Task<void> clearing = clearAwayStartup(std::move(save), "capture: could not save startup audio during Quit — ",
                                               told("Recording setup was cancelled, but Corvanel could not update the "
                                                    "recovered meeting. Its audio files were left untouched. "));
        co_await std::move(clearing);
    } else {
        // Without a single frame there is nothing to keep, so the meeting goes together with its
        // folder.
        auto remove = [&store = store_, meeting] { store.deleteMeeting(meeting); };
        Task<void> clearing = clearAwayStartup(
            std::move(remove), "capture: could not remove cancelled startup — ",
            told("Recording setup was cancelled, but Corvanel could not remove its empty meeting folder. "));
        co_await std::move(clearing);
    }
    // Only now can another recording start, after the meeting was saved or removed.
    endRecording(session.get());
    // After a cancel the application stays open, so it has to learn what became of the meeting. A
    // quit has no use for that.
    if (!forQuit)
        co_await controller_.refreshMeeting(meeting.id);
}

// Runs one step on the disk and lets no failure of it out, so the roads always get to their end.
// With a message the user sees the error, without one only the log does. The error's own text is
// joined on directly, so both texts must end with their own space.
Task<void> RecordingLifecycle::clearAwayStartup(std::function<void()> step, std::string logLine,
                                               std::optional<std::string> message) {
    try {
        co_await inBackground(mainQueue(), background_, std::move(step));
    } catch (const std::exception& error) {
        if (message)
            controller_.showError(*message + error.what(), std::nullopt);
        else
            FileLog::write(logLine + error.what());
    }
}

} // namespace corvanel
