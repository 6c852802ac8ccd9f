#include "Corvanel/Shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace corvanel {

QRect WindowPlacement::centred(const QSize& size, const std::optional<QRect>& parent, const QRect& available) {
    const QRect over = parent.value_or(available);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(over.center());
    // Inside the usable area: the right and bottom edges first, so that an area too small for the window
    // keeps its title bar and leading edge in sight.
    frame.moveLeft(std::min(frame.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::min(frame.top(), available.bottom() + 1 - frame.height()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    return frame;
}

void WindowPlacement::centre(QWindow& window, const QWindow* parent) {
    const bool parentShown = parent != nullptr && parent->isVisible() && parent->visibility() != QWindow::Minimized;
    QScreen* screen = parentShown ? parent->screen() : window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    std::optional<QRect> over;
    if (parentShown)
        over = parent->frameGeometry();
    window.setScreen(screen);
    window.setPosition(centred(window.size(), over, screen->availableGeometry()).topLeft());
}

} // namespace corvanel
