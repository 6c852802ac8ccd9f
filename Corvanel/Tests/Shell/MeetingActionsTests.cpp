/*
 * Checks which actions a meeting's page offers in a given state, and how the transcript's text
 * size is changed, limited and stored. The actions are worked out in two steps: pageState reduces
 * a meeting and the sets of busy ids to a few flags, and availability turns those flags into
 * permissions.
 */
#include "Corvanel/Shell/MeetingActions.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace corvanel;

TEST(MeetingActions, FlagsFollowThePagesState) {
    using State = Meeting::State;
    struct Case {
        const char* name;
        MeetingActions::PageState page;
        bool find, exportText, exportAudio, transcribeAgain, remove;
    };
    // In these rows find and text export follow the first flag, the transcript. Audio export needs
    // the second flag, and processing blocks it while deletion does not. Processing and deletion
    // both block transcribing again and deleting; needsTranscription blocks just transcribing
    // again.
    const Case cases[] = {
        {"loaded and idle", {true, true, false, false, State::transcribed}, true, true, true, true, true},
        {"no transcript yet, audio there", {false, true, false, false, State::transcribed}, false, false, true, true, true},
        {"no playback file", {true, false, false, false, State::enhanced}, true, true, false, true, true},
        {"being processed", {true, true, true, false, State::transcribed}, true, true, false, false, false},
        {"being deleted", {true, true, false, true, State::transcribed}, true, true, true, false, false},
        {"needs transcription", {false, true, false, false, State::needsTranscription}, false, false, true, false, true},
    };
    for (const auto& c : cases) {
        auto actions = MeetingActions::availability(c.page);
        EXPECT_EQ(actions.canFind, c.find) << c.name;
        EXPECT_EQ(actions.canExportText, c.exportText) << c.name;
        EXPECT_EQ(actions.canExportAudio, c.exportAudio) << c.name;
        EXPECT_EQ(actions.canTranscribeAgain, c.transcribeAgain) << c.name;
        EXPECT_EQ(actions.canDelete, c.remove) << c.name;
    }

    Meeting meeting;
    meeting.id = UUID::random();
    meeting.state = State::transcribed;
    // The first set holds this meeting's id and the second a different one. A set that is merely
    // not empty must not mark the page, so isProcessing is true and isDeleting false.
    auto page = MeetingActions::pageState(meeting, true, true, {meeting.id}, {UUID::random()});
    EXPECT_TRUE(page.isProcessing);
    EXPECT_FALSE(page.isDeleting);
}

TEST(MeetingActions, TextSizeStaysWithinTwelveToTwentyTwoPoints) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    EXPECT_EQ(MeetingActions::textSize(defaults), 14.5);
    // With nothing stored the step starts from the default: 14.5 + 1 = 15.5.
    EXPECT_EQ(MeetingActions::storeAdjustedTextSize(defaults, 1), 15.5);

    defaults.set("transcriptTextSize", JsonValue(22.0));
    EXPECT_EQ(MeetingActions::storeAdjustedTextSize(defaults, 1), 22);
    // 12.5 - 1 would be 11.5 and is held at 12; the next step down would be 11 and stays at 12.
    defaults.set("transcriptTextSize", JsonValue(12.5));
    EXPECT_EQ(MeetingActions::storeAdjustedTextSize(defaults, -1), 12);
    EXPECT_EQ(MeetingActions::storeAdjustedTextSize(defaults, -1), 12);
    EXPECT_EQ(MeetingActions::storeDefaultTextSize(defaults), 14.5);

    // The size survives in the file, as a number.
    UserDefaults reread(folder.path() / "defaults.json");
    // The last adjustment had stored 12, so reading 14.5 from the file shows that the reset got
    // there too.
    EXPECT_EQ(MeetingActions::textSize(reread), 14.5);
    // A text is not a size and counts as the default, so the step gives 14.5 + 2 = 16.5.
    reread.set("transcriptTextSize", JsonValue("large"));
    EXPECT_EQ(MeetingActions::storeAdjustedTextSize(reread, 2), 16.5);
}
