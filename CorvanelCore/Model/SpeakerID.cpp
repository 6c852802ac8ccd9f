/*
 * Builds speaker identifiers from a number or a line's UUID, and derives the shown name and the
 * voice test from the text alone, so the prefixes written here must agree with those tested.
 */
#include "CorvanelCore/Model/SpeakerID.h"

#include <string_view>

namespace corvanel {

SpeakerID SpeakerID::cluster(std::int64_t n) { return SpeakerID{"spk-" + std::to_string(n)}; }

SpeakerID SpeakerID::line(const UUID& lineID) { return SpeakerID{"spk-line-" + lineID.uuidString()}; }

std::string SpeakerID::ordinal() const {
    std::string_view text = rawValue;
    // Trailing dashes go first, so "spk-3-" still gives "3", while "--" is left empty.
    while (!text.empty() && text.back() == '-')
        text.remove_suffix(1);
    if (text.empty())
        return "?";
    auto dash = text.rfind('-');
    return std::string(dash == std::string_view::npos ? text : text.substr(dash + 1));
}

std::string SpeakerID::defaultName() const { return rawValue == "you" ? "You" : "Speaker " + ordinal(); }

bool SpeakerID::isVoice() const {
    std::string_view text = rawValue;
    return text == "you" || text.starts_with("spk-") || text.starts_with("live-");
}

SpeakerID SpeakerID::fromJson(const JsonValue& value, const std::string& where) {
    return SpeakerID{JsonObject::stringValue(value, where)};
}

} // namespace corvanel
