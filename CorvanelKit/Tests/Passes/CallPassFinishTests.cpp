/*
 * Drives the end of a call pass through `CallPass::finish` and checks what is saved, in which
 * order, and what remains after a failure or a stop. The fixture's store, outcome handler and mix
 * callback write into one shared list of step names, so a single comparison covers the order
 * across all three. A further test repeats the failed transcript write against a real
 * `MeetingStore` on disk. The last one runs `CallPass::preparePlayback` on generated audio and
 * checks its progress reports and its error for a missing segment.
 */
#include "CorvanelKit/Passes/CallPassFinish.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel {
namespace {

std::string stateName(Meeting::State state) {
    return std::string(rawValue(state));
}

// Records every call of the end of a pass, in order; the step named `failing` throws instead (the second
// state save is "state enhanced").
class RecordingStore final : public CallPass::PassStore {
public:
    std::vector<std::string> calls;
    // Copies taken after the step went through, so a save that was made to fail leaves no entry
    // here.
    std::vector<Meeting> savedStates;
    std::optional<TranscriptDocument> savedTranscript;
    std::string failing;

    void saveProcessingState(const Meeting& meeting) override {
        step(std::string("state ") + stateName(meeting.state));
        savedStates.push_back(meeting);
    }
    void saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting, const VoiceprintMap&,
                                  bool recognizesVoices, const std::set<SpeakerID>& firmlyNamed) override {
        // The name carries the arguments, so comparing strings also checks them: a transcribed
        // meeting, voices recognized and one firm name give "transcript, meeting transcribed,
        // learning, 1 named firmly". The voiceprints are ignored.
        step(std::string("transcript, meeting ") + stateName(meeting.state) + (recognizesVoices ? ", learning" : "") +
             ", " + std::to_string(firmlyNamed.size()) + " named firmly");
        savedTranscript = document;
    }
    std::filesystem::path playbackURL(const Meeting&) override {
        step("playback location");
        // The fixed path comes back in the mix step's name, which shows that the mix was sent
        // where the store said.
        return "/library/playback.m4a";
    }
    void step(const std::string& name) {
        // Noted before the throw, so the failing step is the last entry in `calls`.
        calls.push_back(name);
        if (name == failing)
            throw Error("failed: " + name);
    }
};

class CallPassFinish : public ::testing::Test {
protected:
    CallPassFinish() {
        meeting.id = UUID::random();
        meeting.state = Meeting::State::needsTranscription;
        // Revision 3 is the starting point the tests compare with: it stays 3 when no new mix is
        // recorded and reads 4 after one.
        meeting.playbackRevision = 3;
        document.generation = UUID::random();
    }
    // Runs the end of the pass, the outcome and the mix recorded among the store's calls.
    void finish(bool keepsPlayback, std::stop_token stop = {},
                const std::function<void()>& duringPlayback = {}) {
        CallPass::finish(
            meeting, document, {}, true, {SpeakerID{"spk-1"}}, keepsPlayback, store, "final pass: 1234abcd",
            [&](const Meeting& saved) {
                // The outcome is noted through the store's own list, which places it between the
                // state save and the playback steps.
                CallPass::deliverOutcome(saved, {CallPass::Warning{"no voices"}}, [&](const CallPass::Outcome& o) {
                    outcomes.push_back(o);
                    store.step("outcome");
                });
            },
            [&](const std::filesystem::path& destination) {
                store.step("playback to " + destination.string());
                // Runs once the mix is noted as begun, so a stop requested here arrives in the
                // middle of it. An empty function has to be skipped, as calling one throws.
                if (duringPlayback)
                    duringPlayback();
            },
            stop);
    }

    Meeting meeting;
    TranscriptDocument document;
    RecordingStore store;
    std::vector<CallPass::Outcome> outcomes;
    test::LogLines log;
};

