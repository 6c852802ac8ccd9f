#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Transcript/TranscriptText.h"
#include "Platform/Text/LocalCalendar.h"
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace corvanel {

// What one meeting row of the sidebar shows, worked out from the meeting, its search match and the pass
// queue's status for it, so that the rules can be driven without a view. The row's QML reads `properties()`.
struct MeetingRowState {
    using ProcessingStatus = SessionState::ProcessingStatus;

    // What stands at the end of the detail line.
    enum class Trailing { none, pill, count, duration };

    // What the rows share: the clock and calendar for the time texts, the locale, the script Chinese is
    // shown in, and the colour of highlighted words.
    struct Context {
        Date now;
        const platform::LocalCalendar* calendar = nullptr;
        std::string localeID; // empty: the user's
        std::optional<TranscriptText::ChineseScript> chineseScript;
        QColor highlight;
    };

    // The row's own inputs, as the list hands them in.
    struct Inputs {
        const Meeting* meeting = nullptr;
        bool showsDay = false;
        const MeetingSearchMatch* match = nullptr;
        const SearchQuery* query = nullptr;
        bool isSelected = false;
        bool showsAppIcon = true;
        // The queue's status when the queue processes the meeting and has one.
        const ProcessingStatus* status = nullptr;
        // Processed by the queue or being recorded: "Transcribe Again" and "Delete…" are off.
        bool isBusy = false;
    };

    UUID id;
    QString title;           // plain text
    QString titleMarkup;     // StyledText with the matched words highlighted; empty when the name did not match
    QString timeText;
    Trailing trailing = Trailing::none;
    QString trailingText;    // the count or the duration
    QString pillTitle;       // for `pill`
    QString pillHelp;
    bool hasProcessing = false;
    std::optional<double> fraction;
    bool ringSpins = false;
    bool ringLightIsOff = false;
    QString stageTitle;
    QString percentText;     // empty without a fraction
    bool hasMatchLine = false;
    QString matchMarkup;     // StyledText
    QString matchText;       // the same excerpt as plain text, for screen readers
    bool isSelected = false;
    bool isBusy = false;
    bool showsAppIcon = true;
    QVariantMap appMeeting;  // what MeetingAppIcon takes
    QString accessibleName;  // the row is one element, named from its texts

    static MeetingRowState make(const Inputs& inputs, const Context& context);

    // The processing status a row shows: the queue's entry, only while the queue processes the meeting.
    static const ProcessingStatus* statusFor(const UUID& meeting, const std::set<UUID>& processing,
                                             const std::map<UUID, ProcessingStatus>& statuses);
    // The title of the meeting being recorded: the first listed meeting with that id; none before the
    // recording has its meeting or while the list does not hold it yet.
    static std::optional<std::string> liveTitle(const std::vector<Meeting>& meetings, const std::optional<UUID>& recorded);

    // "Not transcribed" and "No playback" with their help; none for "enhanced".
    struct Pill {
        QString title;
        QString help;
    };
    static std::optional<Pill> pill(Meeting::State state);

    // The row in the form its QML reads: every field above under its own name, `trailing` as "none",
    // "pill", "count" or "duration", `fraction` a number or undefined.
    QVariantMap properties() const;
};

} // namespace corvanel
