/*
 * Runs CallPass::identifySpeakers on a made-up call and checks the log, the progress, the outcomes
 * and what the library holds afterwards. Each voice is a constant sample level that the scripted
 * models recognize, so no trained model is needed. The fixture prepares a meeting, its lines and
 * the samples; a test changes the input, the models or the stored activity first and then calls
 * run(), which records the callbacks. Line times are meeting times, 2 s ahead of the positions in
 * the system track.
 */
#include "CorvanelKit/Passes/CallSpeakers.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Passes/RoomVoices.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

namespace corvanel {
namespace {

using test::roomTrack;

// Voices by the level of their samples: the far side's A and B and a C who never says a line, the user U,
// and S, someone in the user's room after the call.
constexpr float levelA = 0.3f, levelB = -0.3f, levelU = 0.6f, levelS = -0.6f, levelC = 0.9f;
// The order fixes each voice's number: A 0, B 1, U 2, S 3, C 4. The segmenter's columns and the
// embedder's axes follow from it.
constexpr float levels[] = {levelA, levelB, levelU, levelS, levelC};

// The levels lie at least 0.3 apart, so at most one is within 0.05 of a sample; silence at 0
// matches none.
std::optional<std::size_t> voiceOf(float level) {
    for (std::size_t i = 0; i < std::size(levels); ++i)
        if (std::abs(level - levels[i]) < 0.05f)
            return i;
    return std::nullopt;
}

// The segmenter hears in each frame the voice of its middle sample, in a column of its own; the embedder
// answers a stretch with the share of each voice in it, so voice i lies along axis i.
std::shared_ptr<test::ScriptedDiarizerModels> scriptedModels() {
    auto models = std::make_shared<test::ScriptedDiarizerModels>();
    models->segments = [](std::span<const float> chunk, int) {
        // 589 frames of 270 samples span 159030 samples, just under 10 s at 16 kHz. With three
        // columns, S shares column 0 with A, and C shares column 1 with B.
        WindowDiarizer::Frames frames(589, std::vector<float>(3, 0.0f));
        // The index is held to the chunk's last sample, so the frames beyond a shorter chunk
        // repeat that sample's voice. A frame on silence keeps its zeros.
        for (std::size_t r = 0; r < frames.size(); ++r)
            if (const auto voice = voiceOf(chunk[std::min(chunk.size() - 1, r * 270 + 135)]))
                frames[r][*voice % 3] = 0.9f;
        return std::vector<WindowDiarizer::Frames>{frames};
    };
    models->embed = [](std::span<const float> samples) -> std::optional<std::vector<float>> {
        // A stretch of B alone gives 1 on axis 1 and 0 elsewhere; one that is half A and half B
        // gives about 0.71 on axes 0 and 1. Stretches of one pure voice thus get equal vectors,
        // hence the distances of 0.00 in the tail's log lines.
        std::vector<float> shares(8, 0.0f);
        double norm = 0;
        for (float s : samples)
            if (const auto voice = voiceOf(s))
                shares[*voice] += 1;
        for (float v : shares)
            norm += double(v) * v;
        // No sample of a known voice: there is no embedding to give, and the division below would
        // be by zero.
        if (norm == 0)
            return std::nullopt;
        for (float& v : shares)
            v = float(v / std::sqrt(norm));
        return shares;
    };
    return models;
}

Utterance line(AudioSource source, std::string text, double start, double end, bool isFinal = true) {
    Utterance made{UUID::random(), source, std::nullopt, std::move(text), start, end, isFinal};
    // Microphone lines come in already marked as the user's; system lines have no speaker until
    // the step gives them one.
    if (source == AudioSource::microphone)
        made.speaker = SpeakerID::you();
    return made;
}

SpeakerActivity::Participant participant(std::string id, std::optional<std::string> name) {
    return {std::move(id), std::move(name), false, std::nullopt};
}

std::string speakerOf(const Utterance& u) { return u.speaker ? u.speaker->rawValue : "-"; }

// A call of 2 s offset on the system track: A speaks 0-20 s of it and B 20-40 s, C 40-50 s without a line
// (meeting time 2-52 s); the user speaks 44-58 s on the microphone.
class CallSpeakers : public ::testing::Test {
protected:
    CallSpeakers() : store(folder.path() / "Library", writer) {
        meeting.id = UUID::random();
        meeting.title = "Release";
        meeting.createdAt = Date{800000000};
        meeting.state = Meeting::State::needsTranscription;
        store.create(meeting);

        systemTrack = roomTrack(50, {{0, 20, levelA}, {20, 40, levelB}, {40, 50, levelC}});
        input.meeting = meeting;
        // Less the offset of 2 s, the first two lines lie at 1-6 s and 7-13 s of the track, in A's
        // stretch, and the others at 21-27 s and 29-35 s, in B's.
        input.systemLines = {line(AudioSource::system, "We should ship the release on Friday.", 3, 8),
                             line(AudioSource::system, "The tests are green on every machine.", 9, 15),
                             line(AudioSource::system, "I would rather wait for the audit.", 23, 29),
                             line(AudioSource::system, "Then Monday is the earliest we can do.", 31, 37)};
        input.microphoneLines = {line(AudioSource::microphone, "Monday works for me as well, I think.", 44, 51),
                                 line(AudioSource::microphone, "Let us write that down for the notes.", 51.5, 58)};
        input.systemSamples = systemTrack;
        input.systemOffset = 2;
        // Shorter than its lines: the duration still reaches the last line.
        input.microphoneSampleCount = 16000 * 30;
        input.systemAudible = true;
        input.ownSpeech = roomTrack(30, {{0, 30, levelU}});
        input.plan = {58, 50, false, true, true};
        // With this set no preparingPlayback step is reported; the playback test clears it and
        // hands over audio files.
        input.keepsPlayback = true;
        input.logPrefix = "final pass: 12345678";
    }

