#include "Corvanel/Live/LiveFollow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {

namespace {

std::chrono::nanoseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

double seconds(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

// A critically damped spring released from 1 toward 0 after `t` seconds.
double springFraction(double t) {
    const double omega = 2 * std::numbers::pi / LiveFollow::glideResponse;
    return (1 + omega * t) * std::exp(-omega * t);
}

// When the spring has come within a thousandth of its travel: about 0.73 s for the glide.
double settlingDuration() {
    double t = 0;
    while (springFraction(t) > 0.001)
        t += 0.001;
    return t;
}

// The phases in which the reader moves the view: a press or drag on it or its scroll bar, a flick or a
// wheel running out. Idle and animating moves are the view's own: layout, or a scroll to the end.
bool isReaders(LiveFollow::ScrollPhase phase) {
    using Phase = LiveFollow::ScrollPhase;
    return phase == Phase::tracking || phase == Phase::interacting || phase == Phase::decelerating;
}

// Halves away from zero, as the room rules round.
double rounded(double value) { return std::round(value); }

} // namespace

LiveFollow::LiveFollow(QObject* parent) : LiveFollow(140, 2, steadyNow, parent) {}

LiveFollow::LiveFollow(double room, double longestGlide, Clock now, QObject* parent)
    : QObject(parent), now_(now ? std::move(now) : Clock(steadyNow)), room_(room), longestGlide_(longestGlide) {}

void LiveFollow::setHasContent(bool has) {
    if (has == hasContent_)
        return;
    hasContent_ = has;
    if (!has && !glides_.empty()) {
        glides_.clear();
        updateTranslation();
    }
    emit hasContentChanged();
}

double LiveFollow::pageRoom(double viewHeight) { return std::min(std::max(rounded(viewHeight * 0.3), 96.0), 240.0); }

double LiveFollow::floatingRoom(double viewHeight) { return std::min(std::max(rounded(viewHeight * 0.12), 18.0), 40.0); }

void LiveFollow::scrolled(const LivePlace& old, const LivePlace& now) {
    distanceToEnd_ = now.distanceToEnd;
    // Only the reader's own movement counts as scrolling. A list view lays out what it shows with a
    // content height and an origin it estimates from the rows it has made, and it moves both whenever a
    // row is made, dropped or changes height, apart from each other: a place that shifts with the content
    // height unchanged is no proof that anybody scrolled.
    if (isReaders(scrollPhase_) && old.distanceToEnd != now.distanceToEnd) {
        towardEnd_ = now.distanceToEnd < old.distanceToEnd;
        if (now.distanceToEnd > old.distanceToEnd && now.distanceToEnd >= atEnd)
            setFollowsLive(false);
    }
    emit placeChanged();
    settle();
}

void LiveFollow::measure(double contentHeight, double viewHeight, double contentOffset, double topInset,
                         double bottomInset) {
    const LivePlace now = LivePlace::make(contentHeight, viewHeight, contentOffset, {topInset, 0, bottomInset, 0});
    const LivePlace old = place_.value_or(now);
    place_ = now;
    if (old == now && distanceToEnd_ == now.distanceToEnd)
        return;
    scrolled(old, now);
}

void LiveFollow::setScrollPhase(ScrollPhase phase) {
    if (phase == scrollPhase_)
        return;
    scrollPhase_ = phase;
    if (phase == ScrollPhase::interacting)
        setFollowsLive(false);
    settle();
}

void LiveFollow::setScrollPhaseName(const QString& phase) {
    setScrollPhase(phase == "tracking"       ? ScrollPhase::tracking
                   : phase == "interacting"  ? ScrollPhase::interacting
                   : phase == "decelerating" ? ScrollPhase::decelerating
                   : phase == "animating"    ? ScrollPhase::animating
                                             : ScrollPhase::idle);
}

void LiveFollow::resize(double viewHeight, bool floating) {
    if (viewHeight != viewHeight_) {
        viewHeight_ = viewHeight;
        emit viewHeightChanged();
    }
    const double room = floating ? floatingRoom(viewHeight) : pageRoom(viewHeight);
    if (room != room_) {
        room_ = room;
        emit roomChanged();
    }
}

void LiveFollow::settle() {
    if (scrollPhase_ == ScrollPhase::interacting)
        return;
    if (!followsLive_ && (distanceToEnd_ < atEnd || (distanceToEnd_ < nearEnd && towardEnd_))) {
        clearSlack();
        setFollowsLive(true);
    }
    if (followsLive_ && distanceToEnd_ >= atEnd && scrollPhase_ == ScrollPhase::idle)
        scrollToEnd(0.35);
}

void LiveFollow::contentChanged(bool reduceMotion, QSizeF oldSize, QSizeF newSize, double oldBottom) {
    // A width change re-wraps the text: that is no growth.
    if (!isShown_ || oldSize.height() <= 0 || std::abs(newSize.width() - oldSize.width()) >= 0.5) {
        setSlack(0);
        return;
    }
    if (!followsLive_ || distanceToEnd_ >= atEnd)
        return;
    const double growth = newSize.height() - oldSize.height();
    if (growth == 0)
        return;
    if (growth < 0) {
        // The end of the content stays where it was.
        setSlack(slack_ - growth);
        return;
    }
    const double absorbed = std::min(growth, slack_);
    const double before = oldBottom + room_ + slack_ - viewHeight_;
    const double after = before + growth - absorbed;
    setSlack(slack_ - absorbed);
    std::optional<double> distance;
    if (before >= 0 && after >= 0)
        distance = after - before;
    else if (after >= 0)
        distance = after;
    if (distance && *distance > 0 && *distance < room_ * longestGlide_ && !reduceMotion)
        glide(*distance);
}

void LiveFollow::contentChanged(bool reduceMotion, double oldWidth, double oldHeight, double newWidth,
                                double newHeight, double oldBottom) {
    contentChanged(reduceMotion, QSizeF(oldWidth, oldHeight), QSizeF(newWidth, newHeight), oldBottom);
}

void LiveFollow::appeared() {
    appearedAt_ = now_();
    tick();
}

void LiveFollow::tick() {
    if (!isShown_ && appearedAt_ && now_() - *appearedAt_ >= showDelay)
        setShown(true);
    if (!glides_.empty())
        updateTranslation();
}

void LiveFollow::jumpToEnd() {
    setSlack(0);
    scrollToEnd(0.5);
}

void LiveFollow::clearSlack() { setSlack(0); }

void LiveFollow::jumpToLive() {
    setFollowsLive(true);
    jumpToEnd();
}

void LiveFollow::glide(double distance) {
    if (!hasContent_)
        return;
    glides_.push_back({now_(), distance});
    updateTranslation();
}

void LiveFollow::setFollowsLive(bool follows) {
    if (follows == followsLive_)
        return;
    followsLive_ = follows;
    emit followsLiveChanged();
}

void LiveFollow::setSlack(double slack) {
    if (slack == slack_)
        return;
    slack_ = slack;
    emit slackChanged();
}

void LiveFollow::setShown(bool shown) {
    if (shown == isShown_)
        return;
    isShown_ = shown;
    emit isShownChanged();
}

void LiveFollow::scrollToEnd(double response) { emit scrollToEndRequested(response); }

void LiveFollow::updateTranslation() {
    static const double settled = settlingDuration();
    const std::chrono::nanoseconds now = now_();
    const bool wasGliding = !glides_.empty();
    std::erase_if(glides_, [&](const Glide& glide) { return seconds(now - glide.start) >= settled; });
    double translation = 0;
    for (const Glide& glide : glides_)
        translation += glide.distance * springFraction(seconds(now - glide.start));
    if (translation == translation_ && wasGliding == isGliding())
        return;
    translation_ = translation;
    emit translationChanged();
}

} // namespace corvanel
