#include "CorvanelKit/Passes/CallPassRun.h"

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"
#include "CorvanelKit/Tests/Passes/RecordedTracks.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Tests/Http/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr int callRate = 16000;

// Writes samples (16 kHz) into a track of the meeting through the recorder's own segment writer, in
// segments of 20 s.
std::vector<fs::path> recordSamples(MeetingStore& store, const Meeting& meeting, AudioSource source,
                                    const std::vector<float>& samples) {
    const auto format = platform::AudioFormat::float32(callRate, 1, false);
    SegmentedAudioWriter writer(store.audioDirectory(meeting) / std::string(rawValue(source)), format, 20);
    constexpr std::uint32_t block = 1600;
    platform::PcmBuffer buffer(format, block);
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const auto count = std::uint32_t(std::min<std::size_t>(block, samples.size() - at));
        std::copy_n(samples.begin() + std::ptrdiff_t(at), count, buffer.channelData(0));
        buffer.setFrameLength(count);
        writer.write(buffer);
    }
    return writer.finish().segmentURLs;
}

void place(std::vector<float>& track, const std::vector<float>& line, double at) {
    const auto first = std::size_t(at * callRate);
    for (std::size_t i = 0; i < line.size() && first + i < track.size(); ++i)
        track[first + i] += line[i];
}

// One line spoken into the generated call: where its voice is heard, in seconds of its own track.
struct ScriptLine {
    std::string text;
    double start = 0, end = 0;
    bool operator==(const ScriptLine&) const = default;
};

// The far side's lines: a text, its espeak-ng voice and where it starts on the system track.
struct FarLine {
    const char* text;
    const char* voice;
    double at;
};

// The speech model and aligner scripted by what was said into the call. Handed a passage of any track the
// pass reads (the system track and the microphone as the store holds them, the echo-cleaned microphone in
// the scratch folder), they find where it lies in that track, sample for sample, and write the lines whose
// middle falls within it, each word timed evenly over its line. A passage found nowhere fails the pass.
class SpokenScript {
public:
    struct Track {
        std::function<std::vector<float>()> read; // as the pass reads it, at the moment it is asked
        std::vector<ScriptLine> lines;
        AudioSource source;
    };
    struct Written {
        AudioSource source;
        std::string text;
        bool operator==(const Written&) const = default;
    };

    explicit SpokenScript(std::vector<Track> tracks) : tracks_(std::move(tracks)) {}

    // The lines said within the piece, whose first sample lies at `offset` seconds of its track.
    std::vector<ScriptLine> said(std::span<const float> piece, double& offset, bool noting) const {
        for (const Track& track : tracks_) {
            const std::vector<float> samples = track.read();
            const std::optional<std::size_t> at = find(samples, piece);
            if (!at)
                continue;
            offset = double(*at) / callRate;
            const double end = offset + double(piece.size()) / callRate;
            std::vector<ScriptLine> lines;
            for (const ScriptLine& line : track.lines)
                if (const double middle = (line.start + line.end) / 2; middle >= offset && middle < end)
                    lines.push_back(line);
            if (noting) {
                std::lock_guard lock(mutex_);
                for (const ScriptLine& line : lines)
                    written_.push_back({track.source, line.text});
            }
            return lines;
        }
        throw std::runtime_error("the scripted speech model was handed audio of no track it knows");
    }

    std::vector<Written> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    static std::optional<std::size_t> find(const std::vector<float>& track, std::span<const float> piece) {
        if (piece.empty() || piece.size() > track.size())
            return std::nullopt;
        // From the first sample with sound: silence matches everywhere.
        std::size_t anchor = 0;
        while (anchor < piece.size() && piece[anchor] == 0)
            ++anchor;
        if (anchor == piece.size())
            return std::nullopt;
        const std::size_t compared = std::min<std::size_t>(64, piece.size() - anchor);
        for (std::size_t i = anchor; i + (piece.size() - anchor) <= track.size(); ++i)
            if (track[i] == piece[anchor] &&
                std::equal(piece.begin() + std::ptrdiff_t(anchor), piece.begin() + std::ptrdiff_t(anchor + compared),
                           track.begin() + std::ptrdiff_t(i)) &&
                std::equal(piece.begin(), piece.end(), track.begin() + std::ptrdiff_t(i - anchor)))
                return i - anchor;
        return std::nullopt;
    }

