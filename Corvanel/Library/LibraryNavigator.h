#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/UUID.h"
#include <cstdint>
#include <optional>
#endif

namespace corvanel {

// Pending navigation requests for the library window, from menus, links and notifications: the window
// follows each change. Made at start-up with every request empty.
//
// Main thread. Each setter notifies only when the value changes.
class LibraryNavigator final : public QObject {
    Q_OBJECT

public:
    explicit LibraryNavigator(QObject* parent = nullptr) : QObject(parent) {}

    // The meeting to show.
    const std::optional<UUID>& requestedMeetingID() const { return requestedMeetingID_; }
    void setRequestedMeetingID(std::optional<UUID> id);
    // Seconds into the requested meeting to go to; set to none before a request that carries no position.
    std::optional<double> requestedTime() const { return requestedTime_; }
    void setRequestedTime(std::optional<double> seconds);
    // Every change asks the window to put the keyboard focus in its search field.
    std::int64_t searchRequest() const { return searchRequest_; }
    void requestSearch();
    // Every change asks the window to open its month calendar.
    std::int64_t dateRequest() const { return dateRequest_; }
    void requestDate();
    // Asks the window to show the live recording; the window sets it back to false.
    bool requestsRecording() const { return requestsRecording_; }
    void setRequestsRecording(bool requests);

    // A meeting link's request: the time first, so that the window finds it when the meeting changes.
    void openMeeting(const UUID& id, std::optional<double> seconds);

    // The counters' next value: one more, and the smallest after the largest, so that a counter keeps
    // changing however long the process runs.
    static std::int64_t following(std::int64_t counter);

signals:
    void requestedMeetingIDChanged();
    void requestedTimeChanged();
    void searchRequestChanged();
    void dateRequestChanged();
    void requestsRecordingChanged();

private:
    std::optional<UUID> requestedMeetingID_;
    std::optional<double> requestedTime_;
    std::int64_t searchRequest_ = 0;
    std::int64_t dateRequest_ = 0;
    bool requestsRecording_ = false;
};

} // namespace corvanel
