/*
 * Runs RoomPass over recordings written to a temporary library and checks what it reports, saves
 * and throws, from reading the audio to mixing the playback. Speech, alignment and speaker models
 * are scripted: sample levels decide who speaks, a fixed reply gives the text and a list of times
 * places its words. The fixture holds the store, the model holder and the collected reports. Tests
 * step into a run through the report hook or the file writer, then compare the stored meeting and
 * transcript with what was there before. The last test checks when a call pass keeps an earlier
 * transcript.
 */
#include "CorvanelKit/Passes/RoomPass.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/Library/RecordedTrack.h"
#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/PreviousTranscript.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Passes/RoomVoices.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"
#include "CorvanelKit/Tests/Speech/ScriptedSpeechModel.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <sstream>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test::voiceA;
using test::voiceB;
using StepKind = RoomPass::Step::Kind;

// Times each word of the text at the next (start, end) of its list, in seconds of the audio handed over.
class ListedAligner : public ForcedAlignmentModel {
public:
    explicit ListedAligner(std::vector<std::pair<float, float>> times) : times_(std::move(times)) {}
    // Splits the text at white space and keeps only letters and digits of each piece, so
    // "charlie." comes back as "charlie". Times are dealt out by position alone, whatever the
    // audio holds, and words past the end of the list are dropped, so a list needs one pair for
    // each word of the reply.
    std::vector<Item> align(std::span<const float>, std::string_view text, std::string_view) const override {
        std::vector<Item> items;
        std::istringstream in{std::string(text)};
        std::string piece;
        while (in >> piece && items.size() < times_.size()) {
            std::string word;
            for (char c : piece)
                if (std::isalnum(static_cast<unsigned char>(c)))
                    word += c;
            // items.size() is still the index of the word being added, so the first word takes
            // times_[0]; the loop condition keeps that index inside the list.
            items.push_back({word, times_[items.size()].first, times_[items.size()].second});
        }
        return items;
    }

private:
    std::vector<std::pair<float, float>> times_;
};

// The loader of models that are not on disk yet: preparing them reports half and then all of the download,
// and leaves them on disk.
class DownloadingLoader : public test::FakeModelLoader {
public:
    DownloadingLoader() { setOnDisk(false, true); }
    // The flags change only after the base call has returned, so a preparation that throws leaves
    // the models counted as not on disk.
    void prepareModels(const std::function<void(double)>& progress, std::stop_token stop) override {
        // Calling an empty std::function would throw, so a caller that wants no progress has to be
        // allowed for here.
        if (progress) {
            progress(0.5);
            progress(1.0);
        }
        FakeModelLoader::prepareModels(progress, stop);
        setOnDisk(true, true);
    }
};

// A room track of one passage: A 0-11 s, B 12-24 s, A 25-29 s. The model hears two sentences, one of each
// voice.
const std::vector<float>& twoVoices() {
    // Built once and shared by the tests, as it holds 29 × 16000 = 464000 samples. The seconds
    // 11-12 and 24-25 are in no turn and stay silent.
    static const auto track = test::roomTrack(29, {{0, 11, voiceA}, {12, 24, voiceB}, {25, 29, voiceA}});
    return track;
}
const std::string twoSentences = "Alpha bravo charlie. Delta echo foxtrot.";
// One pair for each of the six words. The first three lie in A's turn (0-11 s) and the last three
// in B's (12-24 s), so each sentence falls wholly to one voice.
const std::vector<std::pair<float, float>> twoSentencesTimes = {{1, 1.5}, {2, 2.5}, {3, 3.5},
                                                                {13, 13.5}, {14, 14.5}, {15, 15.5}};

std::vector<std::int16_t> stored(const std::vector<float>& samples) {
    std::vector<std::int16_t> values;
    for (float s : samples)
        values.push_back(std::int16_t(std::lround(s * 32768)));
    return values;
}