    // The user's tile "Ada Work" among the far side's "Bea" (B) and "Cy" (A), all seen throughout.
    SpeakerActivity activity(std::vector<SpeakerActivity::Span> seen = {{0, 90}}) const {
        SpeakerActivity made;
        made.app = "zoom";
        // The tile stands between the other two, so taking it out shows whether the one after it
        // is renumbered.
        made.participants = {participant("cy", "Cy"), participant("tile", "Ada Work"), participant("bea", "Bea")};
        // The intervals equal the times of the lines: cy's are A's, bea's are B's, and the tile's
        // are those of the user's microphone lines, by which the tile is found.
        made.speaking = {{"cy", 3, 8}, {"cy", 9, 15}, {"bea", 23, 29}, {"bea", 31, 37}, {"tile", 44, 51},
                         {"tile", 51.5, 58}};
        made.seen = std::move(seen);
        return made;
    }
    // The step takes the activity from the library, so this has to come before run().
    void storeActivity(const SpeakerActivity& value) { store.saveSpeakerActivity(value, meeting); }

    // The microphone goes on 24 s past the system track's end (58 s): U 60-66, B 67-73, S 74-80.
    void addTail() {
        CallPass::MicrophoneTail tail;
        tail.start = 58;
        // The positions count from the tail's start: U at 2-8 s is at 60-66 s of the meeting, as
        // the first line says.
        tail.samples = roomTrack(24, {{2, 8, levelU}, {9, 15, levelB}, {16, 22, levelS}});
        tail.lines = {line(AudioSource::microphone, "So that was the call, now for lunch.", 60, 66),
                      line(AudioSource::microphone, "I came over to hear how it went.", 67, 73),
                      line(AudioSource::microphone, "And I brought the sandwiches for us.", 74, 80)};
        input.tail = std::move(tail);
        // 58 s before the tail and its 24 s make 82 s, which becomes the meeting's duration
        // although the last line ends at 80 s.
        input.microphoneSampleCount = 16000 * 82;
    }

