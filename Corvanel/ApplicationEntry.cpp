#include "Corvanel/ApplicationEntry.h"

namespace corvanel {

LaunchOptions parseLaunchOptions(const std::vector<std::string>& words) {
    LaunchOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--open") continue;
        options.open = true;
        if (i + 1 < words.size() && !words[i + 1].starts_with("-")) options.link = words[i + 1];
    }
    return options;
}

} // namespace corvanel
