/*
 * Provides the silent binding as one function-local static, made on first use and shared.
 */
#include "Corvanel/Reader/TimelineHaptics.h"

namespace corvanel {

namespace {

class NoHaptics final : public TimelineHaptics {
public:
    void speakerChanged() override {}
};

} // namespace

TimelineHaptics& TimelineHaptics::none() {
    static NoHaptics haptics;
    return haptics;
}

} // namespace corvanel
