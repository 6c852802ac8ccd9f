#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Sidebar/CalendarDay.h"
#include <optional>
#include <vector>
#endif

namespace corvanel {

class MeetingCalendarModel;

// The 6 × 7 cells of one month page of the calendar, row by row: the leading blanks before day 1 (the
// month's first weekday less the locale's first weekday), the month's days, then blanks to fill six
// weeks, so every page has the same height. A day holding meetings carries its meeting date.
//
// Main thread. Made by the months model when a page is first built; a cursor move changes its two cells.
class CalendarDaysModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The calendar makes its month pages.")

public:
    enum Role {
        numberRole = Qt::UserRole + 1, // the day of the month; 0 for a blank cell
        numberTextRole,                // the number in the locale's digits
        dateRole,                      // the meeting date of a lit day, else undefined
        isLitRole,
        isTodayRole,
        isCursorRole,
        accessibleNameRole, // the meeting date in the complete date style; empty for a day without meetings
    };
    Q_ENUM(Role)

    static constexpr int cellCount = 42;

    struct Cell {
        int number = 0;
        CalendarDay day;
        std::optional<Date> date;
        bool isToday = false;
        bool operator==(const Cell&) const = default;
    };

    CalendarDaysModel(const MeetingCalendarModel& calendar, Date month, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Cell>& cells() const { return cells_; }
    int leadingBlanks() const { return leadingBlanks_; }
    // Tells the cells of the two dates that the cursor moved between them.
    void cursorMoved(std::optional<Date> from, std::optional<Date> to);

private:
    const MeetingCalendarModel& calendar_;
    std::vector<Cell> cells_;
    int leadingBlanks_ = 0;
};

} // namespace corvanel
