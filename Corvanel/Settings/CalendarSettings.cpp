/*
 * Backs the calendar settings: access status, when prompts are offered, and which calendar takes
 * unplanned meetings. Choices are written to MeetingSettings, whose change signals in turn
 * announce the new rows. The list of calendars is read on a worker and posted back to the main
 * queue, where it replaces the options if the object still exists and no newer read has begun.
 * Reads start once appear() has been called, and again whenever the calendar revision changes.
 */
#include "Corvanel/Settings/CalendarSettings.h"

#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Calendar/UnplannedMeetingEvents.h"
#include "Corvanel/Settings/MeetingSettings.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QGuiApplication>

namespace corvanel {

namespace {

QString calendarText(const std::string& text) { return QString::fromStdString(text); }

std::vector<PickerOptionModel::Option> timingOptionList() {
    // The seconds ahead of the start that the prompts read; -1 offers nothing.
    return {
        {CalendarSettings::tr("1 minute before"), 60, {}, false},
        {CalendarSettings::tr("2 minutes before"), 120, {}, false},
        {CalendarSettings::tr("5 minutes before"), 300, {}, false},
        {CalendarSettings::tr("When it starts"), 0, {}, false},
        {CalendarSettings::tr("Never"), -1, {}, true},
    };
}

// Names the option for Corvanel's own calendar by where it lives; a source titled "Work" gives
// "Corvanel (Work)".
QString ownCalendarLabel(const UnplannedMeetingEvents::Place& place) {
    switch (place.kind) {
    case UnplannedMeetingEvents::Place::Kind::none:
        return CalendarSettings::tr("Choose a Calendar");
    case UnplannedMeetingEvents::Place::Kind::thisComputer:
        return CalendarSettings::tr("Corvanel (on this computer)");
    case UnplannedMeetingEvents::Place::Kind::source:
        return CalendarSettings::tr("Corvanel (%1)").arg(calendarText(place.title));
    }
    return {};
}

} // namespace

CalendarSettings::CalendarSettings(MeetingSettings& meetings, CalendarAccess* access,
                                   std::shared_ptr<UnplannedMeetingEvents> events, MainQueue& mainQueue, Worker worker,
                                   QObject* parent)
    : QObject(parent), meetings_(meetings), access_(access), events_(std::move(events)), mainQueue_(mainQueue),
      worker_(std::move(worker)), timingOptions_(std::make_unique<PickerOptionModel>(timingOptionList())),
      // Until the service has said where the own calendar lives, its option goes by the calendar's name.
      calendarOptions_(std::make_unique<PickerOptionModel>(
          std::vector<PickerOptionModel::Option>{{QStringLiteral("Corvanel"), QString(), {}, false}})),
      self_(std::make_shared<CalendarSettings*>(this)) {
    // Without the calendars' events nothing is ever read, and no thread is needed.
    if (!worker_ && events_) {
        // A worker passed in takes the place of this queue. The lambda keeps a bare pointer, which
        // holds because queue_ lives until the destructor resets it.
        queue_ = std::make_unique<SerialQueue>("calendar settings", SerialQueue::QualityOfService::utility);
        worker_ = [queue = queue_.get()](std::function<void()> work) { queue->async(std::move(work)); };
    }
    // Taken before the signals are connected, so that accessChanged() compares the first change
    // with the real starting state.
    wasShowingPicker_ = showsCalendarPicker();
    connect(&meetings_, &MeetingSettings::calendarOfferTimingChanged, this, &CalendarSettings::timingRowChanged);
    connect(&meetings_, &MeetingSettings::unplannedMeetingsCalendarChanged, this,
            &CalendarSettings::calendarRowChanged);
    connect(&meetings_, &MeetingSettings::addsUnplannedMeetingsChanged, this, &CalendarSettings::accessChanged);
    if (access_ != nullptr) {
        connect(access_, &CalendarAccess::statusChanged, this, &CalendarSettings::accessChanged);
        // Every change of the calendars and of access moves the revision on.
        connect(access_, &CalendarAccess::revisionChanged, this, [this] {
            if (appeared_)
                readCalendars();
        });
    }
    // Under a plain QCoreApplication the cast gives null and activation is not followed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
}

CalendarSettings::~CalendarSettings() {
    // The reads under way end here; what they post finds the object gone.
    queue_.reset();
}

QString CalendarSettings::statusText() const {
    // With no access object the pane reads the same as after a refusal.
    if (access_ == nullptr)
        return QStringLiteral("denied");
    switch (access_->status()) {
    case CalendarAccess::Status::notAsked:
        return QStringLiteral("notAsked");
    case CalendarAccess::Status::allowed:
        return QStringLiteral("allowed");
    case CalendarAccess::Status::denied:
        break;
    }
    return QStringLiteral("denied");
}

bool CalendarSettings::allowed() const {
    return access_ != nullptr && access_->status() == CalendarAccess::Status::allowed;
}

// Depends on both access and a setting, which is why the change signals of both lead to
// accessChanged().
bool CalendarSettings::showsCalendarPicker() const { return allowed() && meetings_.addsUnplannedMeetings(); }

int CalendarSettings::timingRow() const {
    // The default timing's row is handed in as the fallback for a stored timing that matches no
    // option.
    const int oneMinute = timingOptions_->rowOf(MeetingSettings::defaultCalendarOfferTiming);
    return timingOptions_->rowOf(meetings_.calendarOfferTiming(), oneMinute);
}

// Row 0 is Corvanel's own calendar in the first list and in each list read later, so it is the
// fallback for a saved calendar that is not listed.
int CalendarSettings::calendarRow() const { return calendarOptions_->rowOf(meetings_.unplannedMeetingsCalendar(), 0); }

void CalendarSettings::chooseTiming(int row) {
    const QVariant value = timingOptions_->valueAt(row);
    // An invalid value, which stands for no option at that row, leaves the setting as it is.
    if (value.isValid())
        meetings_.setCalendarOfferTiming(value.toInt());
}

void CalendarSettings::chooseCalendar(int row) {
    const QVariant value = calendarOptions_->valueAt(row);
    if (value.isValid())
        meetings_.setUnplannedMeetingsCalendar(value.toString());
}

void CalendarSettings::requestAccess() {
    // One check at a time: a request made while another is under way is dropped.
    if (access_ == nullptr || checking_)
        return;
    // Set before the call, so that checking_ ends up false even if the callback were to run at
    // once.
    setChecking(true);
    // The answer may come after this object is gone. self_ is the sole owner of the shared
    // pointer, so once it is destroyed the lock fails and the callback does nothing.
    std::weak_ptr<CalendarSettings*> weak = self_;
    access_->updateStatus([weak] {
        if (auto alive = weak.lock())
            (*alive)->setChecking(false);
    });
}

void CalendarSettings::appear() {
    appeared_ = true;
    readCalendars();
}

void CalendarSettings::applicationBecameActive() {
    // A calendar service started while the application was in the background shows when the user is back.
    if (access_ != nullptr)
        access_->updateStatus();
}

void CalendarSettings::accessChanged() {
    // This slot also runs when the setting for unplanned meetings changes, and then the access
    // status has not moved.
    if (sender() == access_)
        emit statusChanged();
    const bool shows = showsCalendarPicker();
    // Signals only a real flip: access granted while the setting is off leaves the picker hidden
    // and sends nothing.
    if (shows != wasShowingPicker_) {
        wasShowingPicker_ = shows;
        emit showsCalendarPickerChanged();
    }
}

void CalendarSettings::setChecking(bool checking) {
    if (checking == checking_)
        return;
    checking_ = checking;
    emit checkingChanged();
}

void CalendarSettings::readCalendars() {
    // Without access the current options stay in place.
    if (!events_ || !allowed())
        return;
    // A newer read makes every earlier one drop its result.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<CalendarSettings*> weak = self_;
    // Runs off the main thread, so it works on its own share of the events service and merely
    // carries the weak pointer along, to be locked on the main queue. The main queue is captured
    // by reference and must outlive the work.
    worker_([events = events_, weak, generation, &mainQueue = mainQueue_] {
        UnplannedMeetingEvents::Place place;
        std::vector<UnplannedMeetingEvents::Group> groups;
        try {
            place = events->ownCalendarPlace();
            groups = events->writableCalendars();
        } catch (const std::exception& error) {
            FileLog::write(std::string("calendar: the calendars for Settings did not read — ") + error.what());
            // Nothing is posted after a failure, so the picker keeps the options it had.
            return;
        }
        // The own calendar goes in first, which keeps it at row 0 as calendarRow() expects. Groups
        // of two calendars and one then take rows 1 to 3, each option carrying its group's source
        // title.
        std::vector<PickerOptionModel::Option> options{{ownCalendarLabel(place), QString(), {}, false}};
        for (const UnplannedMeetingEvents::Group& group : groups)
            for (const UnplannedMeetingEvents::Calendar& calendar : group.calendars)
                options.push_back({calendarText(calendar.title), calendarText(calendar.uid),
                                   calendarText(group.sourceTitle), false});
        mainQueue.post([weak, generation, options = std::move(options)]() mutable {
            auto alive = weak.lock();
            // If two reads overlap as 4 and 5, the result of 4 is dropped here even when it
            // arrives first.
            if (!alive || (*alive)->generation_ != generation)
                return;
            CalendarSettings& self = **alive;
            // The chosen calendar can change rows though the setting has not changed, so the row
            // is compared around the swap. If two calendars now come before it instead of one, it
            // moves from row 2 to row 3 and the view has to be told.
            const int row = self.calendarRow();
            self.calendarOptions_->setOptions(std::move(options));
            if (self.calendarRow() != row)
                emit self.calendarRowChanged();
        });
    });
}

} // namespace corvanel
