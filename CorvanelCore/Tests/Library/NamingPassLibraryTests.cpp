/*
 * Drives the naming pass against an in-memory library and checks which steps it takes, in what
 * order, and what it saves. Each test builds a `Scene`, changes its inputs or its list of failing
 * steps, and calls `run()`. That call goes through `saveProcessingTranscript`, which reaches back
 * into the overrides of `RecordingLibrary`. Every override logs its step by name, and those names
 * are shared: the same string marks a step in the log, selects it for failure and appears in the
 * expected lists, so renaming one means changing all three.
 */
#include "CorvanelCore/Library/NamingPassLibrary.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/Speakers/NamingFixtures.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// A library held in memory that writes down every read and write the naming pass makes, and fails the
// ones it is told to as a full disk or a damaged file would.
class RecordingLibrary : public NamingPassLibrary {
public:
    std::vector<std::string> log;
    std::set<std::string> failing;

    // What the read overrides hand back. An unset optional or an empty list stands for something
    // the library does not have, as when a test resets `stored`.
    std::optional<TranscriptDocument> previous;
    std::optional<Meeting> stored;
    std::vector<RememberedVoice> voices;
    std::vector<SpeakerNaming::RoomRecording> rooms;
    std::optional<SpeakerActivity> activity;

    // What the write overrides received. They are optional so that a write that never came (unset)
    // differs from a write of an empty value. A second write of the same kind replaces the first,
    // so the order of writes has to be read from `log`.
    std::optional<TranscriptDocument> savedTranscript;
    std::optional<VoiceprintMap> savedVoiceprints;
    std::optional<std::vector<RememberedVoice>> savedVoices;

protected:
    std::optional<TranscriptDocument> previousTranscript(const Meeting&) override {
        note("read transcript");
        return previous;
    }
    std::optional<Meeting> storedMeeting(const Meeting&) override {
        note("read meeting");
        return stored;
    }
    std::vector<RememberedVoice> readRememberedVoices() override {
        note("read voices");
        // Damaged JSON must surface as a decoding error rather than a file error, so this step
        // throws for itself and `note` leaves it out.
        if (failing.contains("read voices"))
            throw DecodingError(DecodingError::Code::dataCorrupted, "voices.json: not JSON");
        return voices;
    }
    std::vector<SpeakerNaming::RoomRecording> collectRoomVoiceprints(const Meeting&) override {
        note("list rooms");
        return rooms;
    }
    std::optional<SpeakerActivity> speakerActivity(const Meeting&) override {
        note("read activity");
        return activity;
    }
    void saveTranscript(const TranscriptDocument& document, const Meeting&) override {
        note("write transcript");
        savedTranscript = document;
    }
    void saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting&) override {
        // An empty map means there are no voiceprints to keep, so it is logged under a name of its
        // own. The two names can fail separately: with "write voiceprints" failing, a following
        // call with an empty map still succeeds.
        note(voiceprints.empty() ? "remove voiceprints" : "write voiceprints");
        savedVoiceprints = voiceprints;
    }
    void writeRememberedVoices(const std::vector<RememberedVoice>& list) override {
        note("write voices");
        savedVoices = list;
    }

private:
    // Noted before failing, so the log shows the attempt.
    void note(const std::string& step) {
        log.push_back(step);
        // A failing step throws before its override stores or returns anything, so a failed write
        // leaves its `saved...` field as it was.
        if (failing.contains(step) && step != "read voices")
            throw FileError::fromErrno(ENOSPC, "/library/" + step, "write");
    }
};

// One meeting with two voices, spk-1 and spk-2, whose voiceprints lie on different axes so that
// they cannot be taken for each other. The fields are open so that a test can alter them between
// construction and `run()`.
struct Scene {
    RecordingLibrary library;
    Meeting meeting = meetingOf(true);
    TranscriptDocument document = test::document({line("spk-1", 0, 30, AudioSource::microphone), line("spk-2", 30, 50)},
                                                 {{"spk-1", named("Speaker 1", 1)}, {"spk-2", named("Speaker 2", 2)}});
    VoiceprintMap voiceprints{{SpeakerID{"spk-1"}, print(axis(0), 30)}, {SpeakerID{"spk-2"}, print(axis(1), 20)}};

    Scene() {
        // Two earlier room recordings in which the same voice speaks: the user's, never learned so far.
        for (int i = 0; i < 2; ++i)
            library.rooms.emplace_back(meetingOf(true), VoiceprintMap{{SpeakerID{"spk-1"}, print(axis(0), 25)}});
        Meeting::Event event{.title = "1:1", .invited = {"Bo"}, .otherPerson = "Bo"};
        library.stored = meeting;
        // The event goes on the stored copy, not on `meeting`. The two are separate objects from
        // here on, so a test that changes one must change the other too if they are to agree.
        library.stored->event = event;
    }

    NamingPassLibrary::Outcome run(bool recognizesVoices = true) {
        return library.saveProcessingTranscript(document, meeting, voiceprints, recognizesVoices, {});
    }
};

