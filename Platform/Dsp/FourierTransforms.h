#pragma once

#include "Platform/Dsp/RealFFT.h"
#include "Platform/Dsp/RealFourierTransform.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// What the Fourier-transform module (Platform/Modules/Fftw) does for the rest of the system: plan and run
// FFTW's real transforms and import its record of measured plans. Only the echo cancellers, the voice
// features and the speech model's front end transform anything, so FFTW is kept out of every start and
// loaded with the module at the first transform. The module hands out one engine per transform object,
// which owns its buffers and runs a whole transform in one call.
//
// Any thread; planning is serialised inside the module.
class FourierTransforms {
public:
    // The module's transforms, opened at the first call. Throws std::runtime_error naming the loader's
    // reason when the module or FFTW cannot be loaded; a later call tries again.
    static FourierTransforms& shared();

    // A packed transform of `size` points, a power of two the caller checked (RealFFT's errors).
    virtual std::unique_ptr<RealFFT::Engine> packed(std::size_t size) = 0;
    // An unscaled forward transform of `length` samples, at least one (RealFourierTransform's errors).
    virtual std::unique_ptr<RealFourierTransform::Engine> unscaled(std::size_t length) = 0;
    // Imports the record of measured plans at `path`, a file that exists: false when FFTW cannot read it
    // (FftwWisdom::importFile).
    virtual bool importWisdom(const std::filesystem::path& path) = 0;

protected:
    ~FourierTransforms() = default;
};

} // namespace corvanel::platform
