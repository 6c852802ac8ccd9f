#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The recovery button offered beside an error message of the controller. Each case names what went wrong
// with the audio (the microphone refused, system audio refused, no usable input); a Linux desktop has no
// page per case, so every case opens the desktop's sound settings, and offers no button when none of the
// known sound-settings programs is installed.
struct ErrorRecovery {
    enum class Kind { microphonePrivacy, systemAudioPrivacy, soundInput };
    Kind kind = Kind::soundInput;

    // "Open Sound Settings" for every case.
    std::string title() const;
    // The program and its arguments, run without a shell: the first found of GNOME's, KDE's and
    // pavucontrol's sound settings; none when none of them is on the PATH. `isInstalled` tells whether a
    // program of that name can be run (by default: an executable file of that name in a folder of PATH).
    std::optional<std::vector<std::string>> settingsCommand(
        const std::function<bool(const std::string&)>& isInstalled = nullptr) const;

    static bool isOnPath(const std::string& program);

    bool operator==(const ErrorRecovery&) const = default;
};

} // namespace corvanel
