/*
 * Checks what the header of a live recording shows and what it writes back. The pill functions are
 * static, so tables of inputs are compared with their results directly. The other tests attach a
 * header to a controller and follow captions, meeting app, settings and pauses into it, and a
 * committed title or a pressed pause out of it. Parts of this travel through queued work, so the
 * tests run or drain the queues before they read such results.
 */
#include "Corvanel/Live/LiveHeaderModel.h"
#include "Corvanel/Session/LiveCaptions.h"
#include "Corvanel/Session/RecordingSession.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using CaptionState = LiveHeaderModel::LiveCaptionState;
using Pill = LiveHeaderModel::Pill;
using Reading = LiveHeaderModel::MeetingAppReading;

// The locale counts when captions are ready and do not follow the speaker: the ready row that
// follows languages has de_DE too, yet names no language. Inactive captions have no pill, and the
// unavailable one is the row that warns.
TEST(LiveHeaderPills, CaptionsPillPerState) {
    struct Case {
        const char* name;
        CaptionState state;
        bool follow;
        // The captions' own language; current, below, is the one its name is written in. de_DE
        // gives German under en_US and allemand under fr_FR, with the region added in the help
        // text but not in the title.
        std::string locale;
        std::string current;
        std::optional<Pill> pill;
    };
    const QString fixed = "Live captions stopped, but recording continues. The full transcript is written when you stop.";
    const Case cases[] = {
        {"inactive", CaptionState::inactive, false, "en_US", "en_US", std::nullopt},
        {"preparing", CaptionState::preparing, false, "en_US", "en_US", Pill{"Captions starting", "hourglass", false, {}}},
        {"ready, following languages", CaptionState::ready, true, "de_DE", "en_US",
         Pill{"Live captions", "captions.bubble", false,
              "Live captions follow whatever language is spoken, as the final transcript does."}},
        {"ready in German, named in English", CaptionState::ready, false, "de_DE", "en_US",
         Pill{"Live captions · German", "captions.bubble", false,
              "Live captions use German (Germany) until Corvanel’s speech model is downloaded. The final transcript "
              "detects languages automatically."}},
        {"ready in German, named in French", CaptionState::ready, false, "de_DE", "fr_FR",
         Pill{"Live captions · allemand", "captions.bubble", false,
              "Live captions use allemand (Allemagne) until Corvanel’s speech model is downloaded. The final "
              "transcript detects languages automatically."}},
        {"unavailable", CaptionState::unavailable, false, "en_US", "en_US", Pill{"Captions paused", "captions.bubble", true, fixed}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveHeaderModel::captionsPill(c.state, c.follow, c.locale, c.current), c.pill) << c.name;
}

// An empty identifier gives an empty name, and a hyphen works like an underscore, with the region
// dropped. For a language that has no name the locale data may keep or drop the region, so both
// forms pass.
TEST(LiveHeaderPills, ALocaleWithoutANameShowsItsIdentifier) {
    EXPECT_EQ(LiveHeaderModel::captionLanguageName("", "en_US"), "");
    EXPECT_EQ(LiveHeaderModel::captionLanguageName("en-GB", "en_US"), "English");
    const QString unknown = LiveHeaderModel::captionLanguageName("zz_ZZ", "en_US");
    EXPECT_TRUE(unknown == "zz_ZZ" || unknown == "zz") << unknown.toStdString();
}

TEST(LiveHeaderPills, NamingPillPerReading) {
    // An unknown number of participants differs from zero: no value gives the pill for names by
    // voice, while 0 gives a count of 0 people. A window that is not visible outweighs the count,
    // so three participants there give no pill.
    auto reading = [](std::optional<std::int64_t> participants, bool visible = true) {
        SessionState::MeetingAppStatus status;
        status.app = "zoom";
        status.participants = participants;
        status.isVisible = visible;
        return Reading::reading(status);
    };
    const QString names = "Corvanel reads whom Zoom shows speaking to name people in the transcript. It reads only the "
                          "meeting window.";
    struct Case {
        const char* name;
        Reading reading;
        std::optional<Pill> pill;
    };
    const Case cases[] = {
        {"off", Reading::off(), std::nullopt},
        {"looking", Reading::looking(), std::nullopt},
        {"needs permission", Reading::needsPermission(),
         Pill{"Allow Corvanel to name people", "person.2", true,
              "Corvanel can name people from the meeting app once it may read the meeting window. Until then, voices "
              "alone name them.",
              true}},
        {"window not on screen", reading(3, false), std::nullopt},
        {"no participants known", reading(std::nullopt),
         Pill{"Names by voice", "waveform", false,
              "Corvanel can’t see whom Zoom shows speaking, so it tells people apart by their voices. Name someone "
              "once, and Corvanel recognizes them in later meetings."}},
        {"one person", reading(1), Pill{"Names from Zoom · 1 person", "person.2", false, names}},
        {"no people", reading(0), Pill{"Names from Zoom · 0 people", "person.2", false, names}},
        {"twelve people", reading(12), Pill{"Names from Zoom · 12 people", "person.2", false, names}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveHeaderModel::namingPill(c.reading), c.pill) << c.name;
}

class LiveHeaderState : public test::RoadFixture {
protected:
    void startWithMeeting() {
        startRecording();
        // Reloading puts the new meeting in the controller's list, which the header's title
        // depends on.
        run([this] { return controller->reloadLibrary(); });
        ASSERT_TRUE(controller->liveMeetingID());
    }
    void read(bool selfMuted, bool muteKnown) {
        SessionState::MeetingAppStatus status;
        status.app = "teams";
        status.participants = 4;
        status.isVisible = true;
        status.isSelfMuted = selfMuted;
        status.isMuteKnown = muteKnown;
        controller->recording()->setMeetingAppReading(Reading::reading(status));
    }
    std::string storedTitle() { return store.meeting(*controller->liveMeetingID()).title; }
};

TEST_F(LiveHeaderState, FollowsTheRecordingItsCaptionsAndTheMeetingAppsMute) {
    LiveHeaderModel header(*controller);
    EXPECT_FALSE(header.hasRecording());
    EXPECT_EQ(header.captionsPillTitle(), "");
    EXPECT_FALSE(header.recordingStart().isValid());
    startWithMeeting();
    EXPECT_TRUE(header.hasRecording());
    EXPECT_TRUE(header.recordingStart().isValid());
    EXPECT_TRUE(header.hasMeeting());
    EXPECT_EQ(header.meetingTitle().toStdString(), storedTitle());

    controller->recording()->captions.setState(CaptionState::unavailable);
    EXPECT_EQ(header.captionsPillTitle(), "Captions paused");
    EXPECT_TRUE(header.captionsPillWarns());
    EXPECT_FALSE(header.showsCaptionsNote());
    controller->recording()->captions.setState(CaptionState::ready);
    EXPECT_TRUE(header.showsCaptionsNote());

    struct Case {
        const char* name;
        bool leavesOut;
        bool selfMuted;
        bool muteKnown;
        QString muted;
        QString unseen;
    };
    // A muted app is named when the setting is on and its mute is known; the unseen note needs the
    // setting on and the mute unknown. The two thus exclude each other, and turning the setting
    // off clears both, whatever the app reports.
    const Case cases[] = {
        {"muted", true, true, true, "Microsoft Teams", ""},
        {"mute unseen", true, false, false, "", "Microsoft Teams"},
        {"speaking, mute known", true, false, true, "", ""},
        {"muted, setting off", false, true, true, "", ""},
        {"mute unseen, setting off", false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        defaults.set(SessionController::leavesOutMutedMicrophoneKey, c.leavesOut);
        // The changed setting is delivered on the main queue; without this the header could still
        // use the one from the previous row.
        mainQueue.runDue();
        read(c.selfMuted, c.muteKnown);
        EXPECT_EQ(header.mutedMeetingApp(), c.muted) << c.name;
        EXPECT_EQ(header.muteUnseenMeetingApp(), c.unseen) << c.name;
    }
    EXPECT_EQ(header.namingPillTitle(), "Names from Microsoft Teams · 4 people");

    run([this] { return controller->pause(); });
    EXPECT_TRUE(header.isPaused());
    EXPECT_TRUE(header.pausedAt().isValid());
    // A list change that leaves the header as it was tells nobody.
    QSignalSpy changes(&header, &LiveHeaderModel::stateChanged);
    // The signal is sent by hand with nothing changed behind it, so the header has to compare its
    // state before it tells its own listeners.
    emit controller->meetingsChanged();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(LiveHeaderState, CommitsTheTitleByItsRules) {
    LiveHeaderModel header(*controller);
    // With no meeting listed there is nowhere to save, and the typed text is handed back
    // unchanged.
    EXPECT_EQ(header.commitTitle("Before the meeting is listed"), "Before the meeting is listed");
    startWithMeeting();
    letAnswersArrive();
    const QString stored = QString::fromStdString(storedTitle());
    // None of these writes anything; an empty one shows the stored title again.
    const std::pair<QString, QString> unsaved[] = {
        {"   ", stored},
        {"\n\t ", stored},
        {"  " + stored + " \n", "  " + stored + " \n"},
    };
    // Blank text falls back to the stored title. The stored title with spaces around it trims to
    // the same title, so there is nothing to save, yet the field keeps the spaces.
    for (const auto& [typed, shown] : unsaved) {
        const int writes = writer->writes;
        EXPECT_EQ(header.commitTitle(typed), shown) << typed.toStdString();
        letAnswersArrive();
        EXPECT_EQ(writer->writes, writes) << typed.toStdString();
    }
    // The field keeps what was typed; the store and the list get it trimmed.
    EXPECT_EQ(header.commitTitle("  Quarterly review "), "  Quarterly review ");
    ASSERT_TRUE(drainUntil([&] { return header.meetingTitle() == "Quarterly review"; }));
    EXPECT_EQ(storedTitle(), "Quarterly review");
}

TEST_F(LiveHeaderState, PauseOrResumeIsChosenWhenTheTaskRuns) {
    LiveHeaderModel header(*controller);
    startRecording();
    // Pressed while running, but paused by the time the task runs: it resumes.
    header.togglePause();
    // setPausedAt() changes the recording's state without touching the capture, and togglePause()
    // has merely queued its task. The task then finds a paused recording and resumes it: no pause
    // calls and one resume call.
    controller->recording()->setPausedAt(clock);
    ASSERT_TRUE(drainUntil([&] { return !controller->isPaused(); }));
    EXPECT_EQ(fakes.capture->pauseCalls, 0);
    EXPECT_EQ(fakes.capture->resumeCalls, 1);

    // Pressed while paused, but running again by then: it pauses.
    run([this] { return controller->pause(); });
    ASSERT_EQ(fakes.capture->pauseCalls, 1);
    header.togglePause();
    controller->recording()->setPausedAt(std::nullopt);
    ASSERT_TRUE(drainUntil([&] { return controller->isPaused(); }));
    // One call is from the pause above and one from the task; a choice made at the press would
    // have resumed and left this at 1.
    EXPECT_EQ(fakes.capture->pauseCalls, 2);
    EXPECT_EQ(fakes.capture->resumeCalls, 1);
}

TEST_F(LiveHeaderState, RegistersThePageAsAViewerAndKeepsTheNoteDismissed) {
    auto header = std::make_unique<LiveHeaderModel>(*controller);
    header->setPageOnScreen(true);
    EXPECT_EQ(controller->captionViewers().count(SessionState::CaptionViewer::recordingPage), 1u);
    header->setPageOnScreen(false);
    EXPECT_TRUE(controller->captionViewers().empty());

    // Nothing happens until the application connects the guide.
    header->askToNamePeople();
    // Counting starts after a first call made with no guide connected. That call has to return
    // quietly, although calling an empty std::function throws.
    int guides = 0;
    header->startAccessibilityGuide = [&] { ++guides; };
    header->askToNamePeople();
    EXPECT_EQ(guides, 1);

    EXPECT_FALSE(header->understandsLiveCaptions());
    header->setUnderstandsLiveCaptions(true);
    EXPECT_EQ(defaults.boolean(LiveHeaderModel::understandsLiveCaptionsKey), true);
    header = std::make_unique<LiveHeaderModel>(*controller);
    EXPECT_TRUE(header->understandsLiveCaptions());
    defaults.remove(LiveHeaderModel::understandsLiveCaptionsKey);
    // Removing the key reaches the existing header through the main queue and puts the answer back
    // to false.
    mainQueue.runDue();
    EXPECT_FALSE(header->understandsLiveCaptions());
}

} // namespace
} // namespace corvanel
