/*
 * Runs RoomRecorder on inputs the test controls and compares the stopped track, its pauses and the
 * reported failures with expected values. The fixture pushes chunks through a fake microphone,
 * moves the recorder's date by hand and wraps the segment files so that writes can block or throw.
 * Audio goes from the fake through the recorder to the files and also to a live stream. Failures
 * return through a callback that may run on another thread, hence the locks and timed waits. The
 * last two tests use a file and a real sound server instead. A running recorder must be stopped
 * before it starts again.
 */
#include "CorvanelKit/Capture/RoomRecorder.h"

#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Tests/Capture/FakeCaptureSources.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Capture/SpokenAudio.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/PcmFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using platform::AudioFormat;
using RecorderFailure = RoomRecorder::Failure;
using Pause = RoomRecorder::Pause;

// One second is 48,000 frames of one sample each, which the frame counts below build on.
const AudioFormat mono48k = AudioFormat::float32(48000, 1, false);

// The microphone the test plays, as the sound server's thread would.
class FakeMicrophone final : public RoomRecorder::Microphone {
public:
    // One entry per coming restart, taken from the front: true makes that restart throw. Once it
    // is empty, restarts succeed.
    std::deque<bool> restartsFail;
    std::atomic<int> starts{0}, restarts{0};

    // Ignores the format asked for and delivers mono48k. No audio flows until the test calls
    // deliver().
    void start(std::optional<AudioFormat>, RoomRecorder::OnChunk onChunk, std::function<void()> onChange,
               std::function<void(const std::string&)> onFailure) override {
        std::lock_guard lock(mutex_);
        onChunk_ = std::move(onChunk);
        onChange_ = std::move(onChange);
        onFailure_ = std::move(onFailure);
        ++starts;
    }
    std::optional<AudioFormat> format() const override { return mono48k; }
    bool restartAfterInputChange() override {
        std::lock_guard lock(mutex_);
        // Counted before the outcome is known, so failed restarts count too: with {true, true,
        // false} the one that succeeds is number 3.
        ++restarts;
        const bool fails = !restartsFail.empty() && restartsFail.front();
        if (!restartsFail.empty())
            restartsFail.pop_front();
        if (fails)
            throw std::runtime_error("no input");
        return true;
    }
    // Dropping the callbacks makes later deliver(), fail() and changeInput() calls do nothing,
    // which is how a test sees that the input was let go of. Since those calls hold the mutex
    // while the callback runs, a stop from another thread waits for the callback to finish, and a
    // callback must not itself call stop() or restartAfterInputChange() on its own thread.
    void stop() override {
        std::lock_guard lock(mutex_);
        onChunk_ = nullptr;
        onChange_ = nullptr;
        onFailure_ = nullptr;
    }

    // `seconds` of a constant at host time `at` (seconds).
    void deliver(double seconds, double at = 0, float value = 0.25f) {
        std::lock_guard lock(mutex_);
        // The offset keeps host times well above zero. With the default `at`, successive chunks
        // carry the same stamp, so the positions those tests expect follow from the frames
        // delivered and not from the stamps.
        if (onChunk_)
            onChunk_(test::constantBuffer(mono48k, seconds, value), 1'000'000'000'000 + platform::HostTime::ticks(at));
    }
    void fail(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (onFailure_)
            onFailure_(message);
    }
    void changeInput() {
        std::lock_guard lock(mutex_);
        if (onChange_)
            onChange_();
    }

private:
    std::mutex mutex_;
    RoomRecorder::OnChunk onChunk_;
    std::function<void()> onChange_;
    std::function<void(const std::string&)> onFailure_;
};

// What a recorder reported to its failure callback.
struct Failures {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecorderFailure> seen;

