#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Reader/TimelineHaptics.h"
#include "Corvanel/Reader/TimelineLayoutCache.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <memory>
#endif

namespace corvanel {

// What the player bar and its speaker timeline read beside the playback controller: the transcript's
// reading form (none until the page has one), the meeting's recorded duration, who speaks when, the
// timeline's geometry and the texts of times and rates. The bar keeps its hover and drag state itself.
//
// Main thread only.
class PlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::PlaybackController* playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(bool hasPresentation READ hasPresentation NOTIFY presentationChanged)
    // Seconds: the meeting's recorded duration, which the remaining time counts from until a file is loaded.
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    // Seconds: the longer of the controller's and the transcript's durations, at least 0.01.
    Q_PROPERTY(double timelineDuration READ timelineDuration NOTIFY timelineDurationChanged)
    // Changes with the user's locale, so that texts that depend on it are made again.
    Q_PROPERTY(QString locale READ localeName NOTIFY localeChanged)
    Q_PROPERTY(QVariantList rates READ rates CONSTANT)

public:
    explicit PlayerBarModel(QObject* parent = nullptr);
    ~PlayerBarModel() override;

    PlaybackController* playback() const { return playback_; }
    void setPlayback(PlaybackController* playback);
    bool hasPresentation() const { return presentation_ != nullptr; }
    const std::shared_ptr<const TranscriptPresentation>& presentation() const { return presentation_; }
    void setPresentation(std::shared_ptr<const TranscriptPresentation> presentation);
    double duration() const { return duration_; }
    void setDuration(double duration);
    double timelineDuration() const;
    QString localeName() const { return locale_.name(); }
    QVariantList rates() const;
    void setHaptics(TimelineHaptics& haptics) { haptics_ = &haptics; }

    // The timeline's geometry at this size, made again only for a new presentation, size or duration; a
    // layout with no turns without a presentation.
    const TimelineLayout& layout(double width, double height);

    // The rate as the speed control shows it: 0 to 2 decimals in the locale, then "×".
    static QString rateLabel(float rate, const QLocale& locale);
    // (`locale` only makes a QML binding depend on the `locale` property.)
    Q_INVOKABLE QString rateLabel(double rate, const QString& locale = {}) const {
        Q_UNUSED(locale);
        return rateLabel(static_cast<float>(rate), locale_);
    }
    // "mm:ss", or "h:mm:ss" from an hour on.
    Q_INVOKABLE static QString timestamp(double seconds);

    // {name, colorIndex (undefined for none), id} of who speaks at `time`, or an empty map.
    Q_INVOKABLE QVariantMap speakerAt(double time) const;
    // The key of the first span that holds `time` (its ends included), or undefined.
    Q_INVOKABLE QVariant spanKeyAt(double time) const;
    // The position the skip buttons and the timeline's steps start from: the player's own when a file is
    // loaded, else the controller's.
    Q_INVOKABLE double playerTime() const;
    // Seeks `seconds` on from `playerTime` and shows the new place in the reader.
    Q_INVOKABLE void skip(double seconds);
    Q_INVOKABLE void tick();

signals:
    void playbackChanged();
    void presentationChanged();
    void durationChanged();
    void timelineDurationChanged();
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<PlaybackController> playback_;
    QMetaObject::Connection durationConnection_;
    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::shared_ptr<const TranscriptPresentation> empty_;
    double duration_ = 0;
    double timelineDuration_ = 0.01;
    QLocale locale_;
    TimelineHaptics* haptics_ = &TimelineHaptics::none();
    TimelineLayoutCache layouts_;

    void updateTimelineDuration();
};

} // namespace corvanel
