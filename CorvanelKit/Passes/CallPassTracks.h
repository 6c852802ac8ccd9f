#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelKit/Echo/EchoCanceller.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

// The final pass of a call: what it reads of the recorded tracks, and the echo it removes from them.
namespace corvanel {
class MeetingStore;
}

namespace corvanel::CallPass {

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

} // namespace corvanel::CallPass
