#include "Platform/Dsp/BiquadCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace corvanel::platform;

// Checked against the difference equations run section by section in double precision, over a signal
// cut into uneven blocks, so that the state carried between calls counts too.
TEST(BiquadCascade, RunsItsSectionsInTurnAcrossBlocks) {
    const std::vector<BiquadCascade::Section> sections = {{1.53512486, -2.69169619, 1.19839281, -1.69065929, 0.73248077},
                                                          {1, -2, 1, -1.99004745, 0.99007225},
                                                          {0.2, 0.3, 0.1, -0.5, 0.25}};
    std::mt19937 random(1);
    std::normal_distribution<float> gauss(0, 0.2f);
    std::vector<float> input(5000);
    for (float& v : input)
        v = gauss(random);

    std::vector<double> expected(input.begin(), input.end());
    for (const auto& c : sections) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : expected) {
            const double y = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }

    BiquadCascade cascade(sections);
    std::vector<float> output(input.size());
    for (std::size_t at = 0, block = 1; at < input.size(); at += block, block = block * 3 % 1001 + 1)
        cascade.apply(input.data() + at, output.data() + at, std::min(block, input.size() - at));
    double error = 0, power = 0;
    for (std::size_t n = 0; n < input.size(); ++n) {
        error += (output[n] - expected[n]) * (output[n] - expected[n]);
        power += expected[n] * expected[n];
    }
    EXPECT_LT(error / power, 1e-6); // single-precision coefficients and state

    // In place, after a reset, the same again.
    cascade.reset();
    std::vector<float> inPlace(input);
    cascade.apply(inPlace.data(), inPlace.data(), inPlace.size());
    for (std::size_t n = 0; n < input.size(); n += 97)
        EXPECT_NEAR(inPlace[n], output[n], 1e-4 * (1 + std::abs(output[n])));
    EXPECT_THROW(BiquadCascade({}), std::invalid_argument);
}
