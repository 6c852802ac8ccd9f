/*
 * Gathers what the live header shows into one snapshot, taken from the session controller, the
 * recording under way and the stored settings, and announces a change only when the new snapshot
 * differs from the last. Signals from these sources lead to the same full reread, so no handler
 * has to know which part changed. The recording is a separate object that comes and goes, so its
 * signals are connected anew whenever the controller reports another one. The pill rules work from
 * their arguments alone, while the actions at the end pass the user's presses on to the session.
 */
#include "Corvanel/Live/LiveHeaderModel.h"

#include "Corvanel/Session/LiveCaptions.h"
#include "Corvanel/Session/RecordingPresses.h"
#include "Corvanel/Session/RecordingSession.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Session/TogglePause.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "Platform/Text/LocaleDisplayName.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

QString text(const char* key) { return QCoreApplication::translate("LiveHeader", key); }
QString text(const std::string& value) { return QString::fromStdString(value); }

// The date counts seconds with a fraction and Qt wants whole milliseconds. Rounding goes to the
// nearest one: 12.3456 s becomes 12346 ms, where a bare cast would cut it to 12345.
QDateTime headerDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)));
}

// "en_US" and "en-US" are both English; the language is what comes before the first separator.
std::string languageCode(const std::string& identifier) {
    // Without a separator `find_first_of` gives `npos` and the whole identifier is kept.
    // "zh-Hans-CN" gives "zh"; an identifier that starts with a separator gives an empty string,
    // which the caller has to handle.
    return identifier.substr(0, identifier.find_first_of("_-@."));
}

} // namespace

LiveHeaderModel::LiveHeaderModel(SessionController& session, QObject* parent) : QObject(parent), session_(session) {
    auto state = [this] { readState(); };
    // The braced list works only while these signals share one pointer type, so a signal with
    // other parameters needs its own `connect`.
    for (auto signal : {&SessionController::phaseChanged, &SessionController::isPausedChanged,
                        &SessionController::effectiveRecordingStartChanged, &SessionController::liveMeetingIDChanged,
                        &SessionController::leavesOutMutedMicrophoneNowChanged, &SessionController::meetingsChanged,
                        &SessionController::localeIdentifierChanged})
        connect(&session_, signal, this, state);
    connect(&session_, &SessionController::recordingChanged, this, [this] {
        // The new recording has to be followed here, or its later pause, caption and naming
        // changes would never reach the header.
        followRecording();
        readState();
    });
    // The muted-microphone setting and the note's dismissal can change in the settings or another window.
    if (UserDefaults* defaults = session_.services().defaults)
        defaultsWatch_.emplace(*defaults,
                               std::vector<std::string>{understandsLiveCaptionsKey,
                                                        SessionController::leavesOutMutedMicrophoneKey},
                               session_.mainQueue(), [this] {
                                   // The callback is not told which of the two keys changed, so it
                                   // rereads both values. The reread that finds nothing new emits
                                   // nothing.
                                   readUnderstood();
                                   readState();
                               });
    // Signals report only later changes, so a recording that already runs when the model is made
    // is picked up here.
    followRecording();
    readUnderstood();
    readState();
}

LiveHeaderModel::~LiveHeaderModel() = default;

LevelHistory* LiveHeaderModel::levelHistory() const { return &session_.levelHistory(); }

// Stores the choice and updates the member. The defaults watch may report the same write, but
// whichever comes second finds the value already in place, so the signal goes out once. With no
// defaults, the choice lasts as long as this model.
void LiveHeaderModel::setUnderstandsLiveCaptions(bool understood) {
    if (UserDefaults* defaults = session_.services().defaults)
        defaults->set(understandsLiveCaptionsKey, understood);
    if (understood == understandsLiveCaptions_)
        return;
    understandsLiveCaptions_ = understood;
    emit understandsLiveCaptionsChanged();
}

void LiveHeaderModel::readUnderstood() {
    const UserDefaults* defaults = session_.services().defaults;
    // Missing defaults and a key that was never written both read as not yet understood.
    const bool understood = defaults && defaults->boolean(understandsLiveCaptionsKey).value_or(false);
    if (understood == understandsLiveCaptions_)
        return;
    understandsLiveCaptions_ = understood;
    emit understandsLiveCaptionsChanged();
}

// --- The rules.