    std::vector<Track> tracks_;
    mutable std::mutex mutex_;
    mutable std::vector<Written> written_;
};

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
            word += c;
        else if (!word.empty())
            words.push_back(std::exchange(word, {}));
    }
    return words;
}

class ScriptedSpeech : public SpeechRecognitionModel {
public:
    explicit ScriptedSpeech(const SpokenScript& script) : script_(script) {}
    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>&,
                                     const DecodingOptions&, const StepFunction& step) const override {
        step();
        return test::qwen3Tokenizer().encode(text(samples));
    }
    std::string transcribe(std::span<const float> samples, const DecodingOptions&, const StepFunction& step) const override {
        step();
        return text(samples);
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return test::qwen3Tokenizer().encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return test::qwen3Tokenizer().decode(ids); }

private:
    std::string text(std::span<const float> samples) const {
        double offset = 0;
        std::string said;
        for (const ScriptLine& line : script_.said(samples, offset, true))
            said += (said.empty() ? "" : " ") + line.text;
        return said;
    }
    const SpokenScript& script_;
};

class ScriptedAligner : public ForcedAlignmentModel {
public:
    explicit ScriptedAligner(const SpokenScript& script) : script_(script) {}
    std::vector<Item> align(std::span<const float> samples, std::string_view, std::string_view) const override {
        double offset = 0;
        std::vector<Item> items;
        for (const ScriptLine& line : script_.said(samples, offset, false)) {
            const std::vector<std::string> words = wordsOf(line.text);
            const double each = (line.end - line.start) / double(words.size());
            for (std::size_t k = 0; k < words.size(); ++k)
                items.push_back({words[k], float(line.start + each * double(k) - offset),
                                 float(line.start + each * double(k + 1) - offset)});
        }
        return items;
    }

private:
    const SpokenScript& script_;
};

// A call of two far voices on the system track (40 s, from meeting time 0) and a third, the user's, on the
// microphone (from 0.25 s, running on 30 s past the call), which also hears the far side 40 ms late at
// gain 0.3 and a faint room. The tiny models of every kind in their real formats lie where a user who set
// nothing has them.
class CallPassGenerated : public ::testing::Test {
protected:
    // Lines follow each other 1.5 s apart from 1 s on; the user speaks when nobody on the far side does.
    virtual std::vector<FarLine> farLines() const {
        return {
            {"The quarterly numbers look better than we expected.", "en-us", 0},
            {"Can everyone see the slides on the screen?", "en-gb", 0},
            {"We moved the deadline to the end of March.", "en-us", 0},
            {"Marketing wants a short demo before the conference.", "en-gb", 0},
            {"The vendor agreed to lower the price.", "en-us", 0},
            {"Let me walk you through the budget.", "en-gb", 0},
        };
    }

