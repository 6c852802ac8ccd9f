#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QSignalSpy>

#include <mutex>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Kind = TranscriptionEvent::Kind;
using CaptionState = SessionController::LiveCaptionState;
using Speaker = SessionState::LiveSpeaker;
using Shown = std::optional<Speaker>;

// A meeting application that shows one participant speaking, whatever the span asked about.
class ShowingMonitor final : public MeetingSpeakerMonitorService {
public:
    void show(Shown speaker) {
        std::lock_guard lock(mutex_);
        speaking_ = std::move(speaker);
    }
    void pause() override {}
    void resume() override {}
    std::optional<SpeakerActivity> finish() override { return std::nullopt; }
    void start() override {}
    std::optional<SpeakerActivity> currentActivity() override { return std::nullopt; }
    std::optional<SessionState::LiveSpeaker> activity(double, double) override {
        std::lock_guard lock(mutex_);
        return speaking_;
    }

private:
    std::mutex mutex_;
    Shown speaking_;
};

// One thing that happens to a recording's captions: an event on a track, what the meeting application
// shows from now on, or the 1.6 s after which a finished system line is named from the application.
struct CaptionStep {
    enum class What { event, appShows, appNamesLastLine, trackEnds } what = What::event;
    AudioSource track = AudioSource::system;
    TranscriptionEvent event;
    Shown speaker;
};

CaptionStep onTrack(AudioSource track, Kind kind, std::string text = {}, std::optional<double> start = {},
             std::optional<double> end = {}, std::int64_t voice = 0) {
    CaptionStep step;
    step.track = track;
    step.event.kind = kind;
    step.event.text = std::move(text);
    step.event.start = start;
    step.event.end = end;
    step.event.voice = voice;
    return step;
}
CaptionStep mic(std::string text, std::optional<double> start, std::optional<double> end) {
    return onTrack(AudioSource::microphone, Kind::finalText, std::move(text), start, end);
}
CaptionStep sys(std::string text, std::optional<double> start, std::optional<double> end) {
    return onTrack(AudioSource::system, Kind::finalText, std::move(text), start, end);
}
CaptionStep hearing(std::string text, double start, double end) {
    return onTrack(AudioSource::system, Kind::volatileText, std::move(text), start, end);
}
CaptionStep voice(AudioSource track, double start, double end, std::int64_t number) {
    return onTrack(track, Kind::voice, {}, start, end, number);
}
CaptionStep someoneElse(double start, double end) { return onTrack(AudioSource::microphone, Kind::someoneElse, {}, start, end); }
CaptionStep named(std::int64_t number, std::string name) {
    return onTrack(AudioSource::microphone, Kind::voiceNamed, std::move(name), {}, {}, number);
}
CaptionStep ready(AudioSource track) { return onTrack(track, Kind::ready); }
CaptionStep appShows(Shown speaker) {
    return {CaptionStep::What::appShows, AudioSource::system, {}, std::move(speaker)};
}
CaptionStep appNamesLastLine() { return {CaptionStep::What::appNamesLastLine}; }
CaptionStep ends(AudioSource track) { return {CaptionStep::What::trackEnds, track}; }

const AudioSource microphone = AudioSource::microphone;
const AudioSource system = AudioSource::system;
const Speaker ann{"zoom:ann", "Ann"};
const Speaker bo{"zoom:bo", "Bo"};
Speaker numbered(std::int64_t voice) { return {"voice-" + std::to_string(voice), "Speaker " + std::to_string(voice)}; }

class LiveCaptionRoad : public test::RoadFixture {
protected:
    LiveCaptions& live() { return controller->recording()->captions; }

