/*
 * Keeps a list of months and, beside it, a slot for each month's page that stays null until the
 * page is asked for. A view's query for the days role is what normally builds a page, so months
 * never shown cost no cells. Replacing the months throws all pages away, and cursor moves are
 * passed on to the pages that exist.
 */
#include "Corvanel/Sidebar/CalendarMonthsModel.h"

#include "Corvanel/Sidebar/CalendarDaysModel.h"
#include "Corvanel/Sidebar/MeetingCalendarModel.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace corvanel {

CalendarMonthsModel::CalendarMonthsModel(const MeetingCalendarModel& calendar, QObject* parent)
    : QAbstractListModel(parent), calendar_(calendar) {}

int CalendarMonthsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(months_.size());
}

QVariant CalendarMonthsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Date month = months_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case startRole:
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(month.timeIntervalSince1970() * 1000.0)));
    case titleRole:
        return QString::fromStdString(
            calendar_.calendar().formatSkeleton(month.timeIntervalSince1970(), "yMMMM", calendar_.localeID()));
    case daysRole: return QVariant::fromValue<QObject*>(days(index.row()));
    default: return {};
    }
}

QHash<int, QByteArray> CalendarMonthsModel::roleNames() const {
    return {{startRole, "start"}, {titleRole, "title"}, {daysRole, "days"}};
}

void CalendarMonthsModel::setMonths(std::vector<Date> months) {
    // The pages die inside the reset, after views have been told that the old rows are going. Any
    // page pointer obtained earlier through `days` is dangling once this returns.
    beginResetModel();
    for (CalendarDaysModel* page : pages_)
        delete page;
    months_ = std::move(months);
    pages_.assign(months_.size(), nullptr);
    endResetModel();
}

CalendarDaysModel* CalendarMonthsModel::days(int row) const {
    if (row < 0 || row >= static_cast<int>(months_.size()))
        return nullptr;
    // A reference to the slot, so that the assignment below stores the new page for the next call.
    CalendarDaysModel*& page = pages_[static_cast<std::size_t>(row)];
    if (!page) {
        // The model becomes the page's parent and so deletes the remaining pages when it is
        // destroyed; a QObject parent must be non-const, hence the cast.
        page = new CalendarDaysModel(calendar_, months_[static_cast<std::size_t>(row)],
                                     const_cast<CalendarMonthsModel*>(this));
        // The slot holds a raw pointer, so the QML garbage collector must not take the page.
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    }
    return page;
}

int CalendarMonthsModel::madePages() const {
    return static_cast<int>(std::count_if(pages_.begin(), pages_.end(), [](auto* page) { return page != nullptr; }));
}

void CalendarMonthsModel::cursorMoved(std::optional<Date> from, std::optional<Date> to) {
    for (CalendarDaysModel* page : pages_) {
        // A page not made yet needs no notice, as it reads the cursor when queried.
        if (page)
            page->cursorMoved(from, to);
    }
}

} // namespace corvanel