QString LiveHeaderModel::captionLanguageName(const std::string& localeIdentifier, const std::string& currentLocale) {
    // Names the language without its region: "de_CH" is looked up as "de". When there is no
    // language part or no name for it, the raw identifier is shown, so the label isn't blank for
    // an unknown language.
    const std::string language = languageCode(localeIdentifier);
    if (!language.empty())
        if (auto name = platform::localeDisplayName(language, currentLocale))
            return text(*name);
    return text(localeIdentifier);
}

QString LiveHeaderModel::appName(const std::string& rawKind) {
    // A kind the detector does not know is shown by its raw value.
    if (auto kind = MeetingAppDetector::kindFromRawValue(rawKind))
        return QString::fromUtf8(MeetingAppDetector::displayName(*kind));
    return text(rawKind);
}

std::optional<LiveHeaderModel::Pill> LiveHeaderModel::captionsPill(LiveCaptionState state, bool followLanguages,
                                                                    const std::string& localeIdentifier,
                                                                    const std::string& currentLocale) {
    switch (state) {
    case LiveCaptionState::inactive:
        return std::nullopt;
    case LiveCaptionState::preparing:
        return Pill{text("Captions starting"), QStringLiteral("hourglass"), false, {}};
    case LiveCaptionState::ready:
        if (followLanguages)
            return Pill{text("Live captions"), QStringLiteral("captions.bubble"), false,
                        text("Live captions follow whatever language is spoken, as the final transcript does.")};
        {
            // The explanation names the full locale, region included, while the pill's title below
            // names the bare language to stay short.
            const QString fullName =
                text(platform::localeDisplayName(localeIdentifier, currentLocale).value_or(localeIdentifier));
            return Pill{text("Live captions · %1").arg(captionLanguageName(localeIdentifier, currentLocale)),
                        QStringLiteral("captions.bubble"), false,
                        text("Live captions use %1 until Corvanel’s speech model is downloaded. The final transcript "
                             "detects languages automatically.")
                            .arg(fullName)};
        }
    case LiveCaptionState::unavailable:
        return Pill{text("Captions paused"), QStringLiteral("captions.bubble"), true,
                    text("Live captions stopped, but recording continues. The full transcript is written when you "
                         "stop.")};
    }
    return std::nullopt;
}

std::optional<LiveHeaderModel::Pill> LiveHeaderModel::namingPill(const MeetingAppReading& reading) {
    using Kind = MeetingAppReading::Kind;
    switch (reading.kind) {
    case Kind::off:
    case Kind::looking:
        return std::nullopt;
    case Kind::needsPermission:
        return Pill{text("Allow Corvanel to name people"), QStringLiteral("person.2"), true,
                    text("Corvanel can name people from the meeting app once it may read the meeting window. Until "
                         "then, voices alone name them."),
                    true};
    case Kind::reading:
        // Only this case goes on to look at the status; the others have already returned.
        break;
    }
    const auto& status = reading.status;
    if (!status.isVisible)
        return std::nullopt;
    const QString app = appName(status.app);
    // No participants value means the app's speakers cannot be seen, which differs from a count of
    // zero: that one goes on and reads "0 people".
    if (!status.participants)
        return Pill{text("Names by voice"), QStringLiteral("waveform"), false,
                    text("Corvanel can’t see whom %1 shows speaking, so it tells people apart by their voices. Name "
                         "someone once, and Corvanel recognizes them in later meetings.")
                        .arg(app)};
    const std::int64_t count = *status.participants;
    // Each `arg` fills the lowest numbered place left, so the app goes in before the count.
    const QString title = count == 1 ? text("Names from %1 · 1 person").arg(app)
                                     : text("Names from %1 · %2 people").arg(app).arg(count);
    return Pill{title, QStringLiteral("person.2"), false,
                text("Corvanel reads whom %1 shows speaking to name people in the transcript. It reads only the "
                     "meeting window.")
                    .arg(app)};
}

// --- Reading the controller.

const Meeting* LiveHeaderModel::meeting() const {
    // The result points into the controller's list, so it is for immediate use. Anything that runs
    // later must copy what it needs, as `commitTitle` does.
    const auto id = session_.liveMeetingID();
    if (!id)
        return nullptr;
    const auto& meetings = session_.meetings();
    auto found = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == *id; });
    return found == meetings.end() ? nullptr : &*found;
}