TEST_F(CallPassFinish, SavesTheTranscriptThenTheMeetingThenMixesThePlayback) {
    finish(false);
    EXPECT_EQ(store.calls, (std::vector<std::string>{"transcript, meeting transcribed, learning, 1 named firmly",
                                                     "state transcribed", "outcome", "playback location",
                                                     "playback to /library/playback.m4a", "state enhanced"}));
    ASSERT_EQ(outcomes.size(), 1u);
    // The outcome shows the meeting as it was at the first state save, although the fixture's
    // meeting has moved on to enhanced by now.
    EXPECT_EQ(outcomes[0].meeting.state, Meeting::State::transcribed);
    EXPECT_FALSE(outcomes[0].isRoom);
    EXPECT_EQ(outcomes[0].warnings, std::vector<CallPass::Warning>{CallPass::Warning{"no voices"}});
    EXPECT_EQ(meeting.state, Meeting::State::enhanced);
    EXPECT_EQ(meeting.playbackRevision, 4);
    EXPECT_EQ(meeting.playbackGeneration, document.generation);
    // The last save holds the finished meeting, so the new revision and generation reach the store
    // together with the enhanced state.
    EXPECT_EQ(store.savedStates.back(), meeting);
}

TEST_F(CallPassFinish, APlaybackMixedBeforeCompactionIsKept) {
    finish(true);
    EXPECT_EQ(store.calls, (std::vector<std::string>{"transcript, meeting transcribed, learning, 1 named firmly",
                                                     "state transcribed", "outcome", "state enhanced"}));
    EXPECT_EQ(meeting.state, Meeting::State::enhanced);
    EXPECT_EQ(meeting.playbackRevision, 3);
    // The generation follows the new transcript even though the playback was not mixed again and
    // its revision stays.
    EXPECT_EQ(meeting.playbackGeneration, document.generation);
    EXPECT_EQ(log.starting("final pass: "),
              std::vector<std::string>{"final pass: 1234abcd keeps its playback, mixed before the recording was compacted"});
}

TEST_F(CallPassFinish, AFailureEndsItThereAndKeepsWhatWasSaved) {
    struct Row {
        // Has to match a step name to the letter, or nothing throws and the row fails as
        // "finished".
        std::string failing;
        std::vector<std::string> states; // saved before the failure
        bool transcript, delivered;
    };
    const std::vector<Row> rows = {
        // A transcript that cannot be written leaves the meeting as it was, not transcribed with nothing to read.
        {"transcript, meeting transcribed, learning, 1 named firmly", {}, false, false},
        {"state transcribed", {}, true, false},
        {"playback location", {"transcribed"}, true, true},
        {"playback to /library/playback.m4a", {"transcribed"}, true, true},
        {"state enhanced", {"transcribed"}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failing);
        // The rows share one fixture, and `finish` writes into its meeting, so the store,
        // outcomes, state and revision are set back for each row.
        store = RecordingStore{};
        store.failing = row.failing;
        outcomes.clear();
        meeting.state = Meeting::State::needsTranscription;
        meeting.playbackRevision = 3;
        try {
            finish(false);
            ADD_FAILURE() << "finished";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "failed: " + row.failing);
        }
        EXPECT_EQ(store.calls.back(), row.failing);
        std::vector<std::string> states;
        for (const Meeting& saved : store.savedStates)
            states.push_back(stateName(saved.state));
        EXPECT_EQ(states, row.states);
        EXPECT_EQ(store.savedTranscript.has_value(), row.transcript);
        // The outcome goes out before the playback is begun, so a failed location, mix or last
        // save does not withhold it.
        EXPECT_EQ(outcomes.size(), row.delivered ? 1u : 0u);
        // With "state enhanced" failing, the mix is done but its revision has not been stored; the
        // one saved copy still says 3.
        for (const Meeting& saved : store.savedStates)
            EXPECT_EQ(saved.playbackRevision, 3);
    }
}

