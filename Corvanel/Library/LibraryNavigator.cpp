#include "Corvanel/Library/LibraryNavigator.h"

namespace corvanel {

void LibraryNavigator::setRequestedMeetingID(std::optional<UUID> id) {
    if (id == requestedMeetingID_)
        return;
    requestedMeetingID_ = id;
    emit requestedMeetingIDChanged();
}

void LibraryNavigator::setRequestedTime(std::optional<double> seconds) {
    if (seconds == requestedTime_)
        return;
    requestedTime_ = seconds;
    emit requestedTimeChanged();
}

void LibraryNavigator::requestSearch() {
    ++searchRequest_;
    emit searchRequestChanged();
}

void LibraryNavigator::requestDate() {
    ++dateRequest_;
    emit dateRequestChanged();
}

void LibraryNavigator::setRequestsRecording(bool requests) {
    if (requests == requestsRecording_)
        return;
    requestsRecording_ = requests;
    emit requestsRecordingChanged();
}

} // namespace corvanel