    CallPass::Outcome run(std::stop_token stop = {}) {
        // Both callbacks run during the call. The outcome handed to the second has the transcript
        // saved and the state transcribed; the returned one comes later and has the state
        // enhanced. A stop leaves through CancellationError with no outcome recorded.
        return CallPass::identifySpeakers(
            input, store, holder, test::speakerModels(models, segmentationOnDisk),
            [&](const CallPass::Progress& p) {
                reports.push_back(p);
                stateAtReport = holder.state();
            },
            [&](const CallPass::Outcome& o) { outcomes.push_back(o); }, stop);
    }

    // The "speakers: " lines, with every time measured on the clock written as "T".
    std::vector<std::string> speakerLines() const {
        std::vector<std::string> lines;
        for (std::string l : log.starting("speakers: ")) {
            // For example "speakers: 3 voices in 0.4 s" becomes "speakers: 3 voices in T s". The
            // number ends at the next " s" after the marker; a line with neither marker stays as
            // it is.
            for (const std::string before : {"voices in ", "heard on it in "}) {
                const std::size_t at = l.find(before);
                if (at == std::string::npos)
                    continue;
                const std::size_t from = at + before.size(), to = l.find(" s", from);
                l.replace(from, to - from, "T");
            }
            lines.push_back(std::move(l));
        }
        return lines;
    }
    std::vector<std::string> savedSpeakers() {
        std::vector<std::string> speakers;
        // value() throws if there is no transcript, so a run that saved nothing fails the test
        // here.
        for (const Utterance& u : store.transcript(meeting.id).value().sortedUtterances())
            speakers.push_back(speakerOf(u));
        return speakers;
    }
    std::set<std::string> savedVoiceprints() {
        std::set<std::string> keys;
        // The meeting is read afresh from the library, since the fixture's own was filled before
        // the run.
        for (const auto& [speaker, print] : store.voiceprints(store.meeting(meeting.id)))
            keys.insert(speaker.rawValue);
        return keys;
    }

    // Members are built in this order and destroyed in reverse: folder and writer have to come
    // before the store, and loader, clock and gate before the holder, which is given pointers to
    // the last two.
    test::LogLines log;
    test::TemporaryFolder folder;
    std::shared_ptr<test::TestLibraryWriter> writer = std::make_shared<test::TestLibraryWriter>();
    MeetingStore store;
    Meeting meeting;
    std::vector<float> systemTrack;
    CallPass::SpeakerStepInput input;
    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    ManualContinuousClock clock{true};
    GPUAccess gate;
    QwenTranscriber holder{QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate}};
    std::shared_ptr<test::ScriptedDiarizerModels> models = scriptedModels();
    // Read when run() is called, so a test has to change it before.
    bool segmentationOnDisk = true;
    // Reports and outcomes add up over the runs of one test; nothing clears them in between.
    std::vector<CallPass::Progress> reports;
    std::optional<QwenTranscriber::State> stateAtReport;
    std::vector<CallPass::Outcome> outcomes;
};

TEST_F(CallSpeakers, DiarizesLearnsTheUsersVoiceMergesAndFinishes) {
    // Loaded first, so that their release before the speaker models can be seen in stateAtReport.
    holder.loadModels(true, true, {});
    segmentationOnDisk = false;

    const CallPass::Outcome outcome = run();

    EXPECT_EQ(speakerLines(), (std::vector<std::string>{
                                  "speakers: 3 voices in T s",
                                  "speakers: your voice learned from 30 s of your lines (voices: 29 s)",
                              }));
    // Released before the speaker models ran; the segmentation model still to download.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (CallPass::Progress{CallPass::Step::identifyingSpeakers(true), std::nullopt, std::nullopt,
                                              CallPass::Plan{58, 50, false, true, false}}));
    EXPECT_FALSE(stateAtReport->speechLoaded);
    EXPECT_FALSE(stateAtReport->alignerLoaded);

    EXPECT_EQ(savedSpeakers(), (std::vector<std::string>{"spk-1", "spk-1", "spk-2", "spk-2", "you", "you"}));
    // C had no line: its voiceprint goes with it.
    EXPECT_EQ(savedVoiceprints(), (std::set<std::string>{"spk-1", "spk-2", "you"}));
    EXPECT_EQ(outcome.warnings, std::vector<CallPass::Warning>{});
    EXPECT_FALSE(outcome.isRoom);
    EXPECT_EQ(outcome.meeting.state, Meeting::State::enhanced);
    // The end of the last line: the system track ends at 2 + 50 = 52 s and the microphone's
    // samples at 30 s.
    EXPECT_DOUBLE_EQ(outcome.meeting.duration, 58);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].meeting.state, Meeting::State::transcribed);
    EXPECT_EQ(log.starting("final pass: ").size(), 1u);
}

