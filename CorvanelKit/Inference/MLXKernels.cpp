/*
 * Times the one-off setup of the shared inference backend and logs the outcome as one line,
 * turning a std::exception from the setup into text so that the launch goes on.
 */
#include "CorvanelKit/Inference/MLXKernels.h"

#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Inference/InferenceBackend.h"

#include <cstdio>
#include <ctime>
#include <exception>

namespace corvanel {

namespace {

// CLOCK_BOOTTIME also counts time the machine spends suspended. The seconds are widened to 64 bits
// before the multiplication so that the product cannot overflow a narrower time type.
std::int64_t continuousNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

std::vector<std::string> MLXKernels::otherApps() { return {}; }

std::string MLXKernels::loadLine(const std::function<void()>& setUp) {
    const std::int64_t start = continuousNanoseconds();
    try {
        setUp();
    } catch (const std::exception& error) {
        return std::string("mlx: kernels failed to load — ") + error.what();
    }
    // Integer division drops the fraction: 1,999,999 ns is reported as 1 ms.
    const std::int64_t milliseconds = (continuousNanoseconds() - start) / 1'000'000;
    std::string line = "mlx: kernels loaded in " + std::to_string(milliseconds) + " ms";
    const auto others = otherApps();
    if (!others.empty())
        line += "; other apps' within reach: " + joined(others);
    return line;
}

void MLXKernels::load() {
    const std::string line = loadLine([] { InferenceBackend::shared().setUp(); });
    TranscriptionLog::write(line);
}

} // namespace corvanel
