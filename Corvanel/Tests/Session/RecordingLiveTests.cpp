/*
 * Runs a real SessionController over fake caption streams and a fake capture engine, and checks
 * what a running recording makes of their events: caption lines, speech notices and pauses. A test
 * starts a recording, pushes events into the fakes, lets the answers arrive and then reads the
 * controller or the captions of its current recording. Those captions belong to one recording, so
 * they are fetched again after each start. Gates in the fake engine hold a call halfway, which
 * lets a second call overtake it.
 */
#include "Corvanel/Session/TogglePause.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <future>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Kind = TranscriptionEvent::Kind;
using CaptionState = SessionController::LiveCaptionState;

class RecordingLive : public test::RoadFixture {
protected:
    // Returns once the answers have arrived, so an expectation on the next line sees the captions
    // after the event and doesn't race its delivery.
    void send(const std::shared_ptr<Channel<TranscriptionEvent>>& stream, TranscriptionEvent event) {
        stream->send(std::move(event));
        letAnswersArrive();
    }
    // Needs a recording: recording() is null while the controller is idle, and it is not checked
    // here.
    LiveCaptions& live() { return controller->recording()->captions; }
    // Writes the reading straight into the current recording, so it has to follow startRecording;
    // a new session begins with the reading off.
    void showMuted() {
        controller->recording()->setMeetingAppReading(
            SessionState::MeetingAppReading::reading({"zoom", 3, true, true, true}));
    }
};

TEST_F(RecordingLive, CaptionEventsBecomeLinesOnTheRecordingsTimeline) {
    startRecording();
    auto microphone = captions->microphone, system = captions->system;
    TranscriptionEvent started = ofKind(Kind::inputStarted);
    started.hostTime = 2'000'000'000; // the fake engine's session seconds: 2.0
    send(system, started);
    // The text comes before either track is ready and still has to become a line.
    send(system, finalText("Hello there", 1.0, 10.0));
    send(system, ofKind(Kind::ready));
    EXPECT_EQ(live().state(), CaptionState::preparing); // one track ready only
    send(microphone, ofKind(Kind::ready));
    EXPECT_EQ(live().state(), CaptionState::ready);
    ASSERT_EQ(live().lines().size(), 1u);
    // The line's own times count from the track's inputStarted at 2.0, so 1.0 to 10.0 becomes 3.0
    // to 12.0.
    EXPECT_EQ(live().lines()[0].start, 3.0);
    EXPECT_EQ(live().lines()[0].end, 12.0);
    // Text from the computer's audio has no speaker until a voice is matched to it.
    EXPECT_EQ(live().lines()[0].speaker, std::nullopt);

    // Without times a line begins where the track's last line ended.
    TranscriptionEvent heard = finalText("Still here", std::nullopt, std::nullopt);
    // Volatile text is still changing, so it is kept as the track's one entry in progress and not
    // added to lines().
    heard.kind = Kind::volatileText;
    send(system, heard);
    ASSERT_EQ(live().inProgress().count(AudioSource::system), 1u);
    EXPECT_EQ(live().inProgress().at(AudioSource::system).start, 12.0);
    EXPECT_EQ(live().inProgress().at(AudioSource::system).end, 12.0);
    // An empty volatile text takes the track's entry away instead of leaving a blank line in
    // progress.
    heard.text.clear();
    send(system, heard);
    EXPECT_EQ(live().inProgress().count(AudioSource::system), 0u);

    // Voices: the line is said by voice 4, which the pipeline then names.
    TranscriptionEvent voice = ofKind(Kind::voice);
    voice.voice = 4;
    // The voice finds its line by time: 1.0 and 10.0 are the times the final text was sent with,
    // before the shift to 3.0 and 12.0.
    voice.start = 1.0;
    voice.end = 10.0;
    send(system, voice);
    TranscriptionEvent named = ofKind(Kind::voiceNamed);
    named.voice = 4;
    named.text = "Grace";
    send(system, named);
    EXPECT_EQ(live().speakers().at(live().lines()[0].id), (SessionState::LiveSpeaker{"voice-4", "Grace"}));

    // A microphone line heard as someone else's loses the user's name; times off by more than 1 ms match none.
    send(microphone, finalText("Me", 20.0, 21.0));
    // Index 1, because the volatile text above never became a line of its own.
    const UUID mine = live().lines()[1].id;
    EXPECT_EQ(live().lines()[1].speaker, SpeakerID::you());
    TranscriptionEvent other = ofKind(Kind::someoneElse);
    other.start = 20.0;
    // The end is 2 ms from the line's 21.0, too far to match, although the start is equal.
    other.end = 21.002;
    send(microphone, other);
    EXPECT_TRUE(live().someoneElse().empty());
    // Half a millisecond off is within the tolerance, so this one marks the line.
    other.end = 21.0005;
    send(microphone, other);
    EXPECT_EQ(live().someoneElse(), std::set<UUID>{mine});
    EXPECT_EQ(live().speakers().count(mine), 0u);
}