TEST_F(CallSpeakers, ThePlaybackIsWrittenBesideTheSpeakersAndPlacedOnceTheTranscriptIsSaved) {
    const auto written = [&](AudioSource source, const std::vector<float>& samples) {
        // Clamped before scaling, so a sample beyond 1 can't overflow the 16-bit value.
        std::vector<std::int16_t> pcm;
        for (float v : samples)
            pcm.push_back(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
        return test::writeSegments(store.audioDirectory(meeting) / std::string(rawValue(source)), pcm, 16000,
                                   {pcm.size()});
    };
    input.playback.systemFiles = written(AudioSource::system, systemTrack);
    input.playback.microphoneFiles = written(AudioSource::microphone, input.ownSpeech);
    input.playback.systemOffset = 2;
    input.keepsPlayback = false;
    // The segmentation waits until the playback's file is being written in the meeting's folder.
    const auto writing = [&] {
        // While it is being written the playback has a name that begins with .playback, and no
        // such file is left once it is placed.
        for (const auto& entry : std::filesystem::directory_iterator(store.directory(meeting.id)))
            if (entry.path().filename().string().rfind(".playback", 0) == 0)
                return true;
        return false;
    };
    bool sawWriting = false;
    // Kept aside because the new function calls it: going through models->segments would call
    // itself without end.
    const auto script = models->segments;
    models->segments = [&](std::span<const float> chunk, int call) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Holds up the first window until the playback's file shows up, which proves that both go
        // on at the same time. Were the playback written after the diarization, the loop would run
        // out after two minutes and sawWriting would stay false, where a wait without limit would
        // hang.
        while (call == 0 && !sawWriting && std::chrono::steady_clock::now() < deadline) {
            sawWriting = writing();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return script(chunk, call);
    };

    const CallPass::Outcome outcome = run();

    EXPECT_TRUE(sawWriting);
    EXPECT_EQ(outcome.meeting.state, Meeting::State::enhanced);
    EXPECT_GT(platform::AudioFileReader::open(store.playbackURL(outcome.meeting))->length(), 0);
    // Placed, not left beside it.
    EXPECT_FALSE(writing());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].meeting.state, Meeting::State::transcribed);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().step.kind, CallPass::Step::Kind::preparingPlayback);
}

TEST_F(CallSpeakers, TheMeetingApplicationShowsTheUsersTileAndNamesTheVoices) {
    storeActivity(activity());

    run();

    // The tile is dealt with first, so the voices named are the far side's: Cy's intervals match
    // A's lines and Bea's match B's, which makes 2 of 2. The third voice counted, C, has no line
    // to name.
    EXPECT_EQ(speakerLines(),
              (std::vector<std::string>{
                  "speakers: zoom showed you under another name; your tile is known by it from now on",
                  "speakers: 3 voices in T s",
                  "speakers: your voice learned from 30 s of your lines (voices: 29 s)",
                  "speakers: zoom named 2 of 2 voices (2 firmly), moved 0 lines into 0 new voices; seen for 100% of "
                  "remote speech",
              }));
    // Stored without the tile, the others renumbered in their order.
    const SpeakerActivity stored = store.speakerActivity(meeting).value();
    EXPECT_EQ(stored.participants, (std::vector<SpeakerActivity::Participant>{participant("p1", "Cy"),
                                                                              participant("p2", "Bea")}));
    EXPECT_EQ(stored.speaking, (std::vector<SpeakerActivity::Interval>{
                                   {"p1", 3, 8}, {"p1", 9, 15}, {"p2", 23, 29}, {"p2", 31, 37}}));
    EXPECT_EQ(store.yourNamesInMeetingApps(), std::vector<std::string>{"Ada Work"});
    const TranscriptDocument saved = store.transcript(meeting.id).value();
    EXPECT_EQ(saved.speakerInfo(SpeakerID{"spk-1"})->name, "Cy");
    EXPECT_EQ(saved.speakerInfo(SpeakerID{"spk-2"})->name, "Bea");
}

