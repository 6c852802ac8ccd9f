#pragma once

#include "Corvanel/Meeting/ProcessingStatusModel.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

class SessionController;

// Hands the processing status of one meeting to a view: `status` holds the pass queue's entry for the
// meeting, and none while the queue has no entry for it, also while another meeting is processed. It
// follows every change the queue publishes. Main thread.
class ProcessingStatusReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString meetingID READ meetingID WRITE setMeetingID NOTIFY meetingIDChanged)
    Q_PROPERTY(corvanel::ProcessingStatusModel* status READ status CONSTANT)

public:
    explicit ProcessingStatusReader(QObject* parent = nullptr);

    QObject* session() const;
    void setSession(QObject* session);
    QString meetingID() const { return meetingID_; }
    void setMeetingID(const QString& meetingID);
    ProcessingStatusModel* status() noexcept { return &status_; }

signals:
    void sessionChanged();
    void meetingIDChanged();

private:
    void read();

    QPointer<SessionController> session_;
    QMetaObject::Connection following_;
    QString meetingID_;
    ProcessingStatusModel status_;
};

} // namespace corvanel
