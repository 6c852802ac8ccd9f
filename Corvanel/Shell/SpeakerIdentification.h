#pragma once

#include "CorvanelCore/Foundation/UserDefaults.h"

#include <array>
#include <optional>
#include <string_view>

namespace corvanel {

// How speakers are named: by their voices alone, or by their voices together with what the meeting
// application shows about who takes part and who is speaking. The user's choice, kept as its raw value
// under "speakerIdentification"; the settings and the first run write it, the recording road and the call
// prompts read the choice in force through `current`.
//
// Pure values; `current` reads the defaults anew each time (there is no cache), from any thread.
class SpeakerIdentification {
public:
    enum Case { voice, meetingApp };

    static constexpr std::array<Case, 2> allCases{voice, meetingApp};
    static constexpr const char* key = "speakerIdentification";

    constexpr SpeakerIdentification(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "voice", "meetingApp".
    std::string_view rawValue() const;
    // Exactly one of the two raw values; any other text ("MeetingApp", " meetingApp", "") gives none.
    static std::optional<SpeakerIdentification> fromRawValue(std::string_view raw);

    // The choice in force: `meetingApp` only when that is stored and the application runs outside a
    // sandbox, which cannot read other applications' accessibility trees; `voice` otherwise. The stored
    // text is never rewritten.
    static SpeakerIdentification current(const UserDefaults& defaults, bool sandboxed);
    // The same for this process (`isSandboxed`).
    static SpeakerIdentification current(const UserDefaults& defaults);

private:
    Case value_;
};

} // namespace corvanel