// An absent setting counts as switched on, so muted words give no microphone line; just an
// explicit false lets them through.
TEST_F(RecordingLive, TheMicrophoneIsLeftOutWhileTheAppShowsTheUserMutedUnlessSwitchedOff) {
    struct Case {
        const char* name;
        std::optional<bool> setting;
        std::size_t microphoneLines;
    };
    for (Case row : {Case{"setting absent", std::nullopt, 0}, Case{"setting off", false, 1}}) {
        // Absent and false are different cases here, so the first row removes the key and does not
        // write a value.
        if (row.setting)
            defaults.set("leavesOutMutedMicrophone", *row.setting);
        else
            defaults.remove("leavesOutMutedMicrophone");
        startRecording();
        showMuted();
        // Taken after the start in each round, since every row makes a recording of its own.
        auto microphone = captions->microphone, system = captions->system;
        TranscriptionEvent heard = finalText("Muted words", 1, 2);
        heard.kind = Kind::volatileText;
        send(microphone, heard);
        EXPECT_EQ(live().inProgress().count(AudioSource::microphone), row.microphoneLines) << row.name;
        send(microphone, finalText("Muted words", 1, 2));
        // The control: the far side's words stay in both rows, which shows that the mute touches
        // the microphone's track alone.
        send(system, finalText("Far words", 1, 2));
        std::size_t microphoneLines = 0, systemLines = 0;
        for (const Utterance& line : live().lines())
            ++(line.source == AudioSource::microphone ? microphoneLines : systemLines);
        EXPECT_EQ(microphoneLines, row.microphoneLines) << row.name;
        EXPECT_EQ(systemLines, 1u) << row.name;
        // The next row needs an idle controller, because a start while a recording runs does
        // nothing.
        run([this] { return controller->stopRecording(); });
    }
}

TEST_F(RecordingLive, AStreamThatEndsWhileRecordingMakesCaptionsUnavailableOneEndedByTheStopDoesNot) {
    startRecording();
    send(captions->microphone, ofKind(Kind::ready));
    send(captions->system, ofKind(Kind::ready));
    ASSERT_EQ(live().state(), CaptionState::ready);
    std::vector<CaptionState> states;
    // Connected after both tracks are ready, so just changes caused by the stop are noted. The
    // lambda keeps the LiveCaptions pointer and avoids live(), which would go through a
    // recording() that becomes null as the stop completes.
    QObject::connect(&live(), &LiveCaptions::stateChanged, [&, captions = &live()] { states.push_back(captions->state()); });
    run([this] { return controller->stopRecording(); });
    EXPECT_TRUE(states.empty());

    startRecording();
    // One ended stream is enough, even though the microphone's stream is still open.
    captions->system->finish(); // the pipeline gave up
    ASSERT_TRUE(drainUntil([&] { return live().state() == CaptionState::unavailable; }));
    // From now on loud levels tell that someone speaks, at most once a second.
    int notices = 0;
    controller->onSpeech = [&] { ++notices; };
    fakes.capture->levels->send({0.5f, 0.0f});
    ASSERT_TRUE(drainUntil([&] { return notices == 1; }));
    pass(400ms);
    fakes.capture->levels->send({0.5f, 0.0f});
    // The history reaching two entries proves that the second level was handled, so the unchanged
    // count below comes from the one-second limit and not from a level still on its way.
    ASSERT_TRUE(drainUntil([&] { return controller->levelHistory().microphone().size() == 2; }));
    letAnswersArrive();
    EXPECT_EQ(notices, 1);
    // 400 ms + 700 ms puts the next level 1.1 s after the first notice, past the limit. It is loud
    // on the other track, which counts as speech just as well.
    pass(700ms);
    fakes.capture->levels->send({0.0f, 0.5f});
    ASSERT_TRUE(drainUntil([&] { return notices == 2; }));
    EXPECT_TRUE(drainUntil([&] { return controller->levelHistory().microphone().size() == 3; }));
}

