#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanel::test {

inline constexpr std::size_t referenceBlocks = 100;

// The signal that Fixtures/VoiceActivity/onnxruntime-reference.js feeds onnxruntime, computed the same way
// (in doubles, stored as floats): voiced stretches, quiet noise and silence of 2.4 s each.
inline std::vector<float> referenceSignal() {
    const std::size_t total = referenceBlocks * 4096;
    std::vector<float> out(total);
    std::uint32_t seed = 0x9e3779b9u;
    const auto noise = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return double(seed) / 4294967296.0 - 0.5;
    };
    const double pi = 3.141592653589793;
    double phase = 0, r1[2] = {0, 0}, r2[2] = {0, 0};
    for (std::size_t n = 0; n < total; ++n) {
        const double t = double(n) / 16000;
        const int stretch = int(std::floor(t / 2.4)) % 3;
        const double hiss = noise();
        double v = 0;
        if (stretch == 0) {
            const double f0 = 120 + 30 * std::sin(2 * pi * 0.7 * t);
            phase += f0 / 16000;
            double pulse = 0;
            if (phase >= 1) {
                phase -= 1;
                pulse = 1;
            }
            const double y1 = pulse + 1.8 * std::cos(2 * pi * 700 / 16000) * 0.95 * r1[0] - 0.9025 * r1[1];
            r1[1] = r1[0];
            r1[0] = y1;
            const double y2 = y1 + 1.8 * std::cos(2 * pi * 1200 / 16000) * 0.95 * r2[0] - 0.9025 * r2[1];
            r2[1] = r2[0];
            r2[0] = y2;
            const double envelope = 0.5 - 0.5 * std::cos(2 * pi * 4 * t);
            v = 0.02 * y2 * envelope + 0.002 * hiss;
        } else if (stretch == 1) {
            v = 0.01 * hiss;
        }
        out[n] = float(v);
    }
    return out;
}

} // namespace corvanel::test
