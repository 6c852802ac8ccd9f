#include "CorvanelKit/Readers/AXTreeSource.h"

namespace corvanel {

std::vector<AXTreeSource::Reading> AXTreeSource::attributesOfAll(const std::vector<AXElement>& elements,
                                                                 const std::vector<std::string>& names) {
    std::vector<Reading> readings;
    readings.reserve(elements.size());
    for (const AXElement& element : elements)
        readings.push_back(attributes(element, names));
    return readings;
}

std::optional<AXFrame> AXTreeSource::frame(const AXElement& element) {
    const Reading read = attributes(element, {"AXPosition", "AXSize"});
    if (!read.values)
        return std::nullopt;
    const auto position = read.values->pair("AXPosition");
    const auto size = read.values->pair("AXSize");
    if (!position || !size)
        return std::nullopt;
    return AXFrame{position->first, position->second, size->first, size->second};
}

} // namespace corvanel
