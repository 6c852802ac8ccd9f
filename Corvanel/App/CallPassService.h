#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelKit/Passes/CallPassRun.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

namespace corvanel {

// The final pass of every recorded meeting: the call pass on the application's store and the process's
// one speech model holder, the speaker models from the models folder the user's settings name.
class CallPassService final : public FinalPassService {
public:
    CallPassService(MeetingStore& store, UserDefaults& defaults) : store_(store), defaults_(defaults) {}

    FinalPass::Outcome run(const Meeting& meeting, const FinalPass::Options& options,
                           const std::filesystem::path& scratchFolder, std::function<void(FinalPass::Progress)> progress,
                           std::function<void(const FinalPass::Outcome&)> afterSave, std::stop_token stop) override {
        // Read at each pass, so a source changed in the settings holds from the next one on.
        const SpeechModelDownload download(SpeechModelFiles::fromDefaults(defaults_));
        return CallPass::run(
            meeting, store_, QwenTranscriber::shared(), options, scratchFolder,
            [&progress](const CallPass::Progress& value) {
                if (progress)
                    progress(value);
            },
            afterSave, RoomPass::SpeakerModels::standard(download), std::move(stop));
    }

private:
    MeetingStore& store_;
    UserDefaults& defaults_;
};

} // namespace corvanel