    // The segmentation file on disk: random weights under the trained network's names.
    virtual fs::path segmentationModel() const {
        return test::numpyOutput("segmentation_models", "Diarization") / "tiny.onnx";
    }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        const fs::path models = folder.path() / "data" / "Corvanel" / "Models";
        const auto copyFolder = [](const fs::path& from, const fs::path& to) {
            fs::create_directories(to);
            fs::copy(from, to, fs::copy_options::recursive);
        };
        copyFolder(test::numpyOutput("qwen_tiny_model", "Speech") / "community",
                   models / "models" / "mlx-community" / "Qwen3-ASR-0.6B-8bit");
        copyFolder(test::numpyOutput("qwen_tiny_aligner", "Speech") / "community",
                   models / "models" / "mlx-community" / "Qwen3-ForcedAligner-0.6B-8bit");
        fs::create_directories(models / "pyannote-segmentation");
        fs::copy_file(segmentationModel(), models / "pyannote-segmentation" / "pyannote_segmentation.onnx");
        copyFolder(test::numpyOutput("redimnet_tiny", "Diarization") / "pooling",
                   folder.path() / "data" / "Corvanel" / VoiceEmbedder::modelFolderName);
        files.emplace(SpeechModelFiles(models, {}));
        ASSERT_TRUE(files->modelsOnDisk());

        meeting.id = UUID::random();
        meeting.title = "Quarterly review";
        meeting.createdAt = Date{800000000};
        meeting.state = Meeting::State::needsTranscription;
        meeting.duration = 70.25;
        store.create(meeting);
        store.saveTrackStartOffsets(microphoneOffset, 0, meeting.id);
        meeting = store.meeting(meeting.id);

        using test::generated::spoken;
        std::vector<float> system(std::size_t(systemSeconds * callRate), 0.0f);
        double at = 1;
        for (const FarLine& far : farLines()) {
            const std::vector<float> line = spoken(far.text, far.voice, 170, 0.1f);
            const double start = far.at > 0 ? far.at : at;
            place(system, line, start);
            const double seconds = double(line.size()) / callRate;
            systemScript.push_back({far.text, start, start + seconds});
            at = start + seconds + 1.5;
        }
        std::vector<float> microphone(std::size_t(microphoneSeconds * callRate), 0.0f);
        // The far side through the speakers: system sample n + s plays with microphone sample n.
        const auto shift = std::int64_t(std::llround(microphoneOffset * callRate)) - 640;
        for (std::size_t n = 0; n < microphone.size(); ++n)
            if (const std::int64_t k = std::int64_t(n) + shift; k >= 0 && k < std::int64_t(system.size()))
                microphone[n] += 0.3f * system[std::size_t(k)];
        for (const auto& [text, when] : std::vector<std::pair<const char*, double>>{
                 {"I think we should ship it next week.", 24},
                 {"That sounds reasonable to me, go ahead.", 33},
                 {"My team can start on the export tomorrow.", 45},
                 {"Send the draft to me and I will read it tonight.", 55}}) {
            const std::vector<float> line = spoken(text, "en+f3", 170, 0.05f, 1.1);
            place(microphone, line, when - microphoneOffset);
            userScript.push_back({text, when - microphoneOffset, when - microphoneOffset + double(line.size()) / callRate});
        }
        const std::vector<float> noise = test::whiteNoise(microphone.size(), 7, 0.0005f);
        for (std::size_t n = 0; n < microphone.size(); ++n)
            microphone[n] += noise[n];
        recordSamples(store, meeting, AudioSource::system, system);
        recordSamples(store, meeting, AudioSource::microphone, microphone);

