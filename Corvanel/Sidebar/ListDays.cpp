#include "Corvanel/Sidebar/ListDays.h"

#include <cmath>

namespace corvanel {

namespace {

qint64 milliseconds(Date date) { return static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)); }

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

} // namespace corvanel
