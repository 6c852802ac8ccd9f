#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace corvanel::platform {

// A stateful mono sample-rate converter over libsoxr (high quality). Input may arrive in blocks of any
// size: the converter carries its filter state from one block to the next, so a stream cut into pieces
// converts exactly as it would whole. `drain` hands out what the filter still holds at the end of the
// stream and makes the converter ready for a new stream. libsoxr is loaded with its module at the first
// converter made (SampleRateConverters).
class Resampler {
public:
    // Throws std::invalid_argument for rates that are not positive and finite, std::runtime_error when
    // libsoxr cannot be loaded.
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `count` samples and appends the output that is ready to `out`.
    void process(const float* samples, std::size_t count, std::vector<float>& out) {
        engine_->process(samples, count, out);
    }
    void drain(std::vector<float>& out) { engine_->drain(out); }

    double inputRate() const noexcept { return inputRate_; }
    double outputRate() const noexcept { return outputRate_; }

    // One converter's filter in the module: process and drain as above.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual void process(const float* samples, std::size_t count, std::vector<float>& out) = 0;
        virtual void drain(std::vector<float>& out) = 0;
    };

private:
    std::unique_ptr<Engine> engine_;
    double inputRate_;
    double outputRate_;
};

} // namespace corvanel::platform