// Each test gets its own library with one meeting that waits for transcription, and models
// scripted for the two sentences. A test calls record() to give the meeting audio and then run().
class RoomPassRun : public ::testing::Test {
protected:
    // The state, the revision 3 and the random generation are marks: a test can tell from them
    // whether the pass has replaced a field or left it alone. The meeting is created in the store
    // last, so the stored copy equals the member.
    RoomPassRun() : store(folder.path() / "Library", writer) {
        meeting.id = UUID::random();
        meeting.title = "Planning";
        meeting.createdAt = Date{800000000};
        meeting.state = Meeting::State::needsTranscription;
        meeting.capture = "room";
        meeting.playbackRevision = 3;
        meeting.playbackGeneration = UUID::random();
        store.create(meeting);
        useModel(twoSentences, twoSentencesTimes);
    }

    // Scripts the loader that the member points to at the time of the call. The holder shares that
    // loader, so a test may call this again after the fixture is built, as long as it does so
    // before the run. Both factories hand out the same object each time they are asked.
    void useModel(const std::string& reply, std::vector<std::pair<float, float>> times) {
        model = std::make_shared<test::ScriptedSpeechModel>(test::qwen3Tokenizer(), std::vector<std::string>{reply});
        loader->makeSpeechModel = [m = model] { return m; };
        loader->makeAligner = [a = std::make_shared<ListedAligner>(std::move(times))] { return a; };
    }

    fs::path microphoneFolder() const { return store.audioDirectory(meeting) / "microphone"; }
    // Writes all samples as a single segment, at 16000 samples a second, and returns the paths of
    // the files. An empty vector still makes a file, one without samples, which is a different
    // case from having no file at all.
    std::vector<fs::path> record(const std::vector<float>& samples) {
        return test::writeSegments(microphoneFolder(), stored(samples), 16000, {samples.size()});
    }

    // Runs the pass on the fixture's own store, holder and speaker models, and lets its exceptions
    // through to the test. The meeting member is not updated: the result is the return value, and
    // the member stays as the "before" for comparisons.
    Meeting run(std::stop_token stop = {}) {
        return RoomPass::run(meeting, store, holder, true, {"Ada"},
                             [&](const RoomPass::Progress& p) {
                                 {
                                     std::lock_guard lock(mutex);
                                     reports.push_back(p);
                                 }
                                 // The hook runs after the lock is given up, so it may do slow
                                 // work or take the mutex itself. It runs inside the pass's own
                                 // callback, which is how a test changes files at an exact point
                                 // of the run.
                                 if (onReport)
                                     onReport(p);
                             },
                             test::speakerModels(diarizer, segmentationOnDisk), stop);
    }

    Meeting storedMeeting() { return store.meeting(meeting.id); }
    bool hasTranscript() { return fs::exists(store.transcriptURL(meeting.id)); }
    // Folds neighbouring reports of one kind into one entry: transcribing, transcribing,
    // identifyingSpeakers gives two. A kind that came back later would appear a second time, so
    // the comparison also catches steps that interleave.
    std::vector<StepKind> steps() const {
        std::vector<StepKind> kinds;
        for (const auto& r : reports)
            if (kinds.empty() || kinds.back() != r.step.kind)
                kinds.push_back(r.step.kind);
        return kinds;
    }

    test::TemporaryFolder folder;
    // Declared before the store, which is constructed with it; tests keep this pointer to make a
    // chosen write fail.
    std::shared_ptr<test::TestLibraryWriter> writer = std::make_shared<test::TestLibraryWriter>();
    MeetingStore store;
    Meeting meeting;
    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    std::shared_ptr<test::ScriptedSpeechModel> model;
    ManualContinuousClock clock{true};
    GPUAccess gate;
    // Takes the addresses of the clock and the gate, so it has to stay below them: members are
    // built in this order and destroyed in the reverse, which keeps both alive for as long as the
    // holder is.
    QwenTranscriber holder{QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate}};
    std::shared_ptr<test::ScriptedDiarizerModels> diarizer = test::roomModels();
    bool segmentationOnDisk = false;
    std::mutex mutex;
    std::vector<RoomPass::Progress> reports;
    std::function<void(const RoomPass::Progress&)> onReport;
    test::LogLines log;
};

