#include "Corvanel/App/TrayIcon.h"

#include "Corvanel/Session/SessionController.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSystemTrayIcon>

namespace corvanel {

TrayIcon::TrayIcon(SessionController& session, QObject* parent)
    : QObject(parent), session_(session), icon_(new QSystemTrayIcon(this)) {
    for (auto signal : {&SessionController::phaseChanged, &SessionController::isPausedChanged})
        connect(&session_, signal, this, &TrayIcon::refresh);
    connect(&session_.passes(), &PassQueue::processingMeetingIDsChanged, this, &TrayIcon::refresh);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated(geometry());
    });
    refresh();
    icon_->show();
}

TrayIcon::~TrayIcon() = default;

QRect TrayIcon::geometry() const { return icon_->geometry(); }

bool TrayIcon::isSystemTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::refresh() {
    MenuBarLabel::Status status = MenuBarLabel::statusLabel(session_.phase(), session_.isPaused(),
                                                            !session_.passes().processingMeetingIDs().empty());
    if (status == status_ && !icon_->icon().isNull())
        return;
    status_ = std::move(status);
    icon_->setIcon(MenuBarLabel::icon(status_, QGuiApplication::palette().color(QPalette::WindowText)));
    icon_->setToolTip(QString::fromStdString(status_.accessibilityLabel));
}

} // namespace corvanel
