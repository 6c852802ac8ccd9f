#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Speech/HanCharacters.h"
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Speech/LivePipelineFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace corvanel {
namespace {

using Job = LiveCaptionPipeline::Job;
using Kind = TranscriptionEvent::Kind;
using Writing = LiveCaptionPipeline::SpeechModel::Writing;
using Told = LiveCaptionPipeline::Voices::Told;
constexpr AudioSource mic = AudioSource::microphone;
constexpr AudioSource sys = AudioSource::system;
constexpr std::int64_t start = 16000; // both tracks start at session second 1

// The speech model's live decode, answering from a script and remembering what it was asked.
struct ScriptedModel final : LiveCaptionPipeline::SpeechModel {
    struct Call {
        std::size_t samples = 0;
        std::vector<std::int32_t> context, prefix;
        bool isFinal = false;
        double seconds = 0;
        bool stopped = false;
    };
    Writing decodeLive(std::span<const float> samples, const std::vector<std::int32_t>& context,
                       const std::vector<std::int32_t>& prefix, const std::vector<std::string>&, bool isFinal,
                       double seconds, std::stop_token stop) override {
        // What happens while the model works, once.
        if (std::function<void()> meanwhile = std::exchange(during, {}))
            meanwhile();
        std::lock_guard guard(mutex);
        calls.push_back({samples.size(), context, prefix, isFinal, seconds, stop.stop_requested()});
        // As the model's step would.
        if (stop.stop_requested())
            throw CancellationError();
        if (answers.empty())
            throw std::runtime_error("no answer scripted");
        Writing writing = answers.front();
        answers.pop_front();
        if (writing.text == "<throw>")
            throw std::runtime_error("decode failed");
        return writing;
    }
    std::vector<std::int32_t> stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t drop) override {
        return {tokens.begin(), tokens.end() - std::min<std::ptrdiff_t>(drop, static_cast<std::ptrdiff_t>(tokens.size()))};
    }
    void endLiveSession() override { ++ended; }
    std::vector<std::optional<Writing>> decodeLiveTogether(std::span<const Line> lines,
                                                           const std::vector<std::string>& vocabulary,
                                                           std::stop_token stop) override {
        {
            std::lock_guard guard(mutex);
            batches.push_back(lines.size());
        }
        if (clock)
            clock->advance(std::chrono::seconds(1));
        return SpeechModel::decodeLiveTogether(lines, vocabulary, stop);
    }

    std::mutex mutex;
    std::deque<Writing> answers;
    std::function<void()> during;
    std::vector<Call> calls;
    std::vector<std::size_t> batches;
    // Advanced by a second for each shared decode, when set.
    ManualContinuousClock* clock = nullptr;
    std::atomic<int> ended = 0;
};

// The live voice identifier: remembers every line it was asked about and answers as told.
struct FakeVoices final : LiveCaptionPipeline::Voices {
    struct Asked {
        AudioSource source;
        std::size_t samples;
        double start, end;
    };
    std::optional<Told> identify(std::vector<float> samples, AudioSource source, double start, double end) override {
        std::lock_guard guard(mutex);
        asked.push_back({source, samples.size(), start, end});
        changed.notify_all();
        return answer;
    }
    std::string summary() override { return "2 voices told apart"; }
    std::size_t waitForAsked(std::size_t count) {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return asked.size() >= count; });
        return asked.size();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Asked> asked;
    std::optional<Told> answer;
};

Writing said(std::string text, std::vector<std::int32_t> tokens = {1, 2, 3}) {
    return Writing{std::move(tokens), std::move(text), false};
}