        // Muted while only the far side spoke, and again after the call, when the user is in a room.
        SpeakerActivity activity;
        activity.app = "zoom";
        activity.participants = {{"p1", std::string("Dana"), false, std::nullopt}};
        activity.selfMuted = std::vector<SpeakerActivity::Span>{{mutedFrom, mutedTo}, {62, 64}};
        store.saveSpeakerActivity(activity, meeting);
    }

    // The far side's lines as the microphone heard them through the speakers (on its own time line), but
    // for those mostly within a muted span, which the pass silences.
    std::vector<ScriptLine> echoScript() const {
        std::vector<ScriptLine> heard;
        const double late = 0.04 - microphoneOffset;
        for (const ScriptLine& far : systemScript) {
            const double start = far.start + late, end = far.end + late;
            const double muted = std::max(0.0, std::min(end, mutedTo - microphoneOffset) -
                                                   std::max(start, mutedFrom - microphoneOffset));
            if (muted < (end - start) / 2)
                heard.push_back({far.text, start, end});
        }
        return heard;
    }

    // The pass with the speech model and aligner scripted by what was said into the call; everything else is
    // the product's, the tiny speaker models included.
    CallPass::Outcome runScripted(std::vector<CallPass::Progress>& reports) {
        std::vector<ScriptLine> heardByMicrophone = userScript;
        for (const ScriptLine& echo : echoScript())
            heardByMicrophone.push_back(echo);
        std::sort(heardByMicrophone.begin(), heardByMicrophone.end(),
                  [](const ScriptLine& a, const ScriptLine& b) { return a.start < b.start; });
        const auto segments = [this](AudioSource source) {
            return [this, source] { return AudioSampleLoader::samples(store.segmentURLs(meeting, source), callRate); };
        };
        const fs::path scratch = folder.path() / "scratch";
        fs::create_directories(scratch);
        script.emplace(std::vector<SpokenScript::Track>{
            {segments(AudioSource::system), systemScript, AudioSource::system},
            {segments(AudioSource::microphone), heardByMicrophone, AudioSource::microphone},
            {[scratch] {
                 const fs::path cleaned = scratch / CallPass::microphoneFileName;
                 return fs::exists(cleaned) ? AudioSampleLoader::samples({cleaned}, callRate) : std::vector<float>{};
             },
             heardByMicrophone, AudioSource::microphone},
        });
        auto loader = std::make_shared<test::FakeModelLoader>();
        loader->makeSpeechModel = [this] { return std::make_shared<ScriptedSpeech>(*script); };
        loader->makeAligner = [this] { return std::make_shared<ScriptedAligner>(*script); };
        ManualContinuousClock clock{true};
        GPUAccess gate;
        QwenTranscriber holder(QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate});
        std::mutex mutex;
        return CallPass::run(
            meeting, store, holder, CallPass::Options{}, scratch,
            [&](const CallPass::Progress& p) {
                std::lock_guard lock(mutex);
                reports.push_back(p);
            },
            {}, RoomPass::SpeakerModels::standard(SpeechModelDownload(*files)));
    }

    std::vector<std::string> writtenOn(AudioSource source) const {
        std::vector<std::string> texts;
        for (const SpokenScript::Written& line : script->written())
            if (line.source == source)
                texts.push_back(line.text);
        return texts;
    }

    // Saved lines in order, each beside the line the script has said there (`offset` moves the script's
    // times into meeting time).
    void expectScripted(const std::vector<Utterance>& lines, const std::vector<ScriptLine>& said, double offset) {
        ASSERT_EQ(lines.size(), said.size());
        for (std::size_t k = 0; k < said.size(); ++k) {
            EXPECT_EQ(lines[k].text, said[k].text);
            EXPECT_NEAR(lines[k].start, said[k].start + offset, 0.3) << said[k].text;
            EXPECT_NEAR(lines[k].end, said[k].end + offset, 0.3) << said[k].text;
        }
    }

    test::TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    std::optional<SpokenScript> script;
    Meeting meeting;
    std::optional<SpeechModelFiles> files;
    std::vector<ScriptLine> systemScript, userScript; // each in its own track's time
    static constexpr double systemSeconds = 40, microphoneSeconds = 70, microphoneOffset = 0.25;
    static constexpr double mutedFrom = 20, mutedTo = 23;
};

