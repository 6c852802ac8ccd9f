#include "Platform/Dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanel::platform {
namespace {

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, 1);
    std::vector<float> values(count);
    for (float& v : values)
        v = gauss(random);
    return values;
}

// The plain DFT of x zero-padded to n points, in double precision.
std::vector<std::complex<double>> directDft(const std::vector<float>& x, std::size_t n) {
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        for (std::size_t t = 0; t < x.size() && t < n; ++t)
            bins[k] += double(x[t]) * std::polar(1.0, -2 * std::numbers::pi * double(k * t) / double(n));
    return bins;
}

TEST(RealFFT, ForwardIsTwiceTheDftInThePackedLayout) {
    struct Case {
        std::size_t size;
        std::size_t samples; // fewer than size are zero-padded, more are cut
    };
    for (Case c : {Case{2, 2}, Case{4, 4}, Case{16, 16}, Case{64, 37}, Case{256, 255}, Case{1024, 1500}}) {
        SCOPED_TRACE(testing::Message() << c.size << " points, " << c.samples << " samples");
        const auto signal = noise(c.samples, unsigned(c.size + c.samples));
        RealFFT fft(c.size);
        EXPECT_EQ(fft.half(), c.size / 2);
        EXPECT_EQ(std::size_t(1) << fft.log2n(), c.size);
        // Halves that held other values first: the transform must not depend on them.
        std::vector<float> real(c.size / 2, 7.0f), imaginary(c.size / 2, -3.0f);
        fft.forward(signal, real, imaginary);
        const auto expected = directDft(signal, c.size);
        const double tolerance = 1e-4 * std::sqrt(double(c.size)) * 2;
        EXPECT_NEAR(real[0], 2 * expected[0].real(), tolerance);
        EXPECT_NEAR(imaginary[0], 2 * expected[c.size / 2].real(), tolerance);
        for (std::size_t k = 1; k < c.size / 2; ++k) {
            EXPECT_NEAR(real[k], 2 * expected[k].real(), tolerance) << "bin " << k;
            EXPECT_NEAR(imaginary[k], 2 * expected[k].imag(), tolerance) << "bin " << k;
        }
    }
}

TEST(RealFFT, InverseHasNoOneOverN) {
    const std::size_t n = 128;
    const auto signal = noise(n, 5);
    RealFFT fft(n);
    std::vector<float> real(n / 2), imaginary(n / 2), back(n);
    fft.forward(signal, real, imaginary);
    fft.inverse(real, imaginary, back);
    for (std::size_t t = 0; t < n; ++t)
        EXPECT_NEAR(back[t], 2 * double(n) * signal[t], 2e-3 * double(n)) << t;
}

TEST(RealFFT, ProductsGiveFourNTimesCircularConvolutionAndCorrelation) {
    const std::size_t n = 64;
    const auto a = noise(n, 11), b = noise(n, 12);
    RealFFT fft(n);
    std::vector<float> aReal(n / 2), aImaginary(n / 2), bReal(n / 2), bImaginary(n / 2);
    fft.forward(a, aReal, aImaginary);
    fft.forward(b, bReal, bImaginary);

    std::vector<float> pReal(n / 2), pImaginary(n / 2), out(n);
    RealFFT::multiply(aReal.data(), aImaginary.data(), bReal.data(), bImaginary.data(), pReal.data(),
                      pImaginary.data(), n / 2);
    fft.inverse(pReal, pImaginary, out);
    for (std::size_t t = 0; t < n; ++t) {
        double convolution = 0;
        for (std::size_t j = 0; j < n; ++j)
            convolution += double(a[j]) * b[(t + n - j) % n];
        EXPECT_NEAR(out[t], 4.0 * n * convolution, 0.05 * n) << t;
    }

    // a × conj(b) correlates: lag t is Σ a[j + t]·b[j]. The product may be written over an input.
    RealFFT::multiplyConjugate(aReal.data(), aImaginary.data(), bReal.data(), bImaginary.data(), aReal.data(),
                               aImaginary.data(), n / 2);
    fft.inverse(aReal, aImaginary, out);
    for (std::size_t t = 0; t < n; ++t) {
        double correlation = 0;
        for (std::size_t j = 0; j < n; ++j)
            correlation += double(a[(j + t) % n]) * b[j];
        EXPECT_NEAR(out[t], 4.0 * n * correlation, 0.05 * n) << t;
    }
}

TEST(RealFFT, RefusesSizesThatAreNotPowersOfTwo) {
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(48), std::size_t(1000)})
        EXPECT_THROW(RealFFT{size}, std::invalid_argument) << size;
}

// Planning new sizes on several threads at once, beside transforms already running.
TEST(RealFFT, TransformsOfManySizesRunSideBySide) {
    std::vector<std::thread> threads;
    std::vector<double> errors(6, 0);
    for (std::size_t i = 0; i < errors.size(); ++i)
        threads.emplace_back([i, &errors] {
            const std::size_t n = std::size_t(1) << (4 + i % 3 + i);
            const auto signal = noise(n, unsigned(i));
            RealFFT fft(n);
            std::vector<float> real(n / 2), imaginary(n / 2), back(n);
            for (int round = 0; round < 5; ++round) {
                fft.forward(signal, real, imaginary);
                fft.inverse(real, imaginary, back);
            }
            for (std::size_t t = 0; t < n; ++t)
                errors[i] = std::max(errors[i], std::abs(back[t] / (2.0 * n) - signal[t]));
        });
    for (auto& thread : threads)
        thread.join();
    for (double error : errors)
        EXPECT_LT(error, 1e-4);
}

} // namespace
} // namespace corvanel::platform