TEST_F(RoomPassRun, TranscribesTellsTheVoicesApartAndMixesThePlayback) {
    // The holder made by the fixture keeps the loader it was given, so a second one is built
    // around the new loader. useModel has to come after the swap, otherwise it would script the
    // old loader and this one would have no reply to give.
    loader = std::make_shared<DownloadingLoader>();
    QwenTranscriber fresh{QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate}};
    useModel(twoSentences, twoSentencesTimes);
    record(twoVoices());
    std::optional<QwenTranscriber::State> whenSpeakersBegan;
    onReport = [&](const RoomPass::Progress& p) {
        // Only the first report of the step is taken, and inside the callback, so the state is the
        // one at the moment the speaker work begins and not what it became later.
        if (p.step.kind == StepKind::identifyingSpeakers && !whenSpeakersBegan)
            whenSpeakersBegan = fresh.state();
    };

    // Calls the pass directly, since run() would use the fixture's holder, whose loader does not
    // download.
    const Meeting result = RoomPass::run(meeting, store, fresh, true, {}, [&](const RoomPass::Progress& p) {
        reports.push_back(p);
        onReport(p);
    }, test::speakerModels(diarizer, false));

    EXPECT_EQ(steps(), (std::vector<StepKind>{StepKind::readingAudio, StepKind::preparingModel, StepKind::transcribing,
                                          StepKind::identifyingSpeakers, StepKind::preparingPlayback}));
    using P = RoomPass::Progress;
    using S = RoomPass::Step;
    // The five reports compared next have fixed values. The later ones depend on how the work is
    // divided, so they are sorted by step and checked by rule; the size is asserted first because
    // the iterators reach five reports in.
    ASSERT_GE(reports.size(), 6u);
    EXPECT_EQ(std::vector<P>(reports.begin(), reports.begin() + 5),
              (std::vector<P>{{S::of(StepKind::readingAudio), {}, {}},
                              {S::preparingModel(true), {}, {}},
                              {S::preparingModel(true), 0.5, {}},
                              {S::preparingModel(true), 1.0, {}},
                              {S::of(StepKind::transcribing), 0.0, {}}}));
    std::vector<P> speakers, playback;
    bool previewed = false;
    for (const P& p : reports) {
        // One preview that is a piece of the scripted text is enough, as how much text a preview
        // holds at a given moment is not fixed.
        if (p.step.kind == StepKind::transcribing)
            previewed = previewed || (p.preview && !p.preview->empty() && twoSentences.find(*p.preview) != std::string::npos);
        if (p.step.kind == StepKind::identifyingSpeakers)
            speakers.push_back(p);
        if (p.step.kind == StepKind::preparingPlayback)
            playback.push_back(p);
    }
    EXPECT_TRUE(previewed);
    // The speech model is released before the speaker models run.
    ASSERT_TRUE(whenSpeakersBegan);
    EXPECT_FALSE(whenSpeakersBegan->speechLoaded);
    EXPECT_FALSE(whenSpeakersBegan->alignerLoaded);
    // The first report has no fraction, so three reports mean at least two windows. This also
    // keeps the divisor below from being zero.
    ASSERT_GE(speakers.size(), 3u);
    // The speaker models were announced as not on disk, so the step begins with its flag set; the
    // reports that follow carry false.
    EXPECT_EQ(speakers[0], (P{S::identifyingSpeakers(true), {}, {}}));
    // The windowed diarization's windows done, k of n, as 0.25 + 0.75 × k / n.
    const double windows = double(speakers.size() - 1);
    // With four windows the fractions would be 0.4375, 0.625, 0.8125 and 1. Comparing each with
    // its own k shows that no window is skipped, repeated or reported out of order.
    for (std::size_t k = 1; k < speakers.size(); ++k) {
        EXPECT_EQ(speakers[k].step, S::identifyingSpeakers(false));
        EXPECT_NEAR(*speakers[k].fraction, 0.25 + 0.75 * double(k) / windows, 1e-9);
    }
    ASSERT_GE(playback.size(), 2u);
    EXPECT_EQ(playback.front(), (P{S::of(StepKind::preparingPlayback), 0.0, {}}));
    EXPECT_EQ(playback.back().fraction, 1.0);

    const auto transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    std::vector<std::string> lines;
    // A line without a speaker is written with "-", so a voice that was not assigned shows up in
    // the comparison and is not dereferenced.
    for (const Utterance& line : transcript->utterances)
        lines.push_back(line.text + " " + (line.speaker ? line.speaker->rawValue : "-"));
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha bravo charlie. spk-1", "Delta echo foxtrot. spk-2"}));
    EXPECT_EQ(store.voiceprints(result).size(), 2u);
    // The caller gets exactly what was saved, so it need not load the meeting again.
    EXPECT_EQ(result, storedMeeting());
    EXPECT_EQ(result.state, Meeting::State::enhanced);
    EXPECT_EQ(result.capture, std::optional<std::string>("room"));
    EXPECT_DOUBLE_EQ(result.duration, 29);
    EXPECT_EQ(result.playbackRevision, PlaybackExporter::mixRevision);
    // The fixture gave the meeting a random generation, so a match with the transcript's can only
    // come from this pass.
    EXPECT_EQ(result.playbackGeneration, transcript->generation);
    EXPECT_GT(platform::AudioFileReader::open(store.playbackURL(meeting))->length(), 0);
}

