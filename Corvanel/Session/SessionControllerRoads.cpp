#include "Corvanel/Session/SessionController.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>

namespace corvanel {

// A lambda handed to `inBackground` that captures anything but references and plain values is named
// before the co_await: g++ 12 copies the lambda temporaries of an await expression bitwise into the
// frame, which breaks shared pointers and short strings.
//
// The roads of one recording at their plainest: start the engine into a new meeting, stop it and queue
// the final pass, or cancel a start under way. After every wait a road checks that its session is still
// the controller's; when another road overtook it, it leaves the clean-up to that road.

namespace {

std::string shortID(const UUID& id) { return id.uuidString().substr(0, 8); }

} // namespace

bool SessionController::isCurrentAttempt(const RecordingSession* session) const noexcept {
    return session && session == recording_.get() && phase_.kind == Phase::Kind::starting &&
           session->attempt == RecordingSession::Attempt::starting;
}

Task<void> SessionController::startRecording() {
    showError(std::nullopt, std::nullopt);
    auto session = std::make_shared<RecordingSession>();
    setRecording(session);
    setPhase(Phase::starting());

    auto ask = [microphone = services_.microphone] { return microphone->requestAccess(); };
    bool granted = co_await inBackground(mainQueue(), background_, std::move(ask));
    if (!isCurrentAttempt(session.get()))
        co_return;
    if (!granted) {
        std::string refused = "Corvanel doesn’t have access to the microphone.";
        co_await finishFailedStart(session, refused);
        co_return;
    }

    Meeting meeting;
    meeting.id = UUID::random();
    meeting.createdAt = services_.now();
    meeting.localeIdentifier = localeIdentifier_;
    meeting.state = Meeting::State::recording;
    if (detectedMeeting_) {
        meeting.title = detectedMeeting_->title;
        meeting.origin = detectedMeeting_->origin;
        meeting.event = detectedMeeting_->event;
        if (detectedMeeting_->eventIsCertain)
            eventsCertain.insert(meeting.id);
    }
    if (!meeting.event)
        meeting.event = services_.calendar->eventForRecording(meeting.createdAt, meeting.origin);
    if (meeting.title.empty())
        meeting.title = meeting.event ? meeting.event->title : "Meeting";
    std::optional<std::string> failure;
    try {
        auto create = [&store = store_, meeting] { store.create(meeting); };
        co_await inBackground(mainQueue(), background_, std::move(create));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        if (isCurrentAttempt(session.get()))
            co_await finishFailedStart(session, *failure);
        co_return;
    }
    session->setMeeting(meeting);
    if (!isCurrentAttempt(session.get())) {
        // Cancelled while the meeting was made: nothing was recorded into it.
        auto remove = [&store = store_, meeting] {
            try {
                store.deleteMeeting(meeting);
            } catch (const std::exception&) {
            }
        };
        co_await inBackground(mainQueue(), background_, std::move(remove));
        co_return;
    }

    std::shared_ptr<CaptureEngineService> engine = services_.captureEngines();
    session->engine = engine;
    std::filesystem::path folder = store_.audioDirectory(meeting);
    try {
        auto start = [engine, folder] {
            (void)engine->start(folder, [](const CaptureEngine::Failure&) {}, [](double, double) {});
        };
        co_await inBackground(mainQueue(), background_, std::move(start));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        if (isCurrentAttempt(session.get()))
            co_await finishFailedStart(session, *failure);
        co_return;
    }
    if (!isCurrentAttempt(session.get())) {
        auto stop = [engine] { (void)engine->stop(); };
        co_await inBackground(mainQueue(), background_, std::move(stop));
        co_return;
    }
    session->attempt = RecordingSession::Attempt::started;
    setPhase(Phase::recording(services_.now()));
    FileLog::write("capture: recording " + shortID(meeting.id) + " started");
}

Task<void> SessionController::finishFailedStart(const std::shared_ptr<RecordingSession>& session, const std::string& message) {
    session->attempt = RecordingSession::Attempt::abandoned;
    std::optional<Meeting> meeting = session->meeting();
    showError(message, std::nullopt);
    setRecording(nullptr);
    setPhase(Phase::idle());
    if (meeting) {
        auto remove = [&store = store_, removed = *meeting] {
            try {
                store.deleteMeeting(removed);
            } catch (const std::exception&) {
            }
        };
        co_await inBackground(mainQueue(), background_, std::move(remove));
    }
}

Task<void> SessionController::stopRecording() {
    std::shared_ptr<RecordingSession> session = recording_;
    if (!session || !phase_.isRecording())
        co_return;
    setPhase(Phase::finishing());
    std::shared_ptr<CaptureEngineService> engine = session->engine;
    std::optional<CaptureEngine::SessionResult> result;
    try {
        if (engine) {
            auto stop = [engine] { return engine->stop(); };
            result = co_await inBackground(mainQueue(), background_, std::move(stop));
        }
    } catch (const std::exception& error) {
        FileLog::write(std::string("capture: the engine did not stop cleanly — ") + error.what());
    }
    std::optional<Meeting> meeting = session->meeting();
    if (meeting) {
        meeting->state = Meeting::State::needsTranscription;
        if (result) {
            meeting->duration = std::max(result->microphone.duration() + result->microphoneStart,
                                         result->system.duration() + result->systemStart);
            meeting->trackStartOffsets = std::map<std::string, double>{{"microphone", result->microphoneStart},
                                                                       {"system", result->systemStart}};
            meeting->pauses = result->pauses;
        }
        try {
            auto save = [&store = store_, saved = *meeting] { store.saveProcessingState(saved); };
            co_await inBackground(mainQueue(), background_, std::move(save));
        } catch (const std::exception& error) {
            showError("The recording could not be saved. " + std::string(error.what()), std::nullopt);
        }
    }
    setRecording(nullptr);
    levelHistory_.clear();
    // The pass is queued before the phase returns to idle, so the computer stays awake throughout.
    if (meeting) {
        UUID id = meeting->id;
        co_await refreshMeeting(id);
        queuePass(id, false);
    }
    setPhase(Phase::idle());
}

Task<void> SessionController::cancelSetup() {
    std::shared_ptr<RecordingSession> session = recording_;
    if (!session || phase_.kind != Phase::Kind::starting || session->attempt != RecordingSession::Attempt::starting)
        co_return;
    session->attempt = RecordingSession::Attempt::cancelled;
    // The start road sees that it was overtaken after its current wait and removes what it made.
    setRecording(nullptr);
    setPhase(Phase::idle());
    co_return;
}

} // namespace corvanel
