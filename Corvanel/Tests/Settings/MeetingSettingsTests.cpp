/*
 * Checks the meeting settings over a real defaults file in a temporary folder. One test covers
 * reads where nothing usable is stored; the other writes through the settings and reads the file
 * again through a second UserDefaults, so a value held only in memory would not pass. The five
 * switches go through one table of member pointers, which pairs each key with its setter, getter
 * and change signal. The two calendar values have other types and are checked after the loop.
 */
#include "Corvanel/Settings/MeetingSettings.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

struct MeetingSettingsTest : ::testing::Test {
    // The members build on one another in this order: the folder gives the path, the defaults own
    // the file, and the settings work on the defaults. Destruction runs the other way round, so
    // the folder goes last.
    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    MeetingSettings settings{defaults};
};

TEST_F(MeetingSettingsTest, NothingStoredMeansEverythingOnAndOffersAMinuteAhead) {
    EXPECT_TRUE(settings.offersToRecord());
    EXPECT_TRUE(settings.offersToStop());
    EXPECT_TRUE(settings.playsPromptSound());
    EXPECT_TRUE(settings.showsFloatingCaptions());
    EXPECT_TRUE(settings.addsUnplannedMeetings());
    EXPECT_EQ(settings.calendarOfferTiming(), 60);
    EXPECT_EQ(settings.unplannedMeetingsCalendar(), QString());
    // A value of the wrong type reads as the default, as the prompts read it.
    defaults.set("offersToRecordMeetings", JsonValue("no"));
    defaults.set("calendarOfferTiming", JsonValue("soon"));
    EXPECT_TRUE(settings.offersToRecord());
    EXPECT_EQ(settings.calendarOfferTiming(), 60);
}

TEST_F(MeetingSettingsTest, EachSwitchWritesOnlyItsOwnKey) {
    struct Case {
        const char* key;
        void (MeetingSettings::*set)(bool);
        bool (MeetingSettings::*get)() const;
        void (MeetingSettings::*changed)();
    } cases[] = {
        {"offersToRecordMeetings", &MeetingSettings::setOffersToRecord, &MeetingSettings::offersToRecord,
         &MeetingSettings::offersToRecordChanged},
        {"offersToStopRecordings", &MeetingSettings::setOffersToStop, &MeetingSettings::offersToStop,
         &MeetingSettings::offersToStopChanged},
        {"playsPromptSound", &MeetingSettings::setPlaysPromptSound, &MeetingSettings::playsPromptSound,
         &MeetingSettings::playsPromptSoundChanged},
        {"showsFloatingCaptions", &MeetingSettings::setShowsFloatingCaptions, &MeetingSettings::showsFloatingCaptions,
         &MeetingSettings::showsFloatingCaptionsChanged},
        {"addsUnplannedMeetings", &MeetingSettings::setAddsUnplannedMeetings, &MeetingSettings::addsUnplannedMeetings,
         &MeetingSettings::addsUnplannedMeetingsChanged},
    };
    for (const Case& c : cases) {
        // A new spy for each switch counts from zero and hears that switch's signal alone.
        QSignalSpy changes(&settings, c.changed);
        (settings.*c.set)(true);
        // Nothing is stored at this point, yet the getter already answers true, so setting true is
        // no change and must not signal.
        EXPECT_EQ(changes.count(), 0) << c.key << " is on already";
        (settings.*c.set)(false);
        EXPECT_EQ(changes.count(), 1) << c.key;
        EXPECT_FALSE((settings.*c.get)()) << c.key;
        // Read back as another reader of the file would.
        UserDefaults reread(defaults.file());
        EXPECT_EQ(reread.boolean(c.key), false) << c.key;
        // Only later entries are compared, because earlier ones stored their own false in a
        // previous turn. At playsPromptSound, for example, the captions and unplanned-meetings
        // keys must still be absent, and nullopt means absent rather than off.
        for (const Case& other : cases)
            if (&other > &c) {
                EXPECT_EQ(reread.object(other.key), std::nullopt) << c.key << " wrote " << other.key;
            }
    }

    // With both offers off, the sound is still a choice of its own.
    EXPECT_FALSE(settings.playsPromptSound());
    settings.setPlaysPromptSound(true);
    EXPECT_TRUE(settings.playsPromptSound());

    settings.setCalendarOfferTiming(300);
    settings.setUnplannedMeetingsCalendar(QStringLiteral("work-calendar"));
    UserDefaults reread(defaults.file());
    EXPECT_EQ(reread.integer("calendarOfferTiming"), 300);
    EXPECT_EQ(reread.string("unplannedMeetingsCalendar"), "work-calendar");
}

} // namespace
} // namespace corvanel
