/*
 * Drives a session controller against fake capture, caption, calendar and disk parts, then checks
 * what the end of a recording leaves behind: the saved meeting, the transcript, the log lines, the
 * error message and the queued pass. A test sets what the engine will answer, starts a recording,
 * and ends it by a stop, a failure or a quit. Work that should finish at once goes through `run`;
 * work that must be seen half done goes through `start`, which reports its end in a flag while
 * `pass` lets time go by. Gates hold the fake engine in the middle of a start or stop, so they are
 * closed before the call they hold and opened later. Values read back from `store` are compared
 * with the fakes' input, so the numbers in both places have to change together.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Phase = SessionController::Phase;
using Offsets = std::map<std::string, double>;

class RecordingStop : public test::RoadFixture {
protected:
    // Both tracks hold 60 s of sound: 2,880,000 / 48,000 and 2,646,000 / 44,100. With their starts
    // they end at 60.2 s and 60.5 s, and the later end is the duration the tests expect. The
    // differing rates catch a duration worked out with the wrong track's rate.
    static CaptureEngine::SessionResult twoTracks() {
        CaptureEngine::SessionResult result;
        result.microphone.totalFrames = 2'880'000;
        result.microphone.sampleRate = 48'000;
        result.microphoneStart = 0.2;
        result.system.totalFrames = 2'646'000;
        result.system.sampleRate = 44'100;
        result.systemStart = 0.5;
        return result;
    }
    // Sends a final caption and lets it be handled before returning, so a stop called next finds
    // it already taken in.
    void line(const std::shared_ptr<Channel<TranscriptionEvent>>& stream, std::string text, double start, double end) {
        stream->send(finalText(std::move(text), start, end));
        letAnswersArrive();
    }
    // Keeps the document's own order, so a comparison with the result checks the sorting as well
    // as the words.
    std::vector<std::string> texts(const TranscriptDocument& document) {
        std::vector<std::string> found;
        for (const Utterance& utterance : document.utterances)
            found.push_back(utterance.text);
        return found;
    }
};

TEST_F(RecordingStop, TheTracksGiveTheDurationOffsetsAndPausesAndThePassIsQueued) {
    CaptureEngine::SessionResult result = twoTracks();
    // The lengths, 60 and 35, add up to the 95 s in the log line below. They are not taken off the
    // duration, which stays 60.5.
    result.pauses = {{10, 60}, {80, 35}};
    fakes.capture->result = result;
    startRecording();
    const UUID id = liveID();
    std::vector<Phase> phases;
    // Connected after the start, so the list holds only the phases of the stop.
    QObject::connect(controller.get(), &SessionController::phaseChanged, [&] { phases.push_back(controller->phase()); });
    run([this] { return controller->toggleRecording(); });

    const Meeting saved = store.meeting(id);
    EXPECT_DOUBLE_EQ(saved.duration, 60.5);
    EXPECT_EQ(saved.trackStartOffsets, (Offsets{{"microphone", 0.2}, {"system", 0.5}}));
    EXPECT_EQ(saved.pauses, result.pauses);
    // No live lines: no transcript, and the meeting waits for its pass.
    EXPECT_EQ(saved.state, Meeting::State::needsTranscription);
    EXPECT_FALSE(std::filesystem::exists(store.transcriptURL(id)));
    EXPECT_EQ(log.starting("capture: paused"), std::vector<std::string>{"capture: paused 2 time(s), 95 s left out"});
    // The waiting pass is recorded twice: in the journal, read back here from the defaults, and in
    // the live statuses checked next.
    EXPECT_EQ(PassQueue::readJournal(defaults), (std::map<std::string, std::int64_t>{{id.uuidString(), 0}}));
    ASSERT_TRUE(controller->passes().statuses().count(id));
    EXPECT_EQ(controller->passes().statuses().at(id).stage.kind, SessionState::ProcessingStatus::Stage::Kind::queued);
    EXPECT_EQ(controller->recentlyFinishedMeetingID(), id);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::finishing(), Phase::idle()}));
    EXPECT_EQ(controller->recording(), nullptr);
    ASSERT_EQ(controller->meetings().size(), 1u);
    EXPECT_EQ(controller->meetings()[0].state, Meeting::State::needsTranscription);

    // Stopping again changes nothing.
    run([this] { return controller->stopRecording(); });
    EXPECT_EQ(fakes.capture->stops, 1);
}

TEST_F(RecordingStop, TimeWithoutTheSoundServerIsToldWhileItLastsAndSavedAsNotRecorded) {
    fakes.capture->result = twoTracks();
    startRecording();
    const UUID id = liveID();
    // Plays the sound server going away (true) or coming back (false). The callback is copied
    // under the lock and called after it is released, so it may take the same mutex itself. The
    // ASSERT leaves only this lambda, not the test.
    const auto interruption = [&](bool away) {
        std::function<void(bool)> tell;
        {
            std::lock_guard lock(fakes.capture->mutex);
            tell = fakes.capture->onInterruption;
        }
        ASSERT_TRUE(tell);
        tell(away); // from the sound server's own thread in the product
        letAnswersArrive();
    };
    // The timeline: 12 s recorded, 9 s away, 4 s recorded, 2 s away until the stop. That makes two
    // stretches, 9 + 2 = 11 s not recorded.
    pass(12s);
    interruption(true);
    ASSERT_TRUE(controller->recording());
    EXPECT_TRUE(controller->recording()->isReconnecting());
    interruption(true); // a second loss while away is the same stretch
    pass(9s);
    interruption(false);
    EXPECT_FALSE(controller->recording()->isReconnecting());
    pass(4s);
    // Away still when the recording stops: the stretch ends there.
    interruption(true);
    pass(2s);
    run([this] { return controller->toggleRecording(); });

    const Meeting saved = store.meeting(id);
    ASSERT_TRUE(saved.warnings);
    ASSERT_EQ(saved.warnings->size(), 2u);
    EXPECT_EQ((*saved.warnings)[0].kind, Meeting::Warning::notRecorded);
    EXPECT_NEAR((*saved.warnings)[0].at, 12, 0.5);
    EXPECT_NEAR((*saved.warnings)[0].duration, 9, 0.01);
    // 12 + 9 + 4 = 25: time spent away still counts on the meeting's timeline, so the second
    // stretch is placed after the whole of the first.
    EXPECT_NEAR((*saved.warnings)[1].at, 25, 0.5);
    EXPECT_NEAR((*saved.warnings)[1].duration, 2, 0.01);
    EXPECT_NEAR(saved.notRecordedSeconds(), 11, 0.02);
    // One line for each stretch. The repeated loss adds none, and the stretch cut off by the stop
    // is logged too.
    EXPECT_EQ(log.starting("capture: the sound server was away ").size(), 2u);
}

TEST_F(RecordingStop, AnEngineThatNeverStopsIsSavedFromTheWallClockAndWhatIsOnDisk) {
    startRecording();
    const UUID id = liveID();
    // Without the engine's origin the meeting app's activity cannot be placed, so none of it is kept.
    auto monitor = std::make_shared<test::FakeSpeakerMonitor>();
    monitor->activityToFinish = SpeakerActivity{.app = "zoom"};
    controller->recording()->speakerMonitor = monitor;
    // The track starts arrive while recording. With the engine silent at the stop, they are the
    // source of the offsets saved below.
    fakes.capture->onCheckpoint(0.1, 0.3);
    pass(10'000ms);
    run([this] { return controller->pause(); });
    pass(5'000ms);
    // Set before the resume, so the finished pause of 5 s at 10 s is there to be read. The second
    // pause is never added, as it is still open at the stop.
    fakes.capture->pauses = {{10, 5}};
    run([this] { return controller->resume(); });
    pass(5'000ms);
    run([this] { return controller->pause(); }); // stopped while paused: the open pause is not recorded time
    pass(5'000ms);

    // Holds the engine's stop until the gate opens near the end of the test, so the controller has
    // to give up on it.
    fakes.capture->stopGate.close();
    bool stopped = false;
    start([this] { return controller->stopRecording(); }, stopped);
    // Just short of the 15 s limit nothing is saved yet; the next 100 ms reach it.
    pass(14'900ms);
    EXPECT_EQ(store.meeting(id).state, Meeting::State::recording);
    pass(100ms);
    // Saved, and the consumers are being waited for.
    ASSERT_TRUE(drainUntil([&] { return controller->recentlyFinishedMeetingID() == id; }));
    const Meeting saved = store.meeting(id);
    // 10 s and 5 s of recording. The two pauses of 5 s are left out, and so are the 15 s spent
    // waiting for the engine, which only happen to be the same number.
    EXPECT_DOUBLE_EQ(saved.duration, 15);
    EXPECT_EQ(saved.trackStartOffsets, (Offsets{{"microphone", 0.1}, {"system", 0.3}}));
    EXPECT_EQ(saved.pauses, (std::vector<Meeting::Pause>{{10, 5}}));
    EXPECT_EQ(store.speakerActivity(saved), std::nullopt);
    EXPECT_TRUE(log.starting("speakers: ").empty());
    EXPECT_EQ(log.starting("capture: the engine didn't"),
              std::vector<std::string>{"capture: the engine didn't stop within 15 s; the meeting is saved from what is on disk"});
    // The consumers wait for the engine too: 20 s for them, then they are cancelled.
    pass(20'000ms);
    ASSERT_TRUE(drainUntil([&] { return stopped; }));
    EXPECT_TRUE(controller->isIdle());
    EXPECT_TRUE(controller->passes().statuses().count(id));
    // The late stop still completes; its answer is dropped.
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return fakes.capture->stops == 1; }));
    EXPECT_DOUBLE_EQ(store.meeting(id).duration, 15);
}

TEST_F(RecordingStop, TheCalendarAndTheMeetingAppRetitleTheSavedMeeting) {
    using Participant = SpeakerActivity::Participant;
    using Interval = SpeakerActivity::Interval;
    const Meeting::Event review{"Design review", {}, std::nullopt, std::nullopt};
    const SpeakerActivity twoPeople{
        .app = "zoom",
        .participants = {Participant{"a", "Ann", false, std::nullopt}, Participant{"b", "Ben", false, std::nullopt}},
        .speaking = {Interval{"a", 1, 30, std::nullopt, std::nullopt}, Interval{"b", 30, 40, std::nullopt, std::nullopt}}};
    // The title a meeting keeps when neither the calendar nor the meeting app renames it at the
    // stop.
    const std::string timeOfDay = MeetingTitles::timeOfDayMeetingTitle(clock, platform::LocalCalendar());
    // One way of naming a meeting. `certain` means its event was settled before the stop, so the
    // calendar must not be asked again and the title must stay.
    struct Row {
        const char* name;
        std::optional<Meeting::Event> found; // what the calendar has by the time of the stop
        bool certain;
        std::optional<SpeakerActivity> activity;
        std::string title;
    };
    CaptureEngine::SessionResult result = twoTracks();
    // The session's origin is needed to place the meeting app's activity; without one the stop
    // keeps none of it.
    result.origin = 2;
    fakes.capture->result = result;
    for (const Row& row : std::vector<Row>{
             {"an event found at the stop", review, false, std::nullopt, "Design review"},
             {"an event already certain", review, true, std::nullopt, timeOfDay},
             {"the people the meeting app showed", std::nullopt, false, twoPeople, "Zoom meeting with Ann and Ben"},
             {"the event over the people", review, false, twoPeople, "Design review"},
         }) {
        // The calendar is empty during the start and filled only after it, so an event on the
        // saved meeting can only have come from the stop.
        calendar->event.reset();
        startRecording();
        const UUID id = liveID();
        if (row.certain)
            controller->eventsCertain.insert(id);
        if (row.activity) {
            auto monitor = std::make_shared<test::FakeSpeakerMonitor>();
            monitor->activityToFinish = row.activity;
            // The monitor hangs on the live recording, so it has to be put in after the start and
            // before the stop, anew for each row.
            controller->recording()->speakerMonitor = monitor;
        }
        calendar->event = row.found;
        // The rows share one calendar and one log, so what a stop adds is measured against these
        // counts.
        const std::size_t asked = calendar->windows.size();
        const std::size_t logged = log.starting("calendar: ").size();
        run([this] { return controller->stopRecording(); });

        const Meeting saved = store.meeting(id);
        EXPECT_EQ(saved.title, row.title) << row.name;
        EXPECT_EQ(saved.automaticTitle, row.title) << row.name;
        if (row.certain) {
            EXPECT_EQ(calendar->windows.size(), asked) << row.name;
            EXPECT_EQ(saved.event, std::nullopt) << row.name;
        } else {
            // Asked about the recorded span, from 3 h before its start to 1 h after its end.
            ASSERT_EQ(calendar->windows.size(), asked + 1) << row.name;
            // 10,800 s are the 3 h before. The far end is counted from the start too: 60.5 s of
            // recording plus 3,600 s.
            EXPECT_EQ(calendar->windows.back(), std::make_pair(saved.createdAt.addingTimeInterval(-10800),
                                                               saved.createdAt.addingTimeInterval(60.5 + 3600)))
                << row.name;
            EXPECT_EQ(saved.event, row.found) << row.name;
        }
        const std::vector<std::string> calendarLines = log.starting("calendar: ");
        if (row.found && !row.certain) {
            ASSERT_EQ(calendarLines.size(), logged + 1) << row.name;
            // The log names a meeting by the first 8 characters of its id.
            EXPECT_EQ(calendarLines.back(), "calendar: " + id.uuidString().substr(0, 8) + " is a calendar event");
        } else {
            EXPECT_EQ(calendarLines.size(), logged) << row.name;
        }
        // The monitor's times are on the meeting's timeline already, though it starts 2 s into the session.
        std::optional<SpeakerActivity> stored = store.speakerActivity(saved);
        // Ann's interval must still read 1 to 30, not be moved by the origin of 2. The stored copy
        // differs from the monitor's only by the participant keys.
        if (row.activity)
            EXPECT_EQ(stored, row.activity->withParticipantKeys()) << row.name;
        else
            EXPECT_EQ(stored, std::nullopt) << row.name;
    }
}

TEST_F(RecordingStop, ConsumersThatNeverEndAreSalvagedWithoutTheMutedMicrophone) {
    // The caption streams stay open after the audio ends, so the consumers can finish only by
    // being cancelled.
    captions->endsWithTheAudio = false;
    CaptureEngine::SessionResult result = twoTracks();
    result.origin = 2;
    fakes.capture->result = result;
    startRecording();
    const UUID id = liveID();
    auto monitor = std::make_shared<test::FakeSpeakerMonitor>();
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.selfMuted = std::vector<SpeakerActivity::Span>{{5, 10}}; // on the meeting's timeline
    monitor->activityToFinish = activity;
    controller->recording()->speakerMonitor = monitor;
    // Only the first line should go: it is from the microphone and lies within the muted span, 5
    // to 10. The second comes after the span, and the third has the same times as the first but is
    // on the system track, which muting does not touch.
    line(captions->microphone, "Said while muted", 6, 8);
    line(captions->microphone, "Said aloud", 12, 14);
    line(captions->system, "Far side at the same time", 6, 8);

    bool stopped = false;
    start([this] { return controller->stopRecording(); }, stopped);
    // The meeting is saved before the consumers are done, so it already counts as finished while
    // the phase is still finishing.
    ASSERT_TRUE(drainUntil([&] { return controller->recentlyFinishedMeetingID() == id; }));
    ASSERT_EQ(controller->phase(), Phase::finishing());
    EXPECT_EQ(controller->passes().statuses().at(id).stage.kind,
              SessionState::ProcessingStatus::Stage::Kind::finishingCaptions);
    // The consumers get 20 s; the stop must still be waiting 100 ms before that.
    pass(19'900ms);
    EXPECT_FALSE(stopped);
    pass(100ms);
    ASSERT_TRUE(drainUntil([&] { return stopped; }));

    std::optional<TranscriptDocument> interim = store.transcript(id);
    ASSERT_TRUE(interim);
    // Ordered by start time, 6 before 12, though the line at 12 was sent first.
    EXPECT_EQ(texts(*interim), (std::vector<std::string>{"Far side at the same time", "Said aloud"}));
    // The salvaged lines count as a transcript, so the state is transcribed, yet the pass is still
    // listed below.
    EXPECT_EQ(store.meeting(id).state, Meeting::State::transcribed);
    ASSERT_EQ(mutedMicrophone->leftOut.size(), 1u);
    EXPECT_EQ(mutedMicrophone->leftOut[0], (std::vector<SpeakerActivity::Span>{{5, 10}}));
    EXPECT_TRUE(controller->mutedMicrophoneLeftOut.count(id));
    // The activity has a mute span but no participants or speaking intervals, hence the zeros.
    EXPECT_EQ(log.starting("speakers: "), std::vector<std::string>{"speakers: zoom showed 0 others; seen 0s, someone marked speaking 0s"});
    EXPECT_TRUE(controller->passes().statuses().count(id));
}

TEST_F(RecordingStop, AFailedTranscriptWriteKeepsTheMeetingWaitingForItsPass) {
    fakes.capture->result = twoTracks();
    startRecording();
    const UUID id = liveID();
    // A live line gives the stop a transcript to write; without one there would be no write to
    // fail.
    line(captions->system, "Hello", 1, 2);
    // A folder where the transcript goes: the write cannot replace it.
    std::filesystem::create_directories(store.transcriptURL(id) / "in-the-way");
    run([this] { return controller->stopRecording(); });
    ASSERT_TRUE(controller->errorMessage());
    // `rfind` from position 0 finds the text only at the very start, so this checks the prefix.
    // The next check wants a reason after it.
    EXPECT_EQ(controller->errorMessage()->rfind("Saving failed: ", 0), 0u);
    EXPECT_GT(controller->errorMessage()->size(), std::string("Saving failed: ").size());
    EXPECT_EQ(controller->errorRecovery(), std::nullopt);
    // The meeting itself is saved; it must not claim a transcript that never reached the disk.
    EXPECT_EQ(store.meeting(id).state, Meeting::State::needsTranscription);
    EXPECT_TRUE(controller->passes().statuses().count(id));
}

TEST_F(RecordingStop, AFullDiskKeepsSayingWhyItStoppedAndTheStateIsSavedOnceThereIsSpace) {
    fakes.capture->result = twoTracks();
    std::vector<std::string> told;
    controller->onRecordingStopped = [&](const std::string& message) { told.push_back(message); };
    startRecording();
    const UUID id = liveID();
    // Set after the start, which has to save the meeting as recording first. From here on writes
    // of this file fail.
    writer->failing = "meeting.json";
    // The engine's failure alone ends the recording; the test never calls stop.
    fakes.capture->onFailure(CaptureEngine::Failure::write(AudioSource::microphone, "No space left on device"));
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle(); }));

    // The row says why the recording stopped, then that its state is not saved yet, for the library's disk
    // being full and never by the file the save was writing; so does the log.
    const std::string notSaved = "Corvanel couldn't save the meeting because the disk that holds your library is full.";
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(controller->errorMessage());
    EXPECT_TRUE(controller->errorMessage()->starts_with(told[0])) << *controller->errorMessage();
    EXPECT_NE(controller->errorMessage()->find(notSaved), std::string::npos) << *controller->errorMessage();
    EXPECT_EQ(controller->errorMessage()->find("meeting.json"), std::string::npos) << *controller->errorMessage();
    EXPECT_EQ(log.starting("capture: " + id.uuidString().substr(0, 8) + " \u2014 " + notSaved).size(), 1u);
    // The disk still has what the start wrote, since the save at the stop failed.
    EXPECT_EQ(store.meeting(id).state, Meeting::State::recording);
    // No pass over a meeting whose state is not on disk: it would fail on the same disk and hide why.
    EXPECT_FALSE(controller->passes().statuses().count(id));

    // The first retry meets the same full disk and must leave things as they are. The second comes
    // after another such wait, with the writer working again, and succeeds.
    pass(SessionController::stopSaveRetry);
    EXPECT_EQ(store.meeting(id).state, Meeting::State::recording);
    writer->failing.clear();
    pass(SessionController::stopSaveRetry);
    ASSERT_TRUE(drainUntil([&] { return controller->passes().statuses().count(id) > 0; }));
    const Meeting saved = store.meeting(id);
    EXPECT_EQ(saved.state, Meeting::State::needsTranscription);
    // The engine's answer outlives the failed saves: 60.5 comes from its tracks, as in a plain
    // stop.
    EXPECT_DOUBLE_EQ(saved.duration, 60.5);
    EXPECT_EQ(PassQueue::readJournal(defaults), (std::map<std::string, std::int64_t>{{id.uuidString(), 0}}));
    // Saved at last: the notice of the full disk goes.
    EXPECT_FALSE(controller->errorMessage());
}

TEST_F(RecordingStop, QuittingWhileRecordingSavesTheMeetingWithoutAPass) {
    fakes.capture->result = twoTracks();
    startRecording();
    const UUID id = liveID();
    run([this] { return controller->finishBeforeQuit(); });
    EXPECT_TRUE(controller->isTerminating());
    EXPECT_TRUE(controller->isIdle());
    EXPECT_EQ(store.meeting(id).state, Meeting::State::needsTranscription);
    // No pass is started while quitting, but the journal still names the meeting, so its wait is
    // on record.
    EXPECT_TRUE(controller->passes().statuses().empty());
    EXPECT_EQ(PassQueue::readJournal(defaults), (std::map<std::string, std::int64_t>{{id.uuidString(), 0}}));
}

TEST_F(RecordingStop, QuittingWhileIdleOrDuringAStopWaitsOnlyForThatStop) {
    run([this] { return controller->finishBeforeQuit(); });
    EXPECT_TRUE(controller->isTerminating());

    // The first controller is terminating for good, so the second half needs a new one.
    makeController();
    startRecording();
    fakes.capture->stopGate.close();
    bool stopped = false, quit = false;
    start([this] { return controller->stopRecording(); }, stopped);
    // The quit begins while the stop is held at the engine. It must wait for that stop, not start
    // a second one or give up.
    start([this] { return controller->finishBeforeQuit(); }, quit);
    pass(200ms);
    EXPECT_FALSE(quit);
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return stopped; }));
    EXPECT_FALSE(quit);
    // The quit does not end in the same moment as the stop: it takes a little more time to notice,
    // at most 50 ms here.
    pass(50ms);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(controller->passes().statuses().empty());
}

TEST_F(RecordingStop, QuittingWhileStartingKeepsOnlyAudioThatReachedTheDisk) {
    CaptureEngine::SessionResult someAudio;
    // 44,100 frames at 44,100 a second are 1 s; with the start at 0.5 the kept meeting lasts 1.5
    // s. The microphone has no frames and is saved with an offset of 0.
    someAudio.system.totalFrames = 44'100;
    someAudio.system.sampleRate = 44'100;
    someAudio.systemStart = 0.5;
    // What the engine hands back when a start is cut short, and whether the meeting's folder
    // should outlive it.
    struct Case {
        const char* name;
        std::optional<CaptureEngine::SessionResult> result;
        bool kept;
    };
    for (const Case& row : {Case{"no audio yet", std::nullopt, false}, Case{"some audio", someAudio, true}}) {
        makeController();
        fakes.capture->result = row.result;
        bool started = false;
        // The start is left waiting inside the engine, so the quit below arrives before recording
        // has begun.
        ASSERT_TRUE(startHeldAtTheEngine(started)) << row.name;
        const UUID id = liveID();
        bool quit = false;
        start([this] { return controller->finishBeforeQuit(); }, quit);
        // Opened only after the quit has begun. Both the start and the quit have to end, in either
        // order.
        fakes.capture->startGate.open();
        ASSERT_TRUE(drainUntil([&] { return quit && started; })) << row.name;
        EXPECT_TRUE(controller->isIdle()) << row.name;
        EXPECT_EQ(folderExists(id), row.kept) << row.name;
        if (row.kept) {
            const Meeting kept = store.meeting(id);
            EXPECT_EQ(kept.state, Meeting::State::needsTranscription);
            EXPECT_DOUBLE_EQ(kept.duration, 1.5);
            EXPECT_EQ(kept.trackStartOffsets, (Offsets{{"microphone", 0}, {"system", 0.5}}));
        }
        EXPECT_TRUE(controller->passes().statuses().empty()) << row.name;
        // Unlike a quit during a recording, this one leaves no journal entry, even for the meeting
        // that is kept.
        EXPECT_TRUE(PassQueue::readJournal(defaults).empty()) << row.name;
        EXPECT_EQ(controller->errorMessage(), std::nullopt) << row.name;
    }
}

TEST_F(RecordingStop, TheRacesAnswerAtOnceOrAtTheirLimit) {
    std::optional<bool> answer;
    // A static coroutine gets its references as parameters, which live in its frame; a capturing
    // lambda's captures would die with the lambda. `answer` still has to outlive the task, which
    // the wait below sees to.
    struct Runner {
        static Task<void> join(SessionController& controller, std::optional<bool>& answer) {
            answer = co_await controller.raceJoin({}, std::chrono::seconds(20));
        }
    };
    controller->tasks().start([&](std::stop_token) { return Runner::join(*controller, answer); });
    // No time is passed here, so with nothing to join the answer has to be true at once, not after
    // the 20 s.
    ASSERT_TRUE(drainUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

} // namespace
} // namespace corvanel
