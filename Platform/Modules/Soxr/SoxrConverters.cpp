#include "Platform/AudioFile/SampleRateConverters.h"

#include <cmath>
#include <soxr.h>
#include <stdexcept>
#include <string>

namespace corvanel::platform {
namespace {

class SoxrConverter final : public Resampler::Engine {
public:
    SoxrConverter(double inputRate, double outputRate) : ratio_(outputRate / inputRate) {
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
        if (error || !soxr_) {
            if (soxr_)
                soxr_delete(soxr_);
            throw std::invalid_argument(std::string("the sample-rate converter could not be made: ") +
                                        (error ? error : "unknown"));
        }
    }
    ~SoxrConverter() override { soxr_delete(soxr_); }

    void process(const float* samples, std::size_t count, std::vector<float>& out) override {
        // A null input would tell soxr the stream has ended.
        if (count == 0 || samples == nullptr)
            return;
        std::size_t consumed = 0;
        // The output is sized to the block plus a little; a converter that has more ready goes round again.
        while (true) {
            std::size_t room =
                static_cast<std::size_t>(std::ceil(ratio_ * static_cast<double>(count - consumed))) + 16;
            std::size_t start = out.size();
            out.resize(start + room);
            std::size_t used = 0, produced = 0;
            soxr_error_t error = soxr_process(soxr_, samples + consumed, count - consumed, &used,
                                              out.data() + start, room, &produced);
            out.resize(start + produced);
            if (error)
                throw std::runtime_error(std::string("the sample-rate conversion failed: ") + error);
            consumed += used;
            if (consumed >= count && produced < room)
                return;
        }
    }

    void drain(std::vector<float>& out) override {
        while (true) {
            constexpr std::size_t room = 8192;
            std::size_t start = out.size();
            out.resize(start + room);
            std::size_t produced = 0;
            soxr_error_t error =
                soxr_process(soxr_, nullptr, 0, nullptr, out.data() + start, room, &produced);
            out.resize(start + produced);
            if (error)
                throw std::runtime_error(std::string("the sample-rate conversion failed: ") + error);
            if (produced == 0)
                break;
        }
        soxr_clear(soxr_);
    }

private:
    double ratio_;
    soxr_t soxr_ = nullptr;
};

class Soxr final : public SampleRateConverters {
public:
    std::unique_ptr<Resampler::Engine> create(double inputRate, double outputRate) override {
        return std::make_unique<SoxrConverter>(inputRate, outputRate);
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: SampleRateConverters::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::SampleRateConverters*
corvanel_sample_rate_converters() {
    static corvanel::platform::Soxr converters;
    return &converters;
}
