/*
 * Checks the live captions made from a queue of audio: the events they send, how the stream ends
 * and which log lines they leave. Most tests put a scripted recognizer behind
 * SystemSpeechTranscriber::captions, push silence into a LiveAudioQueue and drain the stream with
 * receiveAll. A script shared by test and recognizer decides the answer to each buffer, a failure
 * or a hold, so overload, failure and leaving early can be brought about at will. The last test
 * runs the real recognizer on recorded speech and compares the words.
 */
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace corvanel {
namespace {

using EventKind = TranscriptionEvent::Kind;
using Recognizers = SystemSpeechTranscriber::Recognizers;
using Result = platform::SpeechRecognizer::Result;
using platform::PcmBuffer;

const std::filesystem::path librivox = "/usr/share/pocketsphinx/test/data/librivox";

// Copies the samples, so the caller's array may be changed or freed afterwards. The constructor
// only sets the capacity; the frame length has to be set as well for the buffer to count as
// filled.
std::shared_ptr<PcmBuffer> monoBuffer(const float* samples, std::size_t count, double rate = 16000) {
    auto buffer = std::make_shared<PcmBuffer>(platform::AudioFormat::float32(rate, 1, false),
                                              static_cast<std::uint32_t>(count));
    std::copy_n(samples, count, buffer->channelData(0));
    buffer->setFrameLength(static_cast<std::uint32_t>(count));
    return buffer;
}

// Everything the stream sent, to its end, and how it ended.
struct Received {
    std::vector<TranscriptionEvent> events;
    // Null when the stream came to a normal end.
    std::exception_ptr error;

    std::vector<EventKind> kinds() const {
        std::vector<EventKind> found;
        for (const TranscriptionEvent& event : events)
            found.push_back(event.kind);
        return found;
    }
    // Gives an empty string for a normal end, so a test can compare one string for both outcomes.
    std::string errorText() const {
        if (!error)
            return "";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            return caught.what();
        }
    }
};

// Blocks until the stream ends, so something has to end it: a finished queue or a failure of the
// captions. The error is read only then, when it is settled.
Received receiveAll(Channel<TranscriptionEvent>& stream) {
    Received received;
    while (std::optional<TranscriptionEvent> event = stream.receive())
        received.events.push_back(*event);
    received.error = stream.error();
    return received;
}

// A recognizer that answers what a test scripts: one list of results per buffer fed, in order, and one at
// the end. It can be held back (every buffer after the first waits until released) or fail on a buffer.
class ScriptedRecognizer final : public platform::SpeechRecognizer {
public:
    // Lives apart from the recognizer because the captions create and own that one. Through the
    // shared script the test can still release it or count its buffers. The mutex guards released
    // and fed, which the test and the feeding thread both touch.
    struct Script {
        std::vector<std::vector<Result>> perBuffer;
        std::vector<Result> atEnd;
        std::optional<std::size_t> failsOnBuffer;
        bool heldBack = false;
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::size_t fed = 0;

        void release() {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
    };

    explicit ScriptedRecognizer(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    // Takes the next index from the script and answers with the list at that place, or with
    // nothing once the lists run out. The samples themselves are ignored.
    std::vector<Result> feed(const float*, std::size_t) override {
        std::unique_lock lock(script_->mutex);
        const std::size_t index = script_->fed++;
        // The first buffer is let through, so a held recognizer has still begun its work. Waiting
        // gives the mutex up, which is what lets release() in; the predicate covers a release that
        // came before the wait.
        if (script_->heldBack && index > 0)
            script_->changed.wait(lock, [&] { return script_->released; });
        // An empty failsOnBuffer equals no index, so a script without it does not fail. The buffer
        // that fails is already counted in fed.
        if (script_->failsOnBuffer == index)
            throw platform::SpeechRecognizerError("The decoder broke.");
        return index < script_->perBuffer.size() ? script_->perBuffer[index] : std::vector<Result>{};
    }
    std::vector<Result> finish() override { return script_->atEnd; }

private:
    std::shared_ptr<Script> script_;
};

// Every recognizer opened here works on the same script, whatever locale is asked for. The
// installed list is separate, so a test can leave the wanted locale out of it.
Recognizers scriptedRecognizers(std::shared_ptr<ScriptedRecognizer::Script> script, std::vector<std::string> installed = {"en_US"}) {
    Recognizers recognizers;
    recognizers.installedLocales = [installed] { return installed; };
    recognizers.open = [script](const std::string&) { return std::make_unique<ScriptedRecognizer>(script); };
    return recognizers;
}

// Pushes `count` chunks of `seconds` of silence each, host times 1000 apart, then finishes the queue
// unless told not to.
void push(LiveAudioQueue& queue, int count, double seconds = 0.1, bool finish = true) {
    // 0.1 s makes 1600 zero samples. monoBuffer copies them, so one vector serves all the chunks.
    const std::vector<float> zeros(static_cast<std::size_t>(seconds * 16000));
    // The first chunk has host time 5000, which the tests expect back in inputStarted. ASSERT_EQ
    // works only in a function that returns void, hence no return value here.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(queue.push(AudioChunk{monoBuffer(zeros.data(), zeros.size()), 5000 + 1000 * std::uint64_t(i)}),
                  LiveAudioQueue::Push::enqueued);
    if (finish)
        queue.finish();
}

// Looks every 10 ms for a message equal to the whole line and gives up after 60 s. The long limit
// costs nothing when the line comes, and a slow machine does not fail the test.
bool waitForLine(const test::LogLines& log, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> lines = log.messages();
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Result recognizerResult(std::string text, bool isFinal, std::vector<platform::SpeechRecognizer::Word> words = {}) {
    return Result{std::move(text), std::move(words), isFinal};
}

TEST(SystemSpeechCaptionsTest, ScriptedRunsSendTheirLinesAndEndAsTheyShould) {
    struct Case {
        const char* name;
        std::vector<std::vector<Result>> perBuffer;
        std::vector<Result> atEnd;
        std::optional<std::size_t> failsOnBuffer;
        int chunks;
        std::vector<TranscriptionEvent> events;
        std::string error;
        std::vector<std::string> log;
    };
    // Every run that opens its model begins with ready; inputStarted follows only once a chunk has
    // arrived and carries that chunk's host time.
    const TranscriptionEvent ready{.kind = EventKind::ready};
    const TranscriptionEvent started{.kind = EventKind::inputStarted, .hostTime = 5000};
    const std::vector<std::string> normalLog = {"live/mic: ensuring model (en_US)",
                                                "live/mic: analyzer running",
                                                "live/mic: input ended (fedAudio=true), finalizing",
                                                "live/mic: finalized, draining results",
                                                "live/mic: done"};
    // In the first case the final has words at 0.5-0.9 and 1.0-1.4, so its event spans 0.5 to 1.4:
    // the start of the first word and the end of the last. In the third, nothing was fed, so the
    // recognizer is not asked for its last results and "never asked" must not appear. In the
    // fourth, buffer 1 of four fails, yet the log still tells of the input's end.
    const Case cases[] = {
        {"lines in progress, then the final, times from the words",
         {{recognizerResult("hello", false, {{"hello", 0.5, 0.9}})}, {}, {recognizerResult("hello there", true, {{"hello", 0.5, 0.9}, {"there", 1.0, 1.4}})}},
         {},
         std::nullopt,
         3,
         {ready, started, {.kind = EventKind::volatileText, .text = "hello", .start = 0.5, .end = 0.9},
          {.kind = EventKind::finalText, .text = "hello there", .start = 0.5, .end = 1.4}},
         "",
         normalLog},
        {"empty results yield nothing; a final without timed words has no times",
         {{recognizerResult("", false)}, {recognizerResult("", true)}},
         {recognizerResult("the end", true)},
         std::nullopt,
         2,
         {ready, started, {.kind = EventKind::finalText, .text = "the end"}},
         "",
         normalLog},
        {"audio ending before its first chunk: ready only, a normal end",
         {},
         {recognizerResult("never asked", true)},
         std::nullopt,
         0,
         {ready},
         "",
         {"live/mic: ensuring model (en_US)", "live/mic: analyzer running",
          "live/mic: input ended (fedAudio=false), finalizing", "live/mic: done"}},
        {"a failing decoder ends the stream; feeding goes on to the end of the audio",
         {{recognizerResult("first", false)}},
         {},
         1,
         4,
         {ready, started, {.kind = EventKind::volatileText, .text = "first"}},
         "The decoder broke.",
         {"live/mic: ensuring model (en_US)", "live/mic: analyzer running",
          "live/mic: results failed — The decoder broke.", "live/mic: input ended (fedAudio=true), finalizing",
          "live/mic: finalized, draining results", "live/mic: failed — The decoder broke."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogLines log;
        auto script = std::make_shared<ScriptedRecognizer::Script>();
        script->perBuffer = c.perBuffer;
        script->atEnd = c.atEnd;
        script->failsOnBuffer = c.failsOnBuffer;
        LiveAudioQueue queue;
        // The queue is filled and finished before the captions start, so the run has all its input
        // and an end to reach.
        push(queue, c.chunks);
        auto stream = SystemSpeechTranscriber::captions(queue.stream(), "en_US", "live/mic", scriptedRecognizers(script));
        const Received received = receiveAll(*stream);
        EXPECT_EQ(received.events, c.events);
        EXPECT_EQ(received.errorText(), c.error);
        // A decoder's failure ends the stream before the run is over; letting go of the stream then would
        // cancel the rest, so the run's last line is waited for first.
        EXPECT_TRUE(waitForLine(log, c.log.back()));
        // The stream is dropped before the log is read, so that nothing of the run can add a line
        // to it afterwards.
        stream.reset();
        std::vector<std::string> lines = log.starting("live/");
        ASSERT_FALSE(lines.empty());
        // Checked before any sorting, as the last line has a fixed place even in the case where
        // the order of the others varies.
        EXPECT_EQ(lines.back(), c.log.back());
        std::vector<std::string> expected = c.log;
        // Sorting both sides still demands the same lines, each as often as expected, and leaves
        // only their order open.
        if (c.failsOnBuffer) {
            // Whether the decoder fails before or after the feeding reaches the end of the audio is a race.
            std::sort(lines.begin(), lines.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(lines, expected);
    }
}

// The recognizers offer only de_DE while en_US is asked for. The run has to fail without even a
// ready event, so a listener is not told that captions have begun.
TEST(SystemSpeechCaptionsTest, AMissingModelEndsTheStreamBeforeAnyEvent) {
    test::LogLines log;
    LiveAudioQueue queue;
    push(queue, 3);
    auto script = std::make_shared<ScriptedRecognizer::Script>();
    // The stream is a temporary that lives to the end of this statement: receiveAll has drained it
    // before it is destroyed, and it is gone when the log is read.
    const Received received =
        receiveAll(*SystemSpeechTranscriber::captions(queue.stream(), "en_US", "live/sys", scriptedRecognizers(script, {"de_DE"})));
    EXPECT_TRUE(received.events.empty());
    EXPECT_EQ(received.errorText(), "On-device transcription doesn’t support English (United States).");
    EXPECT_EQ(log.starting("live/"),
              (std::vector<std::string>{"live/sys: ensuring model (en_US)",
                                        "live/sys: failed — On-device transcription doesn’t support English (United "
                                        "States)."}));
    // The audio was waiting in the queue, but none of it may reach a recognizer when the model is
    // missing.
    EXPECT_EQ(script->fed, 0u);
}

TEST(SystemSpeechCaptionsTest, MoreThanTheBacklogOfWaitingAudioGivesUp) {
    test::LogLines log;
    auto script = std::make_shared<ScriptedRecognizer::Script>();
    // Set before the captions start, so the recognizer cannot slip past the second buffer.
    script->heldBack = true;
    // The track's own queue is let hold it all, so that only the recognizer's backlog can refuse.
    LiveAudioQueue queue(1000);
    // The decoder decodes the first second and holds on to the second: however far it got when the chunks
    // arrive, at most 45 of the 48 seconds can wait, so a chunk is refused.
    push(queue, 48, 1.0, false);
    auto stream = SystemSpeechTranscriber::captions(queue.stream(), "en_US", "live/mic", scriptedRecognizers(script));
    const Received received = receiveAll(*stream);
    // The script has no results, so these two events are all that can come before the failure. The
    // queue was not finished, so the end of the stream comes from the refused chunk and not from
    // the end of the audio.
    EXPECT_EQ(received.kinds(), (std::vector<EventKind>{EventKind::ready, EventKind::inputStarted}));
    ASSERT_TRUE(received.error);
    EXPECT_THROW(std::rethrow_exception(received.error), LiveCaptionsError);
    // A thread may still be waiting inside feed. It is released before the stream is dropped, so
    // that it can return and the run can be wound up.
    script->release();
    stream.reset();
    EXPECT_EQ(log.starting("live/"),
              (std::vector<std::string>{"live/mic: ensuring model (en_US)", "live/mic: analyzer running",
                                        "live/mic: failed — Live captions could not keep up with incoming audio. The "
                                        "complete recording remains safe for final transcription."}));
}

TEST(SystemSpeechCaptionsTest, LeavingMidStreamCancelsTheCaptions) {
    test::LogLines log;
    auto script = std::make_shared<ScriptedRecognizer::Script>();
    script->perBuffer = {{recognizerResult("heard", false)}};
    LiveAudioQueue queue;
    // The track goes on: only the consumer's leaving ends the captions.
    push(queue, 1, 0.1, false);
    auto stream = SystemSpeechTranscriber::captions(queue.stream(), "en_US", "live/mic", scriptedRecognizers(script));
    // The single chunk yields exactly these three events. Taking all of them makes sure that the
    // captions are in the middle of their work when the consumer leaves.
    for (EventKind expected : {EventKind::ready, EventKind::inputStarted, EventKind::volatileText}) {
        std::optional<TranscriptionEvent> event = stream->receive();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, expected);
    }
    stream->cancel();
    stream.reset();
    const std::vector<std::string> lines = log.starting("live/");
    ASSERT_FALSE(lines.empty());
    // Leaving counts as a cancellation, so the log has to close with that error and must not claim
    // that the run was done.
    EXPECT_EQ(lines.back(), "live/mic: failed — " + std::string(CancellationError().what()));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("done") != std::string::npos; }), 0);
}

// --- The real recognizer.

std::vector<std::string> words(const std::string& text) {
    // Reads a line of the transcription file as well as a caption: "<s> hello world </s> (rec-1)"
    // gives hello and world. The sentence marks and the name in parentheses are not spoken words
    // and would count as errors.
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        if (word != "<s>" && word != "</s>" && word.front() != '(')
            found.push_back(word);
    return found;
}

// 1 − the word error rate, at least 0.
double wordSimilarity(const std::vector<std::string>& heard, const std::vector<std::string>& said) {
    // Two rows are enough: previous[j] is the distance between the words said so far and the first
    // j heard. After the swap the finished row is in previous, which is why the result is read
    // from there.
    std::vector<std::size_t> previous(heard.size() + 1), current(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= said.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (said[i - 1] == heard[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return std::max(0.0, 1.0 - double(previous[heard.size()]) / double(said.size()));
}

TEST(SystemSpeechCaptionsTest, TheRealRecognizerCaptionsRecordedSpeech) {
    // A machine without the model skips the test, whereas missing recordings fail it.
    if (!platform::PocketSphinxModels::model("en_US"))
        GTEST_SKIP() << "no en-US model (scripts/bootstrap installs pocketsphinx-en-us)";
    std::ifstream transcription(librivox / "transcription");
    ASSERT_TRUE(transcription) << "pocketsphinx-testdata is not installed";
    std::vector<std::string> said;
    std::vector<float> audio;
    const std::vector<float> pause(16000, 0.0f);
    for (std::string row; std::getline(transcription, row);) {
        const std::vector<std::string> rowWords = words(row);
        said.insert(said.end(), rowWords.begin(), rowWords.end());
        // The last parentheses of a row hold the name of its recording: "(rec-1)" leads to
        // rec-1.wav.
        const std::string file = row.substr(row.rfind('(') + 1, row.rfind(')') - row.rfind('(') - 1) + ".wav";
        auto reader = platform::AudioFileReader::open(librivox / file);
        ASSERT_EQ(reader->info().sampleRate, 16000);
        std::vector<float> samples(static_cast<std::size_t>(reader->length()));
        // Cut to the number of frames really read, so that no leftover zeros end up in the audio.
        samples.resize(reader->readFloat(samples.data(), samples.size()));
        audio.insert(audio.end(), samples.begin(), samples.end());
        // A second of silence after each recording gives the recognizer a pause at which to end a
        // line.
        audio.insert(audio.end(), pause.begin(), pause.end());
    }
    const double seconds = double(audio.size()) / 16000;

    // Chunks of 10 to 100 ms, as the capture hands them on.
    LiveAudioQueue queue(1000);
    // A fixed seed, so that the chunk sizes repeat from one run to the next and a failure can be
    // reproduced.
    std::mt19937 random(80);
    std::uniform_int_distribution<std::size_t> size(160, 1600);
    const std::uint64_t firstHostTime = 123456789;
    for (std::size_t at = 0; at < audio.size();) {
        // The last chunk is cut to what is left and may be shorter than 160 frames.
        const std::size_t count = std::min(size(random), audio.size() - at);
        // Each frame adds 62500 to the host time, so 16000 frames, one second of audio, add
        // 1000000000.
        ASSERT_EQ(queue.push(AudioChunk{monoBuffer(audio.data() + at, count), firstHostTime + at * 62500}),
                  LiveAudioQueue::Push::enqueued);
        at += count;
    }
    queue.finish();
    const Received received = receiveAll(*SystemSpeechTranscriber::captions(queue.stream(), "en_US", "live/mic"));
    ASSERT_FALSE(received.error) << received.errorText();
    // The events at 0 and 1 are read by index next, and the loop after that needs at least one
    // line.
    ASSERT_GE(received.events.size(), 3u);
    EXPECT_EQ(received.events[0].kind, EventKind::ready);
    EXPECT_EQ(received.events[1], (TranscriptionEvent{.kind = EventKind::inputStarted, .hostTime = firstHostTime}));

    std::vector<std::string> heard;
    double lastEnd = 0;
    bool inProgressSinceFinal = false;
    int finals = 0;
    for (std::size_t i = 2; i < received.events.size(); ++i) {
        const TranscriptionEvent& event = received.events[i];
        ASSERT_TRUE(event.kind == EventKind::volatileText || event.kind == EventKind::finalText);
        EXPECT_FALSE(event.text.empty());
        if (event.kind == EventKind::volatileText) {
            inProgressSinceFinal = true;
            continue;
        }
        ++finals;
        // A final must have been announced by at least one line in progress since the previous
        // final, as a listener sees text grow before it settles.
        EXPECT_TRUE(inProgressSinceFinal) << "no line in progress before \"" << event.text << "\"";
        inProgressSinceFinal = false;
        ASSERT_TRUE(event.start && event.end) << event.text;
        // Finals may touch but not overlap; the small tolerance allows for rounding in the times.
        EXPECT_GE(*event.start, lastEnd - 1e-9) << event.text;
        EXPECT_GT(*event.end, *event.start);
        EXPECT_LE(*event.end, seconds);
        lastEnd = *event.end;
        const std::vector<std::string> lineWords = words(event.text);
        heard.insert(heard.end(), lineWords.begin(), lineWords.end());
    }
    // Five recordings, each followed by a second of silence.
    EXPECT_GE(finals, 5);
    const double similarity = wordSimilarity(heard, said);
    // Words are compared exactly, and the bound leaves room for mistakes of the real recognizer:
    // out of 100 words said, fewer than 40 may be wrong, missing or extra.
    EXPECT_GT(similarity, 0.6) << testing::PrintToString(heard);
}

} // namespace
} // namespace corvanel
