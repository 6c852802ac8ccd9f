#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include "CorvanelCore/Foundation/TrimmedText.h"

#include <algorithm>

namespace corvanel::SpeakerNaming {

bool hasDefaultName(const SpeakerID& speaker, const SpeakerInfo& info) {
    return info.name == speaker.defaultName();
}

bool isDiarized(const SpeakerID& speaker) {
    return speaker.rawValue.starts_with("spk-") || speaker.rawValue.starts_with("live-");
}

bool isInRoom(const Meeting& meeting) {
    return meeting.isRoomRecording();
}

double duration(const Utterance& line) {
    return std::max(0.0, line.end - line.start);
}

bool sameName(std::string_view a, std::string_view b) {
    return RememberedVoice::key(a) == RememberedVoice::key(b);
}

std::optional<std::string> acceptableName(std::string_view name) {
    std::string trimmed = trimmedText(name);
    if (trimmed.empty() || sameName(trimmed, RememberedVoice::yourName))
        return std::nullopt;
    return trimmed;
}

std::optional<std::vector<RememberedVoice>> learnYourName(const std::string& name,
                                                          const std::vector<RememberedVoice>& voices) {
    for (const RememberedVoice& voice : voices) {
        if (!voice.isYou() && voice.isKnown(name))
            return std::nullopt;
    }
    std::vector<RememberedVoice> changed = voices;
    auto you =
        std::find_if(changed.begin(), changed.end(), [](const RememberedVoice& v) { return v.isYou(); });
    if (you == changed.end()) {
        changed.push_back(RememberedVoice{
            RememberedVoice::yourID(), std::string(RememberedVoice::yourName), {name}, {}, std::nullopt});
        return changed;
    }
    if (std::any_of(you->aliases.begin(), you->aliases.end(),
                    [&](const std::string& alias) { return sameName(alias, name); }))
        return std::nullopt;
    you->aliases.push_back(name);
    return changed;
}

std::optional<std::vector<RememberedVoice>>
setYourName(std::string_view name, const std::vector<RememberedVoice>& voices, Date now) {
    std::string newName = acceptableName(name).value_or(std::string(RememberedVoice::yourName));
    std::vector<RememberedVoice> changed = voices;
    auto you =
        std::find_if(changed.begin(), changed.end(), [](const RememberedVoice& v) { return v.isYou(); });
    if (you != changed.end()) {
        if (you->name == newName)
            return std::nullopt;
        you->name = newName;
        you->renamed = now;
        return changed;
    }
    if (newName == RememberedVoice::yourName)
        return std::nullopt;
    changed.push_back(RememberedVoice{RememberedVoice::yourID(), newName, {}, {}, now});
    return changed;
}

} // namespace corvanel::SpeakerNaming