TEST_F(CallPassGenerated, TheTinyModelsTakeARecordedCallToItsTranscriptAndPlayback) {
    ManualContinuousClock clock{true};
    GPUAccess gate;
    QwenTranscriber holder(QwenTranscriber::Options{
        .loader = std::make_shared<QwenModelLoader>(SpeechModelDownload(*files), std::make_shared<ThreadPool>(2)),
        .clock = &clock,
        .gate = &gate,
        .keepsBothModels = false});
    const fs::path scratch = folder.path() / "scratch";
    fs::create_directories(scratch);
    std::vector<CallPass::Progress> reports;
    int outcomes = 0;

    const CallPass::Outcome outcome = CallPass::run(
        meeting, store, holder, CallPass::Options{}, scratch,
        [&](const CallPass::Progress& p) { reports.push_back(p); }, [&](const CallPass::Outcome&) { ++outcomes; },
        RoomPass::SpeakerModels::standard(SpeechModelDownload(*files)));

    const Meeting saved = store.meeting(meeting.id);
    EXPECT_EQ(outcome.meeting, saved);
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(saved.state, Meeting::State::enhanced);
    EXPECT_EQ(saved.playbackRevision, PlaybackExporter::mixRevision);
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(saved.playbackGeneration, transcript->generation);
    EXPECT_GE(saved.duration, microphoneOffset + microphoneSeconds - 0.01);

    // The playback file covers both tracks in meeting time.
    const std::vector<float> playback = AudioSampleLoader::samples({store.playbackURL(saved)}, 48000);
    EXPECT_NEAR(double(playback.size()) / 48000, microphoneOffset + microphoneSeconds, 0.1);

    // Each line lies within its own track; each voiceprint belongs to a speaker of the document.
    if (!outcome.isRoom)
        for (const Utterance& line : transcript->utterances) {
            const double start = line.source == AudioSource::microphone ? microphoneOffset : 0;
            const double end = start + (line.source == AudioSource::microphone ? microphoneSeconds : systemSeconds);
            EXPECT_GE(line.start, start - 1e-6) << line.text;
            EXPECT_LE(line.end, end + 1e-6) << line.text;
        }
    for (const auto& [speaker, voiceprint] : store.voiceprints(saved))
        EXPECT_TRUE(transcript->speakers.count(speaker.rawValue)) << speaker.rawValue;

    // The muted stretch of the call reads back as zeros; the one after the call was kept.
    const std::vector<std::int16_t> stored =
        test::storedSamples(store.segmentURLs(saved, AudioSource::microphone));
    const auto index = [](double meetingTime) { return std::size_t((meetingTime - microphoneOffset) * callRate); };
    EXPECT_TRUE(std::all_of(stored.begin() + std::ptrdiff_t(index(mutedFrom) + 1),
                            stored.begin() + std::ptrdiff_t(index(mutedTo) - 1), [](std::int16_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(stored.begin() + std::ptrdiff_t(index(62) + 1), stored.begin() + std::ptrdiff_t(index(64) - 1),
                             [](std::int16_t v) { return v == 0; }));
    EXPECT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().step, CallPass::Step::of(CallPass::Step::Kind::readingAudio));
}

std::vector<CallPass::Step::Kind> stepsOf(const std::vector<CallPass::Progress>& reports) {
    std::vector<CallPass::Step::Kind> kinds;
    for (const CallPass::Progress& report : reports)
        if (kinds.empty() || kinds.back() != report.step.kind)
            kinds.push_back(report.step.kind);
    return kinds;
}

TEST_F(CallPassGenerated, ScriptedLinesKeepTheirSpeakersAndTimesAndLoseTheirEcho) {
    test::LogLines log;
    std::vector<CallPass::Progress> reports;

    const CallPass::Outcome outcome = runScripted(reports);

    using Kind = CallPass::Step::Kind;
    EXPECT_EQ(stepsOf(reports), (std::vector<Kind>{Kind::readingAudio, Kind::preparingModel, Kind::transcribingSystem,
                                                   Kind::transcribingMicrophone, Kind::identifyingSpeakers,
                                                   Kind::preparingPlayback}));
    EXPECT_FALSE(outcome.isRoom);
    const Meeting saved = store.meeting(meeting.id);
    EXPECT_EQ(saved.state, Meeting::State::enhanced);
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);

    // The speech model heard the far side's echo on the microphone; the canceller's profile found nobody in
    // the room under those lines, so only the user's remain. The two after the call are the tail, which is
    // not tested for echo.
    std::set<std::string> echoes;
    for (const std::string& text : writtenOn(AudioSource::microphone))
        if (std::none_of(userScript.begin(), userScript.end(), [&](const ScriptLine& l) { return l.text == text; }))
            echoes.insert(text);
    ASSERT_FALSE(echoes.empty()) << "no passage with the far side's echo reached the speech model";
    const std::string dropped = "echo-cancel: dropped " + std::to_string(echoes.size()) + " of " +
                                std::to_string(echoes.size() + 2) + " microphone lines as speaker echo";
    const std::vector<std::string> echoLog = log.starting("echo-cancel: dropped");
    ASSERT_EQ(echoLog.size(), 1u);
    EXPECT_EQ(echoLog[0].substr(0, dropped.size()), dropped);

    // Every line said lies where it was said, in meeting time, and nothing else does.
    std::vector<ScriptLine> said = systemScript;
    for (const ScriptLine& line : userScript)
        said.push_back({line.text, line.start + microphoneOffset, line.end + microphoneOffset});
    std::sort(said.begin(), said.end(), [](const ScriptLine& a, const ScriptLine& b) { return a.start < b.start; });
    expectScripted(transcript->sortedUtterances(), said, 0);
    // The user's lines in the call are theirs, on the microphone. The tail is heard like a room recording of
    // its own, on the system track's side, as the far side's lines are, which are never the user's.
    for (const Utterance& line : transcript->utterances) {
        const bool users =
            std::any_of(userScript.begin(), userScript.end(), [&](const ScriptLine& l) { return l.text == line.text; });
        if (users && line.start < systemSeconds) {
            EXPECT_EQ(line.source, AudioSource::microphone) << line.text;
            EXPECT_EQ(line.speaker, std::optional(SpeakerID::you())) << line.text;
            continue;
        }
        EXPECT_EQ(line.source, AudioSource::system) << line.text;
        if (!users) {
            EXPECT_NE(line.speaker, std::optional(SpeakerID::you())) << line.text;
        }
    }
}

