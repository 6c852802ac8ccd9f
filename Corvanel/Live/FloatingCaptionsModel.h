#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/FloatingPlacement.h"
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <functional>
#endif

namespace corvanel {

// What the floating captions' card and pill draw: the stage, the size of the glass, whether the pointer is
// over the panel, the side of the screen the panel leans to, and the actions of the card's controls. The
// window sets the stage and installs collapse, expand and dragEnded; the controller installs the rest.
// Until then every action does nothing.
//
// Main thread. Each property notifies only on a real change. A stage change carries the spring the window
// chose for it (`springResponse`, `springDamping`), which the views animate the size with.
class FloatingCaptionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The floating captions window makes its model.")
    // "hidden", "seed", "card", "pill" or "saving".
    Q_PROPERTY(QString stage READ stageName NOTIFY stageChanged)
    Q_PROPERTY(QSizeF size READ qtSize NOTIFY sizeChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY isHoveredChanged)
    // Each coordinate 0, 0.5 or 1; y counts upwards from the bottom of the screen.
    Q_PROPERTY(QPointF anchor READ qtAnchor NOTIFY anchorChanged)
    Q_PROPERTY(double springResponse READ springResponse NOTIFY springChanged)
    Q_PROPERTY(double springDamping READ springDamping NOTIFY springChanged)
    // The same spring as Qt Quick's SpringAnimation takes it; a stiffness of 0 means no animation.
    Q_PROPERTY(double animationSpring READ animationSpring NOTIFY springChanged)
    Q_PROPERTY(double animationDamping READ animationDamping NOTIFY springChanged)
    // How long the hover highlight takes to follow the pointer, in seconds.
    Q_PROPERTY(double hoverDuration READ hoverDuration NOTIFY isHoveredChanged)

public:
    enum class Stage { hidden, seed, card, pill, saving };
    // A spring as the views animate it; no response means at once.
    struct Spring {
        double response = 0;
        double damping = 1;
        bool operator==(const Spring&) const = default;
    };

    explicit FloatingCaptionsModel(QObject* parent = nullptr);

    Stage stage() const noexcept { return stage_; }
    ScreenSize size() const noexcept { return size_; }
    bool isHovered() const noexcept { return isHovered_; }
    FloatingPlacement::Anchor anchor() const noexcept { return anchor_; }
    Spring spring() const noexcept { return spring_; }

    // Stage first, then size, each only when it differs.
    void setStage(Stage stage, ScreenSize size, Spring spring);
    // At once, with no spring.
    void setStage(Stage stage, ScreenSize size);
    void setHovered(bool hovered, double duration = 0);
    void setAnchor(FloatingPlacement::Anchor anchor);

    static QString name(Stage stage);

    std::function<void()> collapse = [] {};
    std::function<void()> expand = [] {};
    std::function<void()> close = [] {};
    std::function<void()> stop = [] {};
    std::function<void()> togglePause = [] {};
    std::function<void()> open = [] {};
    std::function<void()> dragEnded = [] {};

    // What the views call, one for each action.
    Q_INVOKABLE void collapseCard() { call(collapse); }
    Q_INVOKABLE void expandPill() { call(expand); }
    Q_INVOKABLE void closeCard() { call(close); }
    Q_INVOKABLE void stopRecording() { call(stop); }
    Q_INVOKABLE void togglePauseRecording() { call(togglePause); }
    Q_INVOKABLE void openRecording() { call(open); }
    Q_INVOKABLE void endDrag() { call(dragEnded); }

    QString stageName() const { return name(stage_); }
    QSizeF qtSize() const { return {size_.width, size_.height}; }
    QPointF qtAnchor() const { return {anchor_.x, anchor_.y}; }
    double springResponse() const noexcept { return spring_.response; }
    double springDamping() const noexcept { return spring_.damping; }
    double hoverDuration() const noexcept { return hoverDuration_; }
    double animationSpring() const;
    double animationDamping() const;

signals:
    void stageChanged();
    void sizeChanged();
    void isHoveredChanged();
    void anchorChanged();
    void springChanged();

private:
    // A copy, so that an action may replace itself while it runs.
    static void call(const std::function<void()>& action) {
        if (auto copy = action)
            copy();
    }

    Stage stage_ = Stage::hidden;
    ScreenSize size_{34, 34};
    bool isHovered_ = false;
    FloatingPlacement::Anchor anchor_{1, 0.5};
    Spring spring_;
    double hoverDuration_ = 0;
};

} // namespace corvanel
