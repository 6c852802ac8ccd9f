#pragma once

#include <QObject>
#include <QRect>

#ifndef Q_MOC_RUN
#include "Corvanel/App/MenuBarLabel.h"
#endif

class QSystemTrayIcon;

namespace corvanel {

class SessionController;

// The application's status item: the tray icon of the desktop (a StatusNotifierItem, or the X11 tray
// where no watcher runs), drawn and labelled by the recording phase. Activating it asks for the panel.
//
// Main thread; needs a QApplication.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(SessionController& session, QObject* parent = nullptr);
    ~TrayIcon() override;

    const MenuBarLabel::Status& status() const { return status_; }
    // Where the icon sits on the screen; empty when the tray does not say.
    QRect geometry() const;
    bool isSystemTrayAvailable() const;

signals:
    // A click (or the tray's activation key) on the icon.
    void activated(QRect geometry);

private:
    void refresh();

    SessionController& session_;
    QSystemTrayIcon* icon_ = nullptr;
    MenuBarLabel::Status status_;
};

} // namespace corvanel
