/*
 * Names the speakers of transcripts and keeps the remembered voices in step with those names. An
 * operation takes the store's lock, reads transcripts, voiceprints and voices through the store's
 * helpers, lets SpeakerNaming decide, and writes the result back. The helpers and the naming
 * pass's adapter run under that lock and must not take it again. Where both are written,
 * transcripts are saved before the remembered voices, so a failure on the voices leaves the new
 * names in the lines.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"
#include "CorvanelCore/Speakers/VoiceRecognition.h"

#include <algorithm>

namespace corvanel {

// The naming pass's reads and writes, over the store's helpers; used only while the store's lock is held.
class MeetingStore::NamingFiles : public NamingPassLibrary {
public:
    // Holds the store by reference, so it must not outlive it; the store makes one on the stack
    // for a single pass.
    explicit NamingFiles(MeetingStore& store) : store_(store) {}

protected:
    // The pass does without either file: it names the speakers afresh and takes the meeting it was given.
    std::optional<TranscriptDocument> previousTranscript(const Meeting& meeting) override {
        try {
            return store_.readTranscriptIfPresent(meeting.id);
        } catch (const std::exception& error) {
            logDropped("the previous transcript of " + meeting.id.uuidString() +
                           " could not be read, so the naming pass keeps none of its names",
                       error);
            return std::nullopt;
        }
    }
    std::optional<Meeting> storedMeeting(const Meeting& meeting) override {
        try {
            return store_.readMeeting(meeting.id);
        } catch (const std::exception& error) {
            logDropped("meeting.json of " + meeting.id.uuidString() +
                           " could not be read, so the naming pass uses the meeting it was given",
                       error);
            return std::nullopt;
        }
    }
    // Unlike the two reads above, the calls from here on catch nothing, so a failure reaches the
    // naming pass.
    std::vector<RememberedVoice> readRememberedVoices() override { return store_.loadRememberedVoices(); }
    std::vector<SpeakerNaming::RoomRecording> collectRoomVoiceprints(const Meeting& meeting) override {
        return store_.collectRoomVoiceprints(meeting.id);
    }
    std::optional<SpeakerActivity> speakerActivity(const Meeting& meeting) override {
        return store_.readSpeakerActivity(meeting);
    }
    void saveTranscript(const TranscriptDocument& document, const Meeting& meeting) override {
        store_.saveTranscript(document, meeting.id);
    }
    void saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) override {
        store_.writeVoiceprints(voiceprints, meeting);
    }
    void writeRememberedVoices(const std::vector<RememberedVoice>& voices) override {
        store_.writeRememberedVoices(voices);
    }

private:
    MeetingStore& store_;
};

// --- Helpers

std::optional<Meeting::Event> MeetingStore::storedEvent(const Meeting& meeting) {
    // The stored record comes first, as an event may have been recorded after the given meeting
    // was read. A stored record without an event falls back to the given meeting, as an unreadable
    // one does.
    try {
        Meeting stored = readMeeting(meeting.id);
        if (stored.event)
            return stored.event;
    } catch (const std::exception& error) {
        logDropped("meeting.json of " + meeting.id.uuidString() +
                       " could not be read, so its event is taken from the meeting given",
                   error);
    }
    return meeting.event;
}

// Lists the whole library and reads the voiceprints of each room recording in it. Deleted meetings
// are left out, and so is the given one, so that its voices are not matched against themselves.
std::vector<SpeakerNaming::RoomRecording> MeetingStore::collectRoomVoiceprints(const UUID& meetingID) {
    std::vector<SpeakerNaming::RoomRecording> rooms;
    for (const Meeting& meeting : scan(true).meetings) {
        if (meeting.isRoomRecording() && !meeting.deletedAt && meeting.id != meetingID)
            rooms.emplace_back(meeting, readVoiceprints(meeting));
    }
    return rooms;
}

// --- Operations

MeetingStore::NamingOutcome MeetingStore::saveProcessingTranscript(const TranscriptDocument& document,
                                                                   const Meeting& meeting,
                                                                   const VoiceprintMap& voiceprints,
                                                                   bool recognizesVoices,
                                                                   const std::set<SpeakerID>& firmlyNamed) {
    std::lock_guard lock(mutex_);
    NamingFiles files(*this);
    return files.saveProcessingTranscript(document, meeting, voiceprints, recognizesVoices, firmlyNamed);
}

MeetingStore::SpeakerRename MeetingStore::renameSpeaker(const SpeakerID& speaker, const std::string& to,
                                                        const Meeting& in, bool remembersVoice) {
    std::lock_guard lock(mutex_);
    // A transcript that cannot be read or decoded goes to the caller as its error: it is not "no
    // transcript", and the user is told why the name did not change.
    std::optional<TranscriptDocument> document = readTranscriptIfPresent(in.id);
    if (!document)
        return SpeakerRename::notFound;
    // Filled only for a room recording. If the user's chosen name is Ana, naming a voice Ana there
    // stores RememberedVoice::yourName, while in any other meeting Ana is stored as typed.
    std::optional<std::string> chosen;
    if (in.isRoomRecording()) {
        if (std::optional<RememberedVoice> you = rememberedYou())
            chosen = you->chosenName();
    }
    // Looked up before anything is written, so an unknown speaker leaves both files unchanged.
    auto info = document->speakers.find(speaker.rawValue);
    if (info == document->speakers.end())
        return SpeakerRename::notFound;

    // In a room, naming a voice after the user makes it the user.
    std::string name = chosen && SpeakerNaming::sameName(to, *chosen) ? std::string(RememberedVoice::yourName) : to;
    // The colour index is carried over, so the speaker keeps its colour under the new name.
    info->second = SpeakerInfo{name, info->second.colorIndex};
    saveTranscript(*document, in.id);
    if (!remembersVoice)
        return SpeakerRename::renamed;

    // The transcript is already saved, so any failure from here on, in reading as well as writing,
    // is reported as a voice not remembered and not thrown.
    try {
        std::vector<RememberedVoice> voices = loadRememberedVoices();
        VoiceprintMap voiceprints = readVoiceprints(in);
        std::optional<Voiceprint> voiceprint;
        if (auto found = voiceprints.find(speaker); found != voiceprints.end())
            voiceprint = found->second;
        // Learns under the stored name and not the typed one, so the user's own voice is not
        // remembered as a second person. A speaker without a voiceprint is passed on with none.
        writeRememberedVoices(SpeakerNaming::learnRenamedVoice(speaker, name, in.id, voiceprint, voices));
    } catch (const std::exception&) {
        // The lines keep their new name; only the voice is not remembered under it.
        return SpeakerRename::voiceNotRemembered;
    }
    return SpeakerRename::renamed;
}

bool MeetingStore::correctLines(const std::vector<UUID>& lines, const LineOwner& to, const Meeting& in) {
    // Nothing to correct is answered without waiting for the lock or reading a file.
    if (lines.empty())
        return false;
    std::lock_guard lock(mutex_);
    // As for renaming: a damaged transcript is an error for the caller, not a missing one.
    std::optional<TranscriptDocument> document = readTranscriptIfPresent(in.id);
    if (!document)
        return false;
    std::optional<std::string> chosen;
    if (in.isRoomRecording()) {
        if (std::optional<RememberedVoice> you = rememberedYou())
            chosen = you->chosenName();
    }
    // Changes the document in memory. It is saved only if a line really changed, so true means
    // that a new transcript was written.
    if (!SpeakerNaming::correctLines(lines, to, *document, in.isRoomRecording(), chosen))
        return false;
    saveTranscript(*document, in.id);
    return true;
}

std::vector<UUID> MeetingStore::renameVoice(const UUID& id, const std::string& to,
                                            const std::optional<std::string>& formerName) {
    std::lock_guard lock(mutex_);
    std::string name = trimmedText(to);
    // The user's own voice takes a separate path that touches no transcript, hence the empty list.
    // A name of spaces only is trimmed to nothing and ignored, and the voices are written only if
    // setYourName returns a changed list.
    if (id == RememberedVoice::yourID()) {
        // The user's own name is shown by the presentation, not stored in each meeting.
        if (!name.empty()) {
            if (auto changed = SpeakerNaming::setYourName(name, loadRememberedVoices()))
                writeRememberedVoices(*changed);
        }
        return {};
    }
    // Decides from the remembered voices whether there is anything to rename; without a result
    // neither the library nor a file is touched.
    std::optional<SpeakerNaming::Renaming> renaming =
        SpeakerNaming::makeRenaming(id, name, formerName, loadRememberedVoices());
    if (!renaming)
        return {};

    // Holds only the meetings whose transcript was saved. Deleted meetings are not skipped, so one
    // that is restored later shows the new name too.
    std::vector<UUID> rewritten;
    std::vector<std::string> collected;
    for (const Meeting& meeting : scan(true).meetings) {
        std::optional<TranscriptHeader> header = cachedTranscriptHeader(meeting.id);
        // The cached header is enough to rule out a meeting, so the full transcript and the
        // voiceprints are read only where a speaker may need the new name.
        if (!header || !SpeakerNaming::needsRenaming(header->speakers, *renaming))
            continue;
        std::optional<TranscriptDocument> document;
        try {
            document = readTranscriptIfPresent(meeting.id);
        } catch (const std::exception& error) {
            // One damaged transcript does not hold back the person's name everywhere else.
            logDropped("the transcript of " + meeting.id.uuidString() +
                           " could not be read, so it keeps the person's former name",
                       error);
        }
        if (!document)
            continue;
        // The collected list is shared by all the meetings in this loop and gathers what
        // finishRenaming needs afterwards.
        if (SpeakerNaming::applyRenaming(*document, meeting.id, readVoiceprints(meeting), collected, *renaming)) {
            saveTranscript(*document, meeting.id);
            rewritten.push_back(meeting.id);
        }
    }
    // Written once, after the loop. If saving a transcript throws above, the voices file stays as
    // it was, while the transcripts saved before it keep the new name.
    writeRememberedVoices(SpeakerNaming::finishRenaming(collected, *renaming));
    return rewritten;
}

// Gathers what is known about one meeting and leaves the choice to SpeakerNaming. If the voices
// cannot be read, the list stays empty and the other sources still give suggestions.
MeetingNameSuggestions MeetingStore::nameSuggestions(const Meeting& in) {
    std::lock_guard lock(mutex_);
    std::optional<Meeting::Event> event = storedEvent(in);
    std::optional<SpeakerActivity> activity = readSpeakerActivity(in);
    std::optional<TranscriptHeader> header = cachedTranscriptHeader(in.id);
    VoiceprintMap voiceprints = readVoiceprints(in);
    std::vector<RememberedVoice> voices;
    try {
        voices = loadRememberedVoices();
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, so no remembered voice is suggested", error);
    }
    // Missing activity or a missing event becomes an empty list. A missing transcript is passed as
    // no value, which stays distinct from a transcript without speakers.
    return SpeakerNaming::meetingSuggestions(
        activity ? activity->otherParticipantNames() : std::vector<std::string>{},
        header ? std::optional(header->speakers) : std::nullopt, voiceprints, voices,
        event ? event->invited : std::vector<std::string>{});
}

// Collects evidence for one person's name in two passes over the library: first the meetings the
// voice was learned from, then other meetings where an application showed a fitting name. The
// ranking comes last, once everything is tallied.
std::vector<MeetingStore::NameSuggestion> MeetingStore::nameSuggestions(const RememberedVoice& for_) {
    std::lock_guard lock(mutex_);
    std::vector<RememberedVoice> voices;
    try {
        voices = loadRememberedVoices();
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, so the suggestions recognise no other voice", error);
    }
    SpeakerNaming::Suggestions suggestions{for_, VoiceRecognition::recognizer(voices, VoiceRecognition::recognitionSpeech),
                                           {}, {}};
    // Tallied before the library is listed, so the aliases still count if listing it fails and
    // both loops below add nothing.
    for (const std::string& alias : for_.aliases)
        suggestions.tally(alias, suggestions.called);

    std::vector<Meeting> meetings;
    try {
        meetings = scan(true).meetings;
    } catch (const std::exception& error) {
        logDropped("the library could not be listed, so the suggestions use the person's own names only",
                   error);
    }
    // As a set, a meeting that gave several samples is added once. The second loop checks the same
    // set, so no meeting is counted in both passes.
    const std::set<UUID> learnedFrom = for_.meetingIDs();
    for (const UUID& id : learnedFrom) {
        auto meeting = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == id; });
        // The voice may have been learned from a meeting that is no longer listed. One that is
        // only marked as deleted still counts here, but not in the second pass.
        if (meeting == meetings.end())
            continue;
        std::optional<SpeakerActivity> activity = readSpeakerActivity(*meeting);
        suggestions.addMeeting(id, cachedTranscriptHeader(id),
                               activity ? activity->otherParticipantNames() : std::vector<std::string>{});
    }
    for (const Meeting& meeting : meetings) {
        if (learnedFrom.contains(meeting.id) || meeting.deletedAt)
            continue;
        // Only the header is read of most meetings; voiceprints only where an application showed a name
        // the person answers to.
        std::optional<TranscriptHeader> header = cachedTranscriptHeader(meeting.id);
        if (header && SpeakerNaming::appNamesVoice(*header, for_))
            suggestions.addRecognized(*header, readVoiceprints(meeting));
    }
    return SpeakerNaming::rankSuggestions(suggestions);
}

} // namespace corvanel
