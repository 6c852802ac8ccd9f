/*
 * Turns a list of meeting dates into a day map, a sorted date list and a run of month starts, then
 * moves a shown month and a cursor over them. `load` fills this state and announces it; the key,
 * chevron and click handlers work on what it left. Dates from QML come in through `dateOf` and go
 * back out through `calendarDateTime`. After loading, the month changes through `setMonth` and the
 * cursor through `moveCursor`, which also turns the page when the cursor leaves the shown month.
 */
#include "Corvanel/Sidebar/MeetingCalendarModel.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// Rounds to the nearest millisecond, so 1.0006 seconds becomes 1001 ms; finer parts of the time
// are lost on the way to QML.
QDateTime calendarDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)));
}

// An undefined, null or unconvertible value gives no date, so callers can treat "not given" and
// "not a date" alike.
std::optional<Date> dateOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QDateTime time = value.toDateTime();
    if (!time.isValid())
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

// `monthsModel_` is declared before `lit_`, `ordered_` and `months_`, so those do not exist yet
// when its constructor receives this object; it must not read them there.
MeetingCalendarModel::MeetingCalendarModel(QObject* parent) : QObject(parent), monthsModel_(*this) {}

MeetingCalendarModel::~MeetingCalendarModel() = default;

Date MeetingCalendarModel::monthStart(Date date) const {
    const double time = date.timeIntervalSince1970();
    if (auto start = calendar_.startOfMonth(time))
        return Date::fromTimeIntervalSince1970(*start);
    if (auto day = calendar_.startOfDay(time))
        return Date::fromTimeIntervalSince1970(*day);
    return date;
}

void MeetingCalendarModel::load(const std::vector<Date>& days, std::optional<Date> openAt, Date now) {
    lit_.clear();
    for (const Date& day : days)
        lit_.emplace(CalendarDay::of(day, calendar_), day); // the first of a day's dates stays
    // Unlike `lit_`, this list keeps several dates of one day. The sorting matters beyond this
    // method: `press` runs binary searches on it.
    ordered_ = days;
    std::sort(ordered_.begin(), ordered_.end());

    const std::optional<Date> latest = ordered_.empty() ? std::nullopt : std::optional(ordered_.back());
    start_.reset();
    // The match is by calendar day, so `start_` becomes the meeting date of that day and not
    // `openAt` itself. An `openAt` on a day without meetings falls through to the latest meeting.
    if (openAt) {
        if (auto found = lit_.find(CalendarDay::of(*openAt, calendar_)); found != lit_.end())
            start_ = found->second;
    }
    if (!start_)
        start_ = latest;
    today_ = CalendarDay::of(now, calendar_);

    // Every month from the earliest meeting's through the current one, or through a later meeting's.
    const Date last = monthStart(latest ? std::max(now, *latest) : now);
    // Starts with one entry, so `back()` is valid in the loop and the list is not empty after a
    // load. With the earliest meeting on 20 January and now on 5 March it grows to 1 January, 1
    // February, 1 March.
    std::vector<Date> months{ordered_.empty() ? last : monthStart(ordered_.front())};
    while (months.back() < last) {
        auto next = calendar_.adding(platform::LocalCalendar::Unit::month, 1, months.back().timeIntervalSince1970());
        if (!next)
            break;
        // Passing through `monthStart` again gives entries the same form as `month_`, which
        // `monthIndex` compares for exact equality.
        const Date start = monthStart(Date::fromTimeIntervalSince1970(*next));
        // A step that does not move forward would keep the loop running forever.
        if (!(start > months.back()))
            break;
        months.push_back(start);
    }
    months_ = std::move(months);

    firstWeekday_ = platform::LocalCalendar::firstWeekday(localeID_);
    const auto symbols = platform::LocalCalendar::veryShortWeekdaySymbols(localeID_);
    weekdaySymbols_.clear();
    const std::size_t count = symbols.size();
    // Rotates the symbols to begin at the locale's first weekday, which counts from 1. With seven
    // symbols and a first weekday of 2, offset 0 reads index 1 and offset 6 wraps to index 0. An
    // empty list skips the loop, and with it the modulo by zero.
    for (std::size_t offset = 0; offset < count; ++offset)
        weekdaySymbols_.push_back(QString::fromStdString(symbols[(static_cast<std::size_t>(firstWeekday_ - 1) + offset) % count]));

    const bool hadCursor = cursor_.has_value();
    cursor_.reset();
    // An `openAt` before the earliest meeting's month lies outside `months_`; `monthIndex` is then
    // -1 and both chevrons are off.
    month_ = monthStart(openAt ? *openAt : latest ? *latest : now);
    monthsModel_.setMonths(months_);
    // The signals come after the state is complete, because their handlers read it back through
    // the getters. `monthChanged` goes out even for an unchanged month, since the index and title
    // also depend on the new `months_`.
    emit loaded();
    emit monthChanged();
    if (hadCursor)
        emit cursorChanged();
}

void MeetingCalendarModel::load(const QVariantList& days, const QVariant& openAt) {
    std::vector<Date> dates;
    dates.reserve(static_cast<std::size_t>(days.size()));
    for (const QVariant& day : days) {
        if (auto date = dateOf(day))
            dates.push_back(*date);
    }
    load(dates, dateOf(openAt), Date::now());
}

Date MeetingCalendarModel::shownMonth() const {
    if (month_)
        return *month_;
    return months_.empty() ? Date{} : months_.back();
}

