#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Library/PlaybackSampleSource.h"
#include "CorvanelCore/Model/Utterance.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::platform {
class AacFileWriter;
}

// The one file a meeting is played from, "playback.m4a": both recorded tracks at 48 kHz, the microphone
// cleaned on its way in (the linear echo estimate subtracted, residual echo and steady background noise
// suppressed, silenced stretches kept silent), each track levelled by its measured speech loudness, mixed,
// softly limited and encoded as one channel of AAC at 48 kb/s into a temporary file beside the destination,
// which then takes the destination's place.
//
// The export is synchronous and streams in blocks of 65536 samples: the microphone chain is run twice
// (measuring, then writing) instead of holding the cleaned track, so memory stays flat in the meeting's
// length. It checks `stop` before every block of every pass and ends with CancellationError.
namespace corvanel::PlaybackExporter {

inline constexpr double sampleRate = 48000;
inline constexpr std::int64_t blockLength = 65536;
inline constexpr int bitRate = 48000;
// The revision of the mix, stored in the meeting once its playback file was made.
inline constexpr int mixRevision = 4;

using SampleSource = PlaybackSampleSource;
// A half-open stretch (start, end) in seconds of meeting time.
using TimeRange = std::pair<double, double>;
// A half-open stretch in samples.
using SampleRange = std::pair<std::int64_t, std::int64_t>;

// The offline echo canceller's estimate file, sample-aligned with the microphone track, and the lag in
// seconds of the echo in the microphone behind the system track.
struct EchoReference {
    std::filesystem::path estimate;
    double delay = 0;
    bool operator==(const EchoReference&) const = default;
};

// Where each track holds recognised speech.
struct Speech {
    std::vector<TimeRange> microphone;
    std::vector<TimeRange> system;
    bool operator==(const Speech&) const = default;
};

class ExportError : public Error {
public:
    enum class Code { unreadableSegment, noAudio, invalidFormat, bufferAllocationFailed };

    static ExportError unreadableSegment(std::string name, std::string reason);
    static ExportError noAudio();
    static ExportError invalidFormat();
    static ExportError bufferAllocationFailed();

    Code code() const noexcept { return code_; }
    const std::string& name() const noexcept { return name_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    ExportError(Code code, std::string message, std::string name = {}, std::string reason = {});
    Code code_;
    std::string name_;
    std::string reason_;
};

using Progress = std::function<void(double)>;

// What the export measures of the tracks before it writes that the transcript does not change: the
// reference spectra, the microphone's cleaned blocks' energies, its silenced stretches and settled noise
// estimate, and the system track's energies. Made ahead (beside the transcription), it leaves the export
// only its gains and its writing run; the file is the same as the one the export makes measuring itself.
struct TrackMeasurement {
    // What it was measured from; an export of other tracks measures them itself.
    std::vector<std::filesystem::path> microphoneURLs, systemURLs;
    std::optional<EchoReference> echo;
    double microphoneStart = 0, systemStart = 0;