TEST_F(RoomPassRun, WithoutAudioNothingIsSaved) {
    // The order matters: the first round needs the microphone folder to be without files, and the
    // file recorded in the second would still be there for a round after it. Both rounds can share
    // the meeting because neither changes it.
    for (const bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "a segment file without samples" : "no segment files");
        if (emptyFile)
            record({});
        try {
            run();
            FAIL() << "a recording without audio was transcribed";
        } catch (const RoomPass::PassError& error) {
            EXPECT_EQ(error.code(), RoomPass::PassError::Code::noAudio);
            EXPECT_STREQ(error.what(), "This recording has no audio.");
        }
        EXPECT_EQ(storedMeeting(), meeting);
        EXPECT_FALSE(hasTranscript());
        // The audio is looked at before the models, so a recording without any costs no download
        // or load.
        EXPECT_EQ(loader->prepares(), 0);
    }
}

TEST_F(RoomPassRun, ASilentTrackPreparesNoModel) {
    // Each round has a library of its own, so the transcript saved in the first cannot be found in
    // the second.
    for (const bool earlierTranscript : {true, false}) {
        SCOPED_TRACE(earlierTranscript ? "an earlier transcript is kept" : "an empty transcript is saved");
        test::TemporaryFolder library;
        MeetingStore fresh(library.path());
        fresh.create(meeting);
        test::writeSegments(fresh.audioDirectory(meeting) / "microphone", std::vector<std::int16_t>(16000 * 3, 0),
                            16000, {16000 * 3});
        // The last field marks the line as final. That matters, as a stored transcript counts as
        // having speech only through a final line.
        TranscriptDocument earlier({{UUID::random(), AudioSource::system, SpeakerID::cluster(1), "Hello.", 0, 1, true}},
                                   {}, UUID::random());
        if (earlierTranscript)
            fresh.save(earlier, meeting.id);

        std::optional<Meeting> result;
        try {
            // The empty progress callback shows that reports are optional. Reaching the next line
            // means the pass succeeded, which is right only when there was no transcript to
            // protect.
            result = RoomPass::run(meeting, fresh, holder, true, {}, {}, test::speakerModels(diarizer));
            EXPECT_FALSE(earlierTranscript);
        } catch (const RoomPass::PassError& error) {
            EXPECT_TRUE(earlierTranscript);
            EXPECT_EQ(error.code(), RoomPass::PassError::Code::noSpeechRecognized);
            EXPECT_STREQ(error.what(), "Corvanel recognized no speech this time, so it kept the transcript it had.");
        }
        EXPECT_EQ(loader->prepares(), 0);
        EXPECT_EQ(loader->speechLoads(), 0);
        EXPECT_EQ(diarizer->loads, 0);
        if (earlierTranscript) {
            EXPECT_EQ(fresh.transcript(meeting.id), std::optional(earlier));
            EXPECT_EQ(fresh.meeting(meeting.id), meeting);
        } else {
            // The pass still finishes fully on silence: 48000 samples make 3 seconds, the
            // transcript is saved with no lines and a playback is mixed.
            ASSERT_TRUE(result);
            const auto saved = fresh.transcript(meeting.id);
            ASSERT_TRUE(saved);
            EXPECT_TRUE(saved->utterances.empty());
            EXPECT_DOUBLE_EQ(result->duration, 3);
            EXPECT_EQ(result->state, Meeting::State::enhanced);
            EXPECT_EQ(result->playbackRevision, PlaybackExporter::mixRevision);
            EXPECT_TRUE(fs::exists(fresh.playbackURL(meeting)));
        }
    }
}

