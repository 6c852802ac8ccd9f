#pragma once

#include "CorvanelKit/Diarization/WindowDiarizer.h"
#include "CorvanelKit/Passes/RoomPass.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <functional>
#include <memory>

namespace corvanel::RoomPass {

// What the room pass runs besides the speech model. Kept out of RoomPass.h, which the call pass and the
// model download include for the pass's reports alone.
struct SpeakerModels {
    // The segmentation model (one instance per diarization and lane) and the shared GPU embedder.
    std::shared_ptr<WindowDiarizer::Models> diarizer;
    // Whether the segmentation file lies on disk; missing, it counts as still to be downloaded.
    std::function<bool()> segmentationOnDisk;

    // The downloaded segmentation file and the shared GPU voice embedder.
    static SpeakerModels standard(const SpeechModelDownload& download) {
        return {WindowDiarizer::standardModels(download),
                [files = download.files()] { return WindowDiarizer::isModelDownloaded(files); }};
    }
};

} // namespace corvanel::RoomPass