    std::optional<std::pair<std::vector<float>, std::vector<float>>> spectra;
    std::int64_t microphoneCount = 0, systemCount = 0;
    std::vector<float> microphoneEnergies, systemEnergies; // LoudnessMeter::blockEnergies
    std::vector<SampleRange> stretches;
    std::optional<std::vector<float>> noiseEstimate;
};

// The measuring runs of an export, on the calling thread alone; `progress` receives their share (0 to 1).
// Fails as exportPlayback does.
TrackMeasurement measureTracks(const std::vector<std::filesystem::path>& microphoneURLs,
                               const std::vector<std::filesystem::path>& systemURLs,
                               const std::optional<EchoReference>& echo, double microphoneStart, double systemStart,
                               const Progress& progress, std::stop_token stop = {});

// Writes `destination` from the two tracks' segment files (in recording order; the system list may be
// empty). The offsets are the tracks' starts in seconds of meeting time. Failures: ExportError (the track
// reader's failures arrive as its unreadableSegment and invalidFormat), CancellationError, and the file
// system's and the encoder's errors (FileError, platform::AudioFileError). Whatever fails, the
// destination keeps its previous content and no temporary file is left.
void exportPlayback(const std::vector<std::filesystem::path>& microphoneURLs,
                    const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
                    const std::optional<Speech>& speech, const std::filesystem::path& destination,
                    const Progress& progress, double microphoneStart, double systemStart, std::stop_token stop = {});
// The same with the tracks measured ahead: `measured` serves when it was made from these tracks, echo and
// offsets, and the progress then covers the writing run alone.
void exportPlayback(const std::vector<std::filesystem::path>& microphoneURLs,
                    const std::vector<std::filesystem::path>& systemURLs, const std::optional<EchoReference>& echo,
                    const std::optional<Speech>& speech, const std::filesystem::path& destination,
                    const Progress& progress, double microphoneStart, double systemStart,
                    const TrackMeasurement* measured, std::stop_token stop = {});

// The (start, end) of every final line whose end is after its start, in the lines' order.
std::vector<TimeRange> speechRanges(const std::vector<Utterance>& lines);

// Makes a rename into `folder` last: fsync of the folder. Throws FileError.
void syncFolder(const std::filesystem::path& folder);

// One channel of 32-bit float samples at `rate` in a new file private to the user; the container follows
// the extension (".caf", ".wav"; others give invalidFormat). Throws platform::AudioFileError.
void writeSamples(std::span<const float> samples, const std::filesystem::path& url, double rate);

// The parts of the export, each usable on its own.

struct Measurement {
    std::int64_t count = 0;          // samples read
    std::optional<float> loudness;   // of the blocks in the first ranges (or of all blocks without ranges)
    std::optional<float> quantile;   // the 10 % quantile of the block loudness values above −100 LUFS
    std::optional<float> second;     // of the blocks in the second ranges; none without them
};
struct BlockEnergies {
    std::int64_t count = 0;      // samples read
    std::vector<float> energies; // LoudnessMeter::blockEnergies of what was read
};
// Reads `source` to its end through a loudness meter; `progress` receives the share read of `expected`.
BlockEnergies readEnergies(SampleSource& source, std::int64_t expected, const std::function<void(double)>& progress,
                           std::stop_token stop);
// The loudness of the blocks read, as measureLoudness gives it.
Measurement measurement(const BlockEnergies& read, const std::optional<std::vector<TimeRange>>& ranges,
                        const std::optional<std::vector<TimeRange>>& second, double offset);
// Reads `source` to its end through a loudness meter; `progress` receives the share read of `expected`.
Measurement measureLoudness(SampleSource& source, const std::optional<std::vector<TimeRange>>& ranges,
                            const std::optional<std::vector<TimeRange>>& second, std::int64_t expected,
                            double offset, const std::function<void(double)>& progress, std::stop_token stop);

// The mean power spectra (echo, far) of the estimate and of the system track aligned under it.
std::pair<std::vector<float>, std::vector<float>> measureReference(
    const EchoReference& echo, std::int64_t microphoneLength, const std::vector<std::filesystem::path>& systemURLs,
    double microphoneStart, double systemStart, const Progress& progress, std::stop_token stop);

// The microphone less the echo estimate, its residual echo suppressed by a suppressor made from the
// reference pass's `spectra` (echo, far).
std::unique_ptr<SampleSource> cleanedMicrophone(std::unique_ptr<SampleSource> microphone, const EchoReference& echo,
                                                const std::pair<std::vector<float>, std::vector<float>>& spectra,
                                                const std::vector<std::filesystem::path>& systemURLs,
                                                double microphoneStart, double systemStart,
                                                const std::stop_token& stop);

// Sorted by start, touching or overlapping ranges joined.
std::vector<TimeRange> mergeRanges(std::vector<TimeRange> ranges);

struct Gains {
    float microphone = 0; // dB
    float system = 0;     // dB
    bool operator==(const Gains&) const = default;
};
// M the microphone's speech loudness, Q its 10 % block quantile, E its loudness while only the far side
// speaks, S the system track's speech loudness.
Gains gains(std::optional<float> microphone, std::optional<float> quantile, std::optional<float> echo,
            std::optional<float> system);

// The soft limiter: unchanged up to 0.81, then bending towards 0.891 without reaching it.
float limit(float sample);

std::string levelText(std::optional<float> loudness, std::optional<float> echo, float gain);

void writeChunk(std::span<const float> samples, platform::AacFileWriter& file);

} // namespace corvanel::PlaybackExporter