TEST_F(RecordingLive, TheStreamsAreLetGoOfOffTheMainThreadOnceTheyEnd) {
    // What the streams own (a recognizer with its models) is freed where their last reference goes.
    struct Held {
        // The promise must outlive the object, and the object must die once: a second set_value
        // would throw out of the destructor and end the program. make_shared builds it in place,
        // so no temporary dies early.
        std::promise<std::thread::id>& freedOn;
        ~Held() { freedOn.set_value(std::this_thread::get_id()); }
    };
    std::promise<std::thread::id> freedOn;
    std::future<std::thread::id> freed = freedOn.get_future();
    // The test keeps no pointer of its own; one held here would put off the release or move it to
    // this thread.
    captions->heldByStreams = std::make_shared<Held>(freedOn);
    startRecording();
    run([this] { return controller->stopRecording(); });
    // Waiting for zero seconds just asks whether the value is there, so the drain can go on
    // working between the questions.
    ASSERT_TRUE(drainUntil([&] { return freed.wait_for(0s) == std::future_status::ready; }));
    EXPECT_NE(freed.get(), std::this_thread::get_id());
}

// The one-second limit is shared by the tracks: the second text comes from the other one and still
// adds no notice.
TEST_F(RecordingLive, TwoCaptionEventsFourTenthsOfASecondApartNoteSpeechOnce) {
    startRecording();
    int notices = 0;
    controller->onSpeech = [&] { ++notices; };
    send(captions->system, finalText("One", 1, 2));
    pass(400ms);
    send(captions->microphone, finalText("Two", 3, 4));
    EXPECT_EQ(notices, 1);
    // While captions work, levels tell nothing.
    fakes.capture->levels->send({0.5f, 0.5f});
    // The long wait gives a notice that was merely put off the time to show up.
    pass(2000ms);
    EXPECT_EQ(notices, 1);
}