// The far side says one short line, while the user is muted, and nothing else.
class CallPassGeneratedNobodyOnTheLine : public CallPassGenerated {
protected:
    std::vector<FarLine> farLines() const override { return {{"Can everyone hear me?", "en-us", 20.5}}; }
};

TEST_F(CallPassGeneratedNobodyOnTheLine, TheScriptedCallGoesToTheRoomPassWithTheUsersLines) {
    test::LogLines log;
    std::vector<CallPass::Progress> reports;

    const CallPass::Outcome outcome = runScripted(reports);

    EXPECT_TRUE(outcome.isRoom);
    EXPECT_EQ(writtenOn(AudioSource::system), std::vector<std::string>{"Can everyone hear me?"});
    EXPECT_EQ(log.starting("final pass: " + meeting.id.uuidString().substr(0, 8) +
                           " — no one spoke on the system track: a meeting in the room")
                  .size(),
              1u);
    EXPECT_TRUE(log.starting("echo-cancel: dropped").empty());
    EXPECT_EQ(store.meeting(meeting.id).state, Meeting::State::enhanced);
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    // Heard as a room recording: the user's lines, where they said them, and not the muted far side.
    expectScripted(transcript->sortedUtterances(), userScript, microphoneOffset);
}

// The same call with a segmentation file as torch.onnx.export writes it (the published file's form), whose
// weights hear speech, and a meeting application that showed who of two people spoke.
class CallPassGeneratedExportedSegmentation : public CallPassGenerated {
protected:
    fs::path segmentationModel() const override {
        return test::numpyOutput("segmentation_export", "Diarization") / "speaking.onnx";
    }
};

