/*
 * Copies one meeting's entry from the session's pass queue into the status model. A new session, a
 * new meeting ID and each change of the queue all lead to `read`, which looks the entry up afresh.
 */
#include "Corvanel/Meeting/ProcessingStatusReader.h"

#include "Corvanel/Session/SessionController.h"

namespace corvanel {

ProcessingStatusReader::ProcessingStatusReader(QObject* parent) : QObject(parent) {}

QObject* ProcessingStatusReader::session() const { return session_.data(); }

void ProcessingStatusReader::setSession(QObject* session) {
    // An object of another type casts to null and is treated as no session.
    auto* controller = qobject_cast<SessionController*>(session);
    if (controller == session_)
        return;
    // The old connection goes first; otherwise the previous controller's queue would keep
    // triggering reads.
    disconnect(following_);
    session_ = controller;
    if (controller)
        following_ = connect(&controller->passes(), &PassQueue::statusesChanged, this, &ProcessingStatusReader::read);
    emit sessionChanged();
    read();
}

void ProcessingStatusReader::setMeetingID(const QString& meetingID) {
    if (meetingID == meetingID_)
        return;
    meetingID_ = meetingID;
    emit meetingIDChanged();
    read();
}

void ProcessingStatusReader::read() {
    std::optional<SessionState::ProcessingStatus> status;
    // An ID that does not parse leaves the status empty, as a missing entry does.
    const std::optional<UUID> id = UUID::parse(meetingID_.toStdString());
    if (session_ && id) {
        const auto& statuses = session_->passes().statuses();
        if (auto found = statuses.find(*id); found != statuses.end())
            status = found->second;
    }
    status_.setStatus(std::move(status));
}

} // namespace corvanel
