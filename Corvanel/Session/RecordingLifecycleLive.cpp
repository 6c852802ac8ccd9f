/*
 * Runs the work that goes on beside the capture of a recording: levels, live captions, names for
 * their lines, fresh vocabulary, and pausing and resuming. Blocking calls go through
 * `inBackground`, and the code after each wait goes on at the main queue, where session and
 * caption state is changed. Since a stop or a new recording may come during a wait, tasks lock
 * their weak session again and compare it with `recording_` before they act. Captions flow from
 * the tracks through `runLiveCaptions` into one `readCaptionStream` per source, which fills the
 * session's captions and starts `nameLineFromApp` for lines of the system track.
 */
#include "Corvanel/Session/RecordingLifecycle.h"
#include "Corvanel/Session/SessionController.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <QPointer>

#include <algorithm>

namespace corvanel {

// What runs while a recording runs: the level meter, the live captions with their vocabulary, naming live
// voices from the meeting application, listening for voices while paused, and pausing and resuming. Each
// task holds its session weakly and ends as soon as the session is no longer the current recording;
// the lambdas handed to `inBackground` are named before the co_await (see RecordingLifecycleRoads.cpp).

namespace {

// The limit is shared by the level meter and the captions, since both report through `noteSpeech`.
constexpr auto speechNoticeInterval = std::chrono::seconds(1);
constexpr auto vocabularyRefreshInterval = std::chrono::seconds(30);
constexpr auto finalLineNamingDelay = std::chrono::milliseconds(1600);
constexpr double inProgressNamingMargin = 0.5;
// With the margin above, the application is asked about at least one second: a line from 10.0 to
// 11.5 is looked up from 10.0 to 11.0.
constexpr double shortestNamedInProgressLine = 1.5;

} // namespace

// --- Starting the consumers.

void RecordingLifecycle::startConsumers(const std::shared_ptr<RecordingSession>& session,
                                       const CaptureEngine::Started& started) {
    // The task gets a weak pointer so that a running consumer does not keep the session alive by
    // itself.
    std::weak_ptr<RecordingSession> weak = session;
    std::shared_ptr<Channel<CaptureEngine::Levels>> levels = started.levels;
    session->consumers.push_back(
        tasks_.start([this, weak, levels](std::stop_token stop) { return watchLevels(weak, levels, stop); }));
}

// The session must already have its meeting, which is read here without a check; `startRecording`
// sets it before it comes this far.
Task<void> RecordingLifecycle::startLiveCaptions(std::shared_ptr<RecordingSession> session,
                                                std::shared_ptr<CaptureEngine::TrackStreams> tracks) {
    const Meeting meeting = *session->meeting();
    // The store is captured by reference and must outlive the background work. The meeting is a
    // copy, so the session's own may change on the main thread meanwhile.
    auto prepare = [&store = store_, meeting, fullName = services_.userFullName] {
        // The remembered voices are the live pipeline's to read; the vocabulary is the meeting's.
        return store.vocabulary(meeting, {fullName()});
    };
    std::vector<std::string> vocabulary = co_await inBackground(mainQueue(), background_, std::move(prepare));
    // The recording may have ended while the vocabulary was read. A consumer added to such a
    // session would come after its consumers were cancelled.
    if (!isCurrentRecording(session.get()))
        co_return;
    std::weak_ptr<RecordingSession> weak = session;
    session->consumers.push_back(tasks_.start(
        [this, weak, tracks, vocabulary = std::move(vocabulary)](std::stop_token stop) {
            return runLiveCaptions(weak, tracks, vocabulary, stop);
        }));
    co_await controller_.refreshMeeting(meeting.id);
}

// --- Levels.

Task<void> RecordingLifecycle::watchLevels(std::weak_ptr<RecordingSession> weak,
                                          std::shared_ptr<Channel<CaptureEngine::Levels>> levels, std::stop_token stop) {
    for (;;) {
        // The receive occupies a background thread until there is a value or nothing more to wait
        // for. It takes the stop token so that cancelling the consumer also ends a wait on a
        // silent channel.
        auto receive = [levels, stop] { return levels->receive(stop); };
        std::optional<CaptureEngine::Levels> value = co_await inBackground(mainQueue(), background_, std::move(receive));
        std::shared_ptr<RecordingSession> session = weak.lock();
        if (!value || !session || session != recording_)
            co_return;
        // Whether a muted microphone is left out is asked again for each reading, so a change
        // counts from the next one on.
        levelHistory_.record(value->microphone, value->system, controller_.leavesOutMutedMicrophoneNow());
        // Working captions report speech themselves, from recognized text. The levels stand in for
        // them only when there are no captions to do so.
        if (session->captions.state() == LiveCaptionState::unavailable &&
            (levelHistory_.isMicrophoneActive() || levelHistory_.isSystemActive()))
            noteSpeech();
    }
}

// Calls that come too early are dropped and do not move the time kept, so steady speech still
// gives regular notices. After a notice at 10.0 s, a call at 10.4 s is dropped and one at 11.0 s
// passes.
void RecordingLifecycle::noteSpeech() {
    const std::chrono::nanoseconds now = services_.continuousNow();
    if (lastSpeechNotice_ && now - *lastSpeechNotice_ < speechNoticeInterval)
        return;
    lastSpeechNotice_ = now;
    if (onSpeech_)
        onSpeech_();
}

// --- Live captions.

Task<void> RecordingLifecycle::runLiveCaptions(std::weak_ptr<RecordingSession> weak,
                                              std::shared_ptr<CaptureEngine::TrackStreams> tracks,
                                              std::vector<std::string> vocabulary, std::stop_token stop) {
    // Stays false when the model could not load. The captions are still started then, but without
    // vocabulary updates and without the switch for lines in progress.
    bool followsLanguages = false;
    try {
        auto begin = [captions = services_.liveCaptions] { return captions->beginLiveSession(); };
        followsLanguages = co_await inBackground(mainQueue(), background_, std::move(begin));
    } catch (const std::exception& error) {
        FileLog::write(std::string("live: the speech model could not load — ") + error.what());
    }
    // Remembers whether the session was told about following languages. Only then are the extras
    // further down set up.
    bool wasCurrent = false;
    if (auto session = weak.lock(); session && session == recording_) {
        session->captions.setFollowLanguages(followsLanguages);
        wasCurrent = true;
    }
    // Turns the host time of a sample into seconds of this recording. It shares ownership of the
    // engine, not of the session, and stays empty when the session has no engine.
    std::function<double(std::uint64_t)> sessionSeconds;
    if (auto session = weak.lock(); session && session->engine) {
        sessionSeconds = [engine = session->engine](std::uint64_t hostTime) {
            return engine->sessionSeconds(hostTime);
        };
    }
    // Moving out of `*tracks` empties the streams for everyone who holds the pointer, so this
    // lambda can do its work only once.
    auto start = [captions = services_.liveCaptions, tracks, vocabulary, locale = controller_.localeIdentifier(),
                  sessionSeconds = std::move(sessionSeconds)] {
        return captions->start(std::move(*tracks), vocabulary, locale, sessionSeconds);
    };
    std::optional<LiveCaptionService::Streams> streams;
    try {
        streams = co_await inBackground(mainQueue(), background_, std::move(start));
    } catch (const std::exception& error) {
        FileLog::write(std::string("live: captions could not start — ") + error.what());
    }
    std::shared_ptr<RecordingSession> session = weak.lock();
    if (!session || session != recording_)
        co_return;
    // Both streams are needed; with one missing there are no captions at all. The state changes
    // only while the recording runs and no stop was asked for, so an ordinary stop is not shown as
    // captions that failed.
    if (!streams || !streams->microphone || !streams->system) {
        if (!stop.stop_requested() && phase_.isRecording())
            session->captions.setState(LiveCaptionState::unavailable);
        co_return;
    }
    if (followsLanguages && wasCurrent) {
        if (streams->updateVocabulary)
            startLiveVocabulary(session, streams->updateVocabulary);
        // This is a function, kept on the session so that it can be called again later. It is
        // called once now, because caption viewers may already be open.
        session->showsLinesInProgress = streams->showsLinesInProgress;
        if (session->showsLinesInProgress)
            session->showsLinesInProgress(!controller_.captionViewers().empty());
    }
    // Let go before the long wait below; a strong pointer in this frame would keep the session
    // alive until both readers end.
    session.reset();
    // The two readers interleave on the main thread, so the captions never see two events at once. They
    // stop with this task.
    auto microphone = streams->microphone, system = streams->system;
    // The readers ignore the token of their own task and listen to the outer one, so one cancel
    // ends both.
    TaskHandle readers[] = {
        tasks_.start([this, weak, microphone, stop](std::stop_token) {
            return readCaptionStream(weak, microphone, AudioSource::microphone, stop);
        }),
        tasks_.start([this, weak, system, stop](std::stop_token) {
            return readCaptionStream(weak, system, AudioSource::system, stop);
        }),
    };
    // Both are waited for: when one stream ends early, the other goes on being read and its
    // recognizer must stay.
    for (const TaskHandle& reader : readers)
        co_await reader.join();
    // The streams' last references stop their recognizers and free the models: a few hundred milliseconds
    // that, on the main thread, would hold up the stop road and the panel at every stop. They go elsewhere.
    background_.run([held = std::move(*streams), microphone = std::move(microphone),
                     system = std::move(system)]() mutable {
        // `held` has pointers to the same two streams, so all three must be let go here. A copy
        // left in the coroutine frame would move the slow release back to the main thread.
        held = {};
        microphone.reset();
        system.reset();
    });
}

Task<void> RecordingLifecycle::readCaptionStream(std::weak_ptr<RecordingSession> weak,
                                                std::shared_ptr<Channel<TranscriptionEvent>> stream, AudioSource source,
                                                std::stop_token stop) {
    using Kind = TranscriptionEvent::Kind;
    // Words from the microphone are the user's own. Lines of the system track start without a
    // speaker and get one from a voice event or from the meeting application.
    const std::optional<SpeakerID> defaultSpeaker =
        source == AudioSource::microphone ? std::optional<SpeakerID>(SpeakerID::you()) : std::nullopt;
    // Event times count from the first input of the stream, and the offset places them on the
    // recording's timeline. With input starting at 2.5 s, a line from 4.0 to 6.0 is shown from 6.5
    // to 8.5.
    double offset = 0;
    for (;;) {
        auto receive = [stream, stop] { return stream->receive(stop); };
        std::optional<TranscriptionEvent> event = co_await inBackground(mainQueue(), background_, std::move(receive));
        std::shared_ptr<RecordingSession> session = weak.lock();
        // Checked before the end of the stream is, so that a reader whose recording is over leaves
        // without touching any captions.
        if (!session || session != recording_)
            co_return;
        if (!event)
            break;
        LiveCaptions& captions = session->captions;
        switch (event->kind) {
        case Kind::inputStarted:
            if (session->engine)
                offset = session->engine->sessionSeconds(event->hostTime);
            break;
        case Kind::ready:
            captions.markReady(source);
            break;
        case Kind::voice:
            // A time missing from the event counts as 0, which is the point where the stream's
            // input started.
            captions.assignVoice(event->voice, source, offset + event->start.value_or(0), offset + event->end.value_or(0));
            break;
        case Kind::someoneElse:
            captions.markSomeoneElse(offset + event->start.value_or(0), offset + event->end.value_or(0));
            break;
        case Kind::voiceNamed:
            captions.nameVoice(event->voice, event->text);
            break;
        case Kind::volatileText:
        case Kind::finalText: {
            if (!event->text.empty())
                noteSpeech();
            // With the setting on and the application showing the user as muted, the text is
            // dropped. The line in progress is cleared as well, or words from before the mute
            // would stay on screen unfinished.
            if (source == AudioSource::microphone &&
                SessionController::leavesOutMutedMicrophone(*services_.defaults) &&
                session->meetingAppReading().showsSelfMuted()) {
                captions.clearInProgress(AudioSource::microphone);
                break;
            }
            Utterance line;
            line.id = UUID::random();
            line.source = source;
            line.speaker = defaultSpeaker;
            line.text = event->text;
            // A line without a start goes on where the last line of its source ended. The end is
            // never before the start: a start of 12.0 with an end of 11.8 gives a line from 12.0
            // to 12.0.
            line.start = event->start ? offset + *event->start : captions.lastLineEnd(source);
            line.end = std::max(line.start, event->end ? offset + *event->end : line.start);
            // Only the system track carries other people's voices, and asking the application
            // needs a speaker monitor and an engine.
            const bool namesFromApp = source == AudioSource::system && session->speakerMonitor && session->engine;
            if (event->kind == Kind::volatileText) {
                line.isFinal = false;
                // An empty text in progress takes the line away instead of showing an empty one.
                if (line.text.empty()) {
                    captions.clearInProgress(source);
                    break;
                }
                captions.showInProgress(line);
                if (namesFromApp && line.end - line.start >= shortestNamedInProgressLine)
                    tasks_.start([this, weak, line](std::stop_token) { return nameLineFromApp(weak, line, false); });
            } else {
                line.isFinal = true;
                // The line in progress goes first, otherwise the same words would stand there
                // twice, once unfinished and once final.
                captions.clearInProgress(source);
                captions.appendLine(line);
                if (namesFromApp)
                    tasks_.start([this, weak, line](std::stop_token) { return nameLineFromApp(weak, line, true); });
            }
            break;
        }
        }
    }
    // The stream ended: while the recording still runs, that means the captions gave up.
    std::shared_ptr<RecordingSession> session = weak.lock();
    if (!session || session != recording_)
        co_return;
    if (!stop.stop_requested() && phase_.isRecording())
        session->captions.setState(LiveCaptionState::unavailable);
    // No later event of this source can finish the line, so it must not stay behind.
    session->captions.clearInProgress(source);
}

// The line is passed by value because this task runs on after the event that made it is gone. Only
// the system track's lines come here.
Task<void> RecordingLifecycle::nameLineFromApp(std::weak_ptr<RecordingSession> weak, Utterance line, bool isFinal) {
    // A final line waits for the meeting application's activity to catch up with it.
    if (isFinal)
        co_await sleepFor(mainQueue(), finalLineNamingDelay);
    std::shared_ptr<RecordingSession> session = weak.lock();
    if (!session || !session->isLive() || !session->speakerMonitor)
        co_return;
    // A line in progress is not delayed; it is asked about without its last half second instead.
    // One from 20.0 to 22.0 is looked up from 20.0 to 21.5, while a final line is looked up to its
    // full end.
    auto ask = [monitor = session->speakerMonitor, start = line.start,
                end = isFinal ? line.end : line.end - inProgressNamingMargin] { return monitor->activity(start, end); };
    // The lambda needs only the monitor, so the session is let go for the wait and locked again
    // afterwards.
    session.reset();
    std::optional<LiveSpeaker> speaker = co_await inBackground(mainQueue(), background_, std::move(ask));
    session = weak.lock();
    if (!speaker || !session || !session->isLive())
        co_return;
    LiveCaptions& captions = session->captions;
    if (isFinal) {
        captions.nameVoiceFromApp(*speaker, line);
        co_return;
    }
    // The line may have moved on while the application was asked.
    auto shown = captions.inProgress().find(AudioSource::system);
    // The start tells whether it is still the same line. The id cannot, because each event gives
    // its line a new one.
    if (shown != captions.inProgress().end() && shown->second.start == line.start)
        captions.setInProgressSpeaker(*speaker);
}

void RecordingLifecycle::startLiveVocabulary(const std::shared_ptr<RecordingSession>& session,
                                            std::function<void(std::vector<std::string>)> update) {
    // Only one refresh runs per session; an earlier one would go on feeding its old update
    // function.
    session->liveVocabulary.cancel();
    std::weak_ptr<RecordingSession> weak = session;
    // Only the id is kept, so each refresh reads the meeting from the store again and picks up
    // what has changed since.
    const UUID meetingID = session->meeting()->id;
    session->liveVocabulary = tasks_.start([this, weak, meetingID, update = std::move(update)](std::stop_token stop) {
        return refreshLiveVocabulary(weak, meetingID, update, stop);
    });
}

Task<void> RecordingLifecycle::refreshLiveVocabulary(std::weak_ptr<RecordingSession> weak, UUID meetingID,
                                                    std::function<void(std::vector<std::string>)> update,
                                                    std::stop_token stop) {
    for (;;) {
        // The wait comes first because the captions were started with a vocabulary read just
        // before. It yields false when the stop ends it early.
        if (!co_await sleepFor(mainQueue(), vocabularyRefreshInterval, stop))
            co_return;
        if (auto session = weak.lock(); !session || session != recording_)
            co_return;
        auto read = [&store = store_, meetingID, fullName = services_.userFullName] {
            return store.vocabulary(store.meeting(meetingID), {fullName()});
        };
        std::vector<std::string> words;
        try {
            words = co_await inBackground(mainQueue(), background_, std::move(read));
        } catch (const std::exception& error) {
            // The captions keep the words they have for the rest of the recording.
            FileLog::write(std::string("live captions: the vocabulary could not be read again \u2014 ") +
                           error.what());
            co_return;
        }
        // Asked again after the read, so that words arriving late do not reach the recognizer of a
        // recording that is over.
        if (auto session = weak.lock(); !session || session != recording_ || stop.stop_requested())
            co_return;
        update(std::move(words));
    }
}

// --- Pause and resume.

Task<void> RecordingLifecycle::pause() {
    std::shared_ptr<RecordingSession> session = recording_;
    // Nothing happens unless the recording runs, is not paused yet and has an engine. The changing
    // flag keeps out a second click while the engine is still at work on the first.
    if (!phase_.isRecording() || !session || session->pausedAt() || session->isChangingPause() || !session->engine)
        co_return;
    // Set before the first wait and cleared at the end on the same session. The exception is
    // caught in between, so a failed pause does not block later ones.
    session->setChangingPause(true);
    auto cut = [engine = session->engine] { return engine->pause(); };
    std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio;
    try {
        audio = co_await inBackground(mainQueue(), background_, std::move(cut));
    } catch (const std::exception& error) {
        FileLog::write(std::string("pause: the engine did not pause — ") + error.what());
    }
    // `audio` stays null when the engine threw, and the recording may have ended during the wait.
    // In both cases the session is not marked as paused.
    if (audio && session == recording_ && phase_.isRecording()) {
        session->setPausedAt(services_.now());
        if (session->speakerMonitor)
            session->speakerMonitor->pause();
        // Activity from before the cut must not count as sound heard during the pause; `resume`
        // does the same the other way round.
        levelHistory_.resetActivity();
        listenWhilePaused(session, audio);
        FileLog::write("capture: paused");
        if (onRecordingStateChange_)
            onRecordingStateChange_();
    }
    session->setChangingPause(false);
}

Task<void> RecordingLifecycle::resume() {
    std::shared_ptr<RecordingSession> session = recording_;
    if (!phase_.isRecording() || !session || !session->pausedAt() || session->isChangingPause() || !session->engine)
        co_return;
    session->setChangingPause(true);
    // Both calls go in one background step, in this order, so the list of pauses is read after the
    // engine has resumed.
    auto go = [engine = session->engine] {
        engine->resume();
        return engine->pauses();
    };
    std::vector<Meeting::Pause> pauses;
    bool resumed = true;
    try {
        pauses = co_await inBackground(mainQueue(), background_, std::move(go));
    } catch (const std::exception& error) {
        // After a failure the session stays paused and its listener goes on, so the user can try
        // to resume again.
        resumed = false;
        FileLog::write(std::string("pause: the engine did not resume — ") + error.what());
    }
    if (resumed && session == recording_ && phase_.isRecording() && session->pausedAt()) {
        // Adds this pause to the earlier ones: 30 s so far and a pause of 45 s make 75 s. It must
        // come before `pausedAt` is cleared. `closeSoundServerGap` subtracts this sum to place a
        // gap on the timeline.
        session->setPausedTime(session->pausedTime() + services_.now().timeIntervalSince(*session->pausedAt()));
        session->setPausedAt(std::nullopt);
        session->setLivePauses(std::move(pauses));
        session->pausedListening.cancel();
        session->pausedListening = TaskHandle();
        if (session->speakerMonitor)
            session->speakerMonitor->resume();
        levelHistory_.resetActivity();
        FileLog::write("capture: resumed");
        if (onRecordingStateChange_)
            onRecordingStateChange_();
    }
    session->setChangingPause(false);
}

void RecordingLifecycle::listenWhilePaused(const std::shared_ptr<RecordingSession>& session,
                                          std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio) {
    // One listener at a time: a new pause brings a new audio channel, and the listener of the old
    // one must not go on reporting.
    session->pausedListening.cancel();
    std::weak_ptr<RecordingSession> weak = session;
    session->pausedListening = tasks_.start(
        [this, weak, audio = std::move(audio)](std::stop_token stop) { return runPausedListening(weak, audio, stop); });
}

Task<void> RecordingLifecycle::runPausedListening(std::weak_ptr<RecordingSession> weak,
                                                 std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio,
                                                 std::stop_token stop) {
    // The listener runs on its own thread; each voice it hears comes to the main thread, where it counts
    // only while the same recording is still paused.
    auto heard = [queue = &mainQueue(), lifecycle = QPointer<RecordingLifecycle>(this),
                  weak](const PausedVoices::Speech& speech) {
        // The pointers are checked inside the posted work, on the main thread. A check on the
        // listener's thread could be out of date by the time the work runs.
        queue->post([lifecycle, weak, speech] {
            auto session = weak.lock();
            if (!lifecycle || !session || session != lifecycle->recording_ || !session->pausedAt())
                return;
            if (lifecycle->onSpeechWhilePaused_)
                lifecycle->onSpeechWhilePaused_(speech);
        });
    };
    auto listen = [voices = services_.pausedVoices, audio, heard, stop] { voices->listen(audio, heard, stop); };
    // Nothing of this object is used after the wait, so no check of the session follows it.
    co_await inBackground(mainQueue(), background_, std::move(listen));
}

} // namespace corvanel