// The far side's lines are two speakers, by the names the application showed. Gives how many of the lines
// went to their own speaker's name.
std::size_t expectTheTwoFarVoicesNamed(const TranscriptDocument& transcript, const std::vector<FarLine>& far) {
    std::set<std::string> speakers, names;
    std::size_t theirOwn = 0;
    for (const Utterance& line : transcript.utterances) {
        const auto said = std::find_if(far.begin(), far.end(), [&](const FarLine& f) { return f.text == line.text; });
        if (said == far.end() || line.source != AudioSource::system)
            continue;
        EXPECT_TRUE(line.speaker) << line.text;
        const auto info = line.speaker ? transcript.speakers.find(line.speaker->rawValue) : transcript.speakers.end();
        if (info == transcript.speakers.end()) {
            ADD_FAILURE() << "a line without a named speaker: " << line.text;
            continue;
        }
        speakers.insert(line.speaker->rawValue);
        names.insert(info->second.name);
        theirOwn += info->second.name == (std::string(said->voice) == "en-us" ? "Dana" : "Jonas");
    }
    EXPECT_EQ(speakers.size(), 2u);
    EXPECT_EQ(names, (std::set<std::string>{"Dana", "Jonas"}));
    return theirOwn;
}

// The same export with its sinc filters left as the exporter writes them, a computation on the band edges.
class CallPassGeneratedUnfoldedSegmentation : public CallPassGenerated {
protected:
    fs::path segmentationModel() const override {
        return test::numpyOutput("segmentation_export", "Diarization") / "speaking-unfolded.onnx";
    }
};

// Who of the two the application showed speaking, for the far side's lines.
void showTheTwoFarVoices(MeetingStore& store, const Meeting& meeting, const std::vector<FarLine>& far,
                         const std::vector<ScriptLine>& systemScript, double systemSeconds) {
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"p1", std::string("Dana"), false, std::nullopt},
                             {"p2", std::string("Jonas"), false, std::nullopt}};
    activity.seen = {{0, systemSeconds}};
    for (const ScriptLine& line : systemScript) {
        const auto said = std::find_if(far.begin(), far.end(), [&](const FarLine& f) { return f.text == line.text; });
        activity.speaking.push_back({std::string(said->voice) == "en-us" ? "p1" : "p2", line.start, line.end});
    }
    store.saveSpeakerActivity(activity, meeting);
}

TEST_F(CallPassGeneratedExportedSegmentation, AFinalPassNamesTheTwoFarVoices) {
    const std::vector<FarLine> far = farLines();
    showTheTwoFarVoices(store, meeting, far, systemScript, systemSeconds);
    std::vector<CallPass::Progress> reports;

    const CallPass::Outcome outcome = runScripted(reports);

    EXPECT_FALSE(outcome.isRoom);
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    // This network hears speech but finds one voice in a window, so a line in a window where both spoke may
    // go to the other name; the others are their own speaker's.
    EXPECT_GE(expectTheTwoFarVoicesNamed(*transcript, far) + 1, far.size());
}

TEST_F(CallPassGeneratedUnfoldedSegmentation, AFinalPassNamesTheTwoFarVoices) {
    const std::vector<FarLine> far = farLines();
    showTheTwoFarVoices(store, meeting, far, systemScript, systemSeconds);
    std::vector<CallPass::Progress> reports;

    const CallPass::Outcome outcome = runScripted(reports);

    EXPECT_FALSE(outcome.isRoom);
    EXPECT_TRUE(outcome.warnings.empty());
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    EXPECT_GE(expectTheTwoFarVoicesNamed(*transcript, far) + 1, far.size());
}

