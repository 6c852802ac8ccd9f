/*
 * Lays one month out as a fixed grid when built, then answers a view's role queries from that
 * grid. Numbers, meeting dates and the today mark are copied into the cells once, so a later
 * change of them in the calendar model does not reach a page already built. The cursor and the
 * locale are read from the calendar model at each query instead, which is why a cursor move only
 * has to be announced and leaves the cells as they are.
 */
#include "Corvanel/Sidebar/CalendarDaysModel.h"

#include "Corvanel/Sidebar/MeetingCalendarModel.h"

#include <QLocale>

#include <cmath>

namespace corvanel {

namespace {

QDateTime dateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)));
}

} // namespace

CalendarDaysModel::CalendarDaysModel(const MeetingCalendarModel& calendar, Date month, QObject* parent)
    : QAbstractListModel(parent), calendar_(calendar) {
    const platform::LocalCalendar& local = calendar.calendar();
    const double first = month.timeIntervalSince1970();
    const int days = local.daysInMonth(first).value_or(31);
    const int weekday = local.weekday(first);
    // With weekday 4 and a first weekday of 2 this gives (4 - 2 + 7) % 7 = 2 blanks. The added 7
    // keeps the result from going negative: weekday 1 with first weekday 2 gives 6. A weekday of 0
    // or less leaves no blanks.
    leadingBlanks_ = weekday > 0 ? (weekday - calendar.firstWeekday() + 7) % 7 : 0;
    const auto parts = local.components(first);
    cells_.resize(cellCount);
    for (int index = 0; index < cellCount; ++index) {
        // With 2 leading blanks, index 2 is day 1, while index 0 gives -1 and keeps its default
        // cell, number 0.
        const int number = index - leadingBlanks_ + 1;
        if (number < 1 || number > days)
            continue;
        Cell& cell = cells_[static_cast<std::size_t>(index)];
        cell.number = number;
        cell.day = {parts.year, parts.month, number};
        if (auto found = calendar.lit().find(cell.day); found != calendar.lit().end())
            cell.date = found->second;
        cell.isToday = cell.day == calendar.today();
    }
}

int CalendarDaysModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

QVariant CalendarDaysModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Cell& cell = cells_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case numberRole: return cell.number;
    case numberTextRole: {
        if (cell.number == 0)
            return QString();
        const QString locale = QString::fromStdString(calendar_.localeID());
        return (locale.isEmpty() ? QLocale() : QLocale(locale)).toString(cell.number);
    }
    case dateRole: return cell.date ? QVariant(dateTime(*cell.date)) : QVariant();
    case isLitRole: return cell.date.has_value();
    case isTodayRole: return cell.isToday;
    // The date is tested first because an absent cursor would otherwise equal the absent date of a
    // blank or unlit cell.
    case isCursorRole: return cell.date && calendar_.cursor() == cell.date;
    case accessibleNameRole:
        if (!cell.date)
            return QString();
        return QString::fromStdString(
            calendar_.calendar().formatSkeleton(cell.date->timeIntervalSince1970(), "yMMMMEEEEd", calendar_.localeID()));
    default: return {};
    }
}

QHash<int, QByteArray> CalendarDaysModel::roleNames() const {
    return {{numberRole, "number"},   {numberTextRole, "numberText"}, {dateRole, "date"},
            {isLitRole, "isLit"},     {isTodayRole, "isToday"},       {isCursorRole, "isCursor"},
            {accessibleNameRole, "accessibleName"}};
}

void CalendarDaysModel::cursorMoved(std::optional<Date> from, std::optional<Date> to) {
    for (int row = 0; row < rowCount(); ++row) {
        const auto& date = cells_[static_cast<std::size_t>(row)].date;
        // Either end of the move may be empty; testing `date` first keeps an empty end from
        // matching the cells without a date.
        if (date && (date == from || date == to))
            emit dataChanged(index(row), index(row), {isCursorRole});
    }
}

} // namespace corvanel
