/*
 * Checks how the audio of a microphone track and a system track turns into transcription jobs and
 * caption events. Cases built on PipelineRig feed samples by hand and compare snapshots; nothing
 * takes the jobs away there, so pending drafts and finals stay in place to be read. Cases built on
 * CaptionsRun start the whole service over two audio queues and have to wait, on the streams or on
 * the end of the fake model's session. Detectors count positions from a track's first sample,
 * whereas jobs and snapshots count session samples, 16000 to the second.
 */
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"
#include "CorvanelKit/Speech/QwenLiveCaptions.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Speech/LivePipelineFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace corvanel {
namespace {

using test::ScriptedDetector;
using Event = LiveVoiceActivity::Event;
using Job = LiveCaptionPipeline::Job;
using Kind = TranscriptionEvent::Kind;
constexpr AudioSource micTrack = AudioSource::microphone;
constexpr AudioSource sysTrack = AudioSource::system;
// A block is 4096 samples, about 0.26 s; 47 of them make the 192512 samples used further down.
// Detection advances in whole blocks, which is why the processed counts below are multiples of it.
constexpr std::int64_t block = LiveCaptionPipeline::blockSize;
// Both tracks of the pipeline-level cases start at session second 1.
constexpr std::int64_t trackStart = 16000;

// One pipeline driven step by step: a scripted detector, an echo canceller that cleans nothing and a clock
// that moves only when told.
struct PipelineRig {
    // Fills in working defaults first and lets adjust change them afterwards, before the options
    // are moved into the pipeline. Later changes have to go through the pipeline's own setters.
    explicit PipelineRig(ScriptedDetector::Script script = {}, std::function<void(LiveCaptionPipeline::Options&)> adjust = {}) {
        detector = std::make_shared<ScriptedDetector>(std::move(script));
        LiveCaptionPipeline::Options options;
        options.outputs = {{micTrack, microphone}, {sysTrack, system}};
        // Every host time maps to session second 1, so the position of a track does not depend on
        // the host time that feed passes.
        options.sessionTime = [](std::uint64_t) { return 1.0; };
        options.echo = std::make_unique<test::FakeEcho>(echoBlocks);
        options.loadVoiceActivity = [detector = detector] { return detector; };
        // The clock is lent by address, so the rig must stay where it was built for as long as its
        // pipeline lives.
        options.clock = &clock;
        options.footprint = [] { return std::optional<std::uint64_t>(1'000'000'000); };
        if (adjust)
            adjust(options);
        pipeline = std::make_unique<LiveCaptionPipeline>(std::move(options));
        EXPECT_TRUE(pipeline->start());
    }

    // Samples of the track from its current end; the first call starts the track at session second 1.
    void feed(AudioSource source, std::int64_t count, float level = 0.25f) {
        // Whether the track has started is asked of the pipeline and not remembered here. Only the
        // chunk that starts a track carries a session time; the later ones follow on from the
        // track's end.
        const bool first = !pipeline->snapshot().startIndex[source];
        pipeline->append(source, test::trackSamples(source, count, level), first ? std::optional<double>(1.0) : std::nullopt,
                         7, clock.now());
    }

    LiveCaptionPipeline::Output microphone = std::make_shared<Channel<TranscriptionEvent>>();
    LiveCaptionPipeline::Output system = std::make_shared<Channel<TranscriptionEvent>>();
    std::shared_ptr<std::vector<test::FakeEcho::Block>> echoBlocks = std::make_shared<std::vector<test::FakeEcho::Block>>();
    ManualContinuousClock clock;
    std::shared_ptr<ScriptedDetector> detector;
    // Declared last so that it is destroyed first, while the clock it points to still exists.
    std::unique_ptr<LiveCaptionPipeline> pipeline;
};

// A script from the events of one track at block positions.
ScriptedDetector::Script events(AudioSource track, std::map<std::int64_t, Event> at) {
    // Both arguments are captured by value because the script outlives this call. The lookup is
    // exact: the detector asks at 0, 4096, 8192 and so on, so a key that is not a multiple of the
    // block size would never fire.
    return [track, at](AudioSource source, std::int64_t position) -> std::optional<Event> {
        if (source != track)
            return std::nullopt;
        auto found = at.find(position);
        return found == at.end() ? std::nullopt : std::optional<Event>(found->second);
    };
}

// The index is where speech changes, which need not be the block position at which the event is
// reported. In the first row below, the block at 4096 reports a start at 4196, and the block at
// 20480 reports an end at 20000, before that block began.
Event speechStart(std::int64_t index) { return {Event::Kind::speechStart, index}; }
Event speechEnd(std::int64_t index) { return {Event::Kind::speechEnd, index}; }

// Each row feeds whole blocks of one track and compares all that is left pending: finals, the one
// draft slot, the open segment and the segment number. A closed segment leaves no draft behind,
// since its final covers the same audio.
TEST(LiveCaptionPipeline, SegmentsBecomeJobs) {
    struct Row {
        const char* name;
        std::map<std::int64_t, Event> script;
        std::int64_t blocks;
        bool updates;
        std::vector<std::pair<std::int64_t, std::int64_t>> finals; // ranges, relative to the track's start
        std::optional<std::pair<std::int64_t, std::int64_t>> update;
        // Start of the segment still open after the last block, relative to the track's start;
        // empty once an end has closed it, even when that end gave no job.
        std::optional<std::int64_t> speechStart;
        // Number the next segment will get. It rises only when an end produces a final, so the two
        // rows with an empty or reversed range stay at 0.
        std::int64_t segment;
    };
    // Drafts are judged at block ends. With speech from 0, the first end at 4096 is short of 8000
    // and the second at 8192 passes it. The next draft needs 16000 more: the fifth end, 20480, is
    // only 12288 further on, while the sixth, 24576, is 16384 further on and replaces the pending
    // draft.
    const Row rows[] = {
        {"an end closes the segment with a final", {{block, speechStart(4196)}, {5 * block, speechEnd(20000)}}, 8, true,
         {{4196, 20000}}, std::nullopt, std::nullopt, 1},
        {"an end at the start makes no job but closes", {{2 * block, speechStart(8192)}, {3 * block, speechEnd(8192)}},
         4, true, {}, std::nullopt, std::nullopt, 0},
        {"an end before the start makes no job", {{2 * block, speechStart(8192)}, {3 * block, speechEnd(8000)}}, 4, true,
         {}, std::nullopt, std::nullopt, 0},
        {"a start while speaking is ignored", {{0, speechStart(0)}, {block, speechStart(4096)}}, 2, true, {},
         std::pair<std::int64_t, std::int64_t>{0, 8192}, 0, 0},
        {"the first draft waits for 8000 samples", {{0, speechStart(0)}}, 1, true, {}, std::nullopt, 0, 0},
        {"the first draft at the first block end past 8000", {{0, speechStart(0)}}, 2, true, {},
         std::pair<std::int64_t, std::int64_t>{0, 8192}, 0, 0},
        {"a pending draft is replaced only 16000 samples later", {{0, speechStart(0)}}, 5, true, {},
         std::pair<std::int64_t, std::int64_t>{0, 8192}, 0, 0},
        {"the next draft 16000 samples on", {{0, speechStart(0)}}, 6, true, {},
         std::pair<std::int64_t, std::int64_t>{0, 24576}, 0, 0},
        {"no drafts without lines in progress", {{0, speechStart(0)}}, 6, false, {}, std::nullopt, 0, 0},
        {"finals come without lines in progress", {{0, speechStart(0)}, {3 * block, speechEnd(14000)}}, 6, false,
         {{0, 14000}}, std::nullopt, std::nullopt, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PipelineRig rig(events(sysTrack, row.script), [&](auto& options) { options.updates = row.updates; });
        for (std::int64_t i = 0; i < row.blocks; ++i)
            rig.feed(sysTrack, block);
        const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
        std::vector<std::pair<std::int64_t, std::int64_t>> finals;
        // No row speaks long enough to be cut, so no final here may be marked as carrying on from
        // an earlier one.
        for (const Job& job : shot.finals) {
            EXPECT_TRUE(job.isFinal);
            EXPECT_FALSE(job.continued);
            finals.emplace_back(job.lower - trackStart, job.upper - trackStart);
        }
        EXPECT_EQ(finals, row.finals);
        const std::optional<Job>& update = shot.updates.at(sysTrack);
        // An assertion and not an expectation, because the row's value is dereferenced below
        // whenever the pipeline has a draft.
        ASSERT_EQ(update.has_value(), row.update.has_value());
        if (update) {
            EXPECT_EQ(std::make_pair(update->lower - trackStart, update->upper - trackStart), *row.update);
            // Even the draft that replaced another one counts as the first, because the earlier
            // one was never taken from its slot.
            EXPECT_TRUE(update->isFirst);
            EXPECT_FALSE(update->isFinal);
        }
        std::optional<std::int64_t> open = shot.speechStart.at(sysTrack);
        if (open)
            *open -= trackStart;
        EXPECT_EQ(open, row.speechStart);
        EXPECT_EQ(shot.segment.at(sysTrack), row.segment);
    }
}

// Speech that runs too long is split without waiting for the detector to report an end. The split
// has to give a final up to the cut, drop the pending draft and keep the segment open from the cut
// onwards, so that no sample is lost or transcribed twice.
TEST(LiveCaptionPipeline, LongSpeechIsCutAtItsQuietestFrame) {
    // Speech from the first sample; the cut falls due at the 47th block end (192512 samples), in
    // [128512, 187712). Two equally quiet frames lie in it, the earlier wins.
    PipelineRig rig(events(sysTrack, {{0, speechStart(0)}, {48 * block, speechEnd(48 * block + 1000)}}));
    for (std::int64_t i = 0; i < 47; ++i) {
        std::vector<float> samples = test::trackSamples(sysTrack, block);
        for (std::int64_t k = 0; k < block; ++k) {
            const std::int64_t index = i * block + k;
            // The quiet stretch is wider than one frame. Frames are 1600 samples long and counted
            // from 128512, so those starting at 150912 and 152512 lie wholly inside it, while the
            // ones before and after also hold loud samples.
            if (index >= 150000 && index < 155000)
                samples[k] = -1e-4f;
        }
        // Appends directly instead of calling feed, because the samples were altered; the session
        // time therefore has to be given with the first block by hand.
        rig.pipeline->append(sysTrack, samples, i == 0 ? std::optional<double>(1.0) : std::nullopt, 7, rig.clock.now());
    }
    LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    ASSERT_EQ(shot.finals.size(), 1u);
    // The cut falls in the middle of the chosen frame: 128512 + 14 * 1600 = 150912, plus half of
    // 1600, gives 151712.
    const std::int64_t cut = 150912 + 800;
    // The last two flags tie the halves together: the next to last is set on the job before the
    // cut, the last one on the job that begins at it. Both jobs meet at the same sample, as ranges
    // exclude their upper end.
    EXPECT_EQ(shot.finals[0], (Job{sysTrack, trackStart, trackStart + cut, true, 0, false, true, false}));
    EXPECT_EQ(shot.speechStart.at(sysTrack), trackStart + cut);
    EXPECT_FALSE(shot.updates.at(sysTrack));

    // The next segment counts its drafts from the cut and its final follows the cut.
    rig.feed(sysTrack, block);
    // This is the 49th block, at position 48 * 4096 = 196608, where the script reports the end of
    // speech at 197608.
    rig.feed(sysTrack, block);
    shot = rig.pipeline->snapshot();
    ASSERT_EQ(shot.finals.size(), 2u);
    EXPECT_EQ(shot.finals[1], (Job{sysTrack, trackStart + cut, trackStart + 48 * block + 1000, true, 1, false, false, true}));
}

// Microphone blocks go through the echo canceller together with system audio of the same session
// time. A block may have to wait for that audio, but only while more of it can be expected;
// otherwise the missing part is filled with zeros.
TEST(LiveCaptionPipeline, MicrophoneWaitsOnlyForALiveSystemTrack) {
    enum class System { notStarted, behind, finished, silent };
    struct Row {
        const char* name;
        System system;
        std::int64_t processed; // microphone samples through the detector
        float farOfSecondBlock;
    };
    const Row rows[] = {
        {"no system track: zeros as far audio", System::notStarted, 2 * block, 0.0f},
        {"a live system track behind: wait for it", System::behind, block, 0.0f},
        {"a finished system track is not waited for", System::finished, 2 * block, 0.0f},
        {"a system track silent for 0.6 s is not waited for", System::silent, 2 * block, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PipelineRig rig;
        // The system track gets 4196 samples, enough for the first microphone block but 3996 short
        // of the end of the second at 8192. Whether that second block is processed is what
        // separates the rows.
        if (row.system != System::notStarted)
            rig.feed(sysTrack, block + 100);
        if (row.system == System::finished)
            rig.pipeline->endInput(sysTrack);
        // Time moves before the microphone is fed, so the system track already counts as silent
        // when the second block is considered.
        if (row.system == System::silent)
            rig.clock.advance(std::chrono::milliseconds(600));
        rig.feed(micTrack, 2 * block);
        const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
        EXPECT_EQ(shot.processed.at(micTrack) - trackStart, row.processed);
        EXPECT_EQ(shot.cleanedCount.at(micTrack), row.processed);
        // Only microphone blocks reach the echo canceller: the system track's own complete block
        // adds no entry. The assertion also guards the front() call that follows.
        ASSERT_EQ(static_cast<std::int64_t>(rig.echoBlocks->size()), row.processed / block);
        const std::vector<float>& far = rig.echoBlocks->front().far;
        ASSERT_EQ(far.size(), static_cast<std::size_t>(block));
        EXPECT_EQ(rig.echoBlocks->front().position, trackStart);
        // System samples are fed with a negative sign, so -0.25 proves that the far audio came
        // from the system track.
        EXPECT_EQ(far.front(), row.system == System::notStarted ? 0.0f : -0.25f);
        if (rig.echoBlocks->size() == 2) {
            // The far audio ends 100 samples into the second block.
            const std::vector<float>& second = rig.echoBlocks->back().far;
            EXPECT_EQ(second[99], row.system == System::notStarted ? 0.0f : -0.25f);
            EXPECT_EQ(second[100], row.farOfSecondBlock);
        }
    }
}

// Trimming keeps the last 90 s of raw audio, 1440000 samples, and moves the base up by what it
// drops. For 1600001 samples the new base would be 160001, and the trim happens only if the
// detector has got beyond it.
TEST(LiveCaptionPipeline, TrimmingKeepsWhatTheDetectorHasNotHeard) {
    struct Row {
        const char* name;
        std::int64_t processed;
        std::size_t staleRecords;
        std::int64_t base;
        std::size_t rawCount;
        std::size_t recordsLeft;
    };
    const Row rows[] = {
        {"above 160001 processed: trimmed to 90 s", 160002, 0, 160001, 1'440'000, 1},
        {"at 160001 processed: nothing", 160001, 0, 0, 1'600'001, 1},
        {"more than 64 stale records go", 160002, 65, 160001, 1'440'000, 1},
        {"64 stale records stay", 160002, 64, 160001, 1'440'000, 65},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LiveCaptionPipeline::Track track(sysTrack, LiveCaptionPipeline::Instant{0});
        track.raw.assign(1'600'001, 0.5f);
        // Cleaned audio reaches exactly as far as processing and shares the base with the raw
        // audio, so after a trim from 160002 a single cleaned sample remains.
        track.cleaned.assign(static_cast<std::size_t>(row.processed), 0.5f);
        track.processed = row.processed;
        // Stale records end before the new base: even the 65th ends at 6500. They are allowed to
        // pile up to 64 and are then removed together, hence 1 record left from 66 but 65 left
        // from 65.
        for (std::size_t i = 0; i < row.staleRecords; ++i)
            track.captured.push_back({std::int64_t(i) * 100, std::int64_t(i + 1) * 100, {}});
        // Covers the end of the held audio, so it is never stale and has to survive each trim.
        track.captured.push_back({std::int64_t(row.staleRecords) * 100, 1'600'001, {}});
        track.trim();
        EXPECT_EQ(track.base, row.base);
        EXPECT_EQ(track.raw.size(), row.rawCount);
        EXPECT_EQ(track.cleaned.size(), static_cast<std::size_t>(row.processed - row.base));
        EXPECT_EQ(track.captured.size(), row.recordsLeft);
    }
}

// Indices are absolute, so with a base of 100 the four samples sit at 100 to 103. Reading samples
// is strict and gives nothing for an empty range or one that is only partly held; reading a window
// gives the full length, with zeros where nothing is held.
TEST(LiveCaptionPipeline, TracksReadTheirHeldAudio) {
    LiveCaptionPipeline::Track track(micTrack, LiveCaptionPipeline::Instant{0});
    track.base = 100;
    track.raw = {1, 2, 3, 4};
    EXPECT_EQ(track.samples(101, 103, false), (std::vector<float>{2, 3}));
    EXPECT_EQ(track.samples(100, 104, false), track.raw);
    EXPECT_FALSE(track.samples(99, 102, false));
    EXPECT_FALSE(track.samples(102, 102, false));
    EXPECT_FALSE(track.samples(101, 105, false));
    // The last argument asks for cleaned audio, of which this track has none, although the raw
    // sample at 100 is there.
    EXPECT_FALSE(track.samples(100, 101, true));
    EXPECT_EQ(track.window(98, 102), (std::vector<float>{0, 0, 1, 2}));
    EXPECT_EQ(track.window(103, 106), (std::vector<float>{4, 0, 0}));

    using namespace std::chrono_literals;
    // The instant of a record belongs to its first sample, and later samples are reckoned at 16000
    // to the second: index 8000 is 0.5 s after 1 s, and index 24000 is 8000 into the second
    // record, so 3.5 s.
    track.captured = {{0, 16000, LiveCaptionPipeline::Instant{1s}}, {16000, 32000, LiveCaptionPipeline::Instant{3s}}};
    EXPECT_EQ(track.capturedAt(8000), LiveCaptionPipeline::Instant{1500ms});
    // An index at a record's end belongs to the earliest record that still reaches it.
    EXPECT_EQ(track.capturedAt(16000), LiveCaptionPipeline::Instant{2s});
    EXPECT_EQ(track.capturedAt(24000), LiveCaptionPipeline::Instant{3500ms});
    // One past the last record's end belongs to no record, so there is no instant to give.
    EXPECT_FALSE(track.capturedAt(32001));
}

TEST(LiveCaptionPipeline, ArrivalsMergeWithinFiftyMilliseconds) {
    PipelineRig rig;
    rig.feed(sysTrack, 1000);
    rig.clock.advance(std::chrono::milliseconds(49));
    rig.feed(sysTrack, 1000);
    EXPECT_EQ(rig.pipeline->snapshot().capturedCount.at(sysTrack), 1);
    rig.clock.advance(std::chrono::milliseconds(50));
    rig.feed(sysTrack, 1000);
    EXPECT_EQ(rig.pipeline->snapshot().capturedCount.at(sysTrack), 2);
    EXPECT_DOUBLE_EQ(rig.pipeline->snapshot().stats.mostDelayed, 0.0);
}

// Failures are counted in audio and not in wall time; the clock does not move here. Nineteen
// failed blocks are 77824 samples, under the 80000 of 5 s, and the twentieth brings them to 81920.
// A failure on one track ends the captions of both.
TEST(LiveCaptionPipeline, FailingDetectorEndsCaptionsAfterFiveSeconds) {
    test::LogLines logs;
    PipelineRig rig([](AudioSource, std::int64_t position) -> std::optional<Event> {
        return position == 0 ? std::optional<Event>(speechStart(0)) : std::nullopt;
    });
    // Fed before the system track starts; otherwise the microphone would wait for system audio and
    // have no draft yet.
    rig.feed(micTrack, 2 * block); // a pending draft of the microphone, which the end drops
    ASSERT_TRUE(rig.pipeline->snapshot().updates.at(micTrack));
    rig.detector->failNext(sysTrack, 20);
    for (int i = 0; i < 19; ++i)
        rig.feed(sysTrack, block);
    EXPECT_FALSE(rig.pipeline->snapshot().ended);
    rig.feed(sysTrack, block);
    const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    EXPECT_TRUE(shot.ended);
    EXPECT_FALSE(shot.updates.at(micTrack));
    EXPECT_EQ(shot.stats.unheard, 20 * block);
    for (auto* stream : {rig.microphone.get(), rig.system.get()}) {
        const test::Received received = test::receiveAll(*stream);
        EXPECT_EQ(received.error, "scripted failure");
    }
    // The first failure is logged once and the eighteen that follow stay silent, until the line
    // that announces the end.
    EXPECT_EQ(logs.starting("live: the voice-activity model failed on the system track"),
              (std::vector<std::string>{"live: the voice-activity model failed on the system track \u2014 scripted failure",
                                        "live: the voice-activity model failed on the system track for 5 s running; "
                                        "captions end"}));
}

// Two failed blocks are 8192 samples, 0.512 s, which the log rounds to 0.5 s. Recovery is
// announced by the first block that succeeds, here the third.
TEST(LiveCaptionPipeline, DetectorThatRecoversSaysHowLongItFailed) {
    test::LogLines logs;
    PipelineRig rig;
    rig.detector->failNext(micTrack, 2);
    for (int i = 0; i < 3; ++i)
        rig.feed(micTrack, block);
    EXPECT_EQ(logs.starting("live: the voice-activity model works again"),
              std::vector<std::string>{"live: the voice-activity model works again on the microphone track, after "
                                       "failing on 0.5 s"});
    // The failed blocks went by: the detector is fed on from where it failed.
    EXPECT_EQ(rig.pipeline->snapshot().processed.at(micTrack), trackStart + 3 * block);
    EXPECT_EQ(rig.detector->blocks(micTrack), 3);
}

TEST(LiveCaptionPipeline, FinishedTracksCloseTheirSegments) {
    // The system track closes at the very end of its audio, the microphone where cleaning stopped.
    PipelineRig rig([](AudioSource, std::int64_t position) -> std::optional<Event> {
        return position == 0 ? std::optional<Event>(speechStart(0)) : std::nullopt;
    });
    // The system track is fed and finished first, so the microphone has its far audio and need not
    // wait. Both get 11192 samples: the system's final includes the 3000 that do not fill a block,
    // while the microphone's stops at 8192, the end of its last cleaned block.
    rig.feed(sysTrack, 2 * block + 3000);
    rig.pipeline->endInput(sysTrack);
    rig.feed(micTrack, 2 * block + 3000);
    rig.pipeline->endInput(micTrack);
    const LiveCaptionPipeline::Snapshot shot = rig.pipeline->snapshot();
    ASSERT_EQ(shot.finals.size(), 2u);
    EXPECT_EQ(shot.finals[0], (Job{sysTrack, trackStart, trackStart + 2 * block + 3000, true, 0, false, false, false}));
    EXPECT_EQ(shot.finals[1], (Job{micTrack, trackStart, trackStart + 2 * block, true, 0, false, false, false}));
}

TEST(LiveCaptionPipeline, FinishIsOnce) {
    PipelineRig rig;
    rig.pipeline->finish();
    // The first call settles how the streams end, so the error given here must not reach a
    // listener.
    rig.pipeline->finish(std::make_exception_ptr(LiveCaptionsError()));
    const test::Received received = test::receiveAll(*rig.microphone);
    EXPECT_EQ(received.kinds(), std::vector<Kind>{Kind::ready});
    EXPECT_EQ(received.error, "");
    // Audio after the end is dropped.
    rig.feed(sysTrack, block);
    // A track that never started proves the drop: had the audio been taken, its start index would
    // be set.
    EXPECT_FALSE(rig.pipeline->snapshot().startIndex.at(sysTrack));
}

TEST(LiveCaptionPipeline, ControlsChangeOnlyOnRealChanges) {
    test::LogLines logs;
    PipelineRig rig([](AudioSource, std::int64_t position) -> std::optional<Event> {
        return position == 0 ? std::optional<Event>(speechStart(0)) : std::nullopt;
    });
    // Vocabularies are compared word by word in order, so the repeated list logs nothing while the
    // same words in another order count as a change.
    rig.pipeline->setVocabulary({"Corvanel", "Ilse"});
    rig.pipeline->setVocabulary({"Corvanel", "Ilse"});
    rig.pipeline->setVocabulary({"Ilse", "Corvanel"});
    EXPECT_EQ(logs.starting("live: vocabulary"),
              (std::vector<std::string>{"live: vocabulary of 2 words", "live: vocabulary of 2 words"}));

    rig.feed(sysTrack, 2 * block);
    rig.feed(micTrack, 2 * block);
    ASSERT_TRUE(rig.pipeline->snapshot().updates.at(sysTrack));
    ASSERT_TRUE(rig.pipeline->snapshot().updates.at(micTrack));
    // Hiding the lines also discards drafts already pending on both tracks. The repeated call
    // changes nothing and therefore logs nothing.
    rig.pipeline->setShowsLinesInProgress(false);
    rig.pipeline->setShowsLinesInProgress(false);
    EXPECT_FALSE(rig.pipeline->snapshot().updates.at(sysTrack));
    EXPECT_FALSE(rig.pipeline->snapshot().updates.at(micTrack));
    rig.pipeline->setShowsLinesInProgress(true);
    EXPECT_EQ(logs.starting("live: lines in progress"),
              (std::vector<std::string>{"live: lines in progress out of sight; final lines only",
                                        "live: lines in progress shown again"}));
}

// --- Whole runs.

// The speech model's live session as the captions let go of it.
struct FakeModel final : LiveCaptionPipeline::SpeechModel {
    Writing decodeLive(std::span<const float>, const std::vector<std::int32_t>&, const std::vector<std::int32_t>&,
                       const std::vector<std::string>&, bool, double, std::stop_token) override {
        return {};
    }
    std::vector<std::int32_t> stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t) override {
        return tokens;
    }
    // Counts the calls, because the cases check that the session is released exactly once; the
    // count changes under the lock that waitUntilEnded holds while testing it.
    void endLiveSession() override {
        std::lock_guard guard(mutex);
        ++ended;
        changed.notify_all();
    }
    // Returns at once if the session has already ended, so it may be called at any time after the
    // start. There is no time limit: a run that never releases the session would block here.
    void waitUntilEnded() {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return ended > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;
};

// Jobs the decode worker was handed, per source.
struct JobLog {
    void record(const Job& job) {
        std::lock_guard guard(mutex);
        jobs.push_back(job);
    }
    // Returns copies in the order the jobs were recorded, so callers can examine them without
    // holding the lock.
    std::vector<Job> of(AudioSource source) {
        std::lock_guard guard(mutex);
        std::vector<Job> found;
        for (const Job& job : jobs)
            if (job.source == source)
                found.push_back(job);
        return found;
    }
    std::mutex mutex;
    std::vector<Job> jobs;
};

struct CaptionsRun {
    // The parts are complete before start takes them, and adjust comes last so that a case can
    // replace one, such as the detector's loader. The queues, model and log are member defaults
    // and already exist when this body runs.
    explicit CaptionsRun(ScriptedDetector::Script script = {}, std::function<void(QwenLiveCaptions::Parts&)> adjust = {}) {
        detector = std::make_shared<ScriptedDetector>(std::move(script));
        QwenLiveCaptions::Parts parts;
        parts.model = model;
        parts.loadVoiceActivity = [detector = detector] { return detector; };
        parts.makeEcho = [] { return std::make_unique<test::FakeEcho>(); };
        // The closure holds its own pointer to the log, so a job recorded late still finds it
        // alive.
        parts.decodeJob = [jobs = jobs](const Job& job) { jobs->record(job); };
        if (adjust)
            adjust(parts);
        streams = QwenLiveCaptions::start(microphone.stream(), system.stream(), [](std::uint64_t) { return 2.0; }, {},
                                          {}, std::nullopt, true, std::move(parts));
    }
    void push(AudioSource source, std::int64_t samples, std::uint64_t hostTime = platform::HostTime::now()) {
        (source == micTrack ? microphone : system).push(test::chunkOf(test::trackSamples(source, samples), hostTime));
    }

    LiveAudioQueue microphone{1000};
    LiveAudioQueue system{1000};
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<JobLog> jobs = std::make_shared<JobLog>();
    std::shared_ptr<ScriptedDetector> detector;
    QwenLiveCaptions::Streams streams;
};

// The ready event does not depend on audio, while inputStarted carries the host time of a track's
// first chunk. The second microphone chunk must add no event, which the empty remainder below
// confirms.
TEST(QwenLiveCaptions, ReadyComesBeforeAudioThenTheFirstChunkStartsTheTrack) {
    CaptionsRun run;
    EXPECT_EQ(run.streams.microphone->receive()->kind, Kind::ready);
    EXPECT_EQ(run.streams.system->receive()->kind, Kind::ready);
    const std::uint64_t host = platform::HostTime::now();
    run.push(micTrack, 1600, host);
    run.push(micTrack, 1600, host + 100'000'000);
    run.push(sysTrack, 800, host + 5);
    EXPECT_EQ(run.streams.microphone->receive(), (TranscriptionEvent{.kind = Kind::inputStarted, .hostTime = host}));
    EXPECT_EQ(run.streams.system->receive(), (TranscriptionEvent{.kind = Kind::inputStarted, .hostTime = host + 5}));
    run.microphone.finish();
    run.system.finish();
    for (auto* stream : {run.streams.microphone.get(), run.streams.system.get()}) {
        const test::Received rest = test::receiveAll(*stream);
        EXPECT_TRUE(rest.events.empty());
        EXPECT_EQ(rest.error, "");
    }
    run.model->waitUntilEnded();
    EXPECT_EQ(run.model->ended, 1);
}

// The ready event is sent only after the detector has loaded, so a failed load leaves both streams
// with nothing but the error. The model's session must be released on this path too.
TEST(QwenLiveCaptions, DetectorThatCannotLoadEndsBothStreamsWithoutEvents) {
    test::LogLines logs;
    CaptionsRun run({}, [](QwenLiveCaptions::Parts& parts) {
        parts.loadVoiceActivity = []() -> std::shared_ptr<LiveVoiceActivity> { throw std::runtime_error("not on disk"); };
    });
    for (auto* stream : {run.streams.microphone.get(), run.streams.system.get()}) {
        const test::Received received = test::receiveAll(*stream);
        EXPECT_TRUE(received.events.empty());
        EXPECT_EQ(received.error, "not on disk");
    }
    run.model->waitUntilEnded();
    EXPECT_EQ(logs.starting("live: voice activity"),
              std::vector<std::string>{"live: voice activity model unavailable \u2014 not on disk"});
}

TEST(QwenLiveCaptions, CaptionsStopOnlyWhenBothListenersLeave) {
    CaptionsRun run;
    EXPECT_EQ(run.streams.microphone->receive()->kind, Kind::ready);
    EXPECT_EQ(run.streams.system->receive()->kind, Kind::ready);
    run.streams.microphone->cancel();
    run.push(sysTrack, 1600);
    // Receiving this event after the microphone's listener has left shows that the run still
    // handles audio for the other one.
    EXPECT_EQ(run.streams.system->receive()->kind, Kind::inputStarted);
    {
        std::lock_guard guard(run.model->mutex);
        EXPECT_EQ(run.model->ended, 0);
    }
    // The second to leave stops the run while both tracks' audio is still open.
    run.streams.system->cancel();
    run.model->waitUntilEnded();
}

TEST(QwenLiveCaptions, StreamsThatEndedByThemselvesDoNotCountAsLeaving) {
    // After a normal end the consumers may cancel; nothing is stopped twice and the session went once.
    CaptionsRun run;
    run.microphone.finish();
    run.system.finish();
    // Reading to the end first makes sure that both streams ended by themselves before the cancels
    // below.
    test::receiveAll(*run.streams.microphone);
    test::receiveAll(*run.streams.system);
    run.streams.microphone->cancel();
    run.streams.system->cancel();
    run.model->waitUntilEnded();
    run.streams = {};
    EXPECT_EQ(run.model->ended, 1);
}

// Each feeder sends 200 * 1600 = 320000 samples, 78 whole blocks. Speech runs over blocks 2 to 30
// and 42 to 70, and a third start at block 82 is never reached. At 28 blocks, a segment is too
// short to be cut.
TEST(QwenLiveCaptions, BothTracksFedFromTwoThreadsGiveTheirJobsInOrder) {
    // Speech on each track from its 3rd to its 30th block, every 40 blocks.
    CaptionsRun run([](AudioSource, std::int64_t position) -> std::optional<Event> {
        const std::int64_t inCycle = position % (40 * block);
        if (inCycle == 2 * block)
            return speechStart(position);
        if (inCycle == 30 * block)
            return speechEnd(position);
        return std::nullopt;
    });
    auto feed = [&](AudioSource source) {
        for (int i = 0; i < 200; ++i)
            run.push(source, 1600);
        (source == micTrack ? run.microphone : run.system).finish();
    };
    std::thread microphoneFeeder(feed, micTrack), systemFeeder(feed, sysTrack);
    microphoneFeeder.join();
    systemFeeder.join();
    test::receiveAll(*run.streams.microphone);
    test::receiveAll(*run.streams.system);
    run.model->waitUntilEnded();
    for (AudioSource source : allAudioSources) {
        std::vector<Job> finals;
        // Drafts are left out, because how many of them reach the worker depends on how the
        // threads happen to interleave.
        for (const Job& job : run.jobs->of(source))
            if (job.isFinal)
                finals.push_back(job);
        // 320000 samples: segments at 2..30, 42..70 (every 40 blocks), the last ends with the input.
        ASSERT_EQ(finals.size(), 2u);
        EXPECT_EQ(finals[0].length(), 28 * block);
        EXPECT_EQ(finals[1].segment, 1);
        EXPECT_LT(finals[0].upper, finals[1].lower);
    }
}

// After a hand-over, audio is relayed to other captions through a limited buffer. The gate keeps
// those captions from reading, so the microphone's relay fills up while the system's, which gets
// no audio, must stay open.
TEST(LiveCaptionPipeline, RelayOverflowEndsOnlyItsStream) {
    test::LogLines logs;
    // The system recognizer's captions, which read nothing until the gate opens.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::thread> recognizers;
    auto detector = std::make_shared<ScriptedDetector>();
    auto microphone = std::make_shared<Channel<TranscriptionEvent>>();
    auto system = std::make_shared<Channel<TranscriptionEvent>>();
    LiveCaptionPipeline::Options options;
    options.outputs = {{micTrack, microphone}, {sysTrack, system}};
    options.sessionTime = [](std::uint64_t) { return 0.0; };
    options.echo = std::make_unique<test::FakeEcho>();
    options.loadVoiceActivity = [detector] { return detector; };
    options.fallbackLocale = "en_US";
    options.fallbackCaptions = [&](LiveAudioQueue::Stream audio, const std::string&, const std::string&) {
        auto events = std::make_shared<Channel<TranscriptionEvent>>();
        // The channel and the audio are owned by the thread, whereas the gate and its lock are
        // borrowed from the test's stack. The test must therefore join these threads before it
        // returns.
        recognizers.emplace_back([&, events, audio = std::move(audio)]() mutable {
            {
                std::unique_lock guard(mutex);
                opened.wait(guard, [&] { return open; });
            }
            while (audio.next()) {
            }
            events->finish();
        });
        return events;
    };
    LiveCaptionPipeline pipeline(std::move(options));
    LiveAudioQueue microphoneAudio(1000), systemAudio(1000);
    std::thread running([&] { pipeline.run(microphoneAudio.stream(), systemAudio.stream(), {}); });
    EXPECT_EQ(microphone->receive()->kind, Kind::ready);
    EXPECT_EQ(system->receive()->kind, Kind::ready);
    pipeline.handOver("a reason of the test");
    EXPECT_TRUE(pipeline.snapshot().handedOver);
    // Fifty chunks of one second each, with nobody reading them, outgrow the relay.
    for (int i = 0; i < 50; ++i)
        microphoneAudio.push(test::chunkOf(test::trackSamples(micTrack, 16000), platform::HostTime::now()));
    const test::Received received = test::receiveAll(*microphone);
    EXPECT_EQ(received.error, LiveCaptionsError().what());
    EXPECT_FALSE(system->isFinished());
    {
        std::lock_guard guard(mutex);
        // Set under the lock, so that a thread about to wait cannot miss the change between its
        // check and its sleep.
        open = true;
    }
    opened.notify_all();
    microphoneAudio.finish();
    systemAudio.finish();
    EXPECT_EQ(test::receiveAll(*system).error, "");
    // The run is joined first because its callback adds to the list of threads that the loop below
    // walks through.
    running.join();
    for (std::thread& each : recognizers)
        each.join();
    EXPECT_EQ(logs.starting("live: the system's captions"),
              (std::vector<std::string>{"live: the system's captions fell too far behind (microphone); they end here, "
                                        "and the recording goes on"}));
    EXPECT_EQ(logs.starting("live: a reason"),
              std::vector<std::string>{"live: a reason of the test; the system's captions (en_US) take the rest of the "
                                       "recording"});
}

} // namespace
} // namespace corvanel
