#pragma once

#include <string>

namespace corvanel {

// The version and build number the build stamped into this program, each empty when it stamped none;
// every place that names them (the command line's version, the support logs) reads them here.
struct ApplicationVersion {
    std::string version;
    std::string build;

    static ApplicationVersion current();
};

} // namespace corvanel