    // The returned callback points at this object, which must therefore outlive the recording that
    // reports to it.
    RoomRecorder::FailureHandler handler() {
        return [this](const RecorderFailure& failure) {
            std::lock_guard lock(mutex);
            seen.push_back(failure);
            changed.notify_all();
        };
    }
    bool waitForOne() {
        std::unique_lock lock(mutex);
        // Returns true at once if a failure was already reported, and false when none comes within
        // the patience, so a callback that runs before the wait is not missed.
        return changed.wait_for(lock, test::patience, [&] { return !seen.empty(); });
    }
    std::vector<RecorderFailure> all() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// A segment file that the test holds up or fails.
struct SegmentFaults {
    std::mutex mutex;
    std::condition_variable opened;
    // Set before the recording starts to block its first write; release() lifts it.
    bool held = false;
    int failFromWrite = 0; // 0: never
    // Counted only while failFromWrite is above zero, across all the segment files opened through
    // this object.
    int writes = 0;

    SegmentedAudioWriter::SegmentFileOpener opener() {
        return [this](const fs::path& path, int rate) -> std::unique_ptr<SegmentedAudioWriter::SegmentFile> {
            class File final : public SegmentedAudioWriter::SegmentFile {
            public:
                // Wraps the real segment file. It keeps a reference to the shared faults, so they
                // must outlive each file.
                File(SegmentFaults& faults, std::unique_ptr<SegmentFile> real) : faults_(faults), real_(std::move(real)) {}
                void write(const std::int16_t* samples, std::size_t count) override {
                    std::unique_lock lock(faults_.mutex);
                    // Waiting gives up the lock, so release() can take it. Afterwards the lock is
                    // held through the real write, so writes to different segment files never
                    // overlap.
                    faults_.opened.wait(lock, [&] { return !faults_.held; });
                    // With failFromWrite at 3, writes 1 and 2 reach the real file and the third
                    // and later ones throw before touching it.
                    if (faults_.failFromWrite > 0 && ++faults_.writes >= faults_.failFromWrite)
                        throw std::runtime_error("The disk is full.");
                    real_->write(samples, count);
                }

            private:
                SegmentFaults& faults_;
                std::unique_ptr<SegmentFile> real_;
            };
            return std::make_unique<File>(*this, SegmentedAudioWriter::openCafSegment(path, rate));
        };
    }
    void release() {
        {
            // The flag changes under the lock so that a write which has just tested it cannot go
            // to sleep after the notification and stay there.
            std::lock_guard lock(mutex);
            held = false;
        }
        opened.notify_all();
    }
};

// Takes live chunks until `frames` have come, or the stream ends; answers the frames taken.
std::int64_t takeLive(LiveAudioQueue::Stream& live, std::int64_t frames) {
    std::stop_source giveUp;
    // Bounds the wait for live audio. The predicate is never true, so the wait lasts until the
    // patience runs out or the thread is told to stop, and both end in giveUp. The second happens
    // when the function returns: the thread is joined then, before giveUp, declared earlier, is
    // destroyed, and the late request has no reader left to disturb.
    std::jthread watchdog([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, stop, test::patience, [] { return false; }))
            giveUp.request_stop();
    });
    std::int64_t taken = 0;
    // Takes whole chunks, so the result can pass `frames` when a chunk straddles the limit. A
    // smaller result means the stream ended or the patience ran out.
    while (taken < frames)
        if (auto chunk = live.next(giveUp.get_token()))
            taken += chunk->buffer->frameLength();
        else
            break;
    return taken;
}

class RoomRecorderTest : public testing::Test {
public:
    RoomRecorderTest() {
        auto fake = std::make_unique<FakeMicrophone>();
        // The recorder takes ownership below; this plain pointer is for driving the fake and is
        // valid only as long as the recorder keeps it.
        mic = fake.get();
        RoomRecorder::Options options;
        // Reads the fixture's date at each call, so later() moves the recorder's clock even in the
        // middle of a recording.
        options.date = [this] { return date; };
        // Returns at once, so waits the recorder makes through this option take no real time.
        options.sleep = [](std::chrono::nanoseconds, std::stop_token) {};
        options.segmentOpener = faults.opener();
        recorder = std::make_unique<RoomRecorder>(RoomRecorder::Input::microphone(), std::move(fake), options);
    }

