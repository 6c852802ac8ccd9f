/*
 * Runs the transcript reader and the status reader against a real session controller from the
 * harness, with fake audio players. One test follows a rename from the reader into the stored
 * transcript and back through a reload; the other sets and clears processing statuses on the
 * controller and checks that the reader shows those of its own meeting. Reloads and renames finish
 * through the event loop and need draining, while status changes are expected at once.
 */
#include "Corvanel/Meeting/MeetingReader.h"
#include "Corvanel/Meeting/ProcessingStatusReader.h"
#include "Corvanel/Meeting/SessionReaderLibrary.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QSignalSpy>

namespace corvanel {
namespace {

class ReaderOnControllerTest : public test::ControllerHarness {
protected:
    // The transcript is stored before the library is reloaded, so the controller finds the meeting
    // with its transcript in place.
    ReaderOnControllerTest() {
        meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
        store.save(transcriptWithAnn(), meeting.id);
        run([&] { return controller->reloadLibrary(); });
    }
    // Runs before the members and the harness base are destroyed, so the players are released
    // while both still exist.
    ~ReaderOnControllerTest() override { players.release(); }

    test::FakePlayers players;
    Meeting meeting;
};

TEST_F(ReaderOnControllerTest, ARenameReachesTheTranscriptFileAndTheReaderReloads) {
    SessionReaderLibrary library(*controller);
    MeetingReader reader(library, std::nullopt, defaults, players.factory());
    reader.setMeeting(meeting);
    run([&] { return reader.reload(meeting); });
    ASSERT_TRUE(drainUntil([&] { return reader.hasPresentation(); }));
    ASSERT_EQ(reader.presentation()->speakers.size(), 1u);
    // Taken before the rename, so that a higher number later proves the document was loaded again.
    const std::int64_t generation = reader.documentGeneration();

    // The blanks around the name are trimmed on the way: " Bea " is stored and shown as "Bea".
    reader.renameSpeaker(reader.presentation()->speakers.front(), " Bea ", meeting);
    // The order of the conditions matters: hasPresentation guards the access to the speakers,
    // since the presentation may be missing in the middle of a reload.
    ASSERT_TRUE(drainUntil([&] {
        return reader.documentGeneration() > generation && reader.hasPresentation() &&
               reader.presentation()->speakers.front().name == "Bea";
    }));
    // Reads the store directly, so a name changed merely in the reader's memory would not pass.
    std::optional<TranscriptDocument> saved = store.transcript(meeting.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->speakers.at("spk-1").name, "Bea");
    EXPECT_EQ(controller->errorMessage(), std::nullopt);

    // The user's own name reaches the reader through the controller's signal.
    run([&] { return controller->renameYou("Sam"); });
    ASSERT_TRUE(drainUntil([&] { return reader.presentation()->options.defaultNames.yourName == "Sam"; }));
}

TEST_F(ReaderOnControllerTest, TheStatusReaderFollowsItsMeetingsEntry) {
    ProcessingStatusReader reader;
    reader.setSession(controller.get());
    // The identifier goes in as text and has to match the controller's entry for the same meeting
    // again.
    reader.setMeetingID(QString::fromStdString(meeting.id.uuidString()));
    EXPECT_FALSE(reader.status()->hasStatus());

    using Status = SessionState::ProcessingStatus;
    const Status queued{Status::Stage::of(Status::Stage::Kind::queued), std::nullopt, std::nullopt, {Status::Step::save},
                        std::nullopt};
    // Another meeting processed: nothing here.
    controller->passes().setStatus(UUID::random(), queued);
    EXPECT_FALSE(reader.status()->hasStatus());

    // No draining before the checks: the reader must have followed the change by the time
    // setStatus returns.
    controller->passes().setStatus(meeting.id, queued);
    EXPECT_EQ(reader.status()->stageTitle(), "Waiting for another meeting to finish");
    Status later = queued;
    later.stage = Status::Stage::of(Status::Stage::Kind::transcribingSystem);
    later.fraction = 0.5;
    controller->passes().setStatus(meeting.id, later);
    EXPECT_EQ(reader.status()->stage(), "transcribingSystem");
    // Clearing the entry clears the reader too, so no stale stage remains after processing.
    controller->passes().setStatus(meeting.id, std::nullopt);
    EXPECT_FALSE(reader.status()->hasStatus());
}

} // namespace
} // namespace corvanel
