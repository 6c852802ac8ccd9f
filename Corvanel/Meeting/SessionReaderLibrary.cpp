#include "Corvanel/Meeting/SessionReaderLibrary.h"

#include "Corvanel/Session/SessionController.h"

namespace corvanel {

const std::optional<std::string>& SessionReaderLibrary::yourName() const noexcept { return session_.yourName(); }

QMetaObject::Connection SessionReaderLibrary::observeYourName(QObject* context, std::function<void()> changed) {
    return QObject::connect(&session_, &SessionController::yourNameChanged, context, std::move(changed));
}

Task<std::optional<TranscriptDocument>> SessionReaderLibrary::transcript(UUID meetingID) {
    // A transcript that is missing, unreadable or undecodable reads as none.
    auto read = [&store = session_.store(), meetingID] { return store.transcript(meetingID); };
    co_return co_await inBackground(session_.mainQueue(), session_.background(), std::move(read));
}

Task<MeetingNameSuggestions> SessionReaderLibrary::speakerNames(Meeting meeting) {
    // Named before it is awaited: g++ 12 may copy a temporary of an awaited call bitwise into the frame.
    auto read = [&store = session_.store(), meeting] { return store.nameSuggestions(meeting); };
    co_return co_await inBackground(session_.mainQueue(), session_.background(), std::move(read));
}

Task<void> SessionReaderLibrary::renameYou(std::string name) { return session_.renameYou(std::move(name)); }

Task<void> SessionReaderLibrary::renameSpeaker(std::string speakerID, std::string name, UUID meetingID) {
    return session_.renameSpeaker(std::move(speakerID), std::move(name), meetingID);
}

Task<void> SessionReaderLibrary::correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting meeting) {
    return session_.correctParagraph(std::move(lineIDs), std::move(to), std::move(meeting));
}

TaskGroup& SessionReaderLibrary::tasks() noexcept { return session_.tasks(); }

} // namespace corvanel