TEST_F(RoomPassRun, ACompactedRecordingKeepsThePlaybackMixedBeforeIt) {
    record(twoVoices());
    // The playback has to exist before the rename, for it is the mix that the pass is expected to
    // leave in place.
    PlaybackExporter::exportPlayback(store.segmentURLs(meeting, AudioSource::microphone), {}, std::nullopt,
                                     std::nullopt, store.playbackURL(meeting), {}, 0, 0);
    // The recording now consists of track.caf instead of a numbered segment. The assertion after
    // it makes sure the store then counts the playback as one to keep, without which the test
    // would prove nothing.
    fs::rename(microphoneFolder() / "0000.caf", microphoneFolder() / "track.caf");
    ASSERT_TRUE(store.keepsPlayback(meeting));
    const std::string playback = AtomicFile::read(store.playbackURL(meeting));

    const Meeting result = run();

    // Equal bytes alone would not rule out a second mix with the same output, so the log line and
    // the missing playback step are checked as well.
    EXPECT_EQ(AtomicFile::read(store.playbackURL(meeting)), playback);
    EXPECT_EQ(log.starting("room: keeps"),
              std::vector<std::string>{"room: keeps its playback, mixed before the recording was compacted"});
    for (const auto& r : reports)
        EXPECT_NE(r.step.kind, StepKind::preparingPlayback);
    // The revision stays at the fixture's 3 because nothing was mixed, while the generation moves
    // on to the new transcript, so the kept playback still belongs to it.
    EXPECT_EQ(result.playbackRevision, 3);
    EXPECT_EQ(result.state, Meeting::State::enhanced);
    EXPECT_EQ(result.playbackGeneration, store.transcript(meeting.id)->generation);
    EXPECT_EQ(storedMeeting(), result);
}

TEST_F(RoomPassRun, ATrackLateInTheSessionIsSavedInSessionTime) {
    // The microphone began 2.5 s into the session. A's first sentence lies at track seconds 1-3.5, which a
    // segment left in track time would give to B.
    meeting.trackStartOffsets = std::map<std::string, double>{{"microphone", 2.5}};
    store.saveTrackStartOffsets(2.5, 0, meeting.id);
    // Loaded again so that the pass and the later comparisons start from the meeting as stored.
    meeting = storedMeeting();
    const auto track = test::roomTrack(29, {{0, 4, voiceA}, {4.2, 16, voiceB}, {17, 29, voiceA}});
    record(track);
    // The first sentence runs from 1 to 3.5 s in the track, thus from 3.5 to 6 s in the session.
    // Looked up unshifted in the track, 3.5-6 s holds 0.5 s of A and 1.8 s of B, so the line would
    // go to the wrong voice.
    useModel(twoSentences, {{1, 1.5}, {2, 2.5}, {3, 3.5}, {8, 8.5}, {9, 9.5}, {10, 10.5}});

    const Meeting result = run();

    // The same holder on the same track, as the pass would have seen it in track time.
    QwenTranscriber twin{QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate}};
    const auto plain = twin.transcribe(track, AudioSource::system, {}, {}, {});
    const auto transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->utterances.size(), plain.utterances.size());
    for (std::size_t i = 0; i < plain.utterances.size(); ++i) {
        EXPECT_DOUBLE_EQ(transcript->utterances[i].start, plain.utterances[i].start + 2.5);
        EXPECT_DOUBLE_EQ(transcript->utterances[i].end, plain.utterances[i].end + 2.5);
    }
    ASSERT_EQ(transcript->utterances.size(), 2u);
    EXPECT_EQ(transcript->utterances[0].speaker, SpeakerID::cluster(1));
    EXPECT_EQ(transcript->utterances[1].speaker, SpeakerID::cluster(2));
    // The scripted embedder gives the share of each voice, so the print lies exactly on axis 0
    // only if no sample of B went into it. This shows that the audio for the prints is cut in
    // track time too.
    EXPECT_EQ(store.voiceprints(result).at(SpeakerID::cluster(1)).vector, test::axis(0));
    // The duration counts from the start of the session, so the 2.5 s before the microphone began
    // are part of the 31.5 s.
    EXPECT_DOUBLE_EQ(result.duration, 2.5 + 29);
}

