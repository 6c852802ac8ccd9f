/*
 * Checks how a recording starts: where its title comes from, what is shown and left behind when a
 * start is refused or fails, and what a cancel or quit during the start does to the new meeting.
 * Most tests go through the controller and compare its phase, message and recovery with the store
 * and the fake engine's counts. Tests that need an unfinished start hold it at the engine's gate,
 * act, and open the gate again. One fixture puts the product's own engine over a fake sound server
 * to check the messages for server errors.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"
#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "CorvanelKit/Tests/Capture/FakeSoundServer.h"

#include <QSignalSpy>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Phase = SessionController::Phase;
using DetectedMeeting = SessionController::DetectedMeeting;
using Recovery = ErrorRecovery::Kind;

class RecordingStart : public test::RoadFixture {};

// The rows fix an order: the tab's meeting name beats an event's title, an event's title beats the
// application's name, and the hour is used when none of them is known.
TEST_F(RecordingStart, TheTitleComesFromTheTabTheEventTheApplicationOrTheHour) {
    const Meeting::Event review{"Design review", {"Ada", "Grace"}, std::nullopt, std::nullopt};
    // An event with an empty title gives the meeting no title, yet it is still stored as the
    // meeting's event.
    const Meeting::Event untitled{"", {"Ada"}, std::nullopt, std::nullopt};
    // Worked out from the test's clock, so the expected title doesn't depend on when the tests
    // run.
    const std::string hour = MeetingTitles::timeOfDayMeetingTitle(clock, platform::LocalCalendar());
    auto origin = [](std::optional<std::string> app, std::optional<std::string> name = std::nullopt) {
        return Meeting::Origin{std::move(app), std::move(name), std::nullopt};
    };
    struct Case {
        const char* name;
        std::optional<DetectedMeeting> detected;
        // What the calendar would answer; the event inside the detected meeting is separate and
        // comes first.
        std::optional<Meeting::Event> calendarEvent;
        std::string title;
        std::optional<Meeting::Event> event;
        // Follows the flag the detected meeting came with. An event found by asking the calendar
        // is not certain.
        bool certain;
    };
    const Case cases[] = {
        {"nothing known", std::nullopt, std::nullopt, hour, std::nullopt, false},
        {"zoom without name or event", DetectedMeeting{"", origin("zoom"), std::nullopt, false}, std::nullopt,
         "Zoom meeting", std::nullopt, false},
        {"an unknown application", DetectedMeeting{"", origin("pigeon"), std::nullopt, false}, std::nullopt, hour,
         std::nullopt, false},
        {"an event without a title", DetectedMeeting{"", origin("teams"), untitled, true}, std::nullopt, "Teams meeting",
         untitled, true},
        {"the tab's meeting name wins", DetectedMeeting{"", origin("googleMeet", "Weekly sync"), review, false},
         std::nullopt, "Weekly sync", review, false},
        {"the calendar's event", DetectedMeeting{"", origin("zoom"), std::nullopt, false}, review, "Design review",
         review, false},
        // The offer's title named the people in the meeting window; a silent one among them stays.
        {"the offer's people", DetectedMeeting{"Zoom meeting with Grace Hopper and Alan Turing", origin("zoom"),
                                               std::nullopt, false, {"Grace Hopper", "Alan Turing"}},
         std::nullopt, "Zoom meeting with Grace Hopper and Alan Turing", std::nullopt, false},
    };
    // The starts' questions only; every stop asks about the recorded span as well.
    std::vector<std::pair<Date, Date>> windows;
    std::vector<CalendarService::Recording> recordings;
    for (const Case& row : cases) {
        controller->setDetectedMeeting(row.detected);
        calendar->event = row.calendarEvent;
        // The logs grow over all rows. Remembering the size before the start, and copying before
        // the stop, keeps the stop's own question out of the copies.
        const std::size_t asked = calendar->windows.size();
        startRecording();
        windows.insert(windows.end(), calendar->windows.begin() + asked, calendar->windows.end());
        recordings.insert(recordings.end(), calendar->recordings.begin() + asked, calendar->recordings.end());
        const Meeting meeting = store.meeting(liveID());
        EXPECT_EQ(meeting.title, row.title) << row.name;
        EXPECT_EQ(meeting.automaticTitle, row.title) << row.name;
        EXPECT_EQ(meeting.event, row.event) << row.name;
        EXPECT_EQ(meeting.origin, row.detected ? row.detected->origin : std::nullopt) << row.name;
        EXPECT_EQ(meeting.state, Meeting::State::recording) << row.name;
        EXPECT_EQ(controller->eventsCertain.count(meeting.id) > 0, row.certain) << row.name;
        // A detected meeting without people leaves the accepted participants unset, which is not
        // the same as an empty list.
        const bool namesPeople = row.detected && !row.detected->participants.empty();
        EXPECT_EQ(meeting.acceptedParticipants,
                  namesPeople ? std::optional(row.detected->participants) : std::nullopt) << row.name;
        run([this] { return controller->stopRecording(); });
        // The stop's own look at the title keeps the people accepted.
        EXPECT_EQ(store.meeting(meeting.id).title, row.title) << row.name;
    }
    // The calendar is asked from three hours before the start to one hour after, with the known application
    // only, and only when the detected meeting brought no event.
    ASSERT_EQ(windows.size(), 5u);
    // Three hours before is 3 × 3600 = 10800 seconds.
    EXPECT_EQ(windows[0], std::make_pair(clock.addingTimeInterval(-10800), clock.addingTimeInterval(3600)));
    // The indexes count questions, not rows. Rows four and five brought their own event and asked
    // nothing, so 0 to 3 are nothing known, zoom, the unknown application and the calendar's
    // event.
    EXPECT_EQ(recordings[1].app, std::optional<std::string>("zoom"));
    EXPECT_EQ(recordings[2].app, std::nullopt);
    EXPECT_EQ(recordings[3].start, clock);
}

TEST_F(RecordingStart, WithoutCalendarAccessTheCalendarIsNotRead) {
    for (auto access : {CalendarService::Access::notAsked, CalendarService::Access::denied}) {
        calendar->allowed = access;
        // The calendar has an event to give, so a meeting without one shows that it was not asked.
        calendar->event = Meeting::Event{"Design review", {}, std::nullopt, std::nullopt};
        startRecording();
        EXPECT_EQ(store.meeting(liveID()).event, std::nullopt);
        run([this] { return controller->stopRecording(); });
    }
    // Looked at after the stops, so it covers their question about the recorded span as well.
    EXPECT_TRUE(calendar->windows.empty());
}

TEST_F(RecordingStart, ARefusedMicrophoneShowsItsSentenceAndLeavesNothing) {
    fakes.microphone->granted = false;
    // The older message has no recovery; the refusal has to replace both parts, not just the text.
    controller->showError("an older message", std::nullopt);
    run([this] { return controller->toggleRecording(); });
    EXPECT_EQ(controller->errorMessage(),
              "Corvanel doesn’t have access to the microphone. Turn it on in the sound settings.");
    EXPECT_EQ(controller->errorRecovery(), ErrorRecovery{Recovery::microphonePrivacy});
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(controller->recording(), nullptr);
    // The refusal comes before the engine is started, so there is nothing to stop.
    EXPECT_EQ(fakes.capture->starts, 0);
    EXPECT_TRUE(store.librarySnapshot().meetings.empty());
    // A hold left behind here would outlive the recording it was meant for.
    EXPECT_FALSE(controller->passes().holds().contains(PassQueue::Holds::recording()));
}

TEST_F(RecordingStart, AnEngineThatCannotStartRemovesTheNewMeeting) {
    using Mic = MicrophoneCapture::MicError;
    using Tap = SystemAudioTap::TapError;
    // The errors have unrelated types, so each is kept as an exception_ptr and thrown by the fake.
    struct Case {
        std::exception_ptr error;
        std::string message;
        std::optional<ErrorRecovery> recovery;
    };
    const Case cases[] = {
        {std::make_exception_ptr(Mic(Mic::Code::noUsableInput)),
         "No microphone is available. Connect or choose one in the sound settings, then try again.",
         ErrorRecovery{Recovery::soundInput}},
        {std::make_exception_ptr(Tap::permissionDenied()),
         "Corvanel doesn’t have access to system audio. Turn it on in the sound settings.",
         ErrorRecovery{Recovery::systemAudioPrivacy}},
        // Not an access problem: the tap's own words, and nothing to open.
        {std::make_exception_ptr(Tap::invalidFormat()), Tap::invalidFormat().what(), std::nullopt},
        {std::make_exception_ptr(Tap::ownProcessUnavailable()), Tap::ownProcessUnavailable().what(), std::nullopt},
        {std::make_exception_ptr(Error("The sound server went away.")), "The sound server went away.", std::nullopt},
    };
    // Each refusal comes from the start, and then from the factory that makes the engine.
    for (std::exception_ptr test::FakeCaptureEngine::Log::*refuser :
         {&test::FakeCaptureEngine::Log::startError, &test::FakeCaptureEngine::Log::createError})
        for (const Case& row : cases) {
            // Both places are cleared first. Otherwise the error of the earlier round, set on the
            // other member, would still be there when the outer loop moves on.
            fakes.capture->startError = nullptr;
            fakes.capture->createError = nullptr;
            (*fakes.capture).*refuser = row.error;
            run([this] { return controller->toggleRecording(); });
            EXPECT_EQ(controller->errorMessage(), row.message);
            EXPECT_EQ(controller->errorRecovery(), row.recovery) << row.message;
            EXPECT_EQ(controller->phase(), Phase::idle()) << row.message;
            EXPECT_TRUE(store.librarySnapshot().meetings.empty()) << row.message;
            // The folder is checked apart from the library, since a meeting gone from the list
            // could still have left its folder on disk.
            EXPECT_TRUE(store.meetingsOnDisk().folders.empty()) << row.message;
        }
}

// The product's capture engine over a sound server that fails the query of one device, as a server that
// is not there, refuses this client or lacks the device would.
class SoundServerStart : public test::RoadFixture {
protected:
    // A device without an entry in the map is answered by the plain fake, so a row breaks one
    // piece and leaves the others working.
    struct FailingServer : test::FakeSoundServer {
        std::map<platform::CaptureDevice, platform::SoundServerError> errors;
        platform::CaptureDeviceInfo device(platform::CaptureDevice which) override {
            if (auto found = errors.find(which); found != errors.end())
                throw found->second;
            return FakeSoundServer::device(which);
        }
    };
    // The order matters: the old controller goes first, then the engine factory is replaced, and
    // the new controller is built from the changed services. The server member already exists
    // here, because members are initialized before the constructor's body runs.
    SoundServerStart() {
        controller.reset();
        services.captureEngines = SessionServices::soundServerEngines(server);
        makeController();
    }
    // Shared with the engine factory, so a test can change the errors between two starts without
    // building a new controller.
    std::shared_ptr<FailingServer> server = std::make_shared<FailingServer>();
};

TEST_F(SoundServerStart, EachMissingPieceHasItsOwnMessageAndTheLogKeepsTheReason) {
    using Error = platform::SoundServerError;
    using Device = platform::CaptureDevice;
    struct Case {
        const char* name;
        Device failing;
        Error error;
        std::string message;
        // The log line naming the client library's reason, when the server itself failed.
        std::optional<std::string> logged;
    };
    // The sentence depends on the device as well as on the code. The last two rows have the same
    // code, call and reason, but a failing default input means no microphone, while a failing
    // system output means no output to record from. The missing microphone is the one row that
    // leaves no log line.
    const Case cases[] = {
        {"no server", Device::defaultInput, Error(Error::Code::unavailable, "pa_context_connect", 6, "Connection refused"),
         "Corvanel can’t reach the sound server, so there is nothing to record from. Check that the sound server "
         "(PipeWire or PulseAudio) is running, then try again.",
         "capture: the recording could not start — sound server: pa_context_connect failed (6: Connection refused)"},
        {"server refusing", Device::defaultInput, Error(Error::Code::accessDenied, "pa_context_connect", 1, "Access denied"),
         "The sound server refused Corvanel, so there is nothing to record from. Check that the sound server lets "
         "this user record, then try again.",
         "capture: the recording could not start — sound server: pa_context_connect failed (1: Access denied)"},
        {"no microphone", Device::defaultInput, Error(Error::Code::noDevice, "pa_context_get_server_info", 5, "No such entity"),
         "No microphone is available. Connect or choose one in the sound settings, then try again.", std::nullopt},
        {"no monitor source", Device::systemOutput,
         Error(Error::Code::noDevice, "pa_context_get_server_info", 5, "No such entity"),
         "The sound server has no output to record the computer’s audio from. Choose an output in the sound "
         "settings, then try again.",
         "capture: the recording could not start — sound server: pa_context_get_server_info failed (5: No such entity)"},
    };
    for (const Case& row : cases) {
        // emplace keeps an entry that is already there, and three rows fail the same device, so
        // without the clear they would all see the first row's error.
        server->errors.clear();
        server->errors.emplace(row.failing, row.error);
        // The log runs on through all rows, so a row is judged by how many lines it adds.
        const std::size_t linesBefore = log.starting("capture: the recording could not start").size();
        run([this] { return controller->toggleRecording(); });
        EXPECT_EQ(controller->errorMessage(), row.message) << row.name;
        EXPECT_EQ(controller->phase(), Phase::idle()) << row.name;
        EXPECT_TRUE(store.meetingsOnDisk().folders.empty()) << row.name;
        const std::vector<std::string> lines = log.starting("capture: the recording could not start");
        if (row.logged) {
            // Asserted, not just expected, because back() on an empty list would be undefined.
            ASSERT_EQ(lines.size(), linesBefore + 1) << row.name;
            EXPECT_EQ(lines.back(), *row.logged) << row.name;
        } else {
            EXPECT_EQ(lines.size(), linesBefore) << row.name;
        }
    }
}

TEST_F(RecordingStart, AFailureBeforeTheStartReturnedStopsTheRecordingOnceItHasStarted) {
    // Reports the failure from inside the engine's start, before the controller has its answer.
    // The lambda holds a plain pointer because it is stored in the very object it points to; a
    // shared pointer there would keep that object alive for good.
    fakes.capture->duringStart = [log = fakes.capture.get()] {
        log->onFailure(CaptureEngine::Failure::microphoneConfigurationChanged());
    };
    std::vector<Phase> phases;
    // Notes the phase at each signal, so a phase that lasts just a moment is caught too.
    QObject::connect(controller.get(), &SessionController::phaseChanged,
                     [&] { phases.push_back(controller->phase()); });
    run([this] { return controller->toggleRecording(); });
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle() && fakes.capture->stops == 1; }));
    // Recording still appears between starting and finishing: the early failure is kept until the
    // start has completed and then stops the recording the usual way.
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::starting(), Phase::recording(clock), Phase::finishing(), Phase::idle()}));
    EXPECT_EQ(controller->errorMessage(),
              "Recording stopped because the microphone configuration changed or the input device disconnected. "
              "Audio up to that point was preserved. Check the input in the sound settings, then start a new "
              "recording.");
    auto meetings = store.librarySnapshot().meetings;
    // The failed recording keeps its meeting, which then waits for transcription.
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].state, Meeting::State::needsTranscription);
}

TEST_F(RecordingStart, AFailureWhileRecordingStopsItAndALaterOneOnlyChangesTheMessage) {
    // Holds the stop, so that the second failure finds the recording still finishing.
    fakes.capture->stopGate.close();
    startRecording();
    fakes.capture->onFailure(CaptureEngine::Failure::bufferOverflow(AudioSource::system));
    // The second failure is sent only after this phase is reached; sent earlier, it could be the
    // one that causes the stop.
    ASSERT_TRUE(drainUntil([&] { return controller->phase() == Phase::finishing(); }));
    fakes.capture->onFailure(CaptureEngine::Failure::write(AudioSource::microphone, "Disk full."));
    const std::string diskFull =
        "Recording stopped because Corvanel could not save microphone audio. Check available disk space before "
        "trying again. Audio up to the failure was preserved. Disk full.";
    // The later failure replaces the message of the first one, although the recording is already
    // stopping.
    EXPECT_TRUE(drainUntil([&] { return controller->errorMessage() == diskFull; })) << controller->errorMessage().value_or("");
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle(); }));
    // One stop for two failures.
    EXPECT_EQ(fakes.capture->stops, 1);
    // After the recording ended, a failure does nothing.
    const auto shown = controller->errorMessage();
    // The engine's callback can still be called after the recording has ended; the message on show
    // has to stay as it is.
    fakes.capture->onFailure(CaptureEngine::Failure::bufferOverflow(AudioSource::system));
    letAnswersArrive();
    EXPECT_EQ(controller->errorMessage(), shown);
}

// The sentence is made by a static function, so this needs neither fixture nor recording.
TEST(RecordingFailure, EachWayARecordingStopsHasItsSentence) {
    using Failure = CaptureEngine::Failure;
    struct Case {
        Failure failure;
        std::string message;
    };
    // The interruption is rounded to one decimal, 12.34 to 12.3, and a failure that carries its
    // own text has it added at the end.
    const Case cases[] = {
        {Failure::timelineDiscontinuity(AudioSource::system, 12.34),
         "Recording stopped after a 12.3-second interruption in computer audio. Audio up to that point was preserved "
         "without collapsing the missing time. This can happen if the computer sleeps or an audio device stalls; start "
         "a new recording after audio resumes."},
        {Failure::bufferOverflow(AudioSource::microphone),
         "Recording stopped because saving microphone audio could not keep up. Audio up to that point was preserved. "
         "Check available disk space and storage health before trying again."},
        {Failure::write(AudioSource::system, "No space left."),
         "Recording stopped because Corvanel could not save computer audio. Check available disk space before trying "
         "again. Audio up to the failure was preserved. No space left."},
        {Failure::microphoneCaptureFailed("The input vanished."),
         "Recording stopped because Corvanel could not preserve a continuous microphone track. Audio up to that point "
         "was preserved. The input vanished."},
        {Failure::systemAudioCaptureFailed("Rate changed."),
         "Recording stopped because system audio changed to a format Corvanel could not save continuously. Audio up to "
         "that point was preserved. Rate changed."},
    };
    for (const Case& row : cases)
        EXPECT_EQ(SessionController::captureFailureMessage(row.failure), row.message);
}

TEST_F(RecordingStart, ACancelDuringTheEngineStartLeavesTheMeetingToTheCancel) {
    bool started = false;
    ASSERT_TRUE(startHeldAtTheEngine(started));
    // Read while the start is held, because the idle controller no longer has a live meeting to
    // ask for.
    const UUID id = *controller->liveMeetingID();
    // While a recording is starting, the toggle means cancel.
    run([this] { return controller->toggleRecording(); }); // the cancel: nothing reached the disk
    // The controller is idle and the folder gone while the engine's start is still held at the
    // gate.
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_FALSE(folderExists(id));
    // Now the start completes for a recording that no longer exists. It must not bring back the
    // phase or show an error, but the engine it started has to be stopped, once.
    fakes.capture->startGate.open();
    ASSERT_TRUE(drainUntil([&] { return started; }));
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(fakes.capture->stops, 1);
    EXPECT_TRUE(controller->passes().statuses().empty());
}

TEST_F(RecordingStart, ACancelAfterFramesOnOneTrackKeepsThatTrackAsAMeeting) {
    CaptureEngine::SessionResult result;
    // 96,000 frames at 48,000 a second are 2.0 seconds. The track begins 0.25 seconds in, so the
    // meeting lasts 2.25. The system track gets no frames and keeps the offset 0.
    result.microphone.totalFrames = 96'000;
    result.microphone.sampleRate = 48'000;
    result.microphoneStart = 0.25;
    fakes.capture->result = result;
    bool started = false;
    ASSERT_TRUE(startHeldAtTheEngine(started));
    const UUID id = *controller->liveMeetingID();
    bool cancelled = false;
    // Launched without waiting, because this cancel doesn't return until the engine's gate is
    // opened.
    start([this] { return controller->cancelSetup(); }, cancelled);
    // A second cancel while the first one waits for the engine does nothing.
    run([this] { return controller->cancelSetup(); });
    fakes.capture->startGate.open();
    // Both tasks have to end before the store is read: the start that was given up and the cancel
    // that saves its audio.
    ASSERT_TRUE(drainUntil([&] { return cancelled && started; }));
    const Meeting kept = store.meeting(id);
    EXPECT_EQ(kept.state, Meeting::State::needsTranscription);
    EXPECT_DOUBLE_EQ(kept.duration, 2.25);
    EXPECT_EQ(kept.trackStartOffsets, (std::map<std::string, double>{{"microphone", 0.25}, {"system", 0}}));
    EXPECT_EQ(controller->phase(), Phase::idle());
    // The kept meeting waits for the user: no pass is queued for it, and the journal has none to
    // take up later.
    EXPECT_TRUE(controller->passes().statuses().empty());
    EXPECT_TRUE(PassQueue::readJournal(defaults).empty());
    ASSERT_EQ(controller->meetings().size(), 1u);
    EXPECT_EQ(controller->meetings()[0].id, id);
}

TEST_F(RecordingStart, AStartGivenUpWhoseFolderWentAwayTellsACancelAndLogsAQuit) {
    CaptureEngine::SessionResult someAudio;
    someAudio.microphone.totalFrames = 48'000;
    someAudio.microphone.sampleRate = 48'000;
    // Two things choose the outcome: a cancel shows its sentence while a quit writes to the log,
    // and the presence of audio decides whether removing the folder or saving the meeting is what
    // fails.
    struct Case {
        const char* name;
        bool quit;
        std::optional<CaptureEngine::SessionResult> result;
        std::string shown;
        std::string logged;
    };
    const Case cases[] = {
        {"a cancel before any audio", false, std::nullopt,
         "Recording setup was cancelled, but Corvanel could not remove its empty meeting folder. ", ""},
        {"a cancel after some audio", false, someAudio,
         "Recording setup was cancelled, but Corvanel could not update the recovered meeting. Its audio files were "
         "left untouched. ",
         ""},
        {"a quit before any audio", true, std::nullopt, "", "capture: could not remove cancelled startup — "},
        {"a quit after some audio", true, someAudio, "", "capture: could not save startup audio during Quit — "},
    };
    for (const Case& row : cases) {
        // Counted before the row begins, so that the lines of earlier rows can be cut off below.
        const std::size_t loggedBefore = log.starting("capture: could not").size();
        // A new controller for each row, so a message or a quit from the row before doesn't carry
        // over.
        makeController();
        fakes.capture->result = row.result;
        bool started = false;
        ASSERT_TRUE(startHeldAtTheEngine(started)) << row.name;
        // The folder goes away while the start is held. Both ways of giving up need it, one to
        // remove it and one to update the meeting inside.
        std::filesystem::remove_all(store.directory(liveID()));
        bool givenUp = false;
        if (row.quit)
            start([this] { return controller->finishBeforeQuit(); }, givenUp);
        else
            start([this] { return controller->cancelSetup(); }, givenUp);
        fakes.capture->startGate.open();
        ASSERT_TRUE(drainUntil([&] { return givenUp && started; })) << row.name;
        EXPECT_TRUE(controller->isIdle()) << row.name;
        // The store's own words follow the sentence.
        const std::string shown = controller->errorMessage().value_or("");
        // Compares the beginning alone, because the store's text varies.
        EXPECT_EQ(shown.substr(0, row.shown.size()), row.shown) << row.name;
        // For a quit the expected beginning is empty and the check above passes with any message.
        // Here both sides must then be false, so the message has to be empty too; for a cancel,
        // something must follow the sentence.
        EXPECT_EQ(shown.size() > row.shown.size(), !row.shown.empty()) << row.name;
        std::vector<std::string> logged = log.starting("capture: could not");
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(loggedBefore));
        if (row.logged.empty()) {
            EXPECT_TRUE(logged.empty()) << row.name;
        } else {
            // Exactly one line, asserted because the checks below read the first element.
            ASSERT_EQ(logged.size(), 1u) << row.name;
            EXPECT_EQ(logged[0].substr(0, row.logged.size()), row.logged) << row.name;
            EXPECT_GT(logged[0].size(), row.logged.size()) << row.name;
        }
    }
}

TEST_F(RecordingStart, ImportsAndModelRemovalsRefuseAStartButARunningPassDoesNot) {
    // The two blocks are tried one at a time, with the first lifted before the second is set, so
    // each has to refuse by itself.
    controller->setImportingLibrary(true);
    run([this] { return controller->startRecording(); });
    EXPECT_EQ(controller->phase(), Phase::idle());
    controller->setImportingLibrary(false);
    controller->setRemovingDownloadedModels(true);
    run([this] { return controller->startRecording(); });
    EXPECT_EQ(controller->phase(), Phase::idle());
    // Both refusals are silent: no message is shown.
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(fakes.capture->starts, 0);
    controller->setRemovingDownloadedModels(false);
    // A pass in the queue is no reason to refuse; the start after it has to succeed.
    controller->queuePass(UUID::random(), false);
    startRecording();
    // A start while one runs does nothing.
    run([this] { return controller->startRecording(); });
    // Counts the whole test: the two refused starts and the repeated one never reached the engine.
    EXPECT_EQ(fakes.capture->starts, 1);
}

TEST_F(RecordingStart, LiveCaptionsGetTheUsersFullNameAndTheRecordingsClock) {
    startRecording();
    // The vocabulary arrives some time after the start, so it is waited for. The condition takes
    // the lock anew at each try and frees it in between.
    ASSERT_TRUE(drainUntil([&] {
        std::lock_guard lock(captions->mutex);
        return !captions->vocabularies.empty();
    }));
    // Held to the end of the test, because words refers to a list inside the guarded object.
    std::lock_guard lock(captions->mutex);
    const auto& words = captions->vocabularies[0];
    EXPECT_NE(std::find(words.begin(), words.end(), "Ada Lovelace"), words.end());
    // Lines are placed in session seconds, which the engine counts; a host clock would put them hours late.
    ASSERT_TRUE(captions->sessionSeconds);
    // Host time goes in as nanoseconds and comes out as seconds: 2,500,000,000 becomes 2.5.
    EXPECT_DOUBLE_EQ(captions->sessionSeconds(2'500'000'000), 2.5);
}

} // namespace
} // namespace corvanel
