#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvanel {

// Sets the compute backend up once at launch and writes how long that took. The name is kept from the
// application's other platform, where this loads the GPU kernels.
struct MLXKernels {
    // Sets up InferenceBackend::shared() and writes the line of loadLine to the system log ("transcription"),
    // the file log and standard error. Never fails.
    static void load();
    // Runs `setUp`, timing it on the continuous clock, and gives the line to write:
    // "mlx: kernels loaded in <whole ms> ms", or "mlx: kernels failed to load — <error>" when it throws.
    static std::string loadLine(const std::function<void()>& setUp);
    // Other bundles in the process with a kernel library of their own. Linux applications are not bundles,
    // so there are none.
    static std::vector<std::string> otherApps();
};

} // namespace corvanel
