#include "Corvanel/Shell/DockIcon.h"

#include <QGuiApplication>
#include <QWindow>

namespace corvanel {

void DockIcon::activate(QWindow* window) {
    if (window == nullptr)
        return;
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    window->raise();
    window->requestActivate();
}

void DockIcon::activateApplication() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            activate(window);
    }
}

} // namespace corvanel