// One way the user's tile can be found or missed. An empty function changes nothing, and line is
// the expected log line, compared as a whole.
struct TileCase {
    const char* name;
    std::function<void(SpeakerActivity&)> activity;
    std::function<void(MeetingStore&, test::TestLibraryWriter&)> before;
    std::optional<std::string> line; // none: the tile is not found
    bool storesCorrected;
};

// GoogleTest prints a parameter through this function; without it a failure would show the bytes
// of the struct.
void PrintTo(const TileCase& c, std::ostream* out) { *out << c.name; }

class CallSpeakersTile : public CallSpeakers, public ::testing::WithParamInterface<TileCase> {};

TEST_P(CallSpeakersTile, MarksStoresAndLearnsTheTile) {
    const TileCase& c = GetParam();
    SpeakerActivity recorded = activity();
    if (c.activity)
        c.activity(recorded);
    storeActivity(recorded);
    // Read back instead of taken from recorded, so that the later comparison is between two values
    // that both went through the library.
    const SpeakerActivity before = store.speakerActivity(meeting).value();
    // Runs after the activity is stored: a writer told to fail sooner would already get in the way
    // of storeActivity.
    if (c.before)
        c.before(store, *writer);

    run();

    const std::vector<std::string> tileLines = log.starting("speakers: zoom showed you");
    EXPECT_EQ(tileLines, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
    const SpeakerActivity stored = store.speakerActivity(meeting).value();
    if (c.storesCorrected)
        EXPECT_EQ(stored, before.markingSelf("tile").withoutSelf());
    else
        EXPECT_EQ(stored, before);
}

// This shorter line is expected where the tile is found but its name isn't learned: it has no
// name, is called "You", or bears the name of a remembered voice.
const std::string shortLine = "speakers: zoom showed you under another name";
// In the last row the name is learned although the corrected activity can't be written, so the log
// line has its ending while the stored activity stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallSpeakersTile,
    ::testing::Values(
        TileCase{"twoTiles",
                 [](SpeakerActivity& a) {
                     // The twin speaks in the same two intervals as the tile, so neither can be
                     // told to be the user and nothing is marked.
                     a.participants.push_back(participant("twin", "Ada Again"));
                     a.speaking.push_back({"twin", 44, 51});
                     a.speaking.push_back({"twin", 51.5, 58});
                 },
                 {}, std::nullopt, false},
        TileCase{"withoutAName", [](SpeakerActivity& a) { a.participants[1].name.reset(); }, {}, shortLine, true},
        TileCase{"namedYou", [](SpeakerActivity& a) { a.participants[1].name = "You"; }, {}, shortLine, true},
        TileCase{"somebodyElsesName", {},
                 [](MeetingStore& s, test::TestLibraryWriter&) {
                     RememberedVoice other{UUID::random(), "Ada Work", {}, {}, std::nullopt};
                     other.samples.push_back({UUID::random(), SpeakerID::cluster(1),
                                              {std::string(Voiceprint::currentModel), test::axis(5), 15}, Date{100},
                                              std::nullopt});
                     s.replaceRememberedVoices({other});
                 },
                 shortLine, true},
        TileCase{"theActivityCannotBeWritten", {},
                 [](MeetingStore&, test::TestLibraryWriter& w) { w.failing = "speaker-activity.json"; },
                 shortLine + "; your tile is known by it from now on", false}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

TEST_F(CallSpeakers, ASilentSystemTrackIsNotDiarizedYetMergedAndNamed) {
    // Loaded so that the check below can show they stay: without a diarization they are not
    // released.
    holder.loadModels(true, true, {});
    input.systemAudible = false;
    // The application shows Bea in every line but the last.
    input.systemLines.push_back(line(AudioSource::system, "One more thing before we all go.", 40, 43));
    // The application's four intervals cover the first four lines, which move into one new voice.
    // The line at 40-43 s has none and joins that voice because the call has one other person,
    // hence 1 line and 0 small voices.
    SpeakerActivity oneOther;
    oneOther.app = "zoom";
    oneOther.participants = {participant("bea", "Bea")};
    oneOther.speaking = {{"bea", 3, 8}, {"bea", 9, 15}, {"bea", 23, 29}, {"bea", 31, 37}};
    oneOther.seen = {{0, 90}};
    storeActivity(oneOther);

    const CallPass::Outcome outcome = run();

    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(holder.state().speechLoaded);
    EXPECT_EQ(models->loads, 0);
    EXPECT_EQ(speakerLines(),
              (std::vector<std::string>{
                  "speakers: zoom named 0 of 0 voices (0 firmly), moved 4 lines into 1 new voices; seen for 100% of "
                  "remote speech",
                  "speakers: one other person — 1 lines and 0 small voices joined spk-1",
              }));
    EXPECT_EQ(savedSpeakers(), (std::vector<std::string>{"spk-1", "spk-1", "spk-1", "spk-1", "spk-1", "you", "you"}));
    EXPECT_EQ(store.transcript(meeting.id)->speakerInfo(SpeakerID{"spk-1"})->name, "Bea");
    // No speaker model was loaded, so not even the user has a voiceprint, though ownSpeech is
    // there.
    EXPECT_EQ(savedVoiceprints(), (std::set<std::string>{}));
    EXPECT_EQ(outcome.warnings, std::vector<CallPass::Warning>{});
}

TEST_F(CallSpeakers, JoinsTheSmallVoicesOfACallWithOneOtherPerson) {
    // B speaks 0-30 s of the system track, A coughs 30-36 s; the application shows one other person.
    systemTrack = roomTrack(40, {{0, 30, levelB}, {30, 36, levelA}});
    input.systemSamples = systemTrack;
    // A's cough at 30-36 s of the track is 32-38 s of the meeting, so the last line lies in A's
    // stretch and the other three in B's.
    input.systemLines = {line(AudioSource::system, "We should ship the release on Friday.", 3, 7),
                         line(AudioSource::system, "The tests are green on every machine.", 9, 13),
                         line(AudioSource::system, "I would rather wait for the audit.", 23, 27),
                         line(AudioSource::system, "Sorry, something in my throat there.", 33, 37)};
    SpeakerActivity oneOther;
    oneOther.app = "zoom";
    oneOther.participants = {participant("bea", "Bea")};
    oneOther.speaking = {{"bea", 3, 7}, {"bea", 9, 13}};
    oneOther.seen = {{0, 90}};
    storeActivity(oneOther);

    run();

    // A's 6 s count as a small voice beside B's 30 s, so both the voice and its line go to spk-1,
    // and no voiceprint of A is kept.
    EXPECT_EQ(log.starting("speakers: one other person"),
              std::vector<std::string>{"speakers: one other person — 1 lines and 1 small voices joined spk-1"});
    EXPECT_EQ(savedSpeakers(), (std::vector<std::string>{"spk-1", "spk-1", "spk-1", "spk-1", "you", "you"}));
    EXPECT_EQ(savedVoiceprints(), (std::set<std::string>{"spk-1", "you"}));
}

TEST_F(CallSpeakers, AFailedDiarizationIsOneWarningAndTheTranscriptIsStillSaved) {
    models->failLoading = true;

    const CallPass::Outcome outcome = run();

    // Both log lines come from the one failure: no far-side voice is found and the user's isn't
    // learned, yet a single warning is reported.
    EXPECT_EQ(speakerLines(), (std::vector<std::string>{
                                  "speakers: 0 voices in T s",
                                  "speakers: your voice not learned — no segmentation model",
                              }));
    // The failure's own text is the log's; the user reads ours.
    const std::vector<CallPass::Warning> warning = {
        {"Corvanel couldn't tell the voices apart this time; the details are in the debug log."}};
    EXPECT_EQ(outcome.warnings, warning);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].warnings, warning);
    EXPECT_EQ(savedSpeakers(), (std::vector<std::string>{"-", "-", "-", "-", "you", "you"}));
    EXPECT_EQ(savedVoiceprints(), (std::set<std::string>{}));

    // No samples ask nothing of the models.
    const int loads = models->loads;
    // The fixture's models are still set to fail, and the count of loads stays as it was: an empty
    // track is answered before a load is tried.
    EXPECT_EQ(CallPass::diarizeSystemTrack({}, activity(), test::speakerModels(models)), WindowDiarizer::Diarization{});
    EXPECT_EQ(models->loads, loads);
}

