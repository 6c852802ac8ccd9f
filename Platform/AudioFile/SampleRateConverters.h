#pragma once

#include "Platform/AudioFile/Resampler.h"

#include <memory>

namespace corvanel::platform {

// What the sample-rate module (Platform/Modules/Soxr) does for the rest of the system: make libsoxr's
// converters. Linked, libsoxr was mapped and relocated at every start though only a capture from a device
// of another rate, the passes and the track readers convert, so the code that calls it is a module of
// ours, opened at the first converter. Each converter runs a whole block in one call.
//
// Any thread.
class SampleRateConverters {
public:
    // The module's converters, opened at the first call. Throws std::runtime_error naming the loader's
    // reason when the module or libsoxr cannot be loaded; a later call tries again.
    static SampleRateConverters& shared();

    // A converter between two positive, finite rates (the caller checked them). Throws
    // std::invalid_argument when libsoxr refuses them.
    virtual std::unique_ptr<Resampler::Engine> create(double inputRate, double outputRate) = 0;

protected:
    ~SampleRateConverters() = default;
};

} // namespace corvanel::platform
