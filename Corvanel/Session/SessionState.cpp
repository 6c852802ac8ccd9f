/*
 * Turns the processing stage of a meeting into the title the views show and into a place in the
 * list of steps. plannedSteps() makes that list, and currentStep() maps a stage onto it, falling
 * back to another step when the list lacks the obvious one. The functions here work from their
 * inputs alone and change no shared state.
 */
#include "Corvanel/Session/SessionState.h"

#include <algorithm>

namespace corvanel {

using Step = SessionState::ProcessingStatus::Step;
using StageKind = SessionState::ProcessingStatus::Stage::Kind;

std::string SessionState::ProcessingStatus::Stage::title() const {
    switch (kind) {
    case StageKind::preparingModel:
        // The download flag changes the title here alone; identifyingSpeakers reads the same with
        // or without a download.
        return downloading ? "Downloading the speech model" : "Loading the speech model";
    case StageKind::identifyingSpeakers:
        return "Telling voices apart";
    case StageKind::queued:
        return "Waiting for another meeting to finish";
    case StageKind::finishingCaptions:
        return "Saving your recording";
    case StageKind::readingAudio:
        return "Reading your recording";
    case StageKind::transcribingMicrophone:
        return "Transcribing your voice";
    case StageKind::transcribingSystem:
        return "Transcribing the meeting";
    case StageKind::preparingPlayback:
        return "Preparing playback";
    case StageKind::stopping:
        return "Stopping";
    }
    return {};
}

std::vector<Step> SessionState::ProcessingStatus::plannedSteps(bool speechModelsOnDisk) {
    std::vector<Step> steps{Step::save, Step::downloadModel, Step::transcribeSystem, Step::transcribeMicrophone,
                            Step::identifySpeakers, Step::preparePlayback};
    // The list starts complete and erasing keeps the order, so models on disk leave five steps,
    // from save straight to transcribeSystem.
    if (speechModelsOnDisk)
        std::erase(steps, Step::downloadModel);
    return steps;
}

Step SessionState::ProcessingStatus::currentStep(Stage stage, const std::vector<Step>& steps,
                                                 std::optional<Step> stoppedAt) {
    auto holds = [&](Step step) { return std::find(steps.begin(), steps.end(), step) != steps.end(); };
    // Loading the model counts as part of the first transcription. With steps {save,
    // transcribeMicrophone}, a preparingModel stage without a download gives transcribeMicrophone.
    auto transcription = [&] { return holds(Step::transcribeSystem) ? Step::transcribeSystem : Step::transcribeMicrophone; };
    switch (stage.kind) {
    case StageKind::preparingModel:
        // A download with no step of its own in the list is shown under transcription instead.
        if (stage.downloading && holds(Step::downloadModel))
            return Step::downloadModel;
        return transcription();
    case StageKind::identifyingSpeakers:
        return Step::identifySpeakers;
    case StageKind::queued:
    case StageKind::finishingCaptions:
    case StageKind::readingAudio:
        return Step::save;
    case StageKind::transcribingMicrophone:
        return Step::transcribeMicrophone;
    case StageKind::transcribingSystem:
        return transcription();
    case StageKind::preparingPlayback:
        return Step::preparePlayback;
    case StageKind::stopping:
        // Stopping is no step of its own, so the display stays where the processing stood.
        return stoppedAt.value_or(Step::save);
    }
    return Step::save;
}

} // namespace corvanel
