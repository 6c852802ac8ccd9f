/*
 * Builds and reads the member names of "speakerNames". parseLine works on the result of parse, so
 * a line key first passes the speaker rules and then also needs the "line:" prefix and a valid
 * UUID after it.
 */
#include "CorvanelSync/Records/SpeakerKey.h"

namespace corvanel::SpeakerKey {
namespace {

constexpr std::string_view linePrefix = "line:";

std::string generationText(const std::optional<UUID>& generation) {
    return generation ? generation->uuidString() : "none";
}

} // namespace

std::string speaker(const std::optional<UUID>& generation, const SpeakerID& speaker) {
    return generationText(generation) + "/" + speaker.rawValue;
}

std::string line(const std::optional<UUID>& generation, const UUID& line) {
    return generationText(generation) + "/" + std::string(linePrefix) + line.uuidString();
}

// Only the first "/" splits, so an identifier may hold more of them: "none/a/b" gives no
// generation and the identifier "a/b".
std::optional<Speaker> parse(std::string_view key) {
    std::size_t slash = key.find('/');
    if (slash == std::string_view::npos || slash + 1 == key.size())
        return std::nullopt;
    return Speaker{UUID::parse(key.substr(0, slash)), SpeakerID{std::string(key.substr(slash + 1))}};
}

std::optional<Line> parseLine(std::string_view key) {
    std::optional<Speaker> parsed = parse(key);
    if (!parsed || !parsed->speaker.rawValue.starts_with(linePrefix))
        return std::nullopt;
    std::optional<UUID> line =
        UUID::parse(std::string_view(parsed->speaker.rawValue).substr(linePrefix.size()));
    if (!line)
        return std::nullopt;
    return Line{parsed->generation, *line};
}

} // namespace corvanel::SpeakerKey
