#pragma once

#include "Corvanel/Session/FinalPass.h"
#include "CorvanelCore/Model/Meeting.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace corvanel {

// The final pass of a recorded meeting: turns its tracks into a transcript saved through the store.
class FinalPassService {
public:
    virtual ~FinalPassService() = default;
    // Throws on failure (the earlier transcript stays) and CancellationError once `stop` is requested.
    // `progress` may be called from any thread. `afterSave` is called once, on the pass's thread, right
    // after the transcript was saved, and returns when the controller has taken the outcome in.
    virtual FinalPass::Outcome run(const Meeting& meeting, const FinalPass::Options& options,
                                   const std::filesystem::path& scratchFolder,
                                   std::function<void(FinalPass::Progress)> progress,
                                   std::function<void(const FinalPass::Outcome&)> afterSave, std::stop_token stop) = 0;
};

} // namespace corvanel
