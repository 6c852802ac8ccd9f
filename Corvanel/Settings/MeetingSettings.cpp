#include "Corvanel/Settings/MeetingSettings.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

namespace corvanel {

namespace {

// A write that fails keeps the value in memory for this run; the log says so.
void store(UserDefaults& defaults, const char* key, JsonValue value) {
    try {
        defaults.set(key, std::move(value));
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: could not keep ") + key + " — " + error.what());
    }
}

} // namespace

MeetingSettings::MeetingSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

bool MeetingSettings::flag(const char* key) const { return defaults_.boolean(key).value_or(true); }

void MeetingSettings::setFlag(const char* key, bool on, void (MeetingSettings::*changed)()) {
    if (on == flag(key))
        return;
    store(defaults_, key, JsonValue(on));
    emit(this->*changed)();
}

int MeetingSettings::calendarOfferTiming() const {
    const std::optional<std::int64_t> stored = defaults_.integer(calendarOfferTimingKey);
    return stored ? static_cast<int>(*stored) : defaultCalendarOfferTiming;
}

void MeetingSettings::setCalendarOfferTiming(int seconds) {
    if (seconds == calendarOfferTiming())
        return;
    store(defaults_, calendarOfferTimingKey, JsonValue(seconds));
    emit calendarOfferTimingChanged();
}

QString MeetingSettings::unplannedMeetingsCalendar() const {
    return QString::fromStdString(defaults_.string(unplannedMeetingsCalendarKey).value_or(std::string()));
}

void MeetingSettings::setUnplannedMeetingsCalendar(const QString& identifier) {
    if (identifier == unplannedMeetingsCalendar())
        return;
    store(defaults_, unplannedMeetingsCalendarKey, JsonValue(identifier.toStdString()));
    emit unplannedMeetingsCalendarChanged();
}

} // namespace corvanel
