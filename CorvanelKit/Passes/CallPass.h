#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/RoomPass.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The final pass of a call: the vocabulary it shares with the recording session controller (the options
// it is run with, the steps and progress it reports, the outcome and errors it ends with), and the grid of
// 0.1 s frames its transcription works on.
namespace corvanel {
class MeetingStore;
}

namespace corvanel::CallPass {

struct Options {
    // Works with voices beyond telling them apart: learns the user's own voice, consults the remembered
    // voices, and lets the naming pass learn from this meeting.
    bool recognizesVoices = true;
    // The user wants the microphone left out wherever the meeting application showed them muted.
    bool leavesOutMutedMicrophone = true;
    // The stop road already left it out of this meeting's microphone track.
    bool mutedMicrophoneLeftOut = false;
    // Names the user goes by, for the transcription's vocabulary.
    std::vector<std::string> yourNames;
    bool operator==(const Options&) const = default;
};

// Reported in the order readingAudio, preparingModel, transcribingSystem, transcribingMicrophone,
// identifyingSpeakers, preparingPlayback; the enumerators keep their declared order, which is not that one.
struct Step {
    enum class Kind {
        preparingModel,
        identifyingSpeakers,
        readingAudio,
        transcribingSystem,
        transcribingMicrophone,
        preparingPlayback,
    };
    Kind kind = Kind::readingAudio;
    // For `preparingModel` and `identifyingSpeakers`: that model is being downloaded.
    bool downloading = false;

    static Step preparingModel(bool downloading) { return {Kind::preparingModel, downloading}; }
    static Step identifyingSpeakers(bool downloading) { return {Kind::identifyingSpeakers, downloading}; }
    static Step of(Kind kind) { return {kind, false}; }
    bool operator==(const Step&) const = default;
};

// What the pass is going to do, known once it has looked at the recording.
struct Plan {
    double microphoneSeconds = 0; // 0 when the microphone is not transcribed
    double systemSeconds = 0;     // 0 when the system track is not transcribed
    bool downloadsModel = false;
    bool mixesPlayback = false;
    // Single words are given to speakers, as the room pass does: only in the plan of a hand-over to it.
    bool tellsWordsApart = false;
    bool operator==(const Plan&) const = default;
};

struct Progress {
    Step step;
    std::optional<double> fraction; // 0...1 within the step; none when it has just begun or has no measure
    std::optional<std::string> preview;
    std::optional<Plan> plan;       // none leaves the plan the receiver holds
    bool operator==(const Progress&) const = default;
};

struct Warning {
    // The transcript is complete but speaker identification failed, for this reason.
    std::string speakersNotIdentified;
    bool operator==(const Warning&) const = default;
};

struct Outcome {
    Meeting meeting;
    bool isRoom = false; // handed to the room pass, which gave a room transcript
    std::vector<Warning> warnings;
    bool operator==(const Outcome&) const = default;
};

class PassError : public Error {
public:
    enum class Code { noSpeechRecognized };

