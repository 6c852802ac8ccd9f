#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanel {

// Relaunching for a new interface language: the old process starts its own executable again, detached,
// with "--relaunched-from <its pid> --reopen-settings", and quits; the new one waits at start-up until
// the old one has gone and then opens the settings window with the library window, once.
class Relaunch {
public:
    static constexpr std::chrono::milliseconds defaultWaitLimit{10'000};
    static constexpr std::chrono::milliseconds pollInterval{50};

    // The launch words of this process (without the executable's path).
    explicit Relaunch(std::vector<std::string> words);

    // The process "--relaunched-from" names: the next word as a 32-bit decimal with an optional sign,
    // digits only. None when the word is missing, is the last word, or the number does not parse.
    std::optional<pid_t> relaunchedFrom() const;

    // Blocks until that process no longer exists, checking every 50 ms, for at most `limit`. A process
    // that exists but may not be signalled still counts as running. Returns at once without a process.
    void waitForOldInstance(std::chrono::milliseconds limit = defaultWaitLimit) const;

    // True once, when "--reopen-settings" was given: the first read clears it.
    bool takeReopensSettings();
    bool reopensSettings() const { return reopensSettings_; }

    // Starts `executable` detached with the relaunch words and then calls `terminate` (the usual quit
    // path). When it cannot be started, writes "app: relaunch failed — <reason>" to the file log and
    // stays running. Answers whether the new instance started.
    static bool relaunchForLanguage(const std::string& executable, const std::function<void()>& terminate);
    // The same with the running executable and the application's quit.
    static bool relaunchForLanguage();

private:
    std::vector<std::string> words_;
    bool reopensSettings_ = false;
};

} // namespace corvanel
