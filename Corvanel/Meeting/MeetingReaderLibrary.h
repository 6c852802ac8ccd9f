#pragma once

#include <QMetaObject>
#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/LineOwner.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingNameSuggestions.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include <functional>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

// Where a meeting page's reader gets its transcript and name lists from, and where its speaker edits go:
// the session controller in the application, a fake in tests. Main thread only.
//
// The edits never fail towards the reader; they report their own failures through the controller's error
// message. Edits outlive the page that started them, so they run in the library's task group.
class MeetingReaderLibrary {
public:
    virtual ~MeetingReaderLibrary() = default;

    // The name the user goes by; none until they gave one.
    virtual const std::optional<std::string>& yourName() const noexcept = 0;
    // Calls `changed` on `context`'s thread whenever `yourName` changes, for as long as `context` lives.
    virtual QMetaObject::Connection observeYourName(QObject* context, std::function<void()> changed) = 0;

    // The meeting's transcript; none when it is missing or cannot be read or decoded.
    virtual Task<std::optional<TranscriptDocument>> transcript(UUID meetingID) = 0;
    // The names to offer when renaming the meeting's speakers; nothing that cannot be read.
    virtual Task<MeetingNameSuggestions> speakerNames(Meeting meeting) = 0;

    virtual Task<void> renameYou(std::string name) = 0;
    virtual Task<void> renameSpeaker(std::string speakerID, std::string name, UUID meetingID) = 0;
    virtual Task<void> correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting meeting) = 0;

    // The task group the edits run in.
    virtual TaskGroup& tasks() noexcept = 0;
};

} // namespace corvanel