    // The new transcript holds no final line while the stored one does, which is kept.
    static PassError noSpeechRecognized() {
        return PassError(Code::noSpeechRecognized,
                         "No speech was recognized this time, so the previous transcript was kept.");
    }
    Code code() const noexcept { return code_; }
    bool operator==(const PassError& other) const noexcept { return code_ == other.code_; }

private:
    PassError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
    Code code_;
};

// What the diarization of the system track throws in place of any failure but cancellation; its text is
// the failure's own description. The speaker step turns it into a `Warning`.
class DiarizationFailure : public Error {
public:
    explicit DiarizationFailure(std::string description) : Error(std::move(description)) {}
    const std::string& description() const noexcept { return message(); }
};

// Receives every report of the pass, from the pass's own thread or the speech model's, often many times a
// second: it must return quickly.
using ProgressHandler = std::function<void(const Progress&)>;
// Takes the transcript's outcome in and returns once the caller has shown it.
using OutcomeHandler = std::function<void(const Outcome&)>;

// --- Running heavy work apart (CallPassRunning.cpp).

using Priority = SerialQueue::QualityOfService;

// Runs `operation` on a thread of its own at `priority`, waits for it, and answers its result or throws
// its failure. A stop requested through `stop` while it runs reaches the operation's own token, which it
// checks at its next step.
void runCancellableWork(Priority priority, const std::function<void(std::stop_token)>& operation,
                        std::stop_token stop);
template <typename Operation>
std::invoke_result_t<Operation&, std::stop_token> runCancellable(Priority priority, Operation&& operation,
                                                                 std::stop_token stop) {
    using Result = std::invoke_result_t<Operation&, std::stop_token>;
    if constexpr (std::is_void_v<Result>) {
        runCancellableWork(priority, [&](std::stop_token token) { operation(token); }, std::move(stop));
    } else {
        std::optional<Result> result;
        runCancellableWork(priority, [&](std::stop_token token) { result.emplace(operation(token)); },
                           std::move(stop));
        return std::move(*result);
    }
}

// Calls `progress` with the step and the plan as the pass holds it.
void reportProgress(const ProgressHandler& progress, Step step, std::optional<double> fraction,
                    std::optional<std::string> preview, const Plan& plan);
// A report of the room pass during a hand-over, as the call pass's own: its `transcribing` is
// `transcribingSystem`, every other step keeps its case and `downloading`.
void reportRoomProgress(const ProgressHandler& progress, const RoomPass::Progress& room, const Plan& plan);
// Whether one of the lines has the identifier.
bool containsLine(const std::vector<Utterance>& lines, const UUID& id);

// --- The recorded tracks (CallPassTracks.cpp).

// The microphone of a call going on this long past the system track's end is kept there, muted or not:
// from then on the user is taken to be in a room of their own.
inline constexpr double microphoneTailSeconds = 30;

// The summed durations of the audio files; a file that cannot be opened, or has no rate, counts 0.
double trackSeconds(const std::vector<std::filesystem::path>& urls);

// Silences, in the microphone track's segment files, the muted spans (meeting time) that the meeting
// application showed; `microphoneOffset` is the track's start in the meeting. Spans past the system
// track's end are dropped when the microphone goes on 30 s or more beyond it. True when there was nothing
// to do, the track is already compacted, or the spans were silenced; false, with a "speakers: " line, when
// the microphone's files could not be listed or silencing failed. A system track that cannot be listed
// counts as none. Never throws; the store is called on the caller's thread.
bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>& muted, const Meeting& meeting,
                             MeetingStore& store, double microphoneOffset);

// One audio file's samples at 16 kHz. Throws what AudioSampleLoader::samples throws.
std::vector<float> loadTrack(const std::filesystem::path& url, std::stop_token stop = {});

// What the echo task leaves to the pass.
struct EchoRemoval {
    std::vector<float> microphone; // at 16 kHz, the echo removed (as recorded when none was found)
    std::vector<float> system;     // at 16 kHz
    EchoCanceller::Outcome outcome;
    bool systemAudible = false;
    bool microphoneAudible = false; // of the cleaned microphone
    // The echo estimate, complete and closed, when it was written and the canceller applied it.
    std::optional<std::filesystem::path> echoFile;
};

// The name of the echo estimate in the pass's scratch folder.
inline constexpr const char* echoFileName = "echo.caf";

// Reads both tracks at 16 kHz and removes the far side's echo from the microphone, checking `stop` between
// steps and inside the canceller's blocks (CancellationError). `inMemory` (the meeting keeps its earlier
// playback, so no mix will read an estimate) writes nothing; otherwise the estimate goes block by block to
// "echo.caf" in `scratchFolder`. `muted` is in microphone-track time; `trackOffset` is the microphone's
// start minus the system track's, in seconds. Throws AudioSampleLoader::LoadError for an unreadable track
// and the writer's platform::AudioFileError, its failing close among them; a partly written estimate is
// never handed on.
EchoRemoval cancelEcho(const std::vector<std::filesystem::path>& systemFiles,
                       const std::vector<std::filesystem::path>& microphoneFiles, bool inMemory,
                       const std::vector<EchoCanceller::Interval>& muted, const std::filesystem::path& scratchFolder,
                       double trackOffset, std::stop_token stop);

// --- The end of the pass (CallPassFinish.cpp).

