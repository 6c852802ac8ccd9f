#include "CorvanelCore/MeetingApps/MeetingSnapshot.h"

namespace corvanel {

MeetingSnapshot::MeetingSnapshot(MeetingAppDetector::Kind app, std::vector<Participant> participants,
                                 std::set<std::string> speaking, bool inferred,
                                 std::optional<bool> isSelfMuted)
    : app(app), participants(std::move(participants)), speaking(std::move(speaking)), inferred(inferred),
      isSelfMuted(isSelfMuted) {
    if (this->isSelfMuted)
        return;
    for (const Participant& participant : this->participants) {
        if (participant.isSelf) {
            this->isSelfMuted = participant.isMuted;
            return;
        }
    }
}

} // namespace corvanel
