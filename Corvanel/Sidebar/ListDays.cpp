/*
 * Holds the mark of one list and runs its day jumps. A jump works out at once how far the list
 * stands from the wanted day, then a task does the scrolling, sets the mark and takes it off after
 * a wait.
 */
#include "Corvanel/Sidebar/ListDays.h"

#include "Corvanel/Sidebar/DayScroller.h"
#include "CorvanelCore/Foundation/Task.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

qint64 milliseconds(Date date) { return static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)); }

// The steps of a jump after the scroll position is known. `scroller` lives as long as `tasks`, which
// ends this task with it; the day state is held weakly.
Task<void> runJump(QPointer<ListDays> listDays, Date day, std::vector<Date> days, std::ptrdiff_t target,
                   std::ptrdiff_t current, DayScroller* scroller, MainQueue* mainQueue) {
    if (std::abs(target - current) > ListDays::animatedGroups) {
        // From group 0 to group 10 the list first lands on group 7; from 10 to 2 it lands on 5. As
        // the distance exceeds 3, the landing group lies between the two and is a valid index.
        const std::ptrdiff_t near = current > target ? target + ListDays::animatedGroups : target - ListDays::animatedGroups;
        scroller->scrollTo(days[static_cast<std::size_t>(near)], false);
        co_await sleepFor(*mainQueue, ListDays::settleWait);
    }
    // The object may have been destroyed during the wait, so the weak pointer is tested again
    // after each suspension.
    if (!listDays)
        co_return;
    listDays->setMarked(day);
    scroller->scrollTo(day, true);
    co_await sleepFor(*mainQueue, ListDays::markDuration);
    // If a second jump has marked Tuesday while this one waited on Monday, Tuesday's mark stays.
    if (listDays && listDays->marked() == day)
        listDays->setMarked(std::nullopt);
}

} // namespace

ListDays::ListDays(QObject* parent) : QObject(parent) {}

void ListDays::setMarked(std::optional<Date> day) {
    if (day == marked_)
        return;
    marked_ = day;
    emit markedChanged();
}

QVariant ListDays::markedValue() const {
    if (!marked_)
        return {};
    return QDateTime::fromMSecsSinceEpoch(milliseconds(*marked_));
}

void ListDays::jump(Date day, const std::vector<Date>& days, DayScroller& scroller, TaskGroup& tasks) {
    const auto found = std::find(days.begin(), days.end(), day);
    if (found == days.end())
        return;
    const std::ptrdiff_t target = found - days.begin();
    std::ptrdiff_t current = 0;
    if (!shown.empty()) {
        // The map is ordered by meeting id, not by day, so the latest day has to be searched for.
        Date top = shown.begin()->second;
        for (const auto& [id, shownDay] : shown)
            top = std::max(top, shownDay);
        if (auto at = std::find(days.begin(), days.end(), top); at != days.end())
            current = at - days.begin();
    }
    QPointer<ListDays> self(this);
    MainQueue* mainQueue = &tasks.mainQueue();
    DayScroller* proxy = &scroller;
    // The days are captured by value because the task outlives this call and the caller's vector
    // may not.
    tasks.start([self, day, days, target, current, proxy, mainQueue](std::stop_token) {
        return runJump(self, day, days, target, current, proxy, mainQueue);
    });
}

} // namespace corvanel