struct Rig {
    explicit Rig(std::function<void(LiveCaptionPipeline::Options&)> adjust = {}) {
        auto echoCanceller = std::make_unique<test::FakeEcho>();
        echo = echoCanceller.get();
        LiveCaptionPipeline::Options options;
        options.outputs = {{mic, microphone}, {sys, system}};
        options.sessionTime = [](std::uint64_t) { return 1.0; };
        options.echo = std::move(echoCanceller);
        options.loadVoiceActivity = [] { return std::make_shared<test::ScriptedDetector>(); };
        options.model = model;
        options.voices = voices;
        options.clock = &clock;
        options.footprint = [] { return std::optional<std::uint64_t>(2'500'000'000); };
        if (adjust)
            adjust(options);
        pipeline = std::make_unique<LiveCaptionPipeline>(std::move(options));
        pipeline->start();
        drainBoth();
    }
    // Starts the track at session second 1 with `count` samples; what the streams said of it is left out.
    void feed(AudioSource source, std::int64_t count) {
        const bool first = !pipeline->snapshot().startIndex[source];
        pipeline->append(source, test::trackSamples(source, count), first ? std::optional<double>(1.0) : std::nullopt, 7,
                         clock.now());
        drainBoth();
    }
    std::vector<TranscriptionEvent> drain(AudioSource source) {
        return test::drain(source == mic ? *microphone : *system);
    }
    void drainBoth() {
        test::drain(*microphone);
        test::drain(*system);
    }
    void queue(std::vector<Job> jobs) {
        pipeline->modify([&](auto&, std::vector<Job>& finals) { finals.insert(finals.end(), jobs.begin(), jobs.end()); });
    }
    void track(AudioSource source, const std::function<void(LiveCaptionPipeline::Track&)>& change) {
        pipeline->modify([&](auto& tracks, auto&) { change(*tracks.at(source)); });
    }

    LiveCaptionPipeline::Output microphone = std::make_shared<Channel<TranscriptionEvent>>();
    LiveCaptionPipeline::Output system = std::make_shared<Channel<TranscriptionEvent>>();
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::shared_ptr<FakeVoices> voices = std::make_shared<FakeVoices>();
    test::FakeEcho* echo = nullptr;
    ManualContinuousClock clock;
    std::unique_ptr<LiveCaptionPipeline> pipeline;
};

Job final(AudioSource source, std::int64_t lower, std::int64_t upper, std::int64_t segment = 0) {
    return Job{source, start + lower, start + upper, true, segment, false, false, false};
}
Job draft(AudioSource source, std::int64_t lower, std::int64_t upper, bool isFirst, std::int64_t segment = 0) {
    return Job{source, start + lower, start + upper, false, segment, isFirst, false, false};
}

TranscriptionEvent finalEvent(std::string text, double from, double to) {
    return {.kind = Kind::finalText, .text = std::move(text), .start = from, .end = to};
}
const TranscriptionEvent clearingEvent{.kind = Kind::volatileText};

// --- Choosing the next job.

TEST(LiveCaptionDecoding, BacklogDecidesWhatGoesNext) {
    struct Row {
        const char* name;
        std::vector<Job> finals;
        std::vector<Job> drafts;
        std::optional<Job> expected;
        bool ends;
    };
    const Job microphoneFirst = draft(mic, 0, 8192, true);
    const Job systemFirst = draft(sys, 500000, 508192, true);
    const Row rows[] = {
        {"30 s of finals: a first draft still goes first", {final(sys, 0, 480000)}, {microphoneFirst}, microphoneFirst, false},
        {"one sample more: the oldest final first", {final(sys, 0, 480001)}, {microphoneFirst}, final(sys, 0, 480001), false},
        {"60 s of finals keep captions going", {final(sys, 0, 960000)}, {}, final(sys, 0, 960000), false},
        {"one sample more ends them", {final(sys, 0, 960001)}, {microphoneFirst}, std::nullopt, true},
        {"a first draft of a track with a final queued is not favoured",
         {final(sys, 0, 100000), final(sys, 100000, 200000)}, {microphoneFirst, systemFirst}, microphoneFirst, false},
        {"finals before later drafts", {final(sys, 0, 1000)}, {draft(mic, 0, 8192, false)}, final(sys, 0, 1000), false},
        {"the earliest draft without finals", {}, {draft(sys, 0, 30000, false), draft(mic, 0, 20000, false)},
         draft(mic, 0, 20000, false), false},
        {"nothing to do", {}, {}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogLines logs;
        Rig rig;
        rig.queue(row.finals);
        for (const Job& each : row.drafts)
            rig.track(each.source, [&](auto& track) { track.update = each; });
        EXPECT_EQ(rig.pipeline->nextJob(), row.expected);
        const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
        EXPECT_EQ(shot.ended, row.ends);
        std::int64_t backlog = 0;
        for (const Job& each : row.finals)
            backlog += each.length();
        EXPECT_EQ(shot.stats.mostBehind, backlog);
        if (row.ends) {
            EXPECT_EQ(test::receiveAll(*rig.system).error, LiveCaptionsError().what());
            EXPECT_EQ(logs.starting("live: captions could not keep up"),
                      std::vector<std::string>{"live: captions could not keep up (60 s of speech waiting); ending them"});
        }
    }
    // With the system's first draft favoured neither, both finals go before it.
    Rig rig;
    rig.queue({final(sys, 0, 100000), final(sys, 100000, 200000)});
    rig.track(sys, [&](auto& track) { track.update = systemFirst; });
    EXPECT_EQ(rig.pipeline->nextJob(), final(sys, 0, 100000));
    EXPECT_EQ(rig.pipeline->nextJob(), final(sys, 100000, 200000));
    EXPECT_EQ(rig.pipeline->nextJob(), systemFirst);
}

TEST(LiveCaptionDecoding, TheOtherTrackSJobSharesTheModelsSteps) {
    struct Row {
        const char* name;
        std::vector<Job> finals;
        std::vector<Job> drafts;
        std::vector<Job> expected;
    };
    const Job microphoneFirst = draft(mic, 0, 8192, true);
    const Job systemFirst = draft(sys, 500, 8692, true);
    const Job microphoneLater = draft(mic, 0, 24000, false);
    const Row rows[] = {
        {"a first draft beside the other track's final", {final(sys, 0, 1000)}, {microphoneFirst},
         {microphoneFirst, final(sys, 0, 1000)}},
        {"the oldest final of each track", {final(sys, 0, 1000), final(sys, 1000, 2000), final(mic, 0, 3000)}, {},
         {final(sys, 0, 1000), final(mic, 0, 3000)}},
        {"a track's own finals one after the other", {final(sys, 0, 1000), final(sys, 1000, 2000)}, {},
         {final(sys, 0, 1000)}},
        {"a later draft waits while finals do", {final(sys, 0, 1000), final(sys, 1000, 2000)}, {microphoneLater},
         {final(sys, 0, 1000)}},
        {"a later draft beside the last final", {final(sys, 0, 1000)}, {microphoneLater},
         {final(sys, 0, 1000), microphoneLater}},
        {"both tracks' first drafts", {}, {systemFirst, microphoneFirst}, {microphoneFirst, systemFirst}},
        {"a first draft beside the other's later one", {}, {microphoneFirst, draft(sys, 0, 30000, false)},
         {microphoneFirst, draft(sys, 0, 30000, false)}},
        {"over 30 s waiting, a first draft goes with its track's finals only",
         {final(sys, 0, 480001), final(mic, 0, 1000)}, {microphoneFirst}, {final(sys, 0, 480001), final(mic, 0, 1000)}},
        {"nothing to do", {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.queue(row.finals);
        for (const Job& each : row.drafts)
            rig.track(each.source, [&](auto& track) { track.update = each; });
        EXPECT_EQ(rig.pipeline->nextJobs(), row.expected);
    }
}

TEST(LiveCaptionDecoding, JobsDecodedTogetherAreEachWrittenAsAlone) {
    Rig rig;
    rig.model->clock = &rig.clock;
    rig.feed(sys, 100000);
    rig.feed(mic, 100000);
    rig.track(sys, [&](auto& track) { track.written.push_back({start, start + 32000, {4, 5}, "Before.", false}); });
    rig.model->answers = {said("far side"), said("near side")};
    rig.pipeline->decode(std::vector<Job>{final(sys, 40000, 56000), draft(mic, 0, 16000, true)});
    EXPECT_EQ(rig.model->batches, std::vector<std::size_t>{2});
    ASSERT_EQ(rig.model->calls.size(), 2u);
    EXPECT_EQ(rig.model->calls[0].context, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(rig.model->calls[0].samples, 32000u + 16000u);
    EXPECT_TRUE(rig.model->calls[0].isFinal);
    EXPECT_EQ(rig.model->calls[1].samples, 16000u);
    EXPECT_FALSE(rig.model->calls[1].isFinal);
    EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{finalEvent("far side", 2.5, 3.5)});
    EXPECT_EQ(rig.drain(mic), (std::vector<TranscriptionEvent>{
                                  {.kind = Kind::volatileText, .text = "near side", .start = 0.0, .end = 1.0}}));
    LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_EQ(shot.written.at(sys).back().text, "far side");
    EXPECT_EQ(shot.drafts.at(mic), 1);
    // The model's time is counted once for both.
    EXPECT_EQ(shot.stats.decodeTime, std::chrono::seconds(1));

    // A line whose decode fails goes without; the other is still written.
    rig.model->answers = {said("<throw>"), said("still here")};
    rig.pipeline->decode(std::vector<Job>{final(mic, 16000, 40000, 0), final(sys, 56000, 72000, 1)});
    EXPECT_TRUE(rig.drain(mic).empty());
    EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{finalEvent("still here", 3.5, 4.5)});
}

TEST(LiveCaptionDecoding, ADraftWhoseSegmentClosesWhileDecodedIsAbandoned) {
    Rig rig;
    rig.model->clock = &rig.clock;
    rig.feed(sys, 100000);
    rig.feed(mic, 100000);
    rig.track(sys, [](auto& track) { track.speechStart = start; });
    // The system track's input ends while its draft is with the model, which closes the segment.
    rig.model->during = [&] { rig.pipeline->endInput(sys); };
    rig.model->answers = {said("near side")};
    rig.pipeline->decode(std::vector<Job>{draft(sys, 0, 16000, true), final(mic, 0, 16000)});
    ASSERT_EQ(rig.model->calls.size(), 2u);
    EXPECT_TRUE(rig.model->calls[0].stopped);
    EXPECT_FALSE(rig.model->calls[1].stopped);
    EXPECT_TRUE(rig.drain(sys).empty());
    EXPECT_EQ(rig.drain(mic), std::vector<TranscriptionEvent>{finalEvent("near side", 0.0, 1.0)});
    const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    ASSERT_EQ(shot.finals.size(), 1u);
    EXPECT_EQ(shot.finals[0].source, sys);
    EXPECT_EQ(shot.drafts.at(sys), 0);
    EXPECT_EQ(shot.stats.decodeTime, std::chrono::seconds(1));

    // A draft whose segment stays open is not stopped.
    rig.track(mic, [](auto& track) { track.speechStart = start + 16000; });
    rig.model->during = [&] { rig.feed(mic, 1000); };
    rig.model->answers = {said("still going")};
    rig.pipeline->decode(draft(mic, 16000, 32000, true, 0));
    ASSERT_EQ(rig.model->calls.size(), 3u);
    EXPECT_FALSE(rig.model->calls[2].stopped);
}

TEST(LiveCaptionDecoding, FallingTooFarBehindHandsOverToTheSystemRecognizerWhenThereIsOne) {
    test::LogLines logs;
    std::vector<std::string> labels;
    std::vector<std::shared_ptr<Channel<TranscriptionEvent>>> recognizers;
    Rig rig([&](LiveCaptionPipeline::Options& options) {
        options.fallbackLocale = "en_US";
        options.fallbackCaptions = [&](LiveAudioQueue::Stream, const std::string&, const std::string& label) {
            labels.push_back(label);
            recognizers.push_back(std::make_shared<Channel<TranscriptionEvent>>());
            return recognizers.back();
        };
    });
    rig.queue({final(sys, 0, 960000)});
    rig.track(mic, [&](auto& track) { track.update = draft(mic, 0, 8192, true); });
    // Exactly 60 s still waits for the speech model.
    EXPECT_EQ(rig.pipeline->nextJob(), final(sys, 0, 960000));
    EXPECT_FALSE(rig.pipeline->snapshot().handedOver);

    rig.queue({final(sys, 0, 480001), final(mic, 0, 480000)});
    EXPECT_EQ(rig.pipeline->nextJob(), std::nullopt);
    const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_TRUE(shot.handedOver);
    EXPECT_FALSE(shot.ended);
    EXPECT_TRUE(shot.finals.empty());
    EXPECT_EQ(shot.updates.at(mic), std::nullopt);
    EXPECT_EQ(rig.model->ended.load(), 1);
    EXPECT_EQ(labels, (std::vector<std::string>{"live/mic", "live/sys"}));
    EXPECT_EQ(logs.starting("live: captions could not keep up"),
              std::vector<std::string>{"live: captions could not keep up (60 s of speech waiting); the system's "
                                       "captions (en_US) take the rest of the recording"});
    // The streams stay open for the system recognizer's lines.
    const TranscriptionEvent line = finalEvent("still captioned", 70, 71);
    recognizers[1]->send(line);
    EXPECT_EQ(rig.system->receive(), std::optional<TranscriptionEvent>(line));
}

// --- Decoding one job.

TEST(LiveCaptionDecoding, MicrophoneEchoIsLeftOut) {
    struct Row {
        const char* name;
        float ratio;
        bool silent, heard;
        bool decoded;
    };
    const Row rows[] = {
        {"a residual ratio of exactly 9 is speech", 9.0f, false, false, true},
        {"below 9 it is echo", 8.99f, false, false, false},
        {"below 9 with the speakers silent and the microphone heard", 1.0f, true, true, true},
        {"the speakers silent alone is not enough", 1.0f, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.feed(mic, 8 * 4096);
        rig.echo->ratio = row.ratio;
        rig.echo->silent = row.silent;
        rig.echo->heard = row.heard;
        rig.model->answers = {said("Hello")};
        rig.pipeline->decode(final(mic, 0, 16000));
        EXPECT_EQ(rig.model->calls.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(rig.drain(mic), (std::vector<TranscriptionEvent>{row.decoded ? finalEvent("Hello", 0, 1) : clearingEvent}));
        EXPECT_EQ(rig.pipeline->snapshot().stats.echoStretches, row.decoded ? 0 : 1);
        // An echo draft ends with nothing at all.
        rig.model->answers = {said("Hello")};
        rig.pipeline->decode(draft(mic, 0, 16000, true));
        EXPECT_EQ(rig.drain(mic).size(), row.decoded ? 1u : 0u);
    }
}

TEST(LiveCaptionDecoding, DraftsShowTheLineInProgress) {
    Rig rig;
    rig.feed(sys, 100000);
    rig.model->answers = {said("one", {1, 2, 3, 4, 5, 6, 7}), said("one two", {1, 2, 3, 4, 5, 6, 7, 8}), said("one two three")};
    for (std::int64_t upper : {16000, 32000, 48000})
        rig.pipeline->decode(draft(sys, 0, upper, upper == 16000));
    // The third draft of the segment starts from the second's stable tokens.
    ASSERT_EQ(rig.model->calls.size(), 3u);
    EXPECT_TRUE(rig.model->calls[1].prefix.empty());
    EXPECT_EQ(rig.model->calls[2].prefix, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(rig.model->calls[2].isFinal);
    EXPECT_DOUBLE_EQ(rig.model->calls[2].seconds, 3.0);
    const std::vector<TranscriptionEvent> events = rig.drain(sys);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], (TranscriptionEvent{.kind = Kind::volatileText, .text = "one two three", .start = 0.0, .end = 3.0}));
    EXPECT_EQ(rig.pipeline->snapshot().drafts.at(sys), 3);

    // A draft decoded after its segment closed is dropped and leaves the draft as it was.
    rig.track(sys, [](auto& track) { track.segment = 1; });
    rig.model->answers = {said("late", {9})};
    rig.pipeline->decode(draft(sys, 0, 64000, false));
    EXPECT_TRUE(rig.drain(sys).empty());
    EXPECT_EQ(rig.pipeline->snapshot().drafts.at(sys), 3);
    EXPECT_EQ(rig.pipeline->snapshot().draft.at(sys), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(LiveCaptionDecoding, FinalsWithoutLettersOrThatFailSayNothing) {
    Rig rig;
    rig.feed(sys, 100000);
    rig.model->answers = {said("... !"), said("<throw>")};
    rig.pipeline->decode(final(sys, 0, 40000));
    EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{clearingEvent});
    LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_EQ(shot.stats.finals[sys], 1);
    EXPECT_TRUE(shot.written.at(sys).empty());
    EXPECT_FALSE(shot.heardRemote);
    // A decode that throws ends the job without an event or a count.
    rig.pipeline->decode(final(sys, 40000, 80000, 1));
    EXPECT_TRUE(rig.drain(sys).empty());
    shot = rig.pipeline->snapshot();
    EXPECT_EQ(shot.stats.finals[sys], 1);
    EXPECT_TRUE(rig.voices->asked.empty());
    // An apostrophe is readable.
    rig.model->answers = {said("'")};
    rig.pipeline->decode(final(sys, 80000, 96000, 2));
    EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{finalEvent("'", 5, 6)});
}

TEST(LiveCaptionDecoding, ContextComesFromAChainOfWrittenLines) {
    using Line = LiveCaptionPipeline::WrittenLine;
    struct Row {
        const char* name;
        std::vector<Line> written;
        std::int64_t jobStart;
        std::vector<std::pair<std::int64_t, std::int64_t>> context;
    };
    const Line a{0, 48000, {1}, "A", false};
    const Line b{64000, 112000, {2}, "B", true};
    const Line bAlone{64000, 112000, {2}, "B", false};
    const Row rows[] = {
        {"A then B through B's flag", {a, b}, 120000, {{0, 48000}, {64000, 112000}}},
        {"B alone without its flag", {a, bAlone}, 120000, {{64000, 112000}}},
        {"a gap of 80000 is offered", {bAlone}, 192000, {{64000, 112000}}},
        {"a gap of 80001 is not", {bAlone}, 192001, {}},
        {"a line overlapping the start is clipped", {b}, 100000, {{64000, 100000}}},
        {"at most 18 s", {Line{0, 200000, {1}, "A", false}, Line{200000, 300000, {2}, "B", true}}, 300000,
         {{200000, 300000}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const auto& [range, line] : LiveCaptionPipeline::contextLines(row.written, row.jobStart))
            ranges.push_back(range);
        EXPECT_EQ(ranges, row.context);
    }

    // The decode gets the context's audio and tokens before the line's own.
    Rig rig;
    rig.feed(sys, 200000);
    rig.track(sys, [&](auto& track) {
        for (Line line : {a, b}) {
            line.lower += start;
            line.upper += start;
            track.written.push_back(line);
        }
    });
    rig.model->answers = {said("C")};
    rig.pipeline->decode(final(sys, 120000, 150000, 2));
    ASSERT_EQ(rig.model->calls.size(), 1u);
    EXPECT_EQ(rig.model->calls[0].samples, 96000u + 30000u);
    EXPECT_EQ(rig.model->calls[0].context, (std::vector<std::int32_t>{1, 2}));
    EXPECT_DOUBLE_EQ(rig.model->calls[0].seconds, 30000.0 / 16000);
    EXPECT_TRUE(rig.pipeline->snapshot().written.at(sys).back().followsPrevious);

    // With more than 10 s of finals waiting, the final goes without context.
    rig.queue({final(sys, 150000, 160000), final(sys, 160000, 310001)});
    rig.model->answers = {said("D")};
    rig.pipeline->decode(final(sys, 150000, 160000, 3));
    EXPECT_TRUE(rig.model->calls[1].context.empty());
    EXPECT_EQ(rig.pipeline->snapshot().stats.writtenAloneBehind, 1);
    EXPECT_FALSE(rig.pipeline->snapshot().written.at(sys).back().followsPrevious);
}

TEST(LiveCaptionDecoding, LoopedFinalsAreWrittenAgainAlone) {
    struct Row {
        const char* name;
        std::string inContext;
        std::string alone;
        std::string shown;
        int keptAlone;
    };
    const Row rows[] = {
        {"too like the previous line: the second text", "we met on monday", "and then we left", "and then we left", 1},
        {"looped, fewer letters than 0.8 of the second", "so so so so so so", "the report is due on friday",
         "the report is due on friday", 1},
        {"looped, enough letters: the first text", "go on go on go on and more words here",
         "go on and more words", "go on go on go on and more words here", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.feed(sys, 200000);
        rig.track(sys, [&](auto& track) {
            track.written.push_back({start, start + 32000, {1}, "we met on monday", false});
        });
        rig.model->answers = {said(row.inContext), said(row.alone)};
        rig.pipeline->decode(final(sys, 40000, 80000, 1));
        ASSERT_EQ(rig.model->calls.size(), 2u);
        EXPECT_TRUE(rig.model->calls[1].context.empty());
        EXPECT_EQ(rig.model->calls[1].samples, 40000u);
        EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{finalEvent(row.shown, 2.5, 5)});
        const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
        EXPECT_EQ(shot.stats.writtenAlone, 1);
        EXPECT_EQ(shot.stats.keptAlone, row.keptAlone);
        EXPECT_EQ(shot.written.at(sys).back().followsPrevious, row.keptAlone == 0);
    }
}

TEST(LiveCaptionDecoding, UnreadableFinalsHandOverOnce) {
    test::LogLines logs;
    std::vector<std::string> labels;
    Rig rig([&](LiveCaptionPipeline::Options& options) {
        options.fallbackLocale = "en_US";
        options.fallbackCaptions = [&](LiveAudioQueue::Stream, const std::string&, const std::string& label) {
            labels.push_back(label);
            auto events = std::make_shared<Channel<TranscriptionEvent>>();
            events->finish();
            return events;
        };
    });
    rig.feed(sys, 200000);
    const std::string looped = "abcdabcdabcdabcd";
    rig.model->answers = {said(looped), said(looped)};
    rig.pipeline->decode(final(sys, 0, 16000));
    EXPECT_EQ(rig.drain(sys), std::vector<TranscriptionEvent>{clearingEvent});
    EXPECT_FALSE(rig.pipeline->snapshot().handedOver);
    rig.pipeline->decode(final(sys, 16000, 32000, 1));
    LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_TRUE(shot.handedOver);
    EXPECT_EQ(shot.unreadable, 2);
    EXPECT_EQ(shot.stats.finals[sys], 0);
    EXPECT_EQ(rig.model->ended.load(), 1);
    EXPECT_EQ(labels, (std::vector<std::string>{"live/mic", "live/sys"}));
    // A third goes by without handing over again.
    rig.model->answers = {said(looped)};
    rig.pipeline->decode(final(sys, 32000, 48000, 2));
    EXPECT_EQ(rig.pipeline->snapshot().unreadable, 3);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(logs.starting("live: a system line"),
              std::vector<std::string>(3, "live: a system line came out unreadable \u2014 16 characters for 1.0 s"));
    EXPECT_EQ(logs.starting("live: the speech model's"),
              std::vector<std::string>{"live: the speech model's lines came out unreadable twice; the system's "
                                       "captions (en_US) take the rest of the recording"});
}

TEST(LiveCaptionDecoding, FinalLinesGoToTheVoicesByLength) {
    struct Row {
        const char* name;
        std::vector<Job> finals;
        std::vector<AudioSource> asked;
    };
    const Row rows[] = {
        {"a system line of exactly 1.5 s", {final(sys, 0, 24000)}, {sys}},
        {"a system line shorter than 1.5 s", {final(sys, 0, 23999)}, {}},
        {"a microphone line of exactly 1.0 s", {final(mic, 0, 16000)}, {mic}},
        {"a microphone line shorter than 1.0 s", {final(mic, 0, 15999)}, {}},
        {"after a system line, microphone lines no longer go",
         {final(sys, 0, 8000), final(mic, 0, 16000, 0)}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.feed(mic, 8 * 4096);
        rig.feed(sys, 8 * 4096);
        for (const Job& job : row.finals) {
            rig.model->answers = {said("words")};
            rig.pipeline->decode(job);
        }
        // The questions go to a worker; a last one on the system track tells when the others are through.
        rig.model->answers = {said("words")};
        rig.pipeline->decode(final(sys, 0, 30000, 5));
        rig.voices->waitForAsked(row.asked.size() + 1);
        std::vector<AudioSource> asked;
        for (const auto& each : rig.voices->asked)
            asked.push_back(each.source);
        asked.pop_back();
        EXPECT_EQ(asked, row.asked);
    }
}

TEST(LiveCaptionDecoding, VoiceEventsFollowTheFinalInOrder) {
    Rig rig;
    rig.feed(sys, 8 * 4096);
    rig.voices->answer = Told{3, true, {{4.0, 5.0, 2}, {1.0, 2.0, 1}}, {{7, "Ilse"}, {2, "Bram"}}};
    rig.model->answers = {said("Hello there")};
    rig.pipeline->decode(final(sys, 0, 32000));
    std::vector<TranscriptionEvent> events;
    while (events.size() < 7)
        events.push_back(*rig.system->receive());
    const std::vector<TranscriptionEvent> expected = {
        finalEvent("Hello there", 0, 2),
        {.kind = Kind::voice, .start = 0.0, .end = 2.0, .voice = 3},
        {.kind = Kind::someoneElse, .start = 0.0, .end = 2.0},
        {.kind = Kind::voice, .start = 1.0, .end = 2.0, .voice = 1},
        {.kind = Kind::voice, .start = 4.0, .end = 5.0, .voice = 2},
        {.kind = Kind::voiceNamed, .text = "Bram", .voice = 2},
        {.kind = Kind::voiceNamed, .text = "Ilse", .voice = 7},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(rig.voices->asked.front().samples, 32000u);
}

TEST(LiveCaptionDecoding, ACutFinalShowsTheSpeechAfterTheCut) {
    Rig rig;
    rig.feed(sys, 50 * 4096);
    // The track was cut at 150000: the new segment is open from there, up to what the detector has heard.
    rig.track(sys, [](auto& track) {
        track.segment = 1;
        track.speechStart = start + 150000;
        track.lastUpdate = start + 150000;
        track.update = Job{sys, start + 150000, start + 160000, false, 1, true, false, true};
    });
    rig.model->answers = {said("first part"), said("and on")};
    rig.pipeline->decode(Job{sys, start, start + 150000, true, 0, false, true, false});
    const double end = (50.0 * 4096) / 16000;
    EXPECT_EQ(rig.drain(sys), (std::vector<TranscriptionEvent>{
                                  finalEvent("first part", 0, 150000.0 / 16000),
                                  {.kind = Kind::volatileText, .text = "and on", .start = 150000.0 / 16000, .end = end}}));
    const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_FALSE(shot.updates.at(sys));
    EXPECT_EQ(shot.drafts.at(sys), 1);
}

TEST(LiveCaptionDecoding, QuietestCutLimits) {
    LiveCaptionPipeline::Track track(sys, {});
    track.raw.assign(20000, 1.0f);
    std::fill(track.raw.begin() + 3200, track.raw.begin() + 4800, 0.0f);
    std::fill(track.raw.begin() + 8000, track.raw.begin() + 9600, 0.0f);
    Rig rig;
    EXPECT_EQ(rig.pipeline->quietestCut(track, 0, 12000), 4000);   // the earlier of two quiet frames
    EXPECT_EQ(rig.pipeline->quietestCut(track, 8400, 10000), 10000); // from at to - 1600
    EXPECT_EQ(rig.pipeline->quietestCut(track, 9000, 10000), 10000);
    EXPECT_EQ(rig.pipeline->quietestCut(track, 30000, 40000), 40000); // nothing held
}

// --- Texts.

TEST(LiveCaptionDecoding, TextMeasures) {
    using P = LiveCaptionPipeline;
    EXPECT_EQ(P::words("Hello, World 42x"), (std::vector<std::string>{"hello", "world", "42x"}));
    EXPECT_EQ(P::words("我们开会ok"), (std::vector<std::string>{"我", "们", "开", "会", "ok"}));
    EXPECT_EQ(P::letterCount("Ça va? 12"), 6);
    EXPECT_DOUBLE_EQ(P::similarity("...", "!!"), 1.0);
    EXPECT_DOUBLE_EQ(P::similarity("abc", "abd"), 2.0 * 2 / 6);
    EXPECT_DOUBLE_EQ(P::similarity("", "a"), 0.0);
    struct Row {
        const char* name;
        std::string text, previous;
        double seconds;
        bool looped;
    };
    const Row rows[] = {
        {"too few words for the time", "hello there", "", 2.5, true},
        {"few words in a short line", "hello", "", 1.9, false},
        {"like the previous line", "we met on monday", "We met on Monday!", 1, true},
        {"one word like the previous", "monday", "monday", 1, false},
        {"two words three times", "a b a b a b", "", 1, true},
        {"six words three times", "1 2 3 4 5 6 1 2 3 4 5 6 1 2 3 4 5 6", "", 1, true},
        {"twice is not a loop", "a b c a b c", "", 1, false},
        {"a plain line", "the report is due on friday", "we met on monday", 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(P::looksLooped(row.text, row.previous, row.seconds), row.looped);
    }
    EXPECT_TRUE(P::isReadable("'"));
    EXPECT_TRUE(P::isReadable("٣"));
    EXPECT_FALSE(P::isReadable("... - !"));
    EXPECT_TRUE(containsHanCharacters("a\u4E00"));
    EXPECT_TRUE(containsHanCharacters("\uFA00"));
    EXPECT_FALSE(containsHanCharacters("\U00020000")); // the transcript's own test counts this one
    EXPECT_FALSE(containsHanCharacters("\u3041 kana"));
}

TEST(LiveCaptionDecoding, WrittenLinesKeepFortyFiveSecondsOfHeldAudio) {
    LiveCaptionPipeline::Track track(sys, {});
    track.base = 1000;
    LiveCaptionPipeline::appendWritten(track, {500, 2000, {}, "gone: starts before base", false});
    LiveCaptionPipeline::appendWritten(track, {1000, 9000, {}, "kept", false});
    LiveCaptionPipeline::appendWritten(track, {9000, 729000, {}, "newest", false});
    ASSERT_EQ(track.written.size(), 2u);
    EXPECT_EQ(track.written[0].text, "kept");
    LiveCaptionPipeline::appendWritten(track, {729000, 729001, {}, "next", false});
    ASSERT_EQ(track.written.size(), 2u);
    EXPECT_EQ(track.written[0].text, "newest");
}

// --- The end.

TEST(LiveCaptionDecoding, StatisticsLine) {
    using P = LiveCaptionPipeline;
    EXPECT_EQ(P::lags({}), "\u2014");
    EXPECT_EQ(P::lags({1.5}), "1.50 s (p95 1.50 s)");
    EXPECT_EQ(P::lags({2.0, 1.0}), "2.00 s (p95 1.00 s)");

    P::Stats none;
    EXPECT_EQ(P::statisticsLine(none, 0, false, "0 voices told apart", 0),
              "live: ended \u2014 0 microphone and 0 remote lines, model busy 0% of the time, at most 0.0 s of speech "
              "waiting; from capture, first words \u2014 after speech began, lines in progress \u2014 behind the audio, "
              "final lines \u2014 after a pause, audio at most 0.00 s on its way to captions; 0 voices told apart; "
              "peak memory 0.00 GB");

    P::Stats every;
    every.finals = {{AudioSource::microphone, 12}, {AudioSource::system, 30}};
    every.echoStretches = 2;
    every.writtenAlone = 3;
    every.keptAlone = 1;
    every.writtenAloneBehind = 4;
    every.leftOutVocabulary = 5;
    every.unheard = 24000;
    every.mostBehind = 200000;
    every.firstWords = {0.8};
    every.updateLag = {0.4, 0.6};
    every.finalLag = {1.25};
    every.mostDelayed = 0.125;
    every.peakMemory = 2'346'000'000;
    EXPECT_EQ(P::statisticsLine(every, 6, true, "2 voices told apart", 0.426),
              "live: ended \u2014 12 microphone and 30 remote lines, model busy 43% of the time, at most 12.5 s of "
              "speech waiting, 2 microphone stretches of leftover echo left out, 3 lines written again alone (1 kept), "
              "4 lines written alone to catch up, 5 lines written again without the vocabulary they repeated, 6 "
              "unreadable lines left out, 1.5 s the voice-activity model failed on, then the system's captions; from "
              "capture, first words 0.80 s (p95 0.80 s) after speech began, lines in progress 0.60 s (p95 0.40 s) "
              "behind the audio, final lines 1.25 s (p95 1.25 s) after a pause, audio at most 0.12 s on its way to "
              "captions; 2 voices told apart; peak memory 2.35 GB");
}

TEST(LiveCaptionDecoding, HandOverRelaysTheSystemRecognizer) {
    test::LogLines logs;
    // The recognizer of each track: what it will say, and whether it then fails.
    struct Recognizer {
        std::shared_ptr<Channel<TranscriptionEvent>> events = std::make_shared<Channel<TranscriptionEvent>>();
        std::optional<LiveAudioQueue::Stream> audio;
        std::string label;
    };
    std::vector<std::shared_ptr<Recognizer>> recognizers;
    Rig rig([&](LiveCaptionPipeline::Options& options) {
        options.fallbackLocale = "en_US";
        options.fallbackCaptions = [&](LiveAudioQueue::Stream audio, const std::string&, const std::string& label) {
            auto recognizer = std::make_shared<Recognizer>();
            recognizer->audio.emplace(std::move(audio));
            recognizer->label = label;
            recognizers.push_back(recognizer);
            return recognizer->events;
        };
    });
    rig.feed(mic, 8 * 4096);
    rig.feed(sys, 8 * 4096);
    rig.pipeline->endInput(sys);
    rig.queue({final(sys, 0, 16000)});
    rig.pipeline->handOver("a reason");
    LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_TRUE(shot.finals.empty());
    EXPECT_TRUE(shot.finished.at(mic));
    EXPECT_EQ(rig.model->ended.load(), 1);
    ASSERT_EQ(recognizers.size(), 2u);
    EXPECT_EQ(recognizers[0]->label, "live/mic");
    // The system track had ended: its relay is empty and over.
    EXPECT_FALSE(recognizers[1]->audio->next());

    recognizers[0]->events->send({.kind = Kind::finalText, .text = "relayed", .start = 0.5, .end = 1.0});
    recognizers[1]->events->send({.kind = Kind::ready});
    EXPECT_EQ(rig.microphone->receive(), finalEvent("relayed", 0.5, 1.0));
    EXPECT_EQ(rig.system->receive()->kind, Kind::ready);
    // A failing recognizer ends its own track's stream with its error.
    recognizers[0]->events->finish(std::make_exception_ptr(std::runtime_error("recognizer broke")));
    EXPECT_FALSE(rig.microphone->receive());
    EXPECT_EQ(test::errorText(rig.microphone->error()), "recognizer broke");
    EXPECT_FALSE(recognizers[0]->audio->next());
    recognizers[1]->events->send({.kind = Kind::finalText, .text = "still here"});
    EXPECT_EQ(rig.system->receive()->text, "still here");
    EXPECT_FALSE(rig.system->isFinished());
    // A second hand-over does nothing.
    rig.pipeline->handOver("again");
    EXPECT_EQ(recognizers.size(), 2u);
    EXPECT_EQ(logs.starting("live: the system's captions stopped"),
              std::vector<std::string>{"live: the system's captions stopped (microphone) \u2014 recognizer broke"});
    recognizers[1]->events->finish();
    rig.pipeline->finish();
}

} // namespace
} // namespace corvanel
