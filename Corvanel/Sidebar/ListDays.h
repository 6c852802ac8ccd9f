#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include <map>
#include <optional>
#endif

namespace corvanel {

// The day state of one sidebar list: the day a calendar jump last marked, whose heading shows the mark,
// and the day of every meeting row now on screen, which tells a jump where the list stands.
//
// Main thread. `marked` notifies only when it really changes; `shown` notifies nobody, so scrolling never
// redraws a heading or the calendar.
class ListDays : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each sidebar list is given its own by the sidebar.")
    // The marked day as a date, or undefined when no day is marked.
    Q_PROPERTY(QVariant marked READ markedValue NOTIFY markedChanged)

public:
    explicit ListDays(QObject* parent = nullptr);

    const std::optional<Date>& marked() const noexcept { return marked_; }
    void setMarked(std::optional<Date> day);
    QVariant markedValue() const;

    // Meeting id -> the day of the group its row belongs to, for every meeting row on screen.
    std::map<UUID, Date> shown;

signals:
    void markedChanged();

private:
    std::optional<Date> marked_;
};

} // namespace corvanel
