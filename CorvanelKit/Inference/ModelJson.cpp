#include "CorvanelKit/Inference/ModelJson.h"

namespace corvanel {
namespace {

struct TooDeep {};

} // namespace

nlohmann::json ModelJson::parse(std::string_view text) {
    if (text.size() > maxBytes)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // Refused as the parser reaches the level, before anything below it is built.
    const auto bounded = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), bounded, false);
    } catch (const TooDeep&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

} // namespace corvanel
