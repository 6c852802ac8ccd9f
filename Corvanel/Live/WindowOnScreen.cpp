#include "Corvanel/Live/WindowOnScreen.h"

#include <QEvent>
#include <QQuickWindow>

namespace corvanel {

WindowOnScreen::WindowOnScreen(QQuickItem* parent) : QQuickItem(parent) {}

bool WindowOnScreen::isWindowOnScreen(const QWindow* window) {
    if (!window || !window->isVisible() || !window->isExposed())
        return false;
    const QWindow::Visibility visibility = window->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

void WindowOnScreen::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        follow(value.window);
}

void WindowOnScreen::follow(QWindow* window) {
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(window_, nullptr, this, nullptr);
    }
    window_ = window;
    if (window) {
        // The expose state changes without a signal; its event reaches the window after the state is set.
        window->installEventFilter(this);
        connect(window, &QWindow::visibilityChanged, this, [this] { report(false); });
        connect(window, &QWindow::windowStateChanged, this, [this] { report(false); });
    }
    report(true);
}

bool WindowOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Expose || event->type() == QEvent::Show ||
                               event->type() == QEvent::Hide))
        report(false);
    return QQuickItem::eventFilter(watched, event);
}

void WindowOnScreen::report(bool always) {
    const bool onScreen = isWindowOnScreen(window_);
    const bool changed = onScreen != isOnScreen_;
    isOnScreen_ = onScreen;
    if (changed)
        emit isOnScreenChanged();
    if (changed || always)
        emit change(onScreen);
}

} // namespace corvanel
