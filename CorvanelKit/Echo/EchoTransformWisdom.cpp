/*
 * Keeps a record of measured FFTW plans in the cache folder, through two separate paths. One reads
 * the record into the process; the other starts a background maker that writes it where it does
 * not exist yet. The import body runs once, so a record finished after that is not loaded by a
 * later import call in the same process.
 */
#include "CorvanelKit/Echo/EchoTransformWisdom.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "Platform/Dsp/FftwWisdom.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

namespace corvanel::EchoTransformWisdom {

const std::vector<std::size_t>& sizes() {
    static const std::vector<std::size_t> all = {16384, 65536, 131072, 262144};
    return all;
}

std::filesystem::path file() { return AppPaths::cache() / "fftw-wisdom"; }

// Threads that arrive during the first import wait for it to end, so none goes on to plan with it
// half done.
void importOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (platform::FftwWisdom::importFile(file()) == platform::FftwWisdom::Import::unreadable)
            TranscriptionLog::write("echo: the measured transform plans could not be read, so transforms are "
                                    "planned by estimate");
    });
}

void measureIfMissing() {
    static std::mutex mutex;
    // Stopped (and its tool ended) when the process ends.
    static std::unique_ptr<platform::FftwWisdom::Maker> maker;
    std::lock_guard lock(mutex);
    std::error_code error;
    // The maker is kept after it finishes or fails, so one that was started is not started again
    // here. An error while looking for the file also means no measuring.
    if (maker || std::filesystem::exists(file(), error) || error)
        return;
    try {
        AppPaths::createPrivateDirectories(file().parent_path());
        const auto started = std::chrono::steady_clock::now();
        // The start time is captured by value because the callback can run after this function has
        // returned. If the constructor throws, maker stays empty and a later call tries again.
        maker = std::make_unique<platform::FftwWisdom::Maker>(
            sizes(), file(), ThreadGuard::guarded("echo", [started](bool made) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                char line[160];
                if (made)
                    std::snprintf(line, sizeof line,
                                  "echo: transform plans measured for this computer in %.0f s", seconds);
                else
                    std::snprintf(line, sizeof line,
                                  "echo: measuring transform plans failed, so transforms stay planned "
                                  "by estimate");
                TranscriptionLog::write(line);
            }));
        TranscriptionLog::write("echo: measuring transform plans for this computer in the background");
    } catch (const std::exception& failure) {
        TranscriptionLog::write(std::string("echo: could not measure transform plans: ") + failure.what());
    }
}

} // namespace corvanel::EchoTransformWisdom
