#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Live/FloatingPanel.h"
#include <memory>
#include <optional>
#include <string>
#endif

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QVariantAnimation;
typedef struct xcb_connection_t xcb_connection_t;

namespace corvanel {

// The floating panel of the desktop: one frameless tool window that never takes the focus, stays above
// ordinary windows, off the taskbar and on every workspace, drawing one QML view that fills it. It tracks
// the pointer entering and leaving, and moves where the view asks by the desktop's own window move.
//
// The view is given this panel as its `panel` property. It calls `startDrag` with the press's point in the
// window when a press turns into a drag, and `endDrag` on the release; the panel says `dragFinished` once,
// when the move has ended.
//
// Main thread; the engine outlives the panel.
class PromptPanel : public QObject, public FloatingPanel {
    Q_OBJECT
    // False on an X server without a compositing manager, where what the window leaves transparent is
    // drawn black: the window then takes the opaque shapes its view names (see `applyShape`).
    Q_PROPERTY(bool composited READ composited NOTIFY compositedChanged)

public:
    PromptPanel(QQmlEngine& engine, const QUrl& view, QVariantMap properties, const QString& title,
                std::string logArea, QObject* parent = nullptr);
    ~PromptPanel() override;

    bool isVisible() const override;
    ScreenRect frame() const override;
    void setFrame(const ScreenRect& frame) override;
    void moveFrame(const ScreenRect& frame, double seconds) override;
    double alpha() const override;
    void fadeAlpha(double alpha, double seconds, bool easesIn, std::function<void()> done) override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;
    void resetHover() override { inside_ = false; }

    QQuickWindow* window() const { return window_.get(); }
    bool composited() const noexcept { return composited_; }
    QQuickItem* view() const { return view_; }

    Q_INVOKABLE void startDrag(QPointF pressed);
    Q_INVOKABLE void endDrag();

signals:
    void dragFinished();
    void compositedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Without compositing, the window is cut to the view's `opaqueShapes` (a list of {x, y, width, height,
    // radius} in the window's points) and filled with its `opaqueColor`; with it, transparent and whole.
    void applyShape();

private:
    void checkCompositing();
    void place(const QRect& geometry);
    bool startSystemMove(QPoint pressed);
    std::optional<QPoint> serverPosition(xcb_connection_t* connection) const;
    void followDrag();
    void finishDrag();
    static double primaryHeight();

    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> view_;
    std::string logArea_;
    bool inside_ = false;
    bool composited_ = true;
    QPointer<QVariantAnimation> fade_;
    QPointer<QVariantAnimation> glide_;
    // A drag: by the desktop's move (followed until the window rests), or by hand where there is none.
    enum class Drag { none, system, manual };
    Drag drag_ = Drag::none;
    QPoint dragCursor_;
    QPoint dragOrigin_;
    QPoint lastPosition_;
    bool moved_ = false;
    QElapsedTimer resting_;
    QTimer dragTimer_;
};

} // namespace corvanel
