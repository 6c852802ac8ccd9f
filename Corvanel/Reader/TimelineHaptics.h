#pragma once

namespace corvanel {

// The small tick a drag across the speaker timeline gives at each change of speaker. This computer has no
// trackpad feedback to give it through, so the application binds `none`; tests count the ticks.
class TimelineHaptics {
public:
    virtual ~TimelineHaptics() = default;
    virtual void speakerChanged() = 0;

    // The binding that does nothing.
    static TimelineHaptics& none();
};

} // namespace corvanel