TEST_F(RecordingLive, SpeechModelCaptionsFollowTheVocabularyAndTheViewers) {
    captions->followsLanguages = true;
    // The viewer is there before the start, so the captions are asked for lines in progress
    // exactly once, with true.
    controller->setCaptionViewer(true, SessionController::CaptionViewer::floatingCard);
    startRecording();
    ASSERT_TRUE(drainUntil([&] { return live().followLanguages(); }));
    letAnswersArrive();
    {
        // The braces free the lock before the drain below, whose condition takes the same mutex.
        std::lock_guard lock(captions->mutex);
        EXPECT_EQ(captions->linesInProgress, std::vector<bool>{true});
        EXPECT_EQ(captions->vocabularies.size(), 1u);
    }
    store.addVocabularyWords({"Corvanel"});
    pass(30'000ms);
    ASSERT_TRUE(drainUntil([&] {
        std::lock_guard lock(captions->mutex);
        return captions->vocabularies.size() == 2;
    }));
    std::lock_guard lock(captions->mutex);
    const auto& words = captions->vocabularies[1];
    EXPECT_NE(std::find(words.begin(), words.end(), "Corvanel"), words.end());
    // The second vocabulary is a complete list, not just the added word, so the user's name has to
    // be in it again.
    EXPECT_NE(std::find(words.begin(), words.end(), "Ada Lovelace"), words.end());
}

TEST_F(RecordingLive, PausingTwiceCountsBothPausesOnTheWallClockAndFromTheEngine) {
    int stateChanges = 0;
    controller->onRecordingStateChange = [&] { ++stateChanges; };
    std::vector<PausedVoices::Speech> heardWhilePaused;
    controller->onSpeechWhilePaused = [&](const PausedVoices::Speech& speech) { heardWhilePaused.push_back(speech); };
    startRecording();
    auto monitor = std::make_shared<test::FakeSpeakerMonitor>();
    controller->recording()->speakerMonitor = monitor;
    // Counting begins after the start, whose own changes don't belong to the four expected below:
    // two pauses and two resumes.
    stateChanges = 0;

    // A resume before any pause, and a second pause while the first waits for the engine, do nothing.
    run([this] { return controller->resume(); });
    // The closed gate keeps the first pause waiting inside the engine. It is launched with start,
    // which doesn't wait for it, while run does wait: a second pause that queued behind the first
    // would never return.
    fakes.capture->pauseGate.close();
    bool paused = false;
    start([this] { return controller->pause(); }, paused);
    run([this] { return controller->pause(); });
    fakes.capture->pauseGate.open();
    ASSERT_TRUE(drainUntil([&] { return paused; }));
    EXPECT_EQ(fakes.capture->pauseCalls, 1);
    EXPECT_TRUE(controller->isPaused());
    run([this] { return controller->pause(); });
    // Pausing a paused recording doesn't reach the engine either.
    EXPECT_EQ(fakes.capture->pauseCalls, 1);
    ASSERT_TRUE(drainUntil([&] { return !heardWhilePaused.empty(); }));
    // The event reaches the main thread whole, with its host times.
    EXPECT_EQ(heardWhilePaused, std::vector<PausedVoices::Speech>{test::FakePausedVoices::heard});

    pass(90'000ms);
    fakes.capture->pauses = {{300, 90}};
    run([this] { return controller->resume(); });
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(controller->recording()->pausedTime(), 90);
    pass(10'000ms);
    run([this] { return controller->pause(); });
    pass(30'000ms);
    // The engine reports all pauses so far, not just the latest, and the second number of each is
    // its length: 90 after the first resume, then 90 + 30 = 120.
    fakes.capture->pauses = {{300, 90}, {311, 30}};
    run([this] { return controller->resume(); });
    EXPECT_EQ(controller->recording()->pausedTime(), 120);
    EXPECT_EQ(controller->recording()->livePauses().size(), 2u);
    // The effective start moves later by the paused time, so a duration counted from it leaves the
    // pauses out.
    EXPECT_EQ(controller->effectiveRecordingStart(), controller->phase().start.addingTimeInterval(120));
    // The calls that did nothing, an early resume and two extra pauses, must not reach the
    // monitor.
    EXPECT_EQ(monitor->pauses, 2);
    EXPECT_EQ(monitor->resumes, 2);
    EXPECT_EQ(stateChanges, 4);
    EXPECT_EQ(heardWhilePaused.size(), 2u);
}

TEST_F(RecordingLive, APauseTheEngineRefusesOrThatAStopOvertakesLeavesTheRecordingRunning) {
    startRecording();
    fakes.capture->pausable = false;
    run([this] { return controller->pause(); });
    EXPECT_FALSE(controller->isPaused());
    // The mark has to be cleared after a refusal too; the next pause below does get through to the
    // engine.
    EXPECT_FALSE(controller->recording()->isChangingPause());

    fakes.capture->pausable = true;
    fakes.capture->pauseGate.close();
    bool paused = false, stopped = false;
    start([this] { return controller->pause(); }, paused);
    start([this] { return controller->stopRecording(); }, stopped);
    // The stop completes while the pause is still held at the gate, so it doesn't wait for it.
    ASSERT_TRUE(drainUntil([&] { return stopped; }));
    fakes.capture->pauseGate.open();
    ASSERT_TRUE(drainUntil([&] { return paused; }));
    // The engine's late yes arrives after the stop and must neither mark anything as paused nor
    // bring the recording back.
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(controller->phase(), SessionController::Phase::idle());
    // Pause and resume while idle do nothing.
    run([this] { return controller->pause(); });
    // The refused pause and the overtaken one reached the engine; the one made while idle did not.
    EXPECT_EQ(fakes.capture->pauseCalls, 2);
}

TEST_F(RecordingLive, TogglePauseResumesAPausedRecordingAndPausesARunningOne) {
    startRecording();
    run([this] { return togglePause(*controller); });
    EXPECT_TRUE(controller->isPaused());
    run([this] { return togglePause(*controller); });
    EXPECT_FALSE(controller->isPaused());
    // One call of each kind shows that the second toggle resumed and didn't ask for another pause.
    EXPECT_EQ(fakes.capture->pauseCalls, 1);
    EXPECT_EQ(fakes.capture->resumeCalls, 1);
}

} // namespace
} // namespace corvanel
