#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Live/LivePlace.h"

#ifndef Q_MOC_RUN
#include <chrono>
#include <functional>
#include <optional>
#include <vector>
#endif

namespace corvanel {

// Keeps the end of a live transcript in sight. While the reader has not scrolled away, the view stays
// pinned to the end of the text, and each time the text grows the new height does not jump into place:
// the content starts lower by the growth and rises with a spring (overlapping glides add up). Scrolling
// away stops following; coming back near the end, or Jump to Live, resumes it.
//
// A plain state machine on an injected steady clock: the view reports its scroll place, its phase and
// the growth of the followed block, and calls `tick` each frame while `isGliding` or until `isShown`.
// Main thread. Points throughout.
class LiveFollow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool followsLive READ followsLive NOTIFY followsLiveChanged)
    Q_PROPERTY(double room READ room NOTIFY roomChanged)
    Q_PROPERTY(double viewHeight READ viewHeight NOTIFY viewHeightChanged)
    Q_PROPERTY(double slack READ slack NOTIFY slackChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
    // How far below its place the content is drawn right now, by the glides under way.
    Q_PROPERTY(double translation READ translation NOTIFY translationChanged)
    Q_PROPERTY(bool isGliding READ isGliding NOTIFY translationChanged)
    // Whether there is content for the glide to move; a glide without any does nothing.
    Q_PROPERTY(bool hasContent READ hasContent WRITE setHasContent NOTIFY hasContentChanged)
    Q_PROPERTY(double distanceToEnd READ distanceToEnd NOTIFY placeChanged)

public:
    enum class ScrollPhase { idle, tracking, interacting, decelerating, animating };
    Q_ENUM(ScrollPhase)

    using Clock = std::function<std::chrono::nanoseconds()>;

    // Past this distance to the end, the reader has scrolled away.
    static constexpr double atEnd = 0.5;
    // Scrolling back toward the end resumes following within this distance.
    static constexpr double nearEnd = 8;
    static constexpr std::chrono::milliseconds showDelay{400};
    // The glide: a spring of 0.5 s without bounce.
    static constexpr double glideResponse = 0.5;

    // What a spring-animated step asks the view to do.
    struct Spring {
        double response = 0; // seconds, damping fraction 1
    };

    // With no clock, the steady clock.
    explicit LiveFollow(QObject* parent = nullptr);
    LiveFollow(double room, double longestGlide, Clock now, QObject* parent = nullptr);

    bool followsLive() const noexcept { return followsLive_; }
    double room() const noexcept { return room_; }
    double viewHeight() const noexcept { return viewHeight_; }
    double slack() const noexcept { return slack_; }
    bool isShown() const noexcept { return isShown_; }
    double translation() const noexcept { return translation_; }
    bool isGliding() const noexcept { return !glides_.empty(); }
    bool hasContent() const noexcept { return hasContent_; }
    void setHasContent(bool has);
    double distanceToEnd() const noexcept { return distanceToEnd_; }
    bool towardEnd() const noexcept { return towardEnd_; }
    ScrollPhase scrollPhase() const noexcept { return scrollPhase_; }

    // The room kept below the text for a view height, on the recording page and in the floating card.
    static double pageRoom(double viewHeight);
    static double floatingRoom(double viewHeight);

    // --- What the view reports.
    // A new scroll measurement.
    void scrolled(const LivePlace& old, const LivePlace& now);
    // The same from the scroll view's numbers; the first one is taken as it stands.
    Q_INVOKABLE void measure(double contentHeight, double viewHeight, double contentOffset, double topInset,
                             double bottomInset);
    void setScrollPhase(ScrollPhase phase);
    // "idle", "tracking", "interacting", "decelerating" or "animating".
    Q_INVOKABLE void setScrollPhaseName(const QString& phase);
    // The visible height changed; the room follows by the view's rule.
    Q_INVOKABLE void resize(double viewHeight, bool floating);
    // The followed block grew or shrank.
    void contentChanged(bool reduceMotion, QSizeF oldSize, QSizeF newSize, double oldBottom);
    Q_INVOKABLE void contentChanged(bool reduceMotion, double oldWidth, double oldHeight, double newWidth,
                                    double newHeight, double oldBottom);
    // The view came on screen: `isShown` follows 0.4 s later.
    Q_INVOKABLE void appeared();
    // Moves the glides and the appearance on to the clock's present.
    Q_INVOKABLE void tick();

    // --- The operations.
    Q_INVOKABLE void settle();
    Q_INVOKABLE void jumpToEnd();
    Q_INVOKABLE void clearSlack();
    // The Jump to Live button.
    Q_INVOKABLE void jumpToLive();
    // A spring glide of the content by `distance` points, rising into place.
    void glide(double distance);

signals:
    void followsLiveChanged();
    void roomChanged();
    void viewHeightChanged();
    void slackChanged();
    void isShownChanged();
    void translationChanged();
    void hasContentChanged();
    void placeChanged();
    // The view scrolls to its bottom edge, with a spring of this response (seconds).
    void scrollToEndRequested(double response);

private:
    struct Glide {
        std::chrono::nanoseconds start;
        double distance = 0;
    };

    void setFollowsLive(bool follows);
    void setSlack(double slack);
    void setShown(bool shown);
    void scrollToEnd(double response);
    void updateTranslation();

    Clock now_;
    bool followsLive_ = true;
    double room_;
    double viewHeight_ = 0;
    double slack_ = 0;
    bool isShown_ = false;
    double translation_ = 0;
    bool hasContent_ = true;
    double distanceToEnd_ = 0;
    bool towardEnd_ = false;
    ScrollPhase scrollPhase_ = ScrollPhase::idle;
    double longestGlide_;
    std::optional<std::chrono::nanoseconds> appearedAt_;
    std::optional<LivePlace> place_;
    std::vector<Glide> glides_;
};

} // namespace corvanel
