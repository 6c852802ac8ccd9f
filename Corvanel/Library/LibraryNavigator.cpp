/*
 * Holds requests as plain values with change signals: a listener reads the value back from the
 * navigator when its signal arrives. The values are compared before they are stored, while the two
 * counters have no such check, so asking twice signals twice.
 */
#include "Corvanel/Library/LibraryNavigator.h"

#include <limits>

namespace corvanel {

void LibraryNavigator::setRequestedMeetingID(std::optional<UUID> id) {
    // Asking for the meeting that is already pending emits nothing; the same id is heard again
    // only after the value was something else, such as none.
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
    searchRequest_ = following(searchRequest_);
    emit searchRequestChanged();
}

void LibraryNavigator::requestDate() {
    dateRequest_ = following(dateRequest_);
    emit dateRequestChanged();
}

void LibraryNavigator::setRequestsRecording(bool requests) {
    if (requests == requestsRecording_)
        return;
    requestsRecording_ = requests;
    emit requestsRecordingChanged();
}

void LibraryNavigator::openMeeting(const UUID& id, std::optional<double> seconds) {
    setRequestedTime(seconds);
    setRequestedMeetingID(id);
}

std::int64_t LibraryNavigator::following(std::int64_t counter) {
    // `++` past the largest value is undefined for a signed integer.
    return counter == std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::min()
                                                                : counter + 1;
}

} // namespace corvanel
