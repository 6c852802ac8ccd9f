#include "CorvanelKit/Capture/CaptureQueues.h"

#include "CorvanelCore/Foundation/AppPaths.h"

namespace corvanel {

std::string_view CaptureQueues::suffix(Role role) {
    switch (role) {
    case Role::systemTap:
        return ".system-tap";
    case Role::systemTapIO:
        return ".system-tap.io";
    case Role::voiceEmbedder:
        return ".voice-embedder";
    case Role::meetingRoster:
        return ".meeting-roster";
    case Role::meetingSpeakers:
        return ".meeting-speakers";
    case Role::speech:
        return ".speech";
    }
    return {};
}

std::string CaptureQueues::label(Role role) {
    return std::string(AppPaths::bundleIdentifier) + std::string(suffix(role));
}

std::unique_ptr<SerialQueue> CaptureQueues::make(Role role) {
    const bool background = role == Role::meetingRoster || role == Role::meetingSpeakers;
    return std::make_unique<SerialQueue>(label(role), background ? SerialQueue::QualityOfService::utility
                                                                 : SerialQueue::QualityOfService::standard);
}

} // namespace corvanel
