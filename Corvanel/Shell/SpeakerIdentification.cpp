#include "Corvanel/Shell/SpeakerIdentification.h"

#include "Corvanel/Shell/DistributionEnvironment.h"

namespace corvanel {

std::string_view SpeakerIdentification::rawValue() const {
    return value_ == meetingApp ? "meetingApp" : "voice";
}

std::optional<SpeakerIdentification> SpeakerIdentification::fromRawValue(std::string_view raw) {
    for (Case value : allCases)
        if (SpeakerIdentification(value).rawValue() == raw)
            return SpeakerIdentification(value);
    return std::nullopt;
}

SpeakerIdentification SpeakerIdentification::current(const UserDefaults& defaults, bool sandboxed) {
    std::optional<std::string> stored = defaults.string(key);
    if (!stored || *stored != SpeakerIdentification(meetingApp).rawValue() || sandboxed)
        return voice;
    return meetingApp;
}

SpeakerIdentification SpeakerIdentification::current(const UserDefaults& defaults) {
    return current(defaults, isSandboxed());
}

} // namespace corvanel
