/*
 * Reads and writes the pane's choices directly in the user defaults, with no copy kept here.
 * Getters supply the default when nothing is stored. Setters compare with that effective value
 * first, then store, then signal, so a listener that reads back on the signal meets the stored
 * state.
 */
#include "Corvanel/Settings/MeetingSettings.h"

#include "Corvanel/Settings/KeepSetting.h"
#include "CorvanelCore/Foundation/UserDefaults.h"

namespace corvanel {

MeetingSettings::MeetingSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

bool MeetingSettings::flag(const char* key) const { return defaults_.boolean(key).value_or(true); }

void MeetingSettings::setFlag(const char* key, bool on, void (MeetingSettings::*changed)()) {
    // Switching on a flag that was never stored ends here, as flag() already gives true, and
    // nothing is written.
    if (on == flag(key))
        return;
    keepSetting(defaults_, key, JsonValue(on));
    emit(this->*changed)();
}

int MeetingSettings::calendarOfferTiming() const {
    const std::optional<std::int64_t> stored = defaults_.integer(calendarOfferTimingKey);
    // A stored 0 is kept as 0; the default of 60 stands in only for a missing value.
    return stored ? static_cast<int>(*stored) : defaultCalendarOfferTiming;
}

void MeetingSettings::setCalendarOfferTiming(int seconds) {
    if (seconds == calendarOfferTiming())
        return;
    keepSetting(defaults_, calendarOfferTimingKey, JsonValue(seconds));
    emit calendarOfferTimingChanged();
}

QString MeetingSettings::unplannedMeetingsCalendar() const {
    return QString::fromStdString(defaults_.string(unplannedMeetingsCalendarKey).value_or(std::string()));
}

void MeetingSettings::setUnplannedMeetingsCalendar(const QString& identifier) {
    if (identifier == unplannedMeetingsCalendar())
        return;
    keepSetting(defaults_, unplannedMeetingsCalendarKey, JsonValue(identifier.toStdString()));
    emit unplannedMeetingsCalendarChanged();
}

} // namespace corvanel
