/*
 * Runs synthetic tracks through a QwenTranscriber whose speech model, aligner and clock are
 * scripted, then checks the lines, word times, progress reports, log lines and model loads that
 * come out. Pass wires the pieces together: its loader hands out the same model and aligner on
 * every load, so their recorded calls add up across reloads and can be read once run() returns.
 * Reply functions decide what each decode or alignment yields, and the manual clock moves only
 * when a reply advances it, so summaries otherwise read 0.0s. Where a boundary matters, expected
 * times are derived from passagesOf() instead of being written out.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Passes/CallPassFrames.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"

#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Options = SpeechRecognitionModel::DecodingOptions;
using Item = ForcedAlignmentModel::Item;

// Base classes are constructed in the order they are listed, so TranscriptionLog flushes the log
// before its LogLines part is constructed. With the bases swapped, lines from an earlier pass
// could still be waiting to be written at that point.
struct TranscriptionFlushed {
    TranscriptionFlushed() { FileLog::flush(); }
};
struct TranscriptionLog : TranscriptionFlushed, test::LogLines {};

// Stretches of a track: seconds of a 440 Hz tone at `level`, 0 for silence.
struct Stretch {
    double seconds;
    float level;
};

// Each length is cut down to whole samples at 16 kHz, so 0.02 s gives 320. The sine takes its
// phase from the sample's position in the whole track, not in its stretch, which keeps the tone in
// step across silences.
std::vector<float> track(std::initializer_list<Stretch> stretches) {
    std::vector<float> samples;
    for (const Stretch& s : stretches)
        for (auto n = std::size_t(s.seconds * 16000); n > 0; --n)
            samples.push_back(s.level * float(std::sin(2 * M_PI * 440 * double(samples.size()) / 16000)));
    return samples;
}

// The words of a text as the aligner would time them: split at white space, each kept to its word
// characters, one every 0.4 s from `from` on, 0.3 s long.
std::vector<Item> spelled(std::string_view text, double from) {
    // Starts are spaced by the number of words kept, not by pieces read, so a piece made only of
    // punctuation leaves no gap in time. The cast to unsigned char is required because isalnum is
    // undefined for negative values.
    std::vector<Item> items;
    std::istringstream in{std::string(text)};
    std::string piece;
    while (in >> piece) {
        std::string word;
        for (char c : piece)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
                word += c;
        if (word.empty())
            continue;
        // With "We met at noon today." and `from` 0.3, "today" is the fifth word: it starts at 0.3
        // + 4 * 0.4 = 1.9 s and ends at 2.2 s.
        const double start = from + 0.4 * double(items.size());
        items.push_back({word, float(start), float(start + 0.3)});
    }
    return items;
}

// A speech model that answers every decode through a function of the decode's number and options.
class PassageModel : public SpeechRecognitionModel {
public:
    using Reply = std::function<std::string(std::size_t call, const Options& options)>;
    explicit PassageModel(Reply reply) : reply_(std::move(reply)) {}

    // Throwing turns an unexpected call into a visible test failure, since the exception would
    // leave run() in place of a transcription.
    std::vector<std::int32_t> decode(std::span<const float>, const std::vector<std::int32_t>&, const Options&,
                                     const StepFunction&) const override {
        throw std::logic_error("a pass never decodes with a forced prefix");
    }
    // A decode's number is its index in calls_, taken under the same lock as the append, so
    // numbers are unique and match the order of calls(). First decodes and repeats share one
    // numbering. The reply runs after the lock is released, so it may take its time or read the
    // model's records.
    std::string transcribe(std::span<const float>, const Options& options, const StepFunction& step) const override {
        std::size_t call = 0;
        {
            std::lock_guard lock(mutex_);
            call = calls_.size();
            calls_.push_back(options);
        }
        step();
        return reply_(call, options);
    }
    // Only the batch size is recorded here; the base class does the decoding, and the tests count
    // on it reaching transcribe() once per passage. A passage decoded again on its own therefore
    // shows up in calls() but not in batches().
    std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages, const Options& options,
                                             const StepFunction& step) const override {
        {
            std::lock_guard lock(mutex_);
            batches_.push_back(passages.size());
        }
        return SpeechRecognitionModel::transcribeBatch(passages, options, step);
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return test::qwen3Tokenizer().encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return test::qwen3Tokenizer().decode(ids); }

    std::vector<Options> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The number of passages of every batch, in order.
    std::vector<std::size_t> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    Reply reply_;
    mutable std::mutex mutex_;
    mutable std::vector<Options> calls_;
    mutable std::vector<std::size_t> batches_;
};

// An aligner that answers through a function of the audio it was handed (from the trimmed start) and the text.
class PassageAligner : public ForcedAlignmentModel {
public:
    using Reply = std::function<std::vector<Item>(std::span<const float> samples, std::string_view text)>;
    explicit PassageAligner(Reply reply) : reply_(std::move(reply)) {}

    // The lock is held while the reply runs, so replies never overlap and may change captured
    // counters without a lock of their own. A reply must not call calls() on the same aligner,
    // because the mutex is not recursive.
    std::vector<Item> align(std::span<const float> samples, std::string_view text, std::string_view) const override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return reply_(samples, text);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Reply reply_;
    mutable std::mutex mutex_;
    mutable int calls_ = 0;
};

// A holder over a scripted model and aligner. By default every passage is decoded to `text` and every word is
// aligned in order from 0.3 s after the start of the audio handed over.
struct Pass {
    // Empty functions select the default replies. The holder receives pointers to `clock` and
    // `gate`, so a Pass has to stay where it was built: a copy's holder would still point into the
    // first object.
    explicit Pass(PassageModel::Reply reply = {}, PassageAligner::Reply align = {}, bool keepsBothModels = true)
        : model(std::make_shared<PassageModel>(reply ? std::move(reply)
                                                     : [](std::size_t, const Options&) { return "We met at noon today."; })),
          aligner(std::make_shared<PassageAligner>(
              align ? std::move(align) : [](std::span<const float>, std::string_view text) { return spelled(text, 0.3); })),
          clock(true),
          holder(QwenTranscriber::Options{
              .loader = loader, .clock = &clock, .gate = &gate, .keepsBothModels = keepsBothModels}) {
        // The lambdas keep their own shared pointers and return the same object at each load. A
        // reload therefore raises the loader's count while the recorded decodes and alignments
        // carry on.
        loader->makeSpeechModel = [model = model] { return model; };
        loader->makeAligner = [aligner = aligner] { return aligner; };
    }

    QwenTranscriber::Transcription run(const std::vector<float>& samples, AudioSource source = AudioSource::system,
                                       const std::vector<std::string>& vocabulary = {}, std::stop_token stop = {}) {
        // The report is stored before the hook runs, so inside onProgress the size of `progress`
        // already includes the current report. The cancellation test relies on this to choose its
        // moment.
        return holder.transcribe(samples, source, vocabulary, [this](const TranscriptionProgress& p) {
            progress.push_back(p);
            if (onProgress)
                onProgress(p);
        }, stop);
    }

    // Members are initialised in the order declared here, whatever the constructor's list says.
    // The loader, clock and gate have to stay above `holder`, which is built from them and, in
    // reverse order, destroyed before them.
    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    std::shared_ptr<PassageModel> model;
    std::shared_ptr<PassageAligner> aligner;
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder;
    std::vector<TranscriptionProgress> progress;
    std::function<void(const TranscriptionProgress&)> onProgress;
};

// Loud 0-20 s, quiet 20-21 s, and so on: four passages cut in the quiet, at 20.5, 41.5 and 62.5 s.
std::vector<float> fourPassages() {
    return track({{20, 0.3f}, {1, 0}, {20, 0.3f}, {1, 0}, {20, 0.3f}, {1, 0}, {17, 0.3f}});
}

// Nine passages of 20 s of sound and a second of quiet each: more than one batch decodes at once.
std::vector<float> ninePassages() {
    // The track lasts 9 * 21 = 189 s. With seven passages to a batch, it makes one full batch and
    // one of two.
    std::vector<float> samples;
    for (int i = 0; i < 9; ++i) {
        const auto part = track({{20, 0.3f}, {1, 0}});
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

// Gives the passage boundaries, in seconds, that the tests build their expectations on. It has to
// use the same levels and the same arguments as the pass does, or expected times and fractions
// would drift from the actual ones.
std::vector<CallPass::Passage> passagesOf(const std::vector<float>& samples) {
    const auto map = CallPass::frameLevels(samples, 16000);
    return CallPass::cutPassages(map.heard, map.levels, 30, map.duration);
}

// Two conditions must hold together: more than 1600 samples, and five frames in a row whose level
// is above 0.0005. Loud frames that are not adjacent do not add up, so eight of them split by a
// quiet one still fail.
TEST(SpeechModelsAudibleSound, FiveLoudFramesInARowFromTheFirstSample) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool audible;
    };
    // Builds one frame of 320 samples, 20 ms at 16 kHz, for each level; `last` changes the length
    // of the final frame only. Six levels with `last` 5 give 5 * 320 + 5 = 1605 samples, enough to
    // pass the length condition while the fifth loud frame is a mere five samples long.
    const auto frames = [](std::initializer_list<float> levels, std::size_t last = 320) {
        std::vector<float> samples;
        std::size_t i = 0;
        for (float level : levels) {
            const std::size_t count = ++i == levels.size() ? last : 320;
            for (std::size_t n = 0; n < count; ++n)
                samples.push_back(n % 2 ? level : -level); // a root mean square of exactly `level`
        }
        return samples;
    };
    const float loud = 0.01f, quiet = 0.0004f;
    std::vector<float> exactly1600 = frames({loud, loud, loud, loud, loud});
    std::vector<float> just1601 = exactly1600;
    // The added sample is silent, so the length alone turns the answer from false to true.
    just1601.push_back(0);
    const std::vector<Case> cases = {
        {"1600 loud samples are too few", exactly1600, false},
        {"1601 samples whose first 1600 are loud", just1601, true},
        {"four loud, a quiet one, four loud", frames({loud, loud, loud, loud, quiet, loud, loud, loud, loud}), false},
        {"the fifth loud frame is the short last one", frames({quiet, loud, loud, loud, loud, loud}, 5), true},
        {"at the threshold is not above it", frames({0.0005f, 0.0005f, 0.0005f, 0.0005f, 0.0005f, 0.0005f}), false},
        {"silence", std::vector<float>(16000, 0.f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechModels::hasTranscribableAudio(c.samples), c.audible) << c.name;
}

TEST(QwenTranscriberTranscription, ATrackWithoutAudibleSoundIsSkippedWithoutLoadingAModel) {
    // These repeat the limits of the audibility check on the whole pass: the first is one sample
    // short, the second has 4 + 1 + 4 frames and no five loud ones in a row, and the last is
    // empty.
    const std::vector<std::vector<float>> tracks = {
        track({{0.1, 0.3f}}),                          // 1600 loud samples
        track({{0.08, 0.3f}, {0.02, 0}, {0.08, 0.3f}}), // four loud frames, a quiet one, four loud
        {},
    };
    for (const auto& samples : tracks) {
        // A new log for each track lets the comparison below demand exactly one line.
        TranscriptionLog log;
        Pass pass;
        const auto result = pass.run(samples, AudioSource::microphone);
        EXPECT_TRUE(result.utterances.empty());
        EXPECT_TRUE(result.words.empty());
        EXPECT_EQ(log.starting("qwen"), std::vector<std::string>{"qwen[microphone]: track is too short or silent — skipping"});
        EXPECT_EQ(pass.loader->speechLoads(), 0);
        EXPECT_EQ(pass.loader->alignerLoads(), 0);
        EXPECT_TRUE(pass.progress.empty());
    }
}

// Follows the times through two shifts, from the audio handed to the aligner to the passage and
// from there to the track. Running it for every source also shows that the speaker is set for the
// microphone alone and left empty otherwise.
TEST(QwenTranscriberTranscription, LinesAreTimedOnTheTrackWithTheirWordsAndOnlyTheMicrophonesAreYours) {
    // Two passages: 0-21 s and 21-45 s, speech in both after a second of quiet.
    const auto samples = track({{1, 0}, {19, 0.3f}, {2, 0}, {23, 0.3f}});
    const auto passages = passagesOf(samples);
    ASSERT_EQ(passages.size(), 2u);
    for (const AudioSource source : allAudioSources) {
        TranscriptionLog log;
        Pass pass;
        const auto result = pass.run(samples, source);
        ASSERT_EQ(result.utterances.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const Utterance& line = result.utterances[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(line.text, "We met at noon today.");
            EXPECT_EQ(line.source, source);
            EXPECT_EQ(line.speaker, source == AudioSource::microphone ? std::optional(SpeakerID::you()) : std::nullopt);
            EXPECT_TRUE(line.isFinal);
            // The aligned words, moved from the passage's start onto the track: the aligner heard the passage
            // from 0.15 s before its first heard frame.
            const double heardFrom = passages[i].first + 1.0 - 0.15;
            ASSERT_EQ(result.words.count(line.id), 1u);
            const auto& words = result.words.at(line.id);
            ASSERT_EQ(words.size(), 5u);
            EXPECT_EQ(words[0].text, "We");
            // In the first passage the audio starts at 0 + 1.0 - 0.15 = 0.85 s, so "We" starts at
            // 1.15 s. The fifth word starts 1.6 s later and lasts 0.3 s, ending at 3.05 s. The
            // tolerance allows for items that hold their times as float.
            EXPECT_NEAR(words[0].start, heardFrom + 0.3, 1e-4);
            EXPECT_NEAR(words[4].end, heardFrom + 0.3 + 1.6 + 0.3, 1e-4);
            // Within the passage and where the track is heard.
            EXPECT_GE(line.start, heardFrom);
            EXPECT_LE(line.end, passages[i].second);
            EXPECT_LT(line.start, line.end);
        }
        EXPECT_NE(result.utterances[0].id, result.utterances[1].id);
        EXPECT_EQ(pass.aligner->calls(), 2);
        const std::string tag = "qwen[" + std::string(rawValue(source)) + "]: ";
        // Comparing the whole list fixes the order of the lines and rules out extra ones, such as
        // a note about a repair that was not needed.
        EXPECT_EQ(log.starting(tag), (std::vector<std::string>{
                                         tag + "transcribing 45s",
                                         tag + "2 lines from 2 passages — speech 0.0s, alignment 0.0s",
                                     }));
        EXPECT_EQ(pass.holder.state().transcribing, 0);
        EXPECT_EQ(pass.gate.running(), 0);
    }
}

// With a voice network on the loader, the passages come from detected speech. Cutting the long
// silences out must not shift the result: the second line still has to land about 20 s after the
// first one ends.
TEST(QwenTranscriberTranscription, WithTheVoiceModelOnlySpeechIsDecodedAndAlignedAndLinesKeepTheTracksClock) {
    // Two sentences 20 s apart, the rest echo-suppressed zeros.
    const std::vector<float> sentence = test::generated::spoken("We met at noon today.", "en", 160, 0.08f);
    std::vector<float> samples(2 * 16000, 0.0f);
    // The second sentence starts after 2 s of lead, the first sentence's own length and 20 s of
    // zeros. The length comes from the generated samples, so the expectations hold however long
    // the voice takes.
    const double firstFrom = 2.0, secondFrom = 2.0 + double(sentence.size()) / 16000 + 20;
    samples.insert(samples.end(), sentence.begin(), sentence.end());
    samples.resize(samples.size() + 20 * 16000, 0.0f);
    samples.insert(samples.end(), sentence.begin(), sentence.end());
    samples.resize(samples.size() + 2 * 16000, 0.0f);
    const double length = double(sentence.size()) / 16000, duration = double(samples.size()) / 16000;

    TranscriptionLog log;
    std::size_t aligned = 0;
    // Adds up all the audio handed to the aligner, which is how the test can tell that the silence
    // was left out.
    Pass pass({}, [&](std::span<const float> heard, std::string_view text) {
        aligned += heard.size();
        return spelled(text, 0.1);
    });
    // The network has to be on the loader before run() is called. Tests that leave it unset get
    // passages cut by sound level, as passagesOf() computes them.
    pass.loader->voiceNetwork =
        std::make_shared<const VoiceActivityNetwork>(VoiceActivityNetwork::open(CORVANEL_SILERO_VAD));
    const auto result = pass.run(samples);
    ASSERT_EQ(result.utterances.size(), 2u);
    EXPECT_EQ(pass.model->calls().size(), 2u);
    // Each sentence may bring up to 0.3 s of margin on either side, 0.6 s in all, with 10 ms spare
    // for both together. Even part of the 20 s gap would break the bound.
    EXPECT_LT(double(aligned) / 16000, 2 * (length + 0.6) + 0.01);
    for (const auto& [line, from] : {std::pair{result.utterances[0], firstFrom}, std::pair{result.utterances[1], secondFrom}}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(line.text, "We met at noon today.");
        EXPECT_GE(line.start, from - 0.3 - 1e-6);
        EXPECT_LE(line.end, from + length + 0.3 + 1e-6);
    }
    // Only the passage count and the total duration are compared. The amount of speech found
    // depends on the network's output, so the test does not tie it to a number.
    const auto said = log.starting("qwen[system]: speech in 2 passages, ");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said.front().find(" of " + QwenTranscriber::secondsText(duration)), std::string::npos) << said.front();
}

// Text without a single word character leaves nothing to align, so the aligner is not even loaded.
// The passages still count in the summary, and their progress reports carry no preview.
TEST(QwenTranscriberTranscription, PunctuationOnlyPassagesGiveNoLinesAndAreNeverAligned) {
    TranscriptionLog log;
    Pass pass([](std::size_t call, const Options&) { return call == 0 ? std::string("...") : std::string(" ?! "); });
    const auto samples = track({{20, 0.3f}, {2, 0}, {20, 0.3f}});
    const auto result = pass.run(samples);
    EXPECT_TRUE(result.utterances.empty());
    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(pass.model->calls().size(), 2u);
    EXPECT_EQ(pass.loader->alignerLoads(), 0);
    EXPECT_EQ(pass.aligner->calls(), 0);
    EXPECT_EQ(log.starting("qwen[system]: 0 lines"),
              std::vector<std::string>{"qwen[system]: 0 lines from 2 passages — speech 0.0s, alignment 0.0s"});
    for (const auto& p : pass.progress)
        EXPECT_EQ(p.latestText, std::nullopt);
}

TEST(QwenTranscriberTranscription, PlacementKeepsTheTimesOfLinesWhereTheTrackIsNotHeard) {
    struct Case {
        const char* name;
        double wordsFrom; // where the aligner puts the first word, in the audio it was handed
        std::vector<double> expectedStarts;
    };
    // One passage of 10 s: loud for its first 5 s, then quiet.
    const auto samples = track({{5, 0.3f}, {5, 0}});
    const std::vector<Case> cases = {
        {"in the quiet half", 6.0, {6.0}},
        {"past the track's end", 12.0, {12.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptionLog log;
        Pass pass([](std::size_t, const Options&) { return "We met at noon"; },
                  [&](std::span<const float>, std::string_view text) { return spelled(text, c.wordsFrom); });
        const auto result = pass.run(samples);
        ASSERT_EQ(result.utterances.size(), 1u);
        // Untrimmed: the line as the aligned lines gave it, which starts at its first word.
        EXPECT_NEAR(result.utterances[0].start, c.expectedStarts[0], 1e-4);
        EXPECT_GE(result.utterances[0].end, result.utterances[0].start);
        EXPECT_EQ(log.starting("qwen[system]: 1 lines"),
                  std::vector<std::string>{"qwen[system]: 1 lines from 1 passages — speech 0.0s, alignment 0.0s; "
                                           "1 lines kept where the activity map heard nothing"});
    }
}

// The aligner answers with a word that is not in the text, so none of its times can be used. The
// lines are then spread over the heard part of the passage by word count, and no word times are
// reported, since there are none to trust.
TEST(QwenTranscriberTranscription, AFailedAlignmentIsTimedByLengthWithoutWords) {
    TranscriptionLog log;
    Pass pass([](std::size_t, const Options&) { return "First part here, and then the second part."; },
              [](std::span<const float>, std::string_view) { return std::vector<Item>{{"unrelated", 0.5f, 0.9f}}; });
    const auto samples = track({{1, 0}, {9, 0.3f}});
    const auto result = pass.run(samples, AudioSource::microphone);
    ASSERT_EQ(result.utterances.size(), 2u);
    EXPECT_EQ(result.utterances[0].text, "First part here,");
    EXPECT_EQ(result.utterances[1].text, "and then the second part.");
    EXPECT_TRUE(result.words.empty());
    // The heard part of the passage (from 0.85 s) is shared by word count, 3 to 5.
    EXPECT_NEAR(result.utterances[0].start, 0.85, 1e-9);
    // The heard part lasts 10 - 0.85 = 9.15 s. Three of eight words take 3.43125 s of it, so the
    // second line starts at 4.28125 s and runs to the end of the track.
    EXPECT_NEAR(result.utterances[1].start, 0.85 + 9.15 * 3 / 8, 1e-9);
    EXPECT_NEAR(result.utterances[1].end, 10.0, 1e-9);
    EXPECT_EQ(log.starting("qwen[microphone]: 2 lines"),
              std::vector<std::string>{"qwen[microphone]: 2 lines from 1 passages — speech 0.0s, alignment 0.0s; "
                                       "1 passages timed by length"});
}

TEST(QwenTranscriberTranscription, LinesOfSeveralPassagesComeOutSortedByStartThenEnd) {
    // The first passage's line was aligned past its passage's end, beyond the second passage's line, and keeps
    // those times.
    const auto samples = track({{20, 0.3f}, {2, 0}, {20, 0.3f}});
    const auto passages = passagesOf(samples);
    ASSERT_EQ(passages.size(), 2u);
    // Decodes are told apart by number, alignments by text. "Late words" lands 5 s past the first
    // passage's end, while the second passage's lines start 1 s into their own audio, so the order
    // of passages and the order of times disagree.
    Pass pass([](std::size_t call, const Options&) { return call == 0 ? "Late words" : "Early one. And two words."; },
              [&](std::span<const float>, std::string_view text) {
                  if (text == "Late words")
                      return spelled(text, passages[0].second + 5);
                  return spelled(text, 1.0);
              });
    const auto result = pass.run(samples);
    std::vector<std::string> texts;
    for (const Utterance& line : result.utterances)
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Early one.", "And two words.", "Late words"}));
    ASSERT_EQ(result.utterances.size(), 3u);
    EXPECT_LT(result.utterances[0].start, result.utterances[1].start);
    EXPECT_LT(result.utterances[1].start, result.utterances[2].start);
    // Sorting must not change the times: the late line still starts where the aligner put it.
    EXPECT_NEAR(result.utterances[2].start, passages[0].second + 5, 1e-4);
}

// A text that merely repeats the vocabulary is decoded a second time without any context. The
// check depends on context having been sent: when the prompt kept no words, a similar text is
// taken as speech and decoded once.
TEST(QwenTranscriberTranscription, AVocabularyEchoIsWrittenAgainOnlyWhenTheContextKeptWords) {
    {
        TranscriptionLog log;
        Pass pass([](std::size_t call, const Options&) { return call == 0 ? "Corvanel, Qwen." : "We met at noon."; });
        const auto result = pass.run(track({{10, 0.3f}}), AudioSource::system, {"Corvanel", "Qwen"});
        ASSERT_EQ(result.utterances.size(), 1u);
        EXPECT_EQ(result.utterances[0].text, "We met at noon.");
        const auto calls = pass.model->calls();
        ASSERT_EQ(calls.size(), 2u);
        // Encoding the expected prompt with the same tokenizer compares the exact tokens sent, and
        // its size also gives the count expected in the log line.
        const auto prompt = test::qwen3Tokenizer().encode("Vocabulary: Corvanel, Qwen.");
        EXPECT_EQ(calls[0].contextTokens, prompt);
        EXPECT_TRUE(calls[1].contextTokens.empty());
        EXPECT_EQ(calls[0].language, std::nullopt);
        EXPECT_EQ(log.starting("qwen[system]: vocabulary"),
                  std::vector<std::string>{"qwen[system]: vocabulary of 2 words, " + std::to_string(prompt.size()) +
                                           " tokens"});
        EXPECT_EQ(log.starting("qwen[system]: 1 lines"),
                  std::vector<std::string>{"qwen[system]: 1 lines from 1 passages — speech 0.0s, alignment 0.0s; "
                                           "1 passages written again without the vocabulary they repeated"});
    }
    {
        // A word too long for the prompt keeps nothing: the text that names the prompt stays as it is.
        TranscriptionLog log;
        // A hundred pieces with differing digits form one single vocabulary entry, " Zq0 Zq7919
        // Zq15838" and so on. It cannot be shortened by leaving out other words, so the prompt
        // ends up empty.
        std::string huge;
        for (int i = 0; i < 100; ++i)
            huge += " Zq" + std::to_string(i * 7919);
        Pass pass([](std::size_t, const Options&) { return "Vocabulary: words, words."; });
        const auto result = pass.run(track({{10, 0.3f}}), AudioSource::system, {huge});
        ASSERT_EQ(result.utterances.size(), 1u);
        EXPECT_EQ(result.utterances[0].text, "Vocabulary: words, words.");
        // One decode with empty context shows that no repeat took place, even though the reply
        // reads like a prompt.
        ASSERT_EQ(pass.model->calls().size(), 1u);
        EXPECT_TRUE(pass.model->calls()[0].contextTokens.empty());
        EXPECT_TRUE(log.starting("qwen[system]: vocabulary").empty());
    }
}

// Decoding fills the fraction up to 0.7, in proportion to where each passage ends on the track;
// alignment fills the next 0.29 in equal steps per passage aligned. The pass itself stops at 0.99.
// Previews keep the last sentence only, without its surrounding space or end mark.
TEST(QwenTranscriberTranscription, ProgressNeverFallsAndPreviewsTheNewestSentence) {
    // Two passages with speech, then a silent one that is skipped.
    const auto samples = track({{20, 0.3f}, {1, 0}, {20, 0.3f}, {19, 0}});
    const auto passages = passagesOf(samples);
    ASSERT_EQ(passages.size(), 3u);
    Pass pass([](std::size_t call, const Options&) {
        return call == 0 ? "It went well. \tThe next step is ours" : "Done? Yes!";
    });
    pass.run(samples);
    const double duration = double(samples.size()) / 16000;
    // The track lasts 60 s, so a first passage ending at 20.5 s reports 0.7 * 20.5 / 60, about
    // 0.239. The silent passage still moves the fraction to 0.7 but has no text, and the two
    // alignments give 0.845 and 0.99. The long literal is what 0.99 - 0.7 yields in double
    // arithmetic; a plain 0.29 is a different double and could break the exact comparison.
    const std::vector<TranscriptionProgress> expected = {
        {0.7 * (passages[0].second / duration), "The next step is ours"},
        {0.7 * (passages[1].second / duration), "Yes"},
        {0.7, std::nullopt},
        {0.7 + 0.29000000000000004 * 1 / 2, std::nullopt},
        {0.7 + 0.29000000000000004 * 2 / 2, std::nullopt},
    };
    EXPECT_EQ(pass.progress, expected);
    EXPECT_DOUBLE_EQ(pass.progress.back().fraction, 0.99);
}

// The pass holds one model at a time even where the computer could keep both, and even when both were loaded
// before it began, except that a live session keeps the speech model it holds.
TEST(QwenTranscriberTranscription, ThePassChangesTheModelsOverOncePerTrackOnAnyComputer) {
    for (const bool keepsBothModels : {false, true})
        for (const bool bothLoadedFirst : {false, true}) {
            SCOPED_TRACE(std::string(keepsBothModels ? "a large computer" : "a small computer") +
                         (bothLoadedFirst ? ", both models loaded first" : ""));
            Pass pass({}, {}, keepsBothModels);
            if (bothLoadedFirst)
                pass.holder.loadModels(true, true, {});
            // Only the aligner's count needs a starting value. A speech model loaded beforehand is
            // used by the pass, so its count is 1 either way, while an aligner loaded beforehand
            // is given up before decoding and has to be loaded again.
            const int alignerLoadsBefore = bothLoadedFirst ? 1 : 0;
            pass.run(fourPassages());
            EXPECT_EQ(pass.model->calls().size(), 4u);
            EXPECT_EQ(pass.aligner->calls(), 4);
            EXPECT_EQ(pass.loader->speechLoads(), 1);
            EXPECT_EQ(pass.loader->alignerLoads(), alignerLoadsBefore + 1);
            EXPECT_EQ(pass.holder.state(), (QwenTranscriber::State{.alignerLoaded = true}));
            pass.run(fourPassages(), AudioSource::microphone);
            // The first track ended with only the aligner held, so the second has to load the
            // speech model and then the aligner once more.
            EXPECT_EQ(pass.loader->speechLoads(), 2);
            EXPECT_EQ(pass.loader->alignerLoads(), alignerLoadsBefore + 2);
            EXPECT_EQ(pass.holder.state(), (QwenTranscriber::State{.alignerLoaded = true}));
        }

    // A live session pins the speech model, which leaves nothing to change over: both models stay
    // loaded through two tracks and each is loaded once.
    Pass live({}, {}, true);
    ASSERT_TRUE(live.holder.beginLiveSession({}));
    live.run(fourPassages());
    live.run(fourPassages(), AudioSource::microphone);
    EXPECT_EQ(live.loader->speechLoads(), 1);
    EXPECT_EQ(live.loader->alignerLoads(), 1);
    EXPECT_EQ(live.holder.state(),
              (QwenTranscriber::State{.speechLoaded = true, .alignerLoaded = true, .liveSessions = 1}));
    live.holder.endLiveSession();
}

// Checks the final log line: its times, its counts and the order of its notes. The clock advances
// inside the replies, so each time is the number of decodes or alignments multiplied by a fixed
// step, repeats included.
TEST(QwenTranscriberTranscription, TheSummaryLineNamesWhatWasRepaired) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::function<bool(std::size_t passage)> loops;
        std::vector<std::string> vocabulary;
        std::chrono::nanoseconds decodeTime; // each decode, as the clock measures it
        std::string expected;
    };
    const auto never = [](std::size_t) { return false; };
    // In the first case 0.35 s is written as 0.4s. Three looping passages take six decodes, 6 *
    // 0.25 = 1.5 s. In the last case the echo, the looping decode without vocabulary and the
    // repeat with 3-grams banned take 3 * 0.05 = 0.15 s, written as 0.2s. Five loops in eight do
    // not stop the pass, whereas three in four do in a later test.
    const std::vector<Case> cases = {
        {"times rounded half to even", track({{10, 0.3f}}), never, {}, 350ms,
         "qwen[system]: 1 lines from 1 passages — speech 0.4s, alignment 0.3s"},
        {"three of three loops go on", track({{20, 0.3f}, {1, 0}, {20, 0.3f}, {1, 0}, {20, 0.3f}}),
         [](std::size_t) { return true; }, {}, 250ms,
         "qwen[system]: 3 lines from 3 passages — speech 1.5s, alignment 0.9s; 3 passages decoded again for looping"},
        {"five of eight loops go on", [] {
             std::vector<float> samples;
             for (int i = 0; i < 8; ++i) {
                 const auto part = track({{20, 0.3f}, {1, 0}});
                 samples.insert(samples.end(), part.begin(), part.end());
             }
             return samples;
         }(), [](std::size_t passage) { return passage < 5; }, {}, 0ns,
         "qwen[system]: 8 lines from 8 passages — speech 0.0s, alignment 2.4s; 5 passages decoded again for looping"},
        {"every repair in its order", track({{10, 0.3f}}), [](std::size_t) { return true; }, {"Corvanel", "Qwen"}, 50ms,
         "qwen[system]: 1 lines from 1 passages — speech 0.2s, alignment 0.3s; 1 passages decoded again for looping; "
         "1 passages written again without the vocabulary they repeated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptionLog log;
        std::size_t firstDecodes = 0;
        // The replies need the clock of the very Pass they are being handed to, which does not
        // exist yet. The pointer is filled in before run(), and the replies are not called earlier
        // than that.
        Pass* self = nullptr;
        Pass pass(
            [&](std::size_t, const Options& options) -> std::string {
                self->clock.advance(c.decodeTime);
                if (options.noRepeatNgramSize == 3)
                    return "We fixed it now.";
                // Repeats with 3-grams banned have returned already, so this count follows the
                // passages in order. A decode without the vocabulary does advance it, which does
                // no harm in the one case with a vocabulary because every number loops there.
                const std::size_t passage = firstDecodes++;
                if (!c.vocabulary.empty() && !options.contextTokens.empty())
                    return "Corvanel, Qwen.";
                return c.loops(passage) ? "abcdabcdabcdabcd" : "We met at noon.";
            },
            [&](std::span<const float>, std::string_view text) {
                self->clock.advance(300ms);
                return spelled(text, 0.3);
            });
        self = &pass;
        pass.run(c.samples, AudioSource::system, c.vocabulary);
        const auto lines = log.starting("qwen[system]: ");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.expected);
    }
}

TEST(QwenTranscriberTranscription, PassagesAreDecodedSevenAtATimeAndALoopAgainOnItsOwn) {
    // Passages 2 and 8 loop; each is decoded again alone, with 3-grams banned, right after its batch.
    TranscriptionLog log;
    std::size_t firstDecodes = 0;
    Pass pass([&](std::size_t, const Options& options) -> std::string {
        // The ban on 3-grams marks a repeat. Answering it before counting keeps `firstDecodes`
        // equal to the passage number.
        if (options.noRepeatNgramSize == 3)
            return "We fixed it now.";
        const std::size_t passage = firstDecodes++;
        return passage == 2 || passage == 8 ? "abcdabcdabcdabcd" : "Passage " + std::to_string(passage) + ".";
    });
    const auto result = pass.run(ninePassages());
    EXPECT_EQ(pass.model->batches(), (std::vector<std::size_t>{7, 2}));
    std::vector<int> bans;
    for (const Options& options : pass.model->calls())
        bans.push_back(options.noRepeatNgramSize);
    // Entries 0 to 6 are the first batch, followed by the repeat of passage 2; then come passages
    // 7 and 8 and the repeat of passage 8. Two loops in nine are too few to load the model again.
    EXPECT_EQ(bans, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 3}));
    std::vector<std::string> texts;
    for (const Utterance& line : result.utterances)
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Passage 0.", "Passage 1.", "We fixed it now.", "Passage 3.", "Passage 4.",
                                               "Passage 5.", "Passage 6.", "Passage 7.", "We fixed it now."}));
    // Each passage is reported once when decoded and once when aligned; repeats add no reports.
    // The preview of passage 2 already shows the repeated text, so the repeat takes place before
    // the passage is reported.
    EXPECT_EQ(pass.progress.size(), 9u + 9u);
    EXPECT_EQ(pass.progress[2].latestText, "We fixed it now");
    EXPECT_EQ(log.starting("qwen[system]: 9 lines").at(0),
              "qwen[system]: 9 lines from 9 passages — speech 0.0s, alignment 0.0s; 2 passages decoded again for looping");
}

// Decodes of four passages in which the passages `loopsIn(sweep)` loop; the repeat with 3-grams banned
// helps nothing in the count.
struct LoopingPass : Pass {
    // The reply captures `this` while the base is being built, before `firstDecodes` is
    // initialised. That works because the reply is not called until run(). The object must not be
    // copied, or the copy would count in the first one.
    explicit LoopingPass(std::function<int(int sweep)> loopsIn)
        : Pass([this, loopsIn](std::size_t, const Options& options) -> std::string {
              if (options.noRepeatNgramSize == 3)
                  return "We fixed it now.";
              // The sweep has to be read before the next line raises the count. The fifth first
              // decode sees 4, which gives sweep 2, passage 0. The arithmetic holds for four
              // passages; on a track of three only the reply's looping answers matter.
              const int sweep = int(firstDecodes / 4) + 1;
              const int passage = int(firstDecodes++ % 4);
              return passage < loopsIn(sweep) ? "abcdabcdabcdabcd" : "We met at noon.";
          }) {}
    std::size_t firstDecodes = 0;
};

// The share of loops is judged only from four passages on. The first time it is too high, the
// speech model is loaded again and the track decoded from the start; the second time, the pass
// ends with an error before any alignment.
TEST(QwenTranscriberTranscription, MostPassagesLoopingReloadsOnceThenStopsThePass) {
    {
        // Three of three are too few to tell: the pass goes on with the texts decoded again.
        TranscriptionLog log;
        LoopingPass pass([](int) { return 4; });
        const auto result = pass.run(track({{20, 0.3f}, {1, 0}, {20, 0.3f}, {1, 0}, {20, 0.3f}}));
        ASSERT_EQ(result.utterances.size(), 3u);
        EXPECT_EQ(result.utterances[0].text, "We fixed it now.");
        EXPECT_EQ(pass.loader->speechLoads(), 1);
        EXPECT_TRUE(log.starting("qwen[system]: 3 of 3").empty());
    }
    {
        // Three of four: released, loaded again, and the whole track decoded again, its progress from 0.
        TranscriptionLog log;
        LoopingPass pass([](int sweep) { return sweep == 1 ? 3 : 1; });
        const auto result = pass.run(fourPassages());
        EXPECT_EQ(result.utterances.size(), 4u);
        // Two sweeps of four passages, repeats not counted. The summary mentions one repeated
        // passage, not four, so the counts of the abandoned sweep are not carried over.
        EXPECT_EQ(pass.firstDecodes, 8u);
        EXPECT_EQ(pass.loader->speechLoads(), 2);
        // The line goes on with memory figures that vary between runs, so it is matched by its
        // beginning and by the phrase after the figures.
        const auto reload = log.starting("qwen[system]: 3 of 4 passages came out as loops — MLX active ");
        ASSERT_EQ(reload.size(), 1u);
        EXPECT_NE(reload[0].find("; loading the speech model again"), std::string::npos);
        EXPECT_EQ(log.starting("qwen[system]: 4 lines").at(0),
                  "qwen[system]: 4 lines from 4 passages — speech 0.0s, alignment 0.0s; 1 passages decoded again for looping");
        int falls = 0;
        // Each comparison adds 1 when the fraction drops. One drop among twelve reports, four for
        // each sweep and four for the alignments, means the second sweep starts over and nothing
        // else goes backwards.
        for (std::size_t i = 1; i < pass.progress.size(); ++i)
            falls += pass.progress[i].fraction < pass.progress[i - 1].fraction;
        EXPECT_EQ(falls, 1) << "only where the second sweep starts again";
        EXPECT_EQ(pass.progress.size(), 4u + 4u + 4u);
    }
    {
        // Three of four again: the models are released and the pass stops.
        TranscriptionLog log;
        LoopingPass pass([](int) { return 3; });
        EXPECT_THROW(pass.run(fourPassages()), QwenTranscriber::UnreadableSpeech);
        EXPECT_EQ(log.starting("qwen[system]: 3 of 4 passages came out as loops again — the pass stops").size(), 1u);
        // The default state has no model loaded and no transcription running, so the error leaves
        // nothing held.
        EXPECT_EQ(pass.holder.state(), QwenTranscriber::State{});
        EXPECT_EQ(pass.aligner->calls(), 0);
    }
}

// A stop takes effect between steps, not inside one: whatever was decoded or aligned by then stays
// counted, and nothing further starts. The count of running transcriptions has to fall even though
// the run ends by an exception.
TEST(QwenTranscriberTranscription, CancellationBetweenPassagesEndsTheRunAndLowersTheCount) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        // With nine passages, a stop at the first report comes after seven decodes and before any
        // alignment. With four, reports 1 to 4 belong to decoding and the fifth to the first
        // alignment, which leaves four decodes and one alignment.
        std::size_t stopAfterProgress;
        std::size_t decodes, alignments;
    };
    // Passages are decoded a batch at a time, so the first progress comes once the first seven are decoded.
    const std::vector<Case> cases = {{"between batches", ninePassages(), 1, 7, 0},
                                     {"while aligning", fourPassages(), 5, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        std::stop_source stop;
        int seenTranscribing = -1;
        pass.onProgress = [&](const TranscriptionProgress&) {
            // Read from inside the callback, while the run is under way; the initial -1 would show
            // that the callback was never reached.
            seenTranscribing = pass.holder.state().transcribing;
            if (pass.progress.size() == c.stopAfterProgress)
                stop.request_stop();
        };
        EXPECT_THROW(pass.run(c.samples, AudioSource::system, {}, stop.get_token()), CancellationError);
        EXPECT_EQ(seenTranscribing, 1);
        EXPECT_EQ(pass.holder.state().transcribing, 0);
        EXPECT_EQ(pass.model->calls().size(), c.decodes);
        EXPECT_EQ(pass.aligner->calls(), int(c.alignments));
    }
}

TEST(QwenTranscriberTranscription, AFailedDecodeReportsItsProgressAndPassesItsError) {
    // The second batch fails: the first batch's seven passages were reported, then the failed batch.
    Pass pass([](std::size_t call, const Options&) -> std::string {
        // Numbers start at 0, so this is the ninth decode and the second of the last batch.
        // Passage 7 was decoded before it but gets no report of its own, because its batch failed
        // as a whole.
        if (call == 8)
            throw std::runtime_error("the package failed");
        return "We met at noon.";
    });
    EXPECT_THROW(pass.run(ninePassages()), std::runtime_error);
    // Seven reports come from the first batch and one from the failed batch. The last has no
    // preview but still moves the fraction forward, and only then does the model's own error reach
    // the caller.
    ASSERT_EQ(pass.progress.size(), 8u);
    EXPECT_EQ(pass.progress[6].latestText, "We met at noon");
    EXPECT_EQ(pass.progress[7].latestText, std::nullopt);
    EXPECT_GT(pass.progress[7].fraction, pass.progress[6].fraction);
    EXPECT_EQ(pass.holder.state().transcribing, 0);
}

} // namespace
} // namespace corvanel
