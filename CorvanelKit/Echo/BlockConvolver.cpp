#include "CorvanelKit/Echo/BlockConvolver.h"

#include "CorvanelKit/Echo/EchoSignal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvanel {

BlockConvolver::BlockConvolver(std::size_t blockLength, std::size_t filterLength)
    : blockLength_(blockLength), filterLength_(filterLength),
      fft_(std::max<std::size_t>(2, std::bit_ceil(blockLength + 2 * filterLength))) {
    const std::size_t n = fft_.size(), h = fft_.half();
    farBuffer_.assign(n, 0);
    // All zero taps, whose spectrum the zeroed halves already hold.
    filterBuffer_.assign(filterLength, 0);
    for (auto* half : {&farReal_, &farImaginary_, &filterReal_, &filterImaginary_})
        half->assign(h, 0);
    output_.assign(n, 0);
}

void BlockConvolver::convolve(std::span<const float> system, std::int64_t offset, std::span<const float> filter,
                              std::int64_t firstSample, std::size_t count, std::int64_t baseLag,
                              std::span<float> destination) {
    const std::size_t L = filterLength_;
    const std::size_t farCount = count + L - 1;
    EchoSignal::copyWithZeros(system, offset + firstSample - baseLag - std::int64_t(L - 1),
                              std::span<float>(farBuffer_).first(farCount));
    // The live canceller refits its filter once a second but convolves every chunk: the filter's spectrum is
    // only made again when a tap has changed (bit for bit).
    if (std::memcmp(filterBuffer_.data(), filter.data(), L * sizeof(float)) != 0) {
        std::copy_n(filter.begin(), L, filterBuffer_.begin());
        fft_.forward(filterBuffer_, filterReal_, filterImaginary_);
    }

    // The transform pads with zeros to its size.
    const std::size_t h = fft_.half();
    fft_.forward(std::span<const float>(farBuffer_).first(farCount), farReal_, farImaginary_);
    platform::RealFFT::multiply(farReal_.data(), farImaginary_.data(), filterReal_.data(), filterImaginary_.data(),
                                farReal_.data(), farImaginary_.data(), h);
    // Past the first L − 1 outputs the circular convolution is the linear one; only those up to the last
    // wanted sample are read.
    fft_.inverse(farReal_, farImaginary_, std::span<float>(output_).first(farCount));
    const float scale = 1.0f / (4.0f * float(fft_.size()));
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = output_[i + L - 1] * scale;
}

} // namespace corvanel