TEST_F(CallSpeakers, TheSeenShareIsLoggedInWholePercents) {
    // 20.125 / 23 is 87.5 %, logged as 88, and 2.875 / 23 is 12.5 %, logged as 13, so a half goes
    // up. The second row is the one that tells this from rounding a half to the even number, which
    // would give 12.
    const std::vector<std::pair<std::vector<SpeakerActivity::Span>, std::string>> rows = {
        // Of the far side's 23 s of lines, 20.125 s and 2.875 s.
        {{{3, 8}, {9, 15}, {23, 29}, {31, 34.125}}, "seen for 88% of remote speech"},
        {{{3, 5.875}}, "seen for 13% of remote speech"},
    };
    for (const auto& [seen, ending] : rows) {
        // A meeting of its own for each row, so that a row doesn't meet the transcript and
        // activity stored by the one before.
        meeting.id = UUID::random();
        store.create(meeting);
        input.meeting = meeting;
        storeActivity(activity(seen));
        // The log keeps the lines of earlier rows, so the new one is told by the count.
        const std::size_t before = log.starting("speakers: zoom named").size();

        run();

        const std::vector<std::string> lines = log.starting("speakers: zoom named");
        ASSERT_EQ(lines.size(), before + 1) << ending;
        EXPECT_TRUE(lines.back().ends_with(ending)) << lines.back();
    }
}