TEST_F(CallPassFinish, AStopEndsItAtEachCheck) {
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(finish(false, before.get_token()), CancellationError);
    EXPECT_TRUE(store.calls.empty());

    // Stopped while the playback is mixed: the new revision is not recorded.
    std::stop_source during;
    // The mix callback returns normally here; the exception comes from the check that follows it,
    // ahead of the enhanced save. The store needs no reset, since the first run left it empty.
    EXPECT_THROW(finish(false, during.get_token(), [&] { during.request_stop(); }), CancellationError);
    EXPECT_EQ(store.calls.back(), "playback to /library/playback.m4a");
    EXPECT_EQ(store.savedStates.size(), 1u);
    EXPECT_EQ(meeting.playbackRevision, 3);
}

TEST(CallPassFinishInTheLibrary, ATranscriptThatCannotBeWrittenLeavesTheMeetingWaiting) {
    test::TemporaryFolder folder;
    MeetingStore library(folder.path() / "Library");
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.createdAt = Date{800'000'000};
    meeting.state = Meeting::State::needsTranscription;
    library.create(meeting);
    // A folder where the transcript goes: the write cannot replace it, as a full disk would fail it.
    std::filesystem::create_directories(library.transcriptURL(meeting.id) / "in-the-way");
    CallPass::LibraryPassStore store(library);
    // `finish` works on this copy, so the check below reads the meeting from the library again to
    // see what was really stored.
    Meeting passed = library.meeting(meeting.id);
    EXPECT_ANY_THROW(CallPass::finish(passed, TranscriptDocument{}, {}, true, {}, false, store, "final pass: x", {},
                                      {}, {}));
    EXPECT_EQ(library.meeting(meeting.id).state, Meeting::State::needsTranscription);
}

TEST(CallPassPlayback, TheStepReportsItselfAndTheMixUnderOnePlan) {
    test::TemporaryFolder folder;
    constexpr int rate = 16000;
    // 3 * 16000 = 48000 samples, three seconds of call.
    const test::PureDelayCall call(3 * rate);
    CallPass::PlaybackMix mix;
    mix.microphoneFiles = test::writeSegments(call.microphone, rate, folder.path() / "microphone");
    mix.systemFiles = test::writeSegments(call.system, rate, folder.path() / "system");
    mix.systemOffset = 0.5;
    mix.plan = CallPass::Plan{3, 3, false, true, true};
    Utterance line;
    line.id = UUID::random();
    line.start = 0.5;
    line.end = 2;
    line.isFinal = true;
    mix.microphoneLines = {line};

    std::vector<CallPass::Progress> reports;
    const auto destination = folder.path() / "playback.m4a";
    CallPass::preparePlayback(destination, mix, [&](const CallPass::Progress& p) { reports.push_back(p); }, {});
    EXPECT_TRUE(std::filesystem::file_size(destination) > 0);
    // The same plan as in the mix but with its last flag cleared, which is how the reports are
    // expected to carry it.
    const CallPass::Plan reported{3, 3, false, true, false};
    // One report for the step itself, without a fraction, and at least one from the mix, with one.
    // The assertion also guards the access to `reports[0]`.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], (CallPass::Progress{CallPass::Step::of(CallPass::Step::Kind::preparingPlayback),
                                              std::nullopt, std::nullopt, reported}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].step, CallPass::Step::of(CallPass::Step::Kind::preparingPlayback));
        EXPECT_TRUE(reports[i].fraction);
        EXPECT_EQ(reports[i].plan, reported);
    }

    // A segment that went missing reaches the caller as the exporter's own error, naming it.
    std::filesystem::remove(mix.systemFiles[0]);
    try {
        CallPass::preparePlayback(destination, mix, {}, {});
        ADD_FAILURE() << "mixed";
    } catch (const PlaybackExporter::ExportError& error) {
        EXPECT_EQ(error.code(), PlaybackExporter::ExportError::Code::unreadableSegment);
        // The error carries the bare file name, not the full path.
        EXPECT_EQ(error.name(), mix.systemFiles[0].filename().string());
    }
}

} // namespace
} // namespace corvanel