    RoomRecorder::Started start() { return recorder->start(folder.path() / "track", failures.handler()); }
    // Moves the date without delivering audio. Pause durations follow this date, while pause
    // positions follow the frames in the track.
    void later(double seconds) { date = date.addingTimeInterval(seconds); }

    // The order matters: members are destroyed in reverse, so the recorder goes first, while the
    // date, faults and failures that its callbacks point to still exist.
    test::TemporaryFolder folder;
    Date date = Date::fromTimeIntervalSince1970(1'800'000'000);
    SegmentFaults faults;
    Failures failures;
    FakeMicrophone* mic = nullptr;
    std::unique_ptr<RoomRecorder> recorder;
};

TEST_F(RoomRecorderTest, cutsLeaveASecondOfSilenceAndAreReportedWhereTheyFell) {
    struct Row {
        const char* label;
        std::function<void(RoomRecorderTest&)> play;
        // Audio kept plus one second for each cut that has audio before it, however long the cut
        // lasted.
        double seconds; // of the track
        std::vector<Pause> pauses;
    };
    const Row rows[] = {
        {"a pause before any audio is at 0.0, with no silence",
         [](RoomRecorderTest& t) {
             t.recorder->pause();
             t.mic->deliver(0.5); // dropped
             t.later(4);
             t.recorder->resume();
             t.mic->deliver(1);
         },
         1, {{0.0, 4}}},
        {"pausing twice or resuming when not paused changes nothing",
         [](RoomRecorderTest& t) {
             // The second pause() does not restart the cut, which lasts 1 + 2 = 3 s. The track is
             // 1 s of audio, 1 s of silence and 1 s of audio.
             t.recorder->resume();
             t.mic->deliver(1);
             t.recorder->pause();
             t.later(1);
             t.recorder->pause();
             t.later(2);
             t.recorder->resume();
             t.recorder->resume();
             t.mic->deliver(1);
         },
         3, {{1.0, 3}}},
        {"positions count the silences of earlier cuts; a pause still open counts to the stop",
         [](RoomRecorderTest& t) {
             // The second cut falls at 1 + 1 + 0.5 = 2.5 s, the middle second being the first
             // cut's silence. No resume follows, so the stop closes it after 7 s and adds its
             // silent second, giving 3.5 s.
             t.mic->deliver(1);
             t.recorder->pause();
             t.later(2);
             t.recorder->resume();
             t.mic->deliver(0.5);
             t.recorder->pause();
             t.later(7);
         },
         1 + 1 + 0.5 + 1, {{1.0, 2}, {2.5, 7}}},
        {"a pause while suspended is one cut, closed when the input is back and the user resumed",
         [](RoomRecorderTest& t) {
             // The cut opens at the suspension and survives resumeInput(), because the user's
             // pause still holds: 1 + 1 + 1 = 3 s.
             t.mic->deliver(1);
             t.recorder->suspendInput();
             t.later(1);
             t.recorder->pause();
             t.later(1);
             t.recorder->resumeInput();
             t.mic->deliver(1); // still paused: dropped
             t.later(1);
             t.recorder->resume();
             t.mic->deliver(1);
         },
         3, {{1.0, 3}}},
        {"the same closed in the other order",
         [](RoomRecorderTest& t) {
             t.mic->deliver(1);
             t.recorder->suspendInput();
             t.recorder->pause();
             t.later(1);
             // Lifts the pause but leaves the cut open, as the input is still suspended. It closes
             // at resumeInput(), after 1 + 1 = 2 s.
             t.recorder->resume();
             t.mic->deliver(1); // the input is let go of: nothing comes
             t.later(1);
             t.recorder->resumeInput();
             t.mic->deliver(1);
         },
         3, {{1.0, 2}}},
        {"suspending while paused adds no cut",
         [](RoomRecorderTest& t) {
             t.mic->deliver(1);
             t.recorder->pause();
             t.recorder->suspendInput();
             t.later(5);
             t.recorder->resumeInput();
             t.recorder->resume();
             t.mic->deliver(1);
         },
         3, {{1.0, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The rows share one recorder and one track folder, so the files of the row before must go
        // before the next start.
        fs::remove_all(folder.path() / "track");
        start();
        row.play(*this);
        const auto stopped = recorder->stop();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->track.totalFrames, std::int64_t(row.seconds * 48000));
        EXPECT_EQ(stopped->pauses, row.pauses);
        // What lies in the files is what the summary says.
        EXPECT_EQ(TrackReader(stopped->track.segmentURLs, 48000).readAll().size(), std::size_t(row.seconds * 48000));
    }
    EXPECT_TRUE(failures.all().empty());
}

TEST_F(RoomRecorderTest, aSecondStartThrowsAndAStopWithoutAStartGivesNothing) {
    EXPECT_EQ(recorder->stop(), std::nullopt);
    start();
    mic->deliver(1);
    EXPECT_THROW(recorder->start(folder.path() / "other", failures.handler()), RoomRecorder::RecorderError);
    // The refused start must leave the running recording alone: this chunk still lands in the
    // first track, making 96,000 frames, and the microphone is not started again.
    mic->deliver(1);
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->track.totalFrames, 2 * 48000);
    EXPECT_FALSE(fs::exists(folder.path() / "other"));
    EXPECT_EQ(recorder->stop(), std::nullopt);
    EXPECT_EQ(mic->starts, 1);
}

TEST_F(RoomRecorderTest, aFullRawStreamEndsTheTrackOnceWithWhatWasQueued) {
    test::LogLines log;
    // Must be set before the start, so that the first write blocks and the chunks behind it pile
    // up in the raw stream.
    faults.held = true;
    start();
    // Ten chunks beyond the limit overflow the stream even if some were already taken out of it.
    // The chunks after the overflow must not produce a second failure.
    for (int i = 0; i < int(RoomRecorder::rawBufferLimit) + 10; ++i)
        mic->deliver(0.01);
    ASSERT_TRUE(failures.waitForOne());
    // Only after the failure was seen, or the writer could drain the stream before it filled; and
    // before the stop, since the queued chunks still have to be written.
    faults.release();
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(failures.all(), (std::vector<RecorderFailure>{{RecorderFailure::Kind::bufferOverflow, {}}}));
    EXPECT_EQ(log.starting("room: "),
              std::vector<std::string>{"room: saving fell too far behind; the track ends at the last chunk saved"});
    // The pump may have taken the first buffer before the stream filled.
    const std::int64_t buffers = stopped->track.totalFrames / 480;
    // Each chunk of 0.01 s is 480 frames, so 1024 chunks make 491,520.
    EXPECT_TRUE(buffers == 1024 || buffers == 1025) << buffers;
}

TEST_F(RoomRecorderTest, aLiveStreamFallingBehindEndsAloneAndTheTrackGoesOn) {
    test::LogLines log;
    auto started = start();
    // Nobody reads the live stream while these 50 s come in. It keeps the first 45 s and closes,
    // whereas the track gets all 50. Asking for 60 s below makes takeLive() run to the end of the
    // stream.
    for (int i = 0; i < 50; ++i)
        mic->deliver(1);
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->track.totalFrames, 50 * 48000);
    EXPECT_EQ(stopped->track.segmentURLs.size(), 1u);
    EXPECT_EQ(log.starting("room: "), std::vector<std::string>{"room: live captions fell too far behind; they end "
                                                               "here, and the recording goes on"});
    // The live stream holds a gap-free start of the track, then ends.
    EXPECT_EQ(takeLive(started.live, 60 * 48000), 45 * 48000);
    EXPECT_TRUE(failures.all().empty());
}

TEST_F(RoomRecorderTest, afterAWriteErrorTheStopStillReturnsTheSegments) {
    // Each chunk of 0.5 s is one write of 24,000 frames. The first two are saved and the third
    // throws, so the track is 48,000 frames long although five chunks were delivered.
    faults.failFromWrite = 3;
    start();
    for (int i = 0; i < 5; ++i)
        mic->deliver(0.5);
    ASSERT_TRUE(failures.waitForOne());
    mic->deliver(0.5); // the input was let go of
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(failures.all(), (std::vector<RecorderFailure>{{RecorderFailure::Kind::write, "The disk is full."}}));
    EXPECT_EQ(stopped->track.totalFrames, 2 * 24000);
    ASSERT_EQ(stopped->track.segmentURLs.size(), 1u);
    // Reading the samples back shows that the segment was left readable and that its length
    // matches the summary.
    EXPECT_EQ(TrackReader(stopped->track.segmentURLs, 48000).readAll().size(), 2u * 24000);
}

TEST_F(RoomRecorderTest, microphoneFailuresReachTheOwnerOnce) {
    struct Row {
        const char* label;
        std::deque<bool> restartsFail;
        std::function<void(FakeMicrophone&)> happen;
        std::vector<RecorderFailure> failures;
    };
    // The first row fails twice but may report only the first message. In the second, a sixth
    // restart would find the list empty and succeed, so the failure arrives only if the recorder
    // gives up within five tries.
    const Row rows[] = {
        {"the stream fails", {}, [](FakeMicrophone& m) { m.fail("gone"); m.fail("again"); },
         {{RecorderFailure::Kind::microphone, "gone"}}},
        {"every restart after an input change fails", {true, true, true, true, true},
         [](FakeMicrophone& m) { m.changeInput(); }, {{RecorderFailure::Kind::inputChanged, {}}}},
        {"the third restart takes the new input", {true, true, false}, [](FakeMicrophone& m) { m.changeInput(); },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Failures seen;
        mic->restartsFail = row.restartsFail;
        mic->restarts = 0;
        // The label doubles as the folder name, giving each row a track of its own.
        recorder->start(folder.path() / row.label, seen.handler());
        mic->deliver(1);
        row.happen(*mic);
        // A successful restart calls nothing back, so that row watches the count instead. The
        // count rises while the fake's mutex is held, so the delivery below waits until that
        // restart has returned.
        if (!row.failures.empty())
            ASSERT_TRUE(seen.waitForOne());
        else
            ASSERT_TRUE(test::waitUntil(test::patience, [&] { return mic->restarts == 3; }));
        mic->deliver(1);
        const auto stopped = recorder->stop();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(seen.all(), row.failures);
        // After a failure the second chunk is lost and 48,000 frames remain. After a restart that
        // worked it joins the same track, with no silence between: 96,000.
        EXPECT_EQ(stopped->track.totalFrames, (row.failures.empty() ? 2 : 1) * 48000);
    }
}

TEST_F(RoomRecorderTest, levelsComeAtMostEvery50msAndAtMostOne) {
    auto started = start();
    // Chunks of 20 ms, twice full scale: a level goes out with the first and then with every third.
    std::vector<float> levels;
    // Stamps run 0, 20, 40, 60 ms: 40 is too soon after the first level and 60 is not, so levels
    // go out with chunks 0, 3, 6 and so on to 48, which makes 17.
    for (int i = 0; i < 50; ++i) {
        mic->deliver(0.02, 0.02 * i, 2.0f);
        // Once this chunk is live, the level of the one before has been sent.
        ASSERT_EQ(takeLive(started.live, 960), 960);
        if (auto level = started.levels->tryReceive())
            levels.push_back(*level);
    }
    // Stopping ends the level stream, so the loop below can drain what is left and finish.
    recorder->stop();
    while (auto level = started.levels->receive())
        levels.push_back(*level);
    EXPECT_EQ(levels.size(), 17u);
    // The samples are 2.0, so a level of exactly 1.0 shows that it is capped.
    for (float level : levels)
        EXPECT_EQ(level, 1.0f);
}

TEST(RoomRecorder, aFileInputGivesTheWholeTrackAndAResumedOneReplaysFromItsStart) {
    test::TemporaryFolder folder;
    const auto spoken = test::spokenWav(folder.path(), "spoken", "The meeting starts at nine tomorrow morning");
    const auto length = platform::AudioFileReader::open(spoken)->length();
    const double rate = platform::AudioFileReader::open(spoken)->info().sampleRate;

    // The fake microphone is never told to deliver, so the audio in both tracks can only come from
    // the file.
    RoomRecorder recorder(RoomRecorder::Input::file(spoken, 8), std::make_unique<FakeMicrophone>(), {});
    Failures failures;
    auto started = recorder.start(folder.path() / "once", failures.handler());
    // At the end of the file the recording stays open, and the stop returns all of it.
    ASSERT_EQ(takeLive(started.live, length), length);
    const auto once = recorder.stop();
    ASSERT_TRUE(once);
    EXPECT_EQ(once->track.totalFrames, length);
    EXPECT_EQ(once->track.sampleRate, rate);
    EXPECT_TRUE(once->pauses.empty());
    // The stop has ended the live stream, so this call without a stop token returns instead of
    // waiting for more.
    EXPECT_EQ(started.live.next(), std::nullopt);
    const auto written = TrackReader(once->track.segmentURLs, rate).readAll();
    const auto original = test::readMono(spoken).samples;
    ASSERT_EQ(written.size(), original.size());
    // Samples are spot-checked at every 997th place. Segments store 16-bit integers, so the
    // tolerance of 1/16384 allows two steps of 1/32768.
    for (std::size_t i = 0; i < written.size(); i += 997)
        EXPECT_NEAR(written[i], original[i], 1.0 / 16384);

    started = recorder.start(folder.path() / "twice", failures.handler());
    ASSERT_EQ(takeLive(started.live, length), length);
    // The whole file has been taken by now, so the cut falls exactly at its end, at length / rate
    // seconds.
    recorder.suspendInput();
    recorder.resumeInput();
    const auto silence = std::int64_t(rate);
    // First the cut's second of silence, then the file again from its first frame. The finished
    // track is therefore twice the length plus that second.
    ASSERT_EQ(takeLive(started.live, length + silence), length + silence);
    const auto twice = recorder.stop();
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->track.totalFrames, 2 * length + silence);
    ASSERT_EQ(twice->pauses.size(), 1u);
    EXPECT_NEAR(twice->pauses[0].at, double(length) / rate, 1e-9);
    EXPECT_TRUE(failures.all().empty());
}

TEST(RealCaptureRoom, theMicrophoneInputRecordsTheVirtualSourcesTone) {
    test::TemporaryFolder folder;
    test::TestPulseDaemon daemon;
    RoomRecorder recorder(RoomRecorder::Input::microphone(),
                          std::make_shared<platform::PulseSoundServer>(daemon.address()));
    Failures failures;
    auto started = recorder.start(folder.path() / "room", failures.handler());
    daemon.play("micfeed", 660, 0.5, 1, 30);
    // Two seconds of it, once the tone has begun.
    std::vector<float> heard;
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    while (heard.size() < std::size_t(2 * 48000) && std::chrono::steady_clock::now() < deadline) {
        auto chunk = started.live.next();
        ASSERT_TRUE(chunk) << "the live stream ended";
        ASSERT_EQ(chunk->buffer->format().sampleRate, 48000);
        const float* samples = chunk->buffer->channelData(0);
        // Chunks before the tone are skipped. From the first loud one on, quiet chunks are kept as
        // well, so that the samples stay contiguous for the frequency measurement.
        if (!heard.empty() || AudioChunk::level(*chunk->buffer) > 0.2f)
            heard.insert(heard.end(), samples, samples + chunk->buffer->frameLength());
    }
    ASSERT_GE(heard.size(), std::size_t(2 * 48000)) << "the tone was not heard";
    const auto stopped = recorder.stop();
    daemon.stopPlayers();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(failures.all().empty());
    const auto track = TrackReader(stopped->track.segmentURLs, stopped->track.sampleRate).readAll();
    // The track also holds what came before the tone, so it can be longer than what was gathered
    // here but not shorter.
    EXPECT_GE(track.size(), heard.size());
    EXPECT_NEAR(test::toneFrequency(heard, stopped->track.sampleRate), 660, 5);
}

} // namespace
} // namespace corvanel