std::string sha256(const std::string& bytes) {
    std::string hex;
    for (std::uint8_t b : platform::Sha256::of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The same call on an install that has only the speech models: the voice-activity, segmentation and voice
// models come over HTTPS from their sources at the first-use download, the segmentation file's connection
// cut once on the way; then the server is gone, and the final pass runs with no network at all.
class CallPassGeneratedDownloadedModels : public CallPassGeneratedExportedSegmentation {
protected:
    void SetUp() override {
        CallPassGeneratedExportedSegmentation::SetUp();
        const fs::path segmentation = files->toolkitModelPath(SpeechModelFiles::ToolkitModel::speakerSegmentation);
        const std::string segmentationBytes = fileBytes(segmentation);
        fs::remove(segmentation);
        fs::remove_all(files->voiceModelFolder());
        const std::string checkpoint =
            fileBytes(test::numpyOutput("redimnet_checkpoints", "Diarization") / "tiny.pt");

        std::optional<test::LoopbackHttpServer> server(std::in_place, test::LoopbackHttpServer::Transport::tls);
        const test::TrustedCertificate trust(server->certificateFile());
        SpeechModelFiles::Sources sources;
        sources.hub = sources.codeHost = server->address();
        // The stand-ins' digests: the published voice-activity file is the real one and keeps its pin.
        sources.speakerSegmentationSha256 = sha256(segmentationBytes);
        sources.voiceModelSha256 = sha256(checkpoint);
        const SpeechModelFiles online(files->modelsFolder(), sources);
        const auto path = [&](const SpeechModelFiles::PinnedFile& file) {
            return file.url.substr(server->address().size());
        };
        server->serve(path(online.toolkitSource(SpeechModelFiles::ToolkitModel::voiceActivity)),
                      fileBytes(CORVANEL_SILERO_VAD));
        server->serve(path(online.toolkitSource(SpeechModelFiles::ToolkitModel::speakerSegmentation)),
                      segmentationBytes, test::LoopbackHttpServer::Serving::cutOnce);
        server->serve(path(online.voiceModelSource()), checkpoint);
        const SpeechModelDownload download(online);
        QwenTranscriber holder(QwenTranscriber::Options{.loader = std::make_shared<QwenModelLoader>(download)});
        SpeechModels::download(holder, download, {}, {});
        ASSERT_TRUE(online.isModelDownloaded(SpeechModelFiles::ToolkitModel::voiceActivity));
        ASSERT_TRUE(online.isModelDownloaded(SpeechModelFiles::ToolkitModel::speakerSegmentation));
        ASSERT_TRUE(online.isVoiceModelPresent());
        const std::vector<std::string> fetched = server->fetched();
        EXPECT_EQ(fetched.size(), 4u) << "the three files, the cut one twice";

        // From here on nothing answers at the sources' address.
        server.reset();
        files.emplace(online.modelsFolder(), sources);
    }
};

TEST_F(CallPassGeneratedDownloadedModels, WithNoNetworkTheFinalPassNamesTheVoicesFromDisk) {
    const std::vector<FarLine> far = farLines();
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"p1", std::string("Dana"), false, std::nullopt},
                             {"p2", std::string("Jonas"), false, std::nullopt}};
    activity.seen = {{0, systemSeconds}};
    for (const ScriptLine& line : systemScript) {
        const auto said = std::find_if(far.begin(), far.end(), [&](const FarLine& f) { return f.text == line.text; });
        activity.speaking.push_back({std::string(said->voice) == "en-us" ? "p1" : "p2", line.start, line.end});
    }
    store.saveSpeakerActivity(activity, meeting);
    test::LogLines log;
    std::vector<CallPass::Progress> reports;

    const CallPass::Outcome outcome = runScripted(reports);

    EXPECT_FALSE(outcome.isRoom);
    for (const std::string& line : log.messages())
        EXPECT_EQ(line.find("could not be fetched"), std::string::npos) << line;
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    ASSERT_TRUE(transcript);
    // The downloaded voice model is another tiny network of random weights, which sorts the lines of the
    // windows where both spoke otherwise: the names are what tells the voices apart here.
    expectTheTwoFarVoicesNamed(*transcript, far);
}

} // namespace
} // namespace corvanel
