#include "Corvanel/Session/RecordingLifecycle.h"

namespace corvanel {

RecordingLifecycle::RecordingLifecycle(Context context, QObject* parent)
    : QObject(parent), controller_(context.controller), store_(context.store), services_(context.services),
      background_(context.background), tasks_(context.tasks), passes_(context.passes),
      onRecordingStopped_(context.onRecordingStopped), onRecordingStateChange_(context.onRecordingStateChange),
      onSpeech_(context.onSpeech), onSpeechWhilePaused_(context.onSpeechWhilePaused) {}

RecordingLifecycle::~RecordingLifecycle() = default;

void RecordingLifecycle::teardown() {
    if (recording_)
        recording_->teardown();
}

void RecordingLifecycle::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void RecordingLifecycle::setRecording(std::shared_ptr<RecordingSession> session) {
    if (session && session.get() == recording_.get())
        return;
    if (!session && !recording_)
        return;
    std::shared_ptr<RecordingSession> old = std::move(recording_);
    if (old)
        old->disconnect(this);
    recording_ = std::move(session);
    if (old)
        old->teardown();
    if (recording_) {
        for (auto signal : {&RecordingSession::meetingChanged, &RecordingSession::pausedAtChanged,
                            &RecordingSession::pausedTimeChanged, &RecordingSession::meetingAppReadingChanged})
            connect(recording_.get(), signal, this, [this] { emit recordingDetailsChanged(); });
    }
    emit recordingChanged();
}

} // namespace corvanel
