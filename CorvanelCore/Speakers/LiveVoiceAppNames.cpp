/*
 * Adds up seconds per voice and participant as lines come in, and picks a clear leader on request.
 * speaker works the answer out anew from the tallies that note fills, so a later line can change a
 * name or take it back.
 */
#include "CorvanelCore/Speakers/LiveVoiceAppNames.h"

namespace corvanel {

namespace {

constexpr double leastSeconds = 3;
constexpr double leastShare = 0.6;
constexpr double leadOverRunnerUp = 2;

} // namespace

void LiveVoiceAppNames::note(std::int64_t voice, const SpeakerActivity::ShownSpeaker& participant, double seconds) {
    // Written as a negation so that NaN is turned away too.
    if (!(seconds > 0))
        return;
    Tally& tally = shown[voice][participant.id];
    tally.name = participant.name;
    tally.seconds += seconds;
}

std::optional<SpeakerActivity::ShownSpeaker> LiveVoiceAppNames::speaker(std::int64_t voice) const {
    auto found = shown.find(voice);
    if (found == shown.end() || found->second.empty())
        return std::nullopt;
    // The map runs in ascending id order, so on equal seconds the first one seen stays the leader.
    const std::pair<const std::string, Tally>* top = nullptr;
    double total = 0, runnerUp = 0;
    for (const auto& entry : found->second) {
        total += entry.second.seconds;
        if (!top || entry.second.seconds > top->second.seconds) {
            if (top)
                runnerUp = top->second.seconds;
            top = &entry;
        } else if (entry.second.seconds > runnerUp) {
            runnerUp = entry.second.seconds;
        }
    }
    const double seconds = top->second.seconds;
    // Tallies of 4 s and 2 s give a name: 4 reaches 3, 3.6 and 4. Tallies of 4 s and 2.5 s give
    // none, since 4 is below 5.
    if (seconds < leastSeconds || seconds < leastShare * total || (found->second.size() > 1 && seconds < leadOverRunnerUp * runnerUp))
        return std::nullopt;
    return SpeakerActivity::ShownSpeaker{top->first, top->second.name};
}

} // namespace corvanel
