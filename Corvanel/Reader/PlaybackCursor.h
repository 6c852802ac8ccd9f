#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Playback/PlaybackController.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <memory>
#include <optional>
#endif

namespace corvanel {

// Which line is being heard: follows the playback position and keeps the reader's current line, a moment
// (0.05 s) ahead so that a line lights up just before its first word, and none while nothing is loaded. In
// the silence after a line it stays current until the next one starts. It writes only when the line
// changes; `animatesChange` says whether the rows should move their marks smoothly for the last change
// (only while playing, and never when the desktop asks for less motion). Main thread.
class PlaybackCursor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::PlaybackController* playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // The upper-case UUID of the current line, or empty.
    Q_PROPERTY(QString currentUtteranceID READ currentUtteranceIDText NOTIFY currentUtteranceIDChanged)
    Q_PROPERTY(bool animatesChange READ animatesChange NOTIFY currentUtteranceIDChanged)

public:
    static constexpr double lead = 0.05;

    explicit PlaybackCursor(QObject* parent = nullptr);

    PlaybackController* playback() const { return playback_; }
    void setPlayback(PlaybackController* playback);
    bool reduceMotion() const noexcept { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    void setPresentation(std::shared_ptr<const TranscriptPresentation> presentation);

    const std::optional<UUID>& currentUtteranceID() const noexcept { return current_; }
    QString currentUtteranceIDText() const;
    bool animatesChange() const noexcept { return animatesChange_; }

signals:
    void playbackChanged();
    void reduceMotionChanged();
    void currentUtteranceIDChanged();

private:
    void update();

    QPointer<PlaybackController> playback_;
    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::optional<UUID> current_;
    bool reduceMotion_ = false;
    bool animatesChange_ = false;
};

} // namespace corvanel
