#pragma once

#include "CorvanelKit/Echo/EchoProfile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

namespace corvanel {
class SampleFileWriter;
}

// Removing the far side's echo from a recorded microphone track after the call. A run finds the acoustic
// delay between the system track and the microphone, estimates the echo path as a linear filter refitted
// every 4 s over a 12 s window, subtracts the system track convolved with it from the microphone, and
// measures per 20 ms frame how much of the microphone was echo. When no echo is found the microphone is
// left exactly as recorded.
//
// Runs are synchronous on the calling thread and share no state; each makes and drops its own estimator
// and convolver. Samples are 32-bit floats at `rate`; `trackOffset` is the microphone track's start minus
// the system track's start in seconds, so that system sample n + s plays with microphone sample n.
namespace corvanel::EchoCanceller {

// Start and end in seconds of microphone time.
using Interval = std::pair<double, double>;

struct Outcome {
    bool isApplied = false;
    double delay = 0;     // seconds; negative when the microphone leads the system track
    double reduction = 0; // dB of linear reduction over the echo-dominated frames
    std::vector<Interval> echoDominatedIntervals;
    EchoProfile profile;

    bool operator==(const Outcome&) const = default;
};

// Receives each block's echo estimate, in sample order.
using EstimateSink = std::function<void(std::span<const float>)>;

// Cleans `microphone` in place. `muted` holds the stretches in which the meeting application showed the
// user muted: frames wholly inside one whose samples are all zero count as not recorded. A stop requested
// through `stop` ends the run at the next 4 s block with an outcome that is not applied; blocks already
// written back stay cleaned.
Outcome cancel(std::vector<float>& microphone, std::span<const float> system, const std::vector<Interval>& muted,
               double trackOffset, int rate, std::stop_token stop = {});
// The same run; in addition the echo estimate goes into `writer`, sample-aligned with the microphone and
// exactly as long as it when the run is applied (nothing when it is not). Throws what the writer throws.
Outcome cancelIntoFile(std::vector<float>& microphone, std::span<const float> system,
                       const std::vector<Interval>& muted, double trackOffset, int rate, SampleFileWriter& writer,
                       std::stop_token stop = {});
// The same run, with the echo estimate handed to `sink` block by block. Throws what the sink throws.
Outcome cancelIntoSink(std::vector<float>& microphone, std::span<const float> system,
                       const std::vector<Interval>& muted, double trackOffset, int rate, const EstimateSink& sink,
                       std::stop_token stop = {});

// The delay search: a phase-transform cross-correlation over 32768-sample blocks, in groups of 16. Returns
// (best lag, earliest lag) in samples, earliest ≤ best, or nothing when too few blocks carry signal or the
// peak is not clear. A positive lag means the microphone lags the system track. With `log`, the candidate
// line goes to the file log.
std::optional<std::pair<std::int64_t, std::int64_t>> findDelay(std::span<const float> microphone,
                                                               std::span<const float> system,
                                                               std::int64_t offset, bool log, int rate);

// Solves the Wiener–Hopf equations R h = r (R the symmetric Toeplitz matrix of `autocorrelation`) by a
// Levinson recursion with light diagonal loading. Nothing for an ill-conditioned system, a non-positive
// zero-lag term or unequal lengths. `autocorrelation` must not be empty.
std::optional<std::vector<float>> solveFilter(const std::vector<double>& autocorrelation,
                                              const std::vector<double>& cross);

} // namespace corvanel::EchoCanceller