// What the playback step mixes, as the run holds it.
struct PlaybackMix {
    std::vector<std::filesystem::path> microphoneFiles, systemFiles;
    double microphoneOffset = 0, systemOffset = 0; // the tracks' starts in the meeting
    std::optional<PlaybackExporter::EchoReference> echo;
    std::vector<Utterance> microphoneLines, systemLines;
    Plan plan; // its `tellsWordsApart` is reported false
};

// Hands the transcript to the caller before the playback is mixed: an outcome of a call, with the warnings.
void deliverOutcome(const Meeting& meeting, const std::vector<Warning>& warnings, const OutcomeHandler& outcome);
// The playback step: reports `preparingPlayback`, then mixes `destination` on a thread of utility
// priority. Throws the export's failures.
void preparePlayback(const std::filesystem::path& destination, const PlaybackMix& mix,
                     const ProgressHandler& progress, std::stop_token stop);
// PlaybackExporter::exportPlayback over the mix, its fractions reported as `preparingPlayback`.
void exportPlayback(const PlaybackMix& mix, const PlaybackExporter::Speech& speech,
                    const std::filesystem::path& destination, const ProgressHandler& progress, std::stop_token stop);

// What the end of a pass asks of the library: the store's own operations in the application, a recording
// fake in tests.
class PassStore {
public:
    virtual ~PassStore() = default;
    virtual void saveProcessingState(const Meeting& meeting) = 0;
    // Names the speakers and saves the transcript with its voiceprints.
    virtual void saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                          const VoiceprintMap& voiceprints, bool recognizesVoices,
                                          const std::set<SpeakerID>& firmlyNamed) = 0;
    virtual std::filesystem::path playbackURL(const Meeting& meeting) = 0;
};

// The PassStore of a MeetingStore.
class LibraryPassStore final : public PassStore {
public:
    explicit LibraryPassStore(MeetingStore& store) : store_(store) {}
    void saveProcessingState(const Meeting& meeting) override;
    void saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                  const VoiceprintMap& voiceprints, bool recognizesVoices,
                                  const std::set<SpeakerID>& firmlyNamed) override;
    std::filesystem::path playbackURL(const Meeting& meeting) override;

private:
    MeetingStore& store_;
};

// Ends a call pass: saves the transcript with its speakers named, then the meeting as transcribed, hands
// it to `transcriptSaved`, and then either keeps the playback (`keepsPlayback`: it was mixed before the
// recording was compacted; logged with `logPrefix`) or has `playback` mix it at the store's location
// (the meeting's `playbackRevision` then becomes the mix's); last the meeting is saved enhanced, its
// playback of this transcript's generation. `stop` is checked before the first save and around the mix.
// Every failure is thrown as it came; what was saved before it stays saved, and a transcript that could
// not be written leaves the meeting as it was.
void finish(Meeting& meeting, const TranscriptDocument& document, const VoiceprintMap& voiceprints,
            bool recognizesVoices, const std::set<SpeakerID>& firmlyNamed, bool keepsPlayback, PassStore& store,
            const std::string& logPrefix, const std::function<void(const Meeting&)>& transcriptSaved,
            const std::function<void(const std::filesystem::path&)>& playback, std::stop_token stop);

// Frame k covers seconds [k × 0.1, (k + 1) × 0.1) of the stretch; frame times are always index × 0.1.
struct ActivityMap {
    std::vector<bool> heard;   // the frame's level is above the stretch's threshold
    std::vector<float> levels; // root mean square of the frame's samples
    double duration = 0;       // sample count / sample rate
    bool operator==(const ActivityMap&) const = default;
};

// A stretch of a track, seconds from its first sample.
using Passage = std::pair<double, double>;

// The level of every 0.1 s frame and whether it is heard, against a threshold that adapts to the stretch's
// own levels. No samples, or a rate of 0 or less, give an empty map.
ActivityMap frameLevels(std::span<const float> samples, double sampleRate);

// Passages of at most `longest` seconds that follow each other without gap and cover [0, duration]: each
// cut falls in the middle of the longest quiet run (or on the quietest frame) of the second half of the
// next window. No frames, or no duration, give no passages.
std::vector<Passage> cutPassages(const std::vector<bool>& heard, const std::vector<float>& levels, double longest,
                                 double duration);

} // namespace corvanel::CallPass
