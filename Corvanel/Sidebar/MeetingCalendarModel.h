#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Sidebar/CalendarMonthsModel.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Sidebar/CalendarDay.h"
#include "Platform/Text/LocalCalendar.h"
#include <map>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The month calendar of the sidebar's "Go to Date": every month from that of the earliest meeting day to
// the current month (or a later meeting's), the days holding meetings lit, today marked, and a keyboard
// cursor that rests only on lit days. Picking a lit day hands its meeting date to the owner; the calendar
// never closes itself.
//
// Built afresh each time it opens (`load`) and unchanged while open, across midnight too: only the shown
// month and the cursor move. Main thread.
class MeetingCalendarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::CalendarMonthsModel* months READ monthsModel CONSTANT)
    // The shown month's position among the months (the paging list's current page); -1 when it is not
    // among them.
    Q_PROPERTY(int monthIndex READ monthIndex WRITE setMonthIndex NOTIFY monthChanged)
    Q_PROPERTY(QString title READ title NOTIFY monthChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY monthChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY monthChanged)
    // Seven very short weekday names, the locale's first weekday first.
    Q_PROPERTY(QStringList weekdaySymbols READ weekdaySymbols NOTIFY loaded)
    // The meeting date under the keyboard cursor, or undefined.
    Q_PROPERTY(QVariant cursor READ cursorValue NOTIFY cursorChanged)
    Q_PROPERTY(bool hasMeetings READ hasMeetings NOTIFY loaded)
    // Swaps the forward and backward arrow keys.
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY rightToLeftChanged)

public:
    enum class Key { left, right, up, down, returnKey, space };

    explicit MeetingCalendarModel(QObject* parent = nullptr);
    ~MeetingCalendarModel() override;

    // The user's calendar and locale unless a test fixes them; set before `load`.
    void setCalendar(platform::LocalCalendar calendar) { calendar_ = std::move(calendar); }
    void setLocaleID(std::string localeID) { localeID_ = std::move(localeID); }
    const platform::LocalCalendar& calendar() const { return calendar_; }
    const std::string& localeID() const { return localeID_; }

    // The meeting days to offer (one date per listed day, in any order), the day to open at, and the
    // moment that counts as now.
    void load(const std::vector<Date>& days, std::optional<Date> openAt, Date now);
    // From QML: dates, and a date or undefined; now is the clock's.
    Q_INVOKABLE void load(const QVariantList& days, const QVariant& openAt);

    const std::map<CalendarDay, Date>& lit() const { return lit_; }
    const std::vector<Date>& ordered() const { return ordered_; }
    const std::vector<Date>& months() const { return months_; }
    const CalendarDay& today() const { return today_; }
    const std::optional<Date>& start() const { return start_; }
    const std::optional<Date>& month() const { return month_; }
    const std::optional<Date>& cursor() const { return cursor_; }
    // The shown month: `month`, else the last of the months.
    Date shownMonth() const;

    CalendarMonthsModel* monthsModel() { return &monthsModel_; }
    int monthIndex() const;
    void setMonthIndex(int index);
    QString title() const;
    bool canGoBack() const { return chevronTarget(-1).has_value(); }
    bool canGoForward() const { return chevronTarget(+1).has_value(); }
    QStringList weekdaySymbols() const { return weekdaySymbols_; }
    QVariant cursorValue() const;
    bool hasMeetings() const { return start_.has_value(); }
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool rightToLeft);
    int firstWeekday() const { return firstWeekday_; }

    // The first instant of the month holding `date`; the start of its day where the calendar gives no
    // month, the date itself where it gives neither.
    Date monthStart(Date date) const;

    // A key press while the calendar has focus: whether it was handled (an ignored press goes on to the
    // views around).
    bool press(Key key);
    // Qt's arrow keys, Return, Enter and Space; any other key is ignored.
    Q_INVOKABLE bool pressKey(int key);
    Q_INVOKABLE void previousMonth() { step(-1); }
    Q_INVOKABLE void nextMonth() { step(+1); }
    // A click on a lit day: hands its meeting date on, leaving the cursor where it is.
    Q_INVOKABLE void pick(const QVariant& date);

signals:
    void loaded();
    void monthChanged();
    void cursorChanged();
    void rightToLeftChanged();
    void picked(const QDateTime& date);

private:
    std::optional<int> chevronTarget(int step) const;
    void step(int step);
    void setMonth(std::optional<Date> month);
    void moveCursor(Date date);

    platform::LocalCalendar calendar_;
    std::string localeID_;
    CalendarMonthsModel monthsModel_;
    std::map<CalendarDay, Date> lit_;
    std::vector<Date> ordered_;
    std::vector<Date> months_;
    CalendarDay today_;
    std::optional<Date> start_;
    std::optional<Date> month_;
    std::optional<Date> cursor_;
    QStringList weekdaySymbols_;
    int firstWeekday_ = 1;
    bool rightToLeft_ = false;
};

} // namespace corvanel
