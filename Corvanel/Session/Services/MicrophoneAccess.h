#pragma once

namespace corvanel {

// Whether the user lets Corvanel use the microphone. Desktops without a permission prompt answer true.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual bool requestAccess() = 0;
};

} // namespace corvanel
