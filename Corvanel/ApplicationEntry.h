#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The application's launch words: "--open" with the link to open, if one follows.
struct LaunchOptions {
    bool open = false;
    std::optional<std::string> link;
};

LaunchOptions parseLaunchOptions(const std::vector<std::string>& words);

} // namespace corvanel
