#pragma once

#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The live caption lines as a transcript: every remote voice that live identification named becomes the
// transcript speaker "live-" + its id, coloured in order of first appearance over all the lines, and a
// remote line nobody claimed goes to the remote speaker who was talking just before it.
struct LiveLines {
    using LiveSpeakers = std::map<UUID, SessionState::LiveSpeaker>;

    // The remote speaker of the last system line, in order of start.
    struct Remote {
        SpeakerID speaker;
        double end = 0;
        bool operator==(const Remote&) const = default;
    };

    // A system line starting at most this long after the last remote speaker stopped is still theirs.
    static constexpr double continuation = 4.0;

    TranscriptDocument document;
    // Live speaker id to transcript speaker id.
    std::map<std::string, std::string> speakerIDs;
    std::optional<Remote> lastRemote;

    // The lines from `first` on; colours count from the very first line whatever `first` is.
    LiveLines(const std::vector<Utterance>& lines, std::size_t first, const LiveSpeakers& speakers);

    // The lines with their speakers rewritten, in the given order; they are visited in order of start
    // (equal starts keep their order), and `lastRemote` follows the system lines.
    static std::vector<Utterance> resolveSpeakers(std::vector<Utterance> lines, const LiveSpeakers& speakers,
                                                  const std::map<std::string, std::string>& speakerIDs,
                                                  std::optional<Remote>& lastRemote);
};

} // namespace corvanel