TEST_F(RoomPassRun, AFailedExportLeavesTheNewTranscriptAndTheOldPlayback) {
    const auto files = record(twoVoices());
    // At the first playback report the transcription has already read the audio, so cutting the
    // file to 10 bytes breaks the mix and nothing before it.
    onReport = [&](const RoomPass::Progress& p) {
        if (p.step == RoomPass::Step::of(StepKind::preparingPlayback) && p.fraction == 0.0)
            fs::resize_file(files[0], 10);
    };
    EXPECT_THROW(run(), PlaybackExporter::ExportError);
    const Meeting after = storedMeeting();
    // The pass saves twice: transcribed once the transcript is on disk, enhanced once the playback
    // is mixed. A failure between the two leaves this state, with revision and generation still
    // naming the old playback.
    EXPECT_EQ(after.state, Meeting::State::transcribed);
    EXPECT_EQ(after.playbackRevision, meeting.playbackRevision);
    EXPECT_EQ(after.playbackGeneration, meeting.playbackGeneration);
    const auto transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->utterances.size(), 2u);
}

TEST_F(RoomPassRun, TheTranscriptIsSavedBeforeTheMeetingIsTranscribed) {
    // A transcript that cannot be written (a full disk) leaves the meeting waiting for its pass.
    record(twoVoices());
    // Makes the write of the transcript fail. The meeting staying untouched shows that its new
    // state is written only afterwards.
    writer->failing = "transcript.json";
    EXPECT_THROW(run(), FileError);
    EXPECT_EQ(storedMeeting(), meeting);
    EXPECT_FALSE(hasTranscript());
}

// The application's writer that asks for a stop when it writes a file of that name.
class StoppingWriter final : public LibraryFileWriter {
public:
    // The stop is asked for after the bytes are written, so the file is complete when the pass
    // next looks at its token.
    void write(const fs::path& destination, std::string_view bytes) override {
        ++writes;
        atomic_->write(destination, bytes);
        if (stopAt && destination.filename() == stopAt->first)
            stopAt->second.request_stop();
    }
    int writes = 0;
    // A copy of a stop_source shares its state with the original, so a request made here reaches
    // the token the test handed to the pass.
    std::optional<std::pair<std::string, std::stop_source>> stopAt;

private:
    std::shared_ptr<LibraryFileWriter> atomic_ = LibraryFileWriter::atomic();
};