// The expected line has T for the measured time, as speakerLines() gives it; speakers lists the
// whole transcript, the three tail lines last.
struct TailCase {
    const char* name;
    bool recognizesVoices;
    std::string line;
    std::vector<std::string> speakers;
    std::set<std::string> voiceprints;
};

void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }

class CallSpeakersTail : public CallSpeakers, public ::testing::WithParamInterface<TailCase> {};

TEST_P(CallSpeakersTail, GivesTheTailsVoicesToTheUserTheCallOrNewPeople) {
    const TailCase& c = GetParam();
    input.options.recognizesVoices = c.recognizesVoices;
    // With no speech of the user's to learn from, U in the tail is a stranger to the step.
    if (!c.recognizesVoices)
        input.ownSpeech.clear();
    addTail();

    run();

    std::vector<std::string> tailLines;
    for (const std::string& l : speakerLines())
        if (l.starts_with("speakers: the system track ends"))
            tailLines.push_back(l);
    EXPECT_EQ(tailLines, std::vector<std::string>{c.line});
    EXPECT_EQ(log.starting("speakers: your voice").size(), c.recognizesVoices ? 1u : 0u);
    EXPECT_EQ(savedSpeakers(), c.speakers);
    EXPECT_EQ(savedVoiceprints(), c.voiceprints);
    EXPECT_DOUBLE_EQ(store.meeting(meeting.id).duration, 82);
}

