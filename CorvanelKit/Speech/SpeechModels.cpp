#include "CorvanelKit/Speech/SpeechModels.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Passes/RoomPass.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <algorithm>
#include <cmath>

namespace corvanel::SpeechModels {

bool hasTranscribableAudio(std::span<const float> samples) {
    constexpr std::size_t frame = 320;
    constexpr float audible = 0.0005f;
    constexpr int needed = 5;
    if (samples.size() < fewestAudibleSamples)
        return false;
    int run = 0;
    for (std::size_t start = 0; start < samples.size(); start += frame) {
        const std::size_t end = std::min(start + frame, samples.size());
        double squares = 0;
        for (std::size_t i = start; i < end; ++i)
            squares += double(samples[i]) * double(samples[i]);
        const float level = float(std::sqrt(squares / double(end - start)));
        if (!(level > audible)) {
            run = 0;
            continue;
        }
        if (++run == needed)
            return true;
    }
    return false;
}

void download(QwenTranscriber& holder, const SpeechModelDownload& toolkit,
              const std::function<void(const RoomPass::Progress&)>& report, std::stop_token stop) {
    using RoomPass::Step;
    const auto send = [&](Step step, std::optional<double> fraction = std::nullopt) {
        if (report)
            report(RoomPass::Progress{step, fraction, std::nullopt});
    };
    send(Step::preparingModel(!holder.modelsOnDisk()));
    holder.prepareModels([&](double fraction) { send(Step::preparingModel(true), fraction); }, stop);
    checkCancellation(stop);
    const auto segmentation = SpeechModelFiles::ToolkitModel::speakerSegmentation;
    send(Step::identifyingSpeakers(!toolkit.files().isModelDownloaded(segmentation)));
    toolkit.loadDownloadedModel(std::string(SpeechModelFiles::speakerSegmentationFile), segmentation,
                                ComputeUnits::all, stop);
}

} // namespace corvanel::SpeechModels