    // Feeds the step through the controller and plays the main thread until the captions took it.
    void play(const CaptionStep& step, ShowingMonitor& monitor, Shown& showing) {
        LiveCaptions& model = live();
        switch (step.what) {
        case CaptionStep::What::appShows:
            monitor.show(step.speaker);
            showing = step.speaker;
            return;
        case CaptionStep::What::appNamesLastLine: {
            const UUID last = lastSystemLine();
            pass(1600ms);
            ASSERT_TRUE(drainUntil([&] { return model.appNamed().count(last) > 0; }));
            return;
        }
        case CaptionStep::What::trackEnds:
            (step.track == microphone ? captions->microphone : captions->system)->finish();
            ASSERT_TRUE(drainUntil([&] { return model.state() == CaptionState::unavailable; }));
            return;
        case CaptionStep::What::event:
            break;
        }
        const TranscriptionEvent& event = step.event;
        const std::size_t lines = model.lines().size();
        (step.track == microphone ? captions->microphone : captions->system)->send(event);
        const double start = event.start.value_or(0), end = event.end.value_or(0);
        auto line = [&] { return LiveCaptions::findCaptionUtterance(model.lines(), step.track, start, end); };
        switch (event.kind) {
        case Kind::finalText:
            ASSERT_TRUE(drainUntil([&] { return model.lines().size() == lines + 1; }));
            break;
        case Kind::volatileText:
            ASSERT_TRUE(drainUntil([&] {
                auto shown = model.inProgress().find(step.track);
                return shown != model.inProgress().end() && shown->second.text == event.text;
            }));
            // A line long enough is named from the application while it is heard.
            if (showing && end - start >= 1.5) {
                ASSERT_TRUE(drainUntil([&] { return model.inProgressSpeaker() == showing; }));
            }
            break;
        case Kind::voice:
            ASSERT_TRUE(line());
            ASSERT_TRUE(drainUntil([&] {
                auto number = model.voices().find(line()->id);
                return number != model.voices().end() && number->second == event.voice;
            }));
            break;
        case Kind::someoneElse:
            ASSERT_TRUE(line());
            ASSERT_TRUE(drainUntil([&] { return model.someoneElse().count(line()->id) > 0; }));
            break;
        case Kind::voiceNamed:
            ASSERT_TRUE(drainUntil([&] {
                auto name = model.voiceNames().find(event.voice);
                return name != model.voiceNames().end() && name->second == event.text;
            }));
            break;
        case Kind::ready:
            ASSERT_TRUE(drainUntil([&] { return step.track == microphone ? model.microphoneReady() : model.systemReady(); }));
            break;
        case Kind::inputStarted:
            break;
        }
    }
    UUID lastSystemLine() {
        const auto& lines = live().lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->source == system)
                return it->id;
        ADD_FAILURE() << "no system line";
        return {};
    }
};

TEST_F(LiveCaptionRoad, EventsOfBothTracksLabelTheLinesAsTheRoomAndTheMeetingApplicationTell) {
    struct Case {
        const char* name;
        std::vector<CaptionStep> steps;
        std::vector<Shown> shown; // for every line, in order
        int revisions = 0;
        std::set<std::size_t> voiceLabelled = {};
        Shown inProgressSpeaker = std::nullopt;
        std::map<std::size_t, std::int64_t> voices = {}; // checked when not empty
        std::vector<std::pair<double, double>> spans = {}; // checked when not empty
        std::optional<CaptionState> state = std::nullopt;
    };
    const Case cases[] = {
        {"one room voice stays the user's until a second voice is heard",
         {mic("Hello", 1, 2), voice(microphone, 1, 2, 1), mic("Hi", 3, 4), voice(microphone, 3, 4, 2)},
         {numbered(1), numbered(2)},
         2},
        {"one room voice stays the user's until one of its lines is someone else's",
         {mic("Hello", 1, 2), voice(microphone, 1, 2, 1), mic("Hi", 3, 4), voice(microphone, 3, 4, 1),
          someoneElse(3, 4)},
         {numbered(1), numbered(1)},
         2},
        {"a room voice remembered as You shows no label",
         {mic("Hello", 1, 2), voice(microphone, 1, 2, 1), mic("Hi", 3, 4), voice(microphone, 3, 4, 2),
          named(1, "You")},
         {std::nullopt, numbered(2)},
         4},
        {"a room voice remembered by name shows it",
         {mic("Hello", 1, 2), voice(microphone, 1, 2, 1), named(1, "Grace")},
         {Speaker{"voice-1", "Grace"}},
         2},
        {"someone else's line without a voice shows Others",
         {mic("Hello", 1, 2), someoneElse(1, 2)},
         {Speaker{"others", "Others"}},
         1},
        {"the first system line ends the room labels and keeps its in-progress speaker",
         {mic("Hello", 1, 2), voice(microphone, 1, 2, 1), mic("Hi", 3, 4), voice(microphone, 3, 4, 2), appShows(ann),
          hearing("Good", 5, 7), sys("Good morning", 5, 8)},
         {std::nullopt, std::nullopt, ann},
         5},
        {"a finished line that took the in-progress speaker ignores its voice but keeps the number",
         {appShows(ann), hearing("Hi", 0, 2), sys("Hi all", 0, 3), voice(system, 0, 3, 3), appShows(std::nullopt),
          sys("Next", 4, 6), voice(system, 4, 6, 3)},
         {ann, numbered(3)},
         2,
         {1},
         std::nullopt,
         {{0, 3}, {1, 3}}},
        {"a voice the application clearly leads shows the participant",
         {sys("One", 0, 4), voice(system, 0, 4, 1), appShows(bo), appNamesLastLine(), appShows(std::nullopt),
          sys("Two", 5, 6), voice(system, 5, 6, 1)},
         {bo, bo},
         3,
         {1}},
        {"a system line named by the application after 1.6 s no longer follows its voice",
         {appShows(bo), sys("Two", 5, 6), appNamesLastLine(), appShows(std::nullopt), sys("One", 7, 11),
          voice(system, 7, 11, 1), voice(system, 5, 6, 1), named(1, "Cy")},
         {bo, Speaker{"voice-1", "Cy"}},
         4,
         {1},
         std::nullopt,
         {{0, 1}, {1, 1}}},
        {"a remembered name labels a voice the application does not lead",
         {sys("One", 0, 2), voice(system, 0, 2, 1), named(1, "Cy")},
         {Speaker{"voice-1", "Cy"}},
         3,
         {0}},
        {"an unfinished line keeps its application speaker while its start stays",
         {appShows(ann), hearing("Wel", 10, 12), appShows(std::nullopt), hearing("Welcome", 10, 13)},
         {},
         0,
         {},
         ann},
        {"an unfinished line with a new start drops the application speaker",
         {appShows(ann), hearing("Wel", 10, 12), appShows(std::nullopt), hearing("Next", 14, 16)},
         {},
         0},
        {"lines without a start or an end",
         {sys("First", 2, 5), sys("Second", std::nullopt, std::nullopt), mic("Me", std::nullopt, 3),
          mic("Back", 9, 7)},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         0,
         {},
         std::nullopt,
         {},
         {{2, 5}, {5, 5}, {0, 3}, {9, 9}}},
        {"one track ready keeps the captions preparing", {ready(system)}, {}, 0, {}, std::nullopt, {}, {},
         CaptionState::preparing},
        {"both tracks ready", {ready(system), ready(microphone)}, {}, 0, {}, std::nullopt, {}, {}, CaptionState::ready},
        {"unavailable stays", {ready(system), ends(system), ready(microphone)}, {}, 0, {}, std::nullopt, {}, {},
         CaptionState::unavailable},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        startRecording();
        auto monitor = std::make_shared<ShowingMonitor>();
        controller->recording()->speakerMonitor = monitor;
        LiveCaptions& model = live();
        QSignalSpy revisions(&model, &LiveCaptions::speakerRevisionChanged);
        Shown showing;
        for (const CaptionStep& step : row.steps) {
            play(step, *monitor, showing);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        const auto& lines = model.lines();
        ASSERT_EQ(lines.size(), row.shown.size());
        std::set<std::size_t> voiceLabelled;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto speaker = model.speakers().find(lines[i].id);
            EXPECT_EQ(speaker == model.speakers().end() ? Shown() : Shown(speaker->second), row.shown[i]) << "line " << i;
            if (model.voiceLabelled().count(lines[i].id))
                voiceLabelled.insert(i);
            if (!row.voices.empty()) {
                auto number = model.voices().find(lines[i].id);
                EXPECT_EQ(number == model.voices().end() ? std::nullopt : std::optional(number->second),
                          row.voices.count(i) ? std::optional(row.voices.at(i)) : std::nullopt)
                    << "line " << i;
            }
            if (!row.spans.empty()) {
                EXPECT_EQ(std::pair(lines[i].start, lines[i].end), row.spans.at(i)) << "line " << i;
            }
        }
        EXPECT_EQ(voiceLabelled, row.voiceLabelled);
        EXPECT_EQ(model.inProgressSpeaker(), row.inProgressSpeaker);
        EXPECT_EQ(revisions.count(), row.revisions);
        EXPECT_EQ(model.speakerRevision(), row.revisions);
        if (row.state) {
            EXPECT_EQ(model.state(), *row.state);
        }
        run([this] { return controller->stopRecording(); });
    }
}