// Walks through the pass from start to end, one stop per row. Up to the transcript's write a stop
// must leave no trace; after it, the transcript stays and only the playback is missing.
TEST_F(RoomPassRun, AStopAtEachCheckEndsItWithCancellation) {
    struct Row {
        const char* name;
        std::function<bool(const RoomPass::Progress&)> stopAt; // or at the transcript's write when empty
        bool transcriptSaved;
    };
    // A report without a fraction compares as less than 0.7, so it cannot trigger the row after
    // the transcription. A condition may hold for several reports, which does no harm: asking for
    // a stop again has no effect.
    const std::vector<Row> rows = {
        {"after reading", [](const auto& p) { return p.step.kind == StepKind::readingAudio; }, false},
        {"after preparing the model", [](const auto& p) { return p.step.kind == StepKind::preparingModel; }, false},
        {"while transcribing", [](const auto& p) { return p.step.kind == StepKind::transcribing && p.preview; }, false},
        {"after the transcription",
         [](const auto& p) { return p.step.kind == StepKind::transcribing && p.fraction > 0.7; }, false},
        {"while telling voices apart", [](const auto& p) { return p.step.kind == StepKind::identifyingSpeakers; }, false},
        {"before the export", {}, true},
        {"after the export", [](const auto& p) { return p.step.kind == StepKind::preparingPlayback; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TemporaryFolder library;
        std::stop_source stop;
        auto hooked = std::make_shared<StoppingWriter>();
        if (!row.stopAt)
            hooked->stopAt = {"transcript.json", stop};
        MeetingStore fresh(library.path(), hooked);
        fresh.create(meeting);
        test::writeSegments(fresh.audioDirectory(meeting) / "microphone", stored(twoVoices()), 16000,
                            {twoVoices().size()});
        // Counted after the meeting is created, so an unchanged number means that the pass itself
        // wrote nothing, not even a file equal to the old one.
        const int writes = hooked->writes;

        std::exception_ptr failure;
        try {
            // The fixture's holder serves every row, so a cancelled run also has to leave it able
            // to serve the next one.
            RoomPass::run(meeting, fresh, holder, true, {},
                          [&](const RoomPass::Progress& p) {
                              if (row.stopAt && row.stopAt(p))
                                  stop.request_stop();
                          },
                          test::speakerModels(test::roomModels()), stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
        const Meeting after = fresh.meeting(meeting.id);
        EXPECT_EQ(fresh.transcript(meeting.id).has_value(), row.transcriptSaved);
        if (row.transcriptSaved) {
            EXPECT_EQ(after.state, Meeting::State::transcribed);
            EXPECT_EQ(after.playbackRevision, meeting.playbackRevision);
        } else {
            EXPECT_EQ(after, meeting);
            EXPECT_EQ(hooked->writes, writes);
        }
    }
}

// An earlier transcript is kept only if the new lines hold no final one and the stored transcript
// holds at least one. A stored {not final, final} therefore survives an empty result, while a
// stored {not final} does not.
TEST(CallPassKeepsPreviousTranscript, OnlyANewTranscriptWithoutSpeechKeepsOneWithSpeech) {
    const auto line = [](bool isFinal) {
        return Utterance{UUID::random(), AudioSource::system, std::nullopt, "Hello.", 0, 1, isFinal};
    };
    struct Row {
        const char* name;
        std::vector<Utterance> lines;
        std::optional<std::vector<Utterance>> stored; // none: no transcript.json
        bool damaged;
        bool keeps;
    };
    for (const Row& row : {
             Row{"a final new line replaces a final stored one", {line(true)}, std::vector{line(true)}, false, false},
             Row{"no new final line keeps a final stored one", {line(false)}, std::vector{line(true)}, false, true},
             Row{"no new line at all keeps it too", {}, std::vector{line(false), line(true)}, false, true},
             Row{"a stored transcript without a final line is not kept", {}, std::vector{line(false)}, false, false},
             Row{"no stored transcript", {}, std::nullopt, false, false},
             Row{"a stored transcript that cannot be read counts as none", {}, std::nullopt, true, false},
         }) {
        SCOPED_TRACE(row.name);
        test::TemporaryFolder library;
        MeetingStore store(library.path());
        Meeting meeting;
        meeting.id = UUID::random();
        store.create(meeting);
        if (row.stored)
            store.save(TranscriptDocument(*row.stored, {}, UUID::random()), meeting.id);
        // The JSON breaks off inside its array, so the file exists but cannot be parsed. The check
        // has to answer false here, not throw.
        if (row.damaged)
            AtomicFile::write(store.transcriptURL(meeting.id), "{\"utterances\": [");
        EXPECT_EQ(CallPass::keepsPreviousTranscript(row.lines, meeting, store), row.keeps);
    }
}

} // namespace
} // namespace corvanel
