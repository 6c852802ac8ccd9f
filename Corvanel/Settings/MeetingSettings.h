#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include <string>
#endif

namespace corvanel {

class UserDefaults;

// The Meetings pane's choices, each bound straight to its user default: the prompts, their sound and the
// floating captions read the same keys where they work, so nothing else is told of a change. Every one is
// on until stored off. The calendar's three values are kept here for the calendar section the pane holds,
// with their own defaults: offers one minute ahead, unplanned meetings added, no calendar chosen.
//
// The switches are independent of each other and of the recording: none is ever disabled.
//
// Main thread.
class MeetingSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool offersToRecord READ offersToRecord WRITE setOffersToRecord NOTIFY offersToRecordChanged)
    Q_PROPERTY(bool offersToStop READ offersToStop WRITE setOffersToStop NOTIFY offersToStopChanged)
    Q_PROPERTY(bool playsPromptSound READ playsPromptSound WRITE setPlaysPromptSound NOTIFY playsPromptSoundChanged)
    Q_PROPERTY(bool showsFloatingCaptions READ showsFloatingCaptions WRITE setShowsFloatingCaptions NOTIFY
                   showsFloatingCaptionsChanged)
    Q_PROPERTY(int calendarOfferTiming READ calendarOfferTiming WRITE setCalendarOfferTiming NOTIFY
                   calendarOfferTimingChanged)
    Q_PROPERTY(bool addsUnplannedMeetings READ addsUnplannedMeetings WRITE setAddsUnplannedMeetings NOTIFY
                   addsUnplannedMeetingsChanged)
    Q_PROPERTY(QString unplannedMeetingsCalendar READ unplannedMeetingsCalendar WRITE setUnplannedMeetingsCalendar
                   NOTIFY unplannedMeetingsCalendarChanged)

public:
    static constexpr const char* offersToRecordKey = "offersToRecordMeetings";
    static constexpr const char* offersToStopKey = "offersToStopRecordings";
    static constexpr const char* playsPromptSoundKey = "playsPromptSound";
    static constexpr const char* showsFloatingCaptionsKey = "showsFloatingCaptions";
    static constexpr const char* calendarOfferTimingKey = "calendarOfferTiming";
    static constexpr const char* addsUnplannedMeetingsKey = "addsUnplannedMeetings";
    static constexpr const char* unplannedMeetingsCalendarKey = "unplannedMeetingsCalendar";
    // Seconds before the start.
    static constexpr int defaultCalendarOfferTiming = 60;

    explicit MeetingSettings(UserDefaults& defaults, QObject* parent = nullptr);

    bool offersToRecord() const { return flag(offersToRecordKey); }
    bool offersToStop() const { return flag(offersToStopKey); }
    bool playsPromptSound() const { return flag(playsPromptSoundKey); }
    bool showsFloatingCaptions() const { return flag(showsFloatingCaptionsKey); }
    int calendarOfferTiming() const;
    bool addsUnplannedMeetings() const { return flag(addsUnplannedMeetingsKey); }
    QString unplannedMeetingsCalendar() const;

    void setOffersToRecord(bool on) { setFlag(offersToRecordKey, on, &MeetingSettings::offersToRecordChanged); }
    void setOffersToStop(bool on) { setFlag(offersToStopKey, on, &MeetingSettings::offersToStopChanged); }
    void setPlaysPromptSound(bool on) { setFlag(playsPromptSoundKey, on, &MeetingSettings::playsPromptSoundChanged); }
    void setShowsFloatingCaptions(bool on) {
        setFlag(showsFloatingCaptionsKey, on, &MeetingSettings::showsFloatingCaptionsChanged);
    }
    void setCalendarOfferTiming(int seconds);
    void setAddsUnplannedMeetings(bool on) {
        setFlag(addsUnplannedMeetingsKey, on, &MeetingSettings::addsUnplannedMeetingsChanged);
    }
    void setUnplannedMeetingsCalendar(const QString& identifier);

signals:
    void offersToRecordChanged();
    void offersToStopChanged();
    void playsPromptSoundChanged();
    void showsFloatingCaptionsChanged();
    void calendarOfferTimingChanged();
    void addsUnplannedMeetingsChanged();
    void unplannedMeetingsCalendarChanged();

private:
    bool flag(const char* key) const;
    void setFlag(const char* key, bool on, void (MeetingSettings::*changed)());

    UserDefaults& defaults_;
};

} // namespace corvanel