// U, B and S speak one line each in the tail. With the user's voice learned, U is you, B is the
// call's spk-2 and S becomes spk-3. Without it U is new as well and takes spk-3, which leaves
// spk-4 to S; the lines at 44-58 s stay the user's, being marked so from the start.
INSTANTIATE_TEST_SUITE_P(
    Rows, CallSpeakersTail,
    ::testing::Values(
        TailCase{"recognizingVoices",
                 true,
                 "speakers: the system track ends at 58.0 s and the microphone goes on for 24 s — 3 voices heard on "
                 "it in T s: 1 yours, 1 the call's, 1 new (nearest: 1 0.00, 2 0.00); 1 lines yours, 2 others'",
                 {"spk-1", "spk-1", "spk-2", "spk-2", "you", "you", "you", "spk-2", "spk-3"},
                 {"spk-1", "spk-2", "spk-3", "you"}},
        TailCase{"withoutRecognizingVoices",
                 false,
                 "speakers: the system track ends at 58.0 s and the microphone goes on for 24 s — 3 voices heard on "
                 "it in T s: 0 yours, 1 the call's, 2 new (nearest: 2 0.00); 0 lines yours, 3 others'",
                 {"spk-1", "spk-1", "spk-2", "spk-2", "you", "you", "spk-3", "spk-2", "spk-4"},
                 {"spk-1", "spk-2", "spk-3", "spk-4"}}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST_F(CallSpeakers, NoFinalLineOverAStoredTranscriptKeepsItAndWhatTheTileChanged) {
    TranscriptDocument previous({line(AudioSource::system, "An earlier transcript line.", 1, 4)}, {}, std::nullopt);
    store.saveProcessingTranscript(previous, meeting, {}, false, {});
    const TranscriptDocument stored = store.transcript(meeting.id).value();
    storeActivity(activity());
    // With no final line on either track the step counts as having recognized no speech, and so
    // leaves the stored transcript alone.
    for (auto* lines : {&input.systemLines, &input.microphoneLines})
        for (Utterance& u : *lines)
            u.isFinal = false;

    try {
        run();
        // Reached when nothing was thrown. The try block, unlike EXPECT_THROW, lets the error's
        // code be compared.
        FAIL() << "the pass went on";
    } catch (const CallPass::PassError& error) {
        EXPECT_EQ(error.code(), CallPass::PassError::Code::noSpeechRecognized);
    }
    EXPECT_EQ(store.transcript(meeting.id), stored);
    EXPECT_TRUE(outcomes.empty());
    // The tile is dealt with before the step gives up, so its removal and the learned name outlast
    // the error.
    EXPECT_EQ(store.speakerActivity(meeting)->participants.size(), 2u);
    EXPECT_EQ(store.yourNamesInMeetingApps(), std::vector<std::string>{"Ada Work"});

    // Without a stored transcript the lines that are not final are saved.
    meeting.id = UUID::random();
    store.create(meeting);
    input.meeting = meeting;
    run();
    // The first run reported none, so this one outcome is the second run's.
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(CallSpeakers, AStopIsSeenAfterTheDiarizationAndAfterTheTail) {
    addTail();
    // The last window of the system track holds C alone: the stop comes once the diarizer has every window.
    // The tail alone holds S.
    for (const float level : {levelC, levelS}) {
        std::stop_source stop;
        const auto script = models->segments;
        models->segments = [&, script, level](std::span<const float> chunk, int call) {
            if (std::any_of(chunk.begin(), chunk.end(), [&](float s) { return s == level; }))
                stop.request_stop();
            // The window is still answered, so the diarizer finishes its work and the stop is met
            // at a check after it.
            return script(chunk, call);
        };
        const int loadsBefore = models->loads;
        EXPECT_THROW(run(stop.get_token()), CancellationError) << level;
        // Put back before the next round: the replacement refers to this round's stop, which is
        // gone by then, and wrapping it again would call into it.
        models->segments = script;
        EXPECT_FALSE(store.transcript(meeting.id)) << level;
        EXPECT_TRUE(outcomes.empty()) << level;
        if (level == levelC) {
            // Stopped before the user's voice was looked for.
            EXPECT_EQ(log.starting("speakers: 3 voices in").size(), 1u);
            // Looking for the user's voice would load the models once more, so a single load shows
            // that the stop came first.
            EXPECT_EQ(models->loads, loadsBefore + 1);
        }
    }
}

} // namespace
} // namespace corvanel
