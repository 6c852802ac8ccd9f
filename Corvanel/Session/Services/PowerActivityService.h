#pragma once

#include <string>

namespace corvanel {

// Keeps the computer awake while something is recorded or transcribed.
class PowerActivityService {
public:
    virtual ~PowerActivityService() = default;
    // Main thread, returns at once; the activity holds until `end`. Taking it may fail silently: the
    // computer then sleeps as it would anyway.
    virtual void begin(const std::string& reason) = 0;
    virtual void end() = 0;
};

} // namespace corvanel
