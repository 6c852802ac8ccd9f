/*
 * Tracks which transcript line the playback has reached and signals when it changes. Time changes,
 * loading, and a new controller or presentation all lead to update(), which looks the line up
 * afresh and stays silent if it is the same.
 */
#include "Corvanel/Reader/PlaybackCursor.h"

namespace corvanel {

PlaybackCursor::PlaybackCursor(QObject* parent) : QObject(parent) {}

void PlaybackCursor::setPlayback(PlaybackController* playback) {
    if (playback == playback_)
        return;
    if (playback_)
        disconnect(playback_, nullptr, this, nullptr);
    playback_ = playback;
    if (playback_) {
        connect(playback_, &PlaybackController::currentTimeChanged, this, &PlaybackCursor::update);
        connect(playback_, &PlaybackController::isLoadedChanged, this, &PlaybackCursor::update);
    }
    update();
    emit playbackChanged();
}

void PlaybackCursor::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_)
        return;
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
}

void PlaybackCursor::setPresentation(std::shared_ptr<const TranscriptPresentation> presentation) {
    presentation_ = std::move(presentation);
    update();
}

QString PlaybackCursor::currentUtteranceIDText() const {
    return current_ ? QString::fromStdString(current_->uuidString()) : QString();
}

void PlaybackCursor::update() {
    // Stays empty without a loaded playback and a presentation, which clears the current line.
    std::optional<UUID> target;
    if (playback_ && playback_->isLoaded() && presentation_)
        target = presentation_->utteranceID(playback_->currentTime() + lead);
    if (target == current_)
        return;
    current_ = target;
    // Set before the signal, so that its handlers read the value belonging to this change.
    animatesChange_ = playback_ && playback_->isPlaying() && !reduceMotion_;
    emit currentUtteranceIDChanged();
}

} // namespace corvanel
