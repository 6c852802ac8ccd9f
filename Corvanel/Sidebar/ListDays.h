#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include <chrono>
#include <map>
#include <optional>
#include <vector>
#endif

namespace corvanel {

class DayScroller;
class TaskGroup;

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

    // A jump within this many day groups scrolls with animation alone; a farther one first moves at
    // once to this many groups short of the day.
    static constexpr int animatedGroups = 3;
    static constexpr std::chrono::milliseconds settleWait{16};
    static constexpr std::chrono::milliseconds markDuration{1400};

    // Brings `day` of the list to the top and marks its heading for a moment. `days` are the list's days
    // in list order (newest first); a day not among them does nothing. Where the list stands is the
    // latest day of `shown` (the top of the list when nothing is on screen). The rest runs as a task of
    // `tasks`, which the list owns: a list that goes away ends its jumps. A later jump does not cancel an
    // earlier one; each leaves alone a mark that another has put on a different day.
    void jump(Date day, const std::vector<Date>& days, DayScroller& scroller, TaskGroup& tasks);

signals:
    void markedChanged();

private:
    std::optional<Date> marked_;
};

} // namespace corvanel
