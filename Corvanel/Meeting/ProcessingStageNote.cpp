/*
 * Picks the explanatory sentence for a processing stage from its kind and, for the two stages that
 * can download, from whether a download is running. Stages without a sentence give none.
 */
#include "Corvanel/Meeting/ProcessingStageNote.h"

#include "Platform/Text/ByteCountFormat.h"

namespace corvanel {

std::optional<std::string> processingStageNote(const SessionState::ProcessingStatus::Stage& stage,
                                               std::string_view localeID) {
    using Kind = SessionState::ProcessingStatus::Stage::Kind;
    switch (stage.kind) {
    case Kind::preparingModel:
        // Only this sentence uses `localeID`, to write the download size; the others are fixed
        // text.
        if (stage.downloading)
            return "A one-time download of about " + platform::ByteCountFormat::file(speechModelDownloadBytes, localeID) +
                   ". Your recording never leaves this computer.";
        return "Everything runs on this computer.";
    case Kind::identifyingSpeakers:
        // With the model already present there is nothing to explain, so the stage has no note.
        if (stage.downloading)
            return "First use downloads a small speaker model. Your recording never leaves this computer.";
        return std::nullopt;
    case Kind::queued:
        return "Meetings are processed one at a time to keep your computer responsive.";
    case Kind::stopping:
        return "Your recording and the latest finished transcript stay safe.";
    // Listed one by one instead of under a default, so a new kind can be noticed by the compiler.
    case Kind::finishingCaptions:
    case Kind::readingAudio:
    case Kind::transcribingMicrophone:
    case Kind::transcribingSystem:
    case Kind::preparingPlayback:
        break;
    }
    return std::nullopt;
}

} // namespace corvanel
