/*
 * Names a new transcript's speakers in memory first, then writes the transcript, its voiceprints
 * and the remembered voices, in that order. One pass object carries the document and the voices
 * through the naming steps, and each step works on what the earlier ones left there. Trouble with
 * the remembered voices is kept in the outcome, while a failed transcript save leaves by exception
 * before the two later writes.
 */
#include "CorvanelCore/Library/NamingPassLibrary.h"

#include "CorvanelCore/Logging/FileLog.h"

namespace corvanel {

NamingPassLibrary::Outcome NamingPassLibrary::saveProcessingTranscript(const TranscriptDocument& document,
                                                                       const Meeting& meeting,
                                                                       const VoiceprintMap& voiceprints,
                                                                       bool recognizesVoices,
                                                                       const std::set<SpeakerID>& firmlyNamed) {
    Outcome outcome;
    const bool inRoom = SpeakerNaming::isInRoom(meeting);
    // Read before the save below, which would otherwise replace the names and corrections to be
    // carried over.
    std::optional<TranscriptDocument> previous = previousTranscript(meeting);

    // The event as stored wins: the calendar may have been matched since the caller's copy was taken.
    std::optional<Meeting::Event> event = meeting.event;
    // The id must match too, and a stored meeting without an event leaves the caller's event in
    // use.
    if (auto stored = storedMeeting(meeting); stored && stored->id == meeting.id && stored->event)
        event = stored->event;
    std::optional<std::string> otherPerson = event ? event->otherPerson : std::nullopt;

    std::vector<RememberedVoice> read;
    bool voicesRead = true;
    // Naming the other person of an event uses these voices too, so they are read even with
    // recognition off.
    if (recognizesVoices || otherPerson) {
        try {
            read = readRememberedVoices();
        } catch (...) {
            outcome.rememberedVoicesError = std::current_exception();
            voicesRead = false;
        }
    }

    // The voices go in twice, once as read and once as the copy to be changed, so that the end can
    // tell whether anything was learned. After a failed read learning is off, which keeps an empty
    // list from replacing voices.json.
    SpeakerNaming::Pass pass{document, read, read, recognizesVoices && voicesRead, meeting, voiceprints};
    if (previous)
        SpeakerNaming::carryNames(*previous, pass);
    if (recognizesVoices && !voiceprints.empty())
        SpeakerNaming::applyNames(VoiceRecognition::names(voiceprints, pass.read, inRoom), pass);
    if (previous)
        SpeakerNaming::carryCorrections(*previous, pass, inRoom);
    if (pass.learns) {
        std::vector<RememberedVoice> voices =
            SpeakerNaming::tidyRemembered(SpeakerNaming::learnVoices(pass.read, meeting, pass, voiceprints, firmlyNamed));
        if (SpeakerNaming::updateRemembered(pass.document, voiceprints, voices))
            voices = SpeakerNaming::tidyRemembered(voices);
        // Set before the steps below, so that they work with the voices just learned.
        pass.remembered = std::move(voices);
    }
    if (SpeakerNaming::seeksYourVoice(pass)) {
        std::optional<std::vector<SpeakerNaming::RoomRecording>> rooms;
        try {
            rooms = collectRoomVoiceprints(meeting);
        } catch (...) {
            // Without the other room recordings the user's voice is simply not sought this time.
        }
        if (rooms)
            SpeakerNaming::nameYouFromRooms(*rooms, pass);
    }
    if (otherPerson) {
        std::optional<SpeakerActivity> activity = speakerActivity(meeting);
        // Two other names in the activity make this true; one name, or no activity at all, leaves
        // it false.
        bool several = activity && activity->otherParticipantNames().size() > 1;
        SpeakerNaming::nameOtherPerson(*otherPerson, pass.document, pass.voiceprints, several, pass.remembered,
                                       inRoom);
    }

    // The transcript goes first: until it is written, the voiceprints on disk still belong to the
    // transcript on disk.
    saveTranscript(pass.document, meeting);
    try {
        saveVoiceprints(voiceprints, meeting);
    } catch (const std::exception& error) {
        FileLog::write("library: the voiceprints of " + meeting.id.uuidString() +
                       " could not be saved, so the old ones are removed \u2014 " + error.what());
        // Voiceprints of the replaced transcript would give its voices to the new speakers: better none.
        try {
            saveVoiceprints({}, meeting);
        } catch (const std::exception& again) {
            FileLog::write("library: the old voiceprints of " + meeting.id.uuidString() +
                           " could not be removed either \u2014 " + again.what());
        }
    }
    // Unchanged voices are not written again, and then rememberedVoicesWritten stays false.
    if (pass.learns && pass.remembered != pass.read) {
        try {
            writeRememberedVoices(pass.remembered);
            outcome.rememberedVoicesWritten = true;
        } catch (...) {
            outcome.rememberedVoicesError = std::current_exception();
        }
    }
    return outcome;
}

} // namespace corvanel