void LiveHeaderModel::followRecording() {
    RecordingSession* recording = session_.recording();
    // Connecting the same recording twice would run `readState` twice for each signal.
    if (recording == followed_)
        return;
    if (followed_)
        disconnect(followed_, nullptr, this, nullptr);
    followed_ = recording;
    if (!recording)
        return;
    auto state = [this] { readState(); };
    connect(recording, &RecordingSession::pausedAtChanged, this, state);
    connect(recording, &RecordingSession::isChangingPauseChanged, this, state);
    connect(recording, &RecordingSession::isReconnectingChanged, this, state);
    connect(recording, &RecordingSession::meetingChanged, this, state);
    connect(recording, &RecordingSession::meetingAppReadingChanged, this, state);
    connect(&recording->captions, &LiveCaptions::stateChanged, this, state);
    connect(&recording->captions, &LiveCaptions::followLanguagesChanged, this, state);
    // Forgetting a destroyed recording keeps the next call from disconnecting a dead object, or
    // from mistaking a new recording at the same address for the one already followed.
    connect(recording, &QObject::destroyed, this, [this, recording] {
        if (followed_ == recording)
            followed_ = nullptr;
    });
}

void LiveHeaderModel::readState() {
    // Starts from defaults rather than from the last state, so whatever does not apply now, such
    // as the pills once the recording is gone, clears itself.
    State state;
    RecordingSession* recording = session_.recording();
    state.hasRecording = recording != nullptr;
    state.isPaused = session_.isPaused();
    if (auto start = session_.effectiveRecordingStart())
        state.recordingStart = headerDateTime(*start);
    if (recording && recording->pausedAt())
        state.pausedAt = headerDateTime(*recording->pausedAt());
    state.isChangingPause = recording && recording->isChangingPause();
    state.isReconnecting = recording && recording->isReconnecting();
    if (recording) {
        const LiveCaptions& captions = recording->captions;
        state.captions = captionsPill(captions.state(), captions.followLanguages(), session_.localeIdentifier(),
                                      QLocale().name().toStdString())
                             .value_or(Pill{});
        state.showsCaptionsNote =
            captions.state() == LiveCaptionState::preparing || captions.state() == LiveCaptionState::ready;
        const MeetingAppReading& reading = recording->meetingAppReading();
        state.naming = namingPill(reading).value_or(Pill{});
        const UserDefaults* defaults = session_.services().defaults;
        const bool leavesOut = defaults && SessionController::leavesOutMutedMicrophone(*defaults);
        // At most one of the two names is set: the first when the user is muted in the app, the
        // second when the app's mute state cannot be told. Known to be unmuted, neither is.
        if (leavesOut && reading.kind == MeetingAppReading::Kind::reading) {
            if (reading.status.isSelfMuted)
                state.mutedMeetingApp = appName(reading.status.app);
            else if (!reading.status.isMuteKnown)
                state.muteUnseenMeetingApp = appName(reading.status.app);
        }
    }
    if (const Meeting* found = meeting()) {
        state.hasMeeting = true;
        state.meetingTitle = text(found->title);
    }
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

// --- Actions.

void LiveHeaderModel::togglePause() { startTogglePause(session_); }

void LiveHeaderModel::stop() { pressStop(session_); }

// Returns the text the title field should show. With "Standup" stored, blank input gives "Standup"
// back, and " Standup " starts no rename. A real change returns at once, before the rename has
// finished.
QString LiveHeaderModel::commitTitle(const QString& typed) {
    const Meeting* found = meeting();
    if (!found)
        return typed;
    const QString stored = text(found->title);
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return stored;
    if (trimmed == stored)
        return typed;
    // The task may outlive this model and the found meeting, so it holds the session by reference
    // and its own copies of the id and title, not `this`.
    session_.tasks().start([&session = session_, id = found->id, title = trimmed.toStdString()](std::stop_token) {
        return session.renameMeeting(id, title);
    });
    return typed;
}

void LiveHeaderModel::askToNamePeople() {
    // The guide is an optional hook; while none is set, the press does nothing.
    if (startAccessibilityGuide)
        startAccessibilityGuide();
}

void LiveHeaderModel::setPageOnScreen(bool onScreen) {
    session_.setCaptionViewer(onScreen, SessionState::CaptionViewer::recordingPage);
}

} // namespace corvanel
