#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Date.h"
#include <optional>
#include <vector>
#endif

namespace corvanel {

class CalendarDaysModel;
class MeetingCalendarModel;

// The months the calendar pages through, oldest first: one row per month, its page's cells made only
// when the page is first asked for.
//
// Main thread.
class CalendarMonthsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The calendar makes its months.")

public:
    enum Role {
        startRole = Qt::UserRole + 1, // the month's first instant
        titleRole,                    // the wide month name and the year, in the locale's words
        daysRole,                     // its CalendarDaysModel
    };
    Q_ENUM(Role)

    explicit CalendarMonthsModel(const MeetingCalendarModel& calendar, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setMonths(std::vector<Date> months);
    // The page of a month, made on first use.
    CalendarDaysModel* days(int row) const;
    // The pages made so far.
    int madePages() const;
    void cursorMoved(std::optional<Date> from, std::optional<Date> to);

private:
    const MeetingCalendarModel& calendar_;
    std::vector<Date> months_;
    mutable std::vector<CalendarDaysModel*> pages_;
};

} // namespace corvanel