int MeetingCalendarModel::monthIndex() const {
    const Date shown = shownMonth();
    const auto found = std::find(months_.begin(), months_.end(), shown);
    return found == months_.end() ? -1 : static_cast<int>(found - months_.begin());
}

void MeetingCalendarModel::setMonthIndex(int index) {
    if (index < 0 || index >= static_cast<int>(months_.size()))
        return;
    setMonth(months_[static_cast<std::size_t>(index)]);
}

// Setting the month already shown emits nothing, so a view that writes its current page back does
// not set off another round of updates.
void MeetingCalendarModel::setMonth(std::optional<Date> month) {
    if (month == month_)
        return;
    month_ = month;
    emit monthChanged();
}

QString MeetingCalendarModel::title() const {
    if (months_.empty())
        return {};
    return QString::fromStdString(calendar_.formatSkeleton(shownMonth().timeIntervalSince1970(), "yMMMM", localeID_));
}

// Shared by `step` and the `canGoBack`/`canGoForward` getters, so a chevron is enabled exactly
// when it would move. With three months and position 2, a step of +1 gives 3, which is no target.
std::optional<int> MeetingCalendarModel::chevronTarget(int step) const {
    const int position = monthIndex();
    if (position < 0)
        return std::nullopt;
    const int target = position + step;
    if (target < 0 || target >= static_cast<int>(months_.size()))
        return std::nullopt;
    return target;
}

void MeetingCalendarModel::step(int step) {
    if (auto target = chevronTarget(step))
        setMonth(months_[static_cast<std::size_t>(*target)]);
}

QVariant MeetingCalendarModel::cursorValue() const {
    return cursor_ ? QVariant(calendarDateTime(*cursor_)) : QVariant();
}

void MeetingCalendarModel::setRightToLeft(bool rightToLeft) {
    if (rightToLeft == rightToLeft_)
        return;
    rightToLeft_ = rightToLeft;
    emit rightToLeftChanged();
}

// `cursor_` holds the new date before the months model and the listeners hear of the move; the old
// one is kept aside so both can be passed on.
void MeetingCalendarModel::moveCursor(Date date) {
    const auto from = cursor_;
    cursor_ = date;
    monthsModel_.cursorMoved(from, cursor_);
    emit cursorChanged();
    const Date month = monthStart(date);
    if (!month_ || month != *month_)
        setMonth(month);
}

bool MeetingCalendarModel::press(Key key) {
    if (!start_)
        return false; // nothing to move to or pick
    if (key == Key::returnKey || key == Key::space) {
        if (!cursor_)
            return false;
        emit picked(calendarDateTime(*cursor_));
        return true;
    }
    // The first arrow press, whatever its direction, places the cursor on the starting date
    // without moving further.
    if (!cursor_) {
        moveCursor(*start_);
        return true;
    }
    Key forward = rightToLeft_ ? Key::left : Key::right;
    Key backward = rightToLeft_ ? Key::right : Key::left;
    const Date cursor = *cursor_;
    std::optional<Date> found;
    // `upper_bound` finds a strictly later date, so equal dates in the list cannot hold the cursor
    // in place.
    if (key == forward) {
        auto later = std::upper_bound(ordered_.begin(), ordered_.end(), cursor);
        if (later != ordered_.end())
            found = *later;
    } else if (key == backward) {
        auto earlier = std::lower_bound(ordered_.begin(), ordered_.end(), cursor);
        if (earlier != ordered_.begin())
            found = *std::prev(earlier);
    } else if (key == Key::down) {
        // Down takes the first date at or after one week on, Up the last at or before one week
        // back. With dates at the start of 3, 8 and 12 March, Down from the 3rd aims at the 10th
        // and lands on the 12th; Up from the 12th aims at the 5th and lands on the 3rd.
        if (auto week = calendar_.adding(platform::LocalCalendar::Unit::day, 7, cursor.timeIntervalSince1970())) {
            auto atOrAfter = std::lower_bound(ordered_.begin(), ordered_.end(), Date::fromTimeIntervalSince1970(*week));
            if (atOrAfter != ordered_.end())
                found = *atOrAfter;
        }
    } else if (key == Key::up) {
        if (auto week = calendar_.adding(platform::LocalCalendar::Unit::day, -7, cursor.timeIntervalSince1970())) {
            auto after = std::upper_bound(ordered_.begin(), ordered_.end(), Date::fromTimeIntervalSince1970(*week));
            if (after != ordered_.begin())
                found = *std::prev(after);
        }
    }
    if (found)
        moveCursor(*found);
    // An arrow with nowhere to go still counts as handled, so it does not reach the surrounding
    // views.
    return true;
}

bool MeetingCalendarModel::pressKey(int key) {
    switch (key) {
    case Qt::Key_Left: return press(Key::left);
    case Qt::Key_Right: return press(Key::right);
    case Qt::Key_Up: return press(Key::up);
    case Qt::Key_Down: return press(Key::down);
    case Qt::Key_Return:
    case Qt::Key_Enter: return press(Key::returnKey);
    case Qt::Key_Space: return press(Key::space);
    default: return false;
    }
}

void MeetingCalendarModel::pick(const QVariant& date) {
    if (auto picked = dateOf(date)) {
        // Only a lit day's own date can be picked.
        auto found = lit_.find(CalendarDay::of(*picked, calendar_));
        if (found != lit_.end())
            emit this->picked(calendarDateTime(found->second));
    }
}

} // namespace corvanel