TEST_F(LiveCaptionRoad, TheSalvagedTranscriptOfAStoppedRecordingKeepsTheLiveSpeakers) {
    CaptureEngine::SessionResult result;
    result.microphone.totalFrames = 480'000;
    result.microphone.sampleRate = 48'000;
    result.system.totalFrames = 480'000;
    result.system.sampleRate = 48'000;
    fakes.capture->result = result;
    startRecording();
    const UUID id = liveID();
    auto monitor = std::make_shared<ShowingMonitor>();
    controller->recording()->speakerMonitor = monitor;
    Shown showing;
    for (const CaptionStep& step : {appShows(ann), sys("Thanks", 0, 2), appNamesLastLine(), appShows(std::nullopt),
                             sys("We start", 3, 5), voice(system, 3, 5, 2), mic("Glad to be here", 6, 7)}) {
        play(step, *monitor, showing);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    run([this] { return controller->stopRecording(); });

    std::optional<TranscriptDocument> interim = store.transcript(id);
    ASSERT_TRUE(interim);
    ASSERT_EQ(interim->utterances.size(), 3u);
    EXPECT_EQ(interim->utterances[0].speaker, SpeakerID{"live-zoom:ann"});
    EXPECT_EQ(interim->utterances[1].speaker, SpeakerID{"live-voice-2"});
    EXPECT_EQ(interim->utterances[2].speaker, SpeakerID::you());
    EXPECT_EQ(interim->speakers.at("live-voice-2").name, "Speaker 2");
    EXPECT_EQ(interim->speakers.at("live-zoom:ann").name, "Ann");
}

} // namespace
} // namespace corvanel
