#pragma once

namespace corvanel {

// Whether a meeting's recording holds any audio to recover.
enum class RecordingAudioAvailability { available, empty };

} // namespace corvanel
