#include "Corvanel/Session/SessionController.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace corvanel {

// Keeping a meeting's stored record in step with what is learned during and after its recording. Every
// store call runs on a background thread, and a store failure ends the operation with false (or a log
// line) rather than reaching the user.

namespace {

std::string shortMatchedID(const UUID& id) { return id.uuidString().substr(0, 8); }

std::optional<std::string> knownKind(const std::optional<std::string>& app) {
    if (app && MeetingAppDetector::kindFromRawValue(*app))
        return app;
    return std::nullopt;
}

struct TitleChoice {
    std::string title;
    std::optional<Meeting::Origin> origin;
};

// Which origin the title follows and what the title is; reads the meeting's activity and transcript.
TitleChoice chooseTitle(MeetingStore& store, const Meeting& meeting, std::optional<Meeting::Origin> given) {
    std::optional<SpeakerActivity> activity = store.speakerActivity(meeting);
    std::optional<Meeting::Origin> origin;
    bool mayBorrowBundleID = false;
    if (given) {
        origin = given;
        mayBorrowBundleID = !given->bundleID;
    } else if (meeting.origin) {
        origin = meeting.origin;
    } else if (activity) {
        origin = Meeting::Origin{activity->app, std::nullopt, std::nullopt};
        mayBorrowBundleID = true;
    }
    if (mayBorrowBundleID && meeting.origin && meeting.origin->app == origin->app)
        origin->bundleID = meeting.origin->bundleID;

    // The people of an accepted offer's title come first and stay; those heard are added after them, one
    // whose name folds like an accepted one's (as the meeting application's readings are told apart) being
    // that person.
    const std::vector<std::string> accepted = meeting.acceptedParticipants.value_or(std::vector<std::string>{});
    auto withAccepted = [&accepted](const std::vector<std::string>& heard) {
        std::vector<std::string> all = accepted;
        std::unordered_set<std::string> folded;
        for (const std::string& name : accepted)
            folded.insert(platform::UnicodeText::folded(name));
        for (const std::string& name : heard)
            if (folded.insert(platform::UnicodeText::folded(name)).second)
                all.push_back(name);
        return all;
    };
    std::optional<std::string> names;
    std::vector<std::string> speaking = activity ? activity->speakingTimes() : std::vector<std::string>{};
    if (!speaking.empty()) {
        names = MeetingTitles::participantListTitle(withAccepted(speaking), 0);
    } else if (std::optional<TranscriptDocument> transcript = store.transcript(meeting.id)) {
        TranscriptPresentation::Options options;
        options.defaultNames = defaultSpeakerNames(std::nullopt);
        TranscriptPresentation presentation(*transcript, options);
        TranscriptPresentation::Participants participants = presentation.participants();
        names = MeetingTitles::participantListTitle(withAccepted(participants.names), participants.unnamed);
    }
    if (!names && !accepted.empty())
        names = MeetingTitles::participantListTitle(accepted, 0);

    if (origin && origin->name)
        return {*origin->name, origin};
    if (meeting.event && !meeting.event->title.empty())
        return {meeting.event->title, origin};
    std::optional<MeetingAppDetector::Kind> kind =
        origin && origin->app ? MeetingAppDetector::kindFromRawValue(*origin->app) : std::nullopt;
    std::string base = kind ? MeetingTitles::defaultMeetingTitle(*kind)
                            : MeetingTitles::timeOfDayMeetingTitle(meeting.createdAt, platform::LocalCalendar());
    return {MeetingTitles::titleWithParticipants(base, names), origin};
}

} // namespace

Task<bool> SessionController::refreshAutomaticTitle(UUID meetingID, std::optional<Meeting::Origin> origin,
                                                    bool refreshesList) {
    std::optional<Meeting> meeting;
    try {
        auto read = [&store = store_, meetingID] { return store.meeting(meetingID); };
        meeting = co_await inBackground(mainQueue(), background_, std::move(read));
    } catch (const std::exception&) {
        // A meeting that does not read keeps its title; the library list reports the folder.
        co_return false;
    }
    // Once the user chose a title, nothing the system learns later replaces it.
    if (!meeting->automaticTitle || meeting->title != *meeting->automaticTitle)
        co_return false;
    bool changed = false;
    try {
        auto apply = [&store = store_, meeting = *meeting, origin] {
            TitleChoice choice = chooseTitle(store, meeting, origin);
            return store.replaceAutomaticTitle(meeting.id, *meeting.automaticTitle, choice.title, choice.origin);
        };
        changed = co_await inBackground(mainQueue(), background_, std::move(apply));
    } catch (const std::exception& error) {
        FileLog::write(std::string("library: could not apply an automatic title — ") + error.what());
        co_return false;
    }
    if (changed && refreshesList)
        co_await refreshMeeting(meetingID);
    co_return changed;
}

Task<bool> SessionController::matchCalendarEvent(UUID meetingID, std::vector<std::string> heard) {
    if (services_.calendar->access() != CalendarService::Access::allowed)
        co_return false;
    std::optional<bool> changed;
    std::optional<Meeting::Event> event;
    try {
        auto match = [&store = store_, calendar = services_.calendar, meetingID, heard = std::move(heard)] {
            Meeting meeting = store.meeting(meetingID);
            CalendarService::Recording recording{meeting.createdAt, meeting.endedAt(),
                                                 meeting.origin ? knownKind(meeting.origin->app) : std::nullopt,
                                                 std::nullopt, heard};
            double length = std::max(0.0, meeting.endedAt().timeIntervalSince(meeting.createdAt));
            std::optional<Meeting::Event> found = calendar->bestEvent(
                recording, meeting.createdAt.addingTimeInterval(-10800), meeting.createdAt.addingTimeInterval(length + 3600));
            return std::make_pair(store.recordEvent(found, meetingID), found);
        };
        auto [wrote, stored] = co_await inBackground(mainQueue(), background_, std::move(match));
        changed = wrote;
        event = std::move(stored);
    } catch (const std::exception& error) {
        FileLog::write("calendar: " + shortMatchedID(meetingID) + " could not be matched \u2014 " + error.what());
        co_return false;
    }
    if (*changed)
        FileLog::write("calendar: " + shortMatchedID(meetingID) +
                       (event ? " is a calendar event" : " is no calendar event"));
    co_return *changed;
}

Task<void> SessionController::saveSpeakerActivity(SpeakerActivity activity, UUID meetingID) {
    // Moving it by the origin again would place everything that much early. Looks before the first frame
    // all fall at 0; what they left empty is dropped.
    SpeakerActivity stored = activity.shifted(0).withParticipantKeys();
    try {
        auto write = [&store = store_, stored = std::move(stored), meetingID] {
            Meeting meeting;
            meeting.id = meetingID;
            store.saveSpeakerActivity(stored, meeting);
        };
        co_await inBackground(mainQueue(), background_, std::move(write));
    } catch (const std::exception& error) {
        FileLog::write(std::string("speakers: could not save what the meeting app showed — ") + error.what());
    }
}

bool SessionController::isMeetingFolderGone(const UUID& meetingID, const std::filesystem::path& libraryRoot) {
    std::error_code failed;
    return !std::filesystem::exists(libraryRoot / (meetingID.uuidString() + ".meeting"), failed);
}

} // namespace corvanel
