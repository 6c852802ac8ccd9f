#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <exception>
#include <optional>
#include <set>
#include <vector>

namespace corvanel {

// What the naming pass reads from and writes to the library when a final pass saves its transcript. The
// store implements it over its files; tests put a recording fake in its place to see the order of the
// reads and writes, and to fail any of them.
class NamingPassLibrary {
public:
    // How the remembered voices fared. The transcript itself is either saved or the save threw.
    struct Outcome {
        // Why voices.json could not be read (it is then left exactly as it was and nothing is learned),
        // or why the voices learned could not be written; empty when neither happened.
        std::exception_ptr rememberedVoicesError;
        bool rememberedVoicesWritten = false;
    };

    virtual ~NamingPassLibrary() = default;

    // Names the document's speakers and saves it with its voiceprints and what the library learned of
    // voices. Throws only when the transcript cannot be written; nothing else is written then, and the
    // voiceprints of the transcript before stay beside it.
    Outcome saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                     const VoiceprintMap& voiceprints, bool recognizesVoices,
                                     const std::set<SpeakerID>& firmlyNamed);

protected:
    // Absent when there is none or it cannot be read; never throws.
    virtual std::optional<TranscriptDocument> previousTranscript(const Meeting& meeting) = 0;
    // The meeting as stored; absent when it cannot be read. Never throws.
    virtual std::optional<Meeting> storedMeeting(const Meeting& meeting) = 0;
    // Empty when there is no voices.json; throws when it cannot be read or decoded.
    virtual std::vector<RememberedVoice> readRememberedVoices() = 0;
    // The library's other room recordings that are not deleted, with their voiceprints. Throws when the
    // library cannot be listed.
    virtual std::vector<SpeakerNaming::RoomRecording> collectRoomVoiceprints(const Meeting& meeting) = 0;
    virtual std::optional<SpeakerActivity> speakerActivity(const Meeting& meeting) = 0;
    virtual void saveTranscript(const TranscriptDocument& document, const Meeting& meeting) = 0;
    // An empty map removes the file.
    virtual void saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) = 0;
    virtual void writeRememberedVoices(const std::vector<RememberedVoice>& voices) = 0;
};

} // namespace corvanel
