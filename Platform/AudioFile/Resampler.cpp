#include "Platform/AudioFile/Resampler.h"

#include <cmath>
#include <soxr.h>
#include <stdexcept>
#include <string>

namespace corvanel::platform {
namespace {

soxr_t handle(void* soxr) {
    return static_cast<soxr_t>(soxr);
}

} // namespace

Resampler::Resampler(double inputRate, double outputRate) : inputRate_(inputRate), outputRate_(outputRate) {
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate))
        throw std::invalid_argument("sample rates must be positive");
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error || !soxr_)
        throw std::invalid_argument(std::string("the sample-rate converter could not be made: ") +
                                    (error ? error : "unknown"));
}

Resampler::~Resampler() {
    soxr_delete(handle(soxr_));
}

void Resampler::process(const float* samples, std::size_t count, std::vector<float>& out) {
    // A null input would tell soxr the stream has ended.
    if (count == 0 || samples == nullptr)
        return;
    const double ratio = outputRate_ / inputRate_;
    std::size_t consumed = 0;
    // The output is sized to the block plus a little; a converter that has more ready goes round again.
    while (true) {
        std::size_t room =
            static_cast<std::size_t>(std::ceil(ratio * static_cast<double>(count - consumed))) + 16;
        std::size_t start = out.size();
        out.resize(start + room);
        std::size_t used = 0, produced = 0;
        soxr_error_t error = soxr_process(handle(soxr_), samples + consumed, count - consumed, &used,
                                          out.data() + start, room, &produced);
        out.resize(start + produced);
        if (error)
            throw std::runtime_error(std::string("the sample-rate conversion failed: ") + error);
        consumed += used;
        if (consumed >= count && produced < room)
            return;
    }
}

void Resampler::drain(std::vector<float>& out) {
    while (true) {
        constexpr std::size_t room = 8192;
        std::size_t start = out.size();
        out.resize(start + room);
        std::size_t produced = 0;
        soxr_error_t error =
            soxr_process(handle(soxr_), nullptr, 0, nullptr, out.data() + start, room, &produced);
        out.resize(start + produced);
        if (error)
            throw std::runtime_error(std::string("the sample-rate conversion failed: ") + error);
        if (produced == 0)
            break;
    }
    soxr_clear(handle(soxr_));
}

} // namespace corvanel::platform
