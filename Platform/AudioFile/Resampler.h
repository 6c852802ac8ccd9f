#pragma once

#include <cstddef>
#include <vector>

namespace corvanel::platform {

// A stateful mono sample-rate converter over libsoxr (high quality). Input may arrive in blocks of any
// size: the converter carries its filter state from one block to the next, so a stream cut into pieces
// converts exactly as it would whole. `drain` hands out what the filter still holds at the end of the
// stream and makes the converter ready for a new stream.
class Resampler {
public:
    // Throws std::invalid_argument for rates that are not positive and finite.
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `count` samples and appends the output that is ready to `out`.
    void process(const float* samples, std::size_t count, std::vector<float>& out);
    void drain(std::vector<float>& out);

    double inputRate() const noexcept { return inputRate_; }
    double outputRate() const noexcept { return outputRate_; }

private:
    void* soxr_; // soxr_t
    double inputRate_;
    double outputRate_;
};

} // namespace corvanel::platform
