#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace corvanel {

class LibraryNavigator;
class MenuBarModel;
class SessionController;

// The menu-bar panel's window: a frameless Qt Quick window 330 logical pixels wide that stays above
// ordinary windows and on every workspace, shown beside the tray icon. Each time it opens it puts the
// keyboard focus on the record control with focus rings off; the first Tab press in it turns them on.
// It hides when it loses the focus, as a menu does.
//
// Main thread. The session controller, navigator and engine must outlive it.
class PanelWindow : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 330;

    PanelWindow(SessionController& session, LibraryNavigator& navigator, QQmlEngine& engine,
                QObject* parent = nullptr);
    ~PanelWindow() override;

    // `anchor` is the tray icon's geometry in screen coordinates; an empty one means the top right of the
    // primary screen.
    void showAt(QRect anchor);
    void toggleAt(QRect anchor);
    void hide();
    bool isShown() const;
    QQuickWindow* window() const;
    // The panel's root item (MenuBarView); none when its QML could not be loaded.
    QQuickItem* view() const { return view_; }
    MenuBarModel& model() const { return *model_; }

    // Where the panel's top left goes for `anchor` on a screen whose usable area is `available`: centred
    // under an icon in the upper half, above one in the lower half, kept inside the area.
    static QPoint placement(QRect anchor, QRect available, QSize size);

signals:
    void openLibraryRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void opened();
    void fitHeight();

    std::unique_ptr<MenuBarModel> model_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> view_;
    bool wasActive_ = false;
    QElapsedTimer autoHidden_;
};

} // namespace corvanel
