/*
 * Feeds a QML player bar from two sources that come and go separately, a playback controller and a
 * shared transcript presentation. Their setters announce the new source and then go through
 * updateTimelineDuration, which merges both lengths into the one that layout() measures by. The
 * lookups by time read the presentation afresh and give empty results while there is none. An
 * event filter on the application keeps the locale for the rate texts up to date.
 */
#include "Corvanel/Reader/PlayerBarModel.h"

#include "Corvanel/Reader/NowSpeaking.h"
#include "CorvanelCore/Model/TranscriptDocument.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>

namespace corvanel {

PlayerBarModel::PlayerBarModel(QObject* parent) : QObject(parent) {
    // A change of the region settings reaches the application as a locale change.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

PlayerBarModel::~PlayerBarModel() = default;

// An application filter sees the events of other objects too, hence the test of `watched`. The
// stored locale is compared so that a repeated event emits nothing, and the event is passed on
// either way.
bool PlayerBarModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange && QLocale() != locale_) {
        locale_ = QLocale();
        emit localeChanged();
    }
    return QObject::eventFilter(watched, event);
}

void PlayerBarModel::setPlayback(PlaybackController* playback) {
    if (playback == playback_)
        return;
    // Cut before the pointer changes, so that the old controller can no longer drive the
    // timeline's length.
    disconnect(durationConnection_);
    playback_ = playback;
    if (playback_)
        durationConnection_ = connect(playback_, &PlaybackController::durationChanged, this,
                                      &PlayerBarModel::updateTimelineDuration);
    emit playbackChanged();
    // Runs for a null controller too: its length then counts as 0 and the presentation's remains.
    // A handler of playbackChanged still reads the old timelineDuration, as that signal goes out
    // first.
    updateTimelineDuration();
}

void PlayerBarModel::setPresentation(std::shared_ptr<const TranscriptPresentation> presentation) {
    presentation_ = std::move(presentation);
    emit presentationChanged();
    updateTimelineDuration();
}

// The recorded duration stays out of timelineDuration, which comes from the controller and the
// presentation alone.
void PlayerBarModel::setDuration(double duration) {
    if (duration == duration_)
        return;
    duration_ = duration;
    emit durationChanged();
}

double PlayerBarModel::timelineDuration() const { return timelineDuration_; }

void PlayerBarModel::updateTimelineDuration() {
    const double duration = TimelineLayout::duration(playback_ ? playback_->duration() : 0,
                                                     presentation_ ? presentation_->duration : 0);
    if (duration != timelineDuration_) {
        timelineDuration_ = duration;
        emit timelineDurationChanged();
    }
}

QVariantList PlayerBarModel::rates() const {
    QVariantList rates;
    for (const float rate : PlaybackController::rates)
        rates.push_back(static_cast<double>(rate));
    return rates;
}

const TimelineLayout& PlayerBarModel::layout(double width, double height) {
    if (!presentation_) {
        // Built at first need and then kept, so that calls without a presentation hand the cache
        // the same object.
        if (!empty_)
            empty_ = std::make_shared<const TranscriptPresentation>(TranscriptDocument{}, TranscriptPresentation::Options{});
        return layouts_.layout(*empty_, width, height, timelineDuration_);
    }
    return layouts_.layout(*presentation_, width, height, timelineDuration_);
}

QString PlayerBarModel::rateLabel(float rate, const QLocale& locale) {
    // Two decimals at most, with the trailing zeros of the fraction dropped.
    QString number = locale.toString(static_cast<double>(rate), 'f', 2);
    const QString point = locale.decimalPoint();
    if (number.contains(point)) {
        // Stops at the decimal point, so 10.00 becomes 10 and not 1; 1.50 gives "1.5×" and 1.00
        // gives "1×". The sizes are asked for because a digit or point may take more than one
        // QChar.
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + QStringLiteral("×");
}

QString PlayerBarModel::timestamp(double seconds) { return QString::fromStdString(timestampText(seconds)); }

QVariantMap PlayerBarModel::speakerAt(double time) const {
    if (!presentation_)
        return {};
    const auto* summary = nowSpeaking(*presentation_, time);
    if (!summary)
        return {};
    QVariantMap speaker;
    speaker["name"] = QString::fromStdString(summary->name);
    // An invalid QVariant reads as undefined in QML, which keeps "no colour" apart from colour 0.
    speaker["colorIndex"] = summary->colorIndex ? QVariant(static_cast<qlonglong>(*summary->colorIndex)) : QVariant();
    speaker["id"] = QString::fromStdString(summary->id);
    return speaker;
}

QVariant PlayerBarModel::spanKeyAt(double time) const {
    if (!presentation_)
        return {};
    // Where two spans share an end the earlier in the list wins: with 0–5 and 5–9, time 5 gives
    // the first. A time between spans gives undefined.
    for (const auto& span : presentation_->spans)
        if (span.start <= time && time <= span.end)
            return QString::fromStdString(span.speakerKey);
    return {};
}

double PlayerBarModel::playerTime() const {
    if (!playback_)
        return 0;
    return playback_->isLoaded() ? playback_->playerTime() : playback_->currentTime();
}

// Does nothing without a controller. The start is read at the call, so at 42 s a skip of -15 asks
// for 27.
void PlayerBarModel::skip(double seconds) {
    if (playback_)
        playback_->seek(playerTime() + seconds, true);
}

// The pointer starts at the none() object and setHaptics takes a reference, so no null test is
// needed; an object given there has to outlive its use here.
void PlayerBarModel::tick() { haptics_->speakerChanged(); }

} // namespace corvanel
