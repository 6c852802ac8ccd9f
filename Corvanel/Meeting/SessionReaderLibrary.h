#pragma once

#include "Corvanel/Meeting/MeetingReaderLibrary.h"

namespace corvanel {

class SessionController;

// The session controller as a meeting reader's library: the user's name and its signal, the transcript
// and the name lists read from the controller's store on a background thread, and the controller's own
// speaker edits, in its task group. Main thread; the controller outlives it.
class SessionReaderLibrary final : public MeetingReaderLibrary {
public:
    explicit SessionReaderLibrary(SessionController& session) : session_(session) {}

    const std::optional<std::string>& yourName() const noexcept override;
    QMetaObject::Connection observeYourName(QObject* context, std::function<void()> changed) override;
    Task<std::optional<TranscriptDocument>> transcript(UUID meetingID) override;
    Task<MeetingNameSuggestions> speakerNames(Meeting meeting) override;
    Task<void> renameYou(std::string name) override;
    Task<void> renameSpeaker(std::string speakerID, std::string name, UUID meetingID) override;
    Task<void> correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting meeting) override;
    TaskGroup& tasks() noexcept override;

private:
    SessionController& session_;
};

} // namespace corvanel