TEST(NamingPassLibraryTest, ReadsEverythingFirstAndWritesTheTranscriptBeforeItsVoiceprints) {
    Scene scene;
    auto outcome = scene.run();
    // The whole log is compared, so an extra, missing or reordered step fails. All five reads come
    // before the first write, which means a failing read cannot leave the library half written.
    EXPECT_EQ(scene.library.log, (std::vector<std::string>{"read transcript", "read meeting", "read voices", "list rooms",
                                                           "read activity", "write transcript", "write voiceprints",
                                                           "write voices"}));
    EXPECT_FALSE(outcome.rememberedVoicesError);
    EXPECT_TRUE(outcome.rememberedVoicesWritten);
    // The user's voice was found from the room recordings, and the calendar's person named the other voice.
    EXPECT_EQ(nameOf(*scene.library.savedTranscript, "spk-1"), "You");
    EXPECT_EQ(nameOf(*scene.library.savedTranscript, "spk-2"), "Bo");
    ASSERT_EQ(scene.library.savedVoices->size(), 1u);
    EXPECT_TRUE(scene.library.savedVoices->front().isYou());
    // Three samples: one from each of the two earlier room recordings and one from this meeting's
    // own spk-1.
    EXPECT_EQ(scene.library.savedVoices->front().samples.size(), 3u);
}

TEST(NamingPassLibraryTest, EachFailureStopsOrIsReportedWhereItShould) {
    struct Row {
        const char* failing;
        bool throws;
        std::vector<std::string> tail; // the log from "write transcript" on
        bool voicesError;
    };
    // Just the transcript's failure reaches the caller. When the voiceprints cannot be written
    // they are removed instead, so none stay beside the new transcript, and the pass goes on to
    // the voices. Voices that could not be read are not written either, since that would replace
    // the file with an incomplete list. Failing to list the rooms means nothing is learned, and it
    // is not reported as a voices error.
    const Row rows[] = {
        {"write transcript", true, {"write transcript"}, false},
        {"write voiceprints", false, {"write transcript", "write voiceprints", "remove voiceprints", "write voices"}, false},
        {"write voices", false, {"write transcript", "write voiceprints", "write voices"}, true},
        {"read voices", false, {"write transcript", "write voiceprints"}, true},
        {"list rooms", false, {"write transcript", "write voiceprints"}, false},
    };
    for (const Row& row : rows) {
        Scene scene;
        scene.library.failing = {row.failing};
        // Stays at its default in the row that throws, which is why that row expects no voices
        // error.
        NamingPassLibrary::Outcome outcome;
        if (row.throws) {
            EXPECT_THROW(scene.run(), FileError) << row.failing;
        } else {
            outcome = scene.run();
        }
        auto& log = scene.library.log;
        // The reads before this point differ from row to row in no way that matters here. If the
        // transcript was never written, the tail is empty and matches no row.
        auto from = std::find(log.begin(), log.end(), "write transcript");
        EXPECT_EQ(std::vector<std::string>(from, log.end()), row.tail) << row.failing;
        EXPECT_EQ(static_cast<bool>(outcome.rememberedVoicesError), row.voicesError) << row.failing;
    }

    // Without the room recordings the user's voice is simply not sought: nothing was learned.
    Scene unlisted;
    unlisted.library.failing = {"list rooms"};
    unlisted.run();
    EXPECT_EQ(nameOf(*unlisted.library.savedTranscript, "spk-1"), "Speaker 1");
}

TEST(NamingPassLibraryTest, VoicesAreReadOnlyWhenNeededAndWrittenOnlyWhenTheyChanged) {
    Scene quiet;
    // With no event to supply a name and voice recognition off, nothing calls for the remembered
    // voices, the rooms or the activity, and none of them is read.
    quiet.library.stored->event.reset();
    quiet.run(false);
    EXPECT_EQ(quiet.library.log, (std::vector<std::string>{"read transcript", "read meeting", "write transcript",
                                                           "write voiceprints"}));

    Scene calendarOnly;
    // The event alone is enough to need the voices and the activity. The rooms are not listed, and
    // no voices are written, because recognition is off.
    calendarOnly.run(false);
    EXPECT_EQ(calendarOnly.library.log, (std::vector<std::string>{"read transcript", "read meeting", "read voices",
                                                                  "read activity", "write transcript", "write voiceprints"}));

    Scene nothingNew;
    nothingNew.meeting = meetingOf();
    // Both copies are replaced, since the stored one would otherwise still carry the event set by
    // `Scene`.
    nothingNew.library.stored = nothingNew.meeting;
    auto outcome = nothingNew.run();
    EXPECT_FALSE(outcome.rememberedVoicesWritten) << "nothing was learned, so voices.json stays as read";
    EXPECT_EQ(nothingNew.library.log.back(), "write voiceprints");

    Scene empty;
    // Saving a transcript without voiceprints still makes the voiceprint call, with an empty map,
    // so that those of an earlier pass do not outlive it.
    empty.voiceprints.clear();
    empty.run();
    EXPECT_EQ(empty.library.log.back(), "remove voiceprints");
}

TEST(NamingPassLibraryTest, TheStoredEventWinsOverTheCallersCopy) {
    Scene scene;
    // The caller's copy may be out of date, so its "Someone else" must lose to the stored "Bo".
    scene.meeting.event = Meeting::Event{.title = "old", .otherPerson = "Someone else"};
    scene.run();
    EXPECT_EQ(nameOf(*scene.library.savedTranscript, "spk-2"), "Bo");

    Scene missing;
    // With no stored meeting to consult, the caller's event is what is left, and its "Cy" names
    // the voice.
    missing.library.stored.reset();
    missing.meeting.event = Meeting::Event{.title = "old", .otherPerson = "Cy"};
    missing.run();
    EXPECT_EQ(nameOf(*missing.library.savedTranscript, "spk-2"), "Cy");
}

} // namespace
