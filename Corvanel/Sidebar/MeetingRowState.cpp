/*
 * Folds a meeting, its search match and its queue status into one flat row value, and that value
 * into a map for QML. `make` works in order: title and time, the single trailing item, then either
 * the processing status or the match line. The accessible name comes last because it is joined
 * from the texts set before it. A status pointer in the inputs steers several of these choices: it
 * suppresses both the pill and the match line.
 */
#include "Corvanel/Sidebar/MeetingRowState.h"

#include "Corvanel/Library/HighlightedSnippet.h"
#include "Corvanel/Library/MeetingAppIcons.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Sidebar/DayHeader.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace corvanel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
// Looks the text up in the "MeetingRow" translation context; without a translation the key itself
// is shown, so keys are written as readable English.
QString tr(const char* key) { return QCoreApplication::translate("MeetingRow", key); }

// Drops an encoding suffix before building the locale: "de_DE.UTF-8" becomes "de_DE". An empty ID
// gives Qt's default locale.
QLocale localeOf(const std::string& localeID) {
    return localeID.empty() ? QLocale() : QLocale(QString::fromStdString(localeID).section(QLatin1Char('.'), 0, 0));
}

// These strings are what QML sees, so renaming one means changing the QML that compares it.
QString trailingName(MeetingRowState::Trailing trailing) {
    switch (trailing) {
    case MeetingRowState::Trailing::none:
        return QStringLiteral("none");
    case MeetingRowState::Trailing::pill:
        return QStringLiteral("pill");
    case MeetingRowState::Trailing::count:
        return QStringLiteral("count");
    case MeetingRowState::Trailing::duration:
        return QStringLiteral("duration");
    }
    return QStringLiteral("none");
}

} // namespace

// A meeting in the recording state gets the same pill as one waiting for transcription, as its
// transcript is missing either way.
std::optional<MeetingRowState::Pill> MeetingRowState::pill(Meeting::State state) {
    switch (state) {
    case Meeting::State::recording:
    case Meeting::State::needsTranscription:
        return Pill{tr("Not transcribed"), tr("The audio is saved. Open the meeting to transcribe it.")};
    case Meeting::State::transcribed:
        return Pill{tr("No playback"), tr("The transcript is ready; playback needs to be prepared again.")};
    case Meeting::State::enhanced:
        return std::nullopt;
    }
    return std::nullopt;
}

// An entry left in `statuses` for a meeting outside `processing` is ignored, and a processed
// meeting without an entry gives null too. The result points into `statuses`, so it must not be
// used after that entry is erased or the map is gone.
const MeetingRowState::ProcessingStatus* MeetingRowState::statusFor(const UUID& meeting, const std::set<UUID>& processing,
                                                                    const std::map<UUID, ProcessingStatus>& statuses) {
    if (!processing.count(meeting))
        return nullptr;
    auto found = statuses.find(meeting);
    return found == statuses.end() ? nullptr : &found->second;
}

std::optional<std::string> MeetingRowState::liveTitle(const std::vector<Meeting>& meetings,
                                                      const std::optional<UUID>& recorded) {
    if (!recorded)
        return std::nullopt;
    for (const Meeting& meeting : meetings)
        if (meeting.id == *recorded)
            return meeting.title;
    return std::nullopt;
}

// `inputs.meeting` is dereferenced without a check and must be set. The match, query, status and
// calendar pointers may be null.
MeetingRowState MeetingRowState::make(const Inputs& inputs, const Context& context) {
    const Meeting& meeting = *inputs.meeting;
    const QLocale locale = localeOf(context.localeID);
    MeetingRowState row;
    row.id = meeting.id;
    row.isSelected = inputs.isSelected;
    row.isBusy = inputs.isBusy;
    row.showsAppIcon = inputs.showsAppIcon;
    row.appMeeting = MeetingAppIcons::badgeMeeting(meeting);
    row.title = text(meeting.title);
    if (inputs.query && inputs.match && inputs.match->matchesName)
        row.titleMarkup = highlightedSnippet(meeting.title, context.highlight, *inputs.query);

    // The default calendar is built just when the context brings none. It lives in this frame,
    // which keeps the `calendar` reference below valid until the method returns.
    std::optional<platform::LocalCalendar> fallback;
    if (!context.calendar)
        fallback.emplace();
    const platform::LocalCalendar& calendar = context.calendar ? *context.calendar : *fallback;
    row.timeText = inputs.showsDay
                       ? text(dayText(meeting, context.now, calendar, context.localeID))
                       : text(calendar.formatSkeleton(meeting.createdAt.timeIntervalSince1970(), "jmm", context.localeID));

    // While the queue works on the meeting the pill gives way to the count or the duration.
    if (!inputs.status && meeting.state != Meeting::State::enhanced) {
        // The pill outranks the match count: a transcribed meeting with 3 matching lines shows "No
        // playback", an enhanced one "3 matches".
        row.trailing = Trailing::pill;
        if (auto shown = pill(meeting.state)) {
            row.pillTitle = shown->title;
            row.pillHelp = shown->help;
        }
    } else if (inputs.match && inputs.match->lineCount >= 1) {
        // A match in the name alone has a line count of 0 and does not get here; such a row goes
        // on to show its duration.
        row.trailing = Trailing::count;
        // The locale formats the number, so 1234 reads "1,234" in US English. The wording is
        // chosen by the raw count, not by this string.
        const QString count = locale.toString(static_cast<qlonglong>(inputs.match->lineCount));
        row.trailingText = inputs.match->lineCount == 1 ? tr("%1 match").arg(count) : tr("%1 matches").arg(count);
    } else if (meeting.duration >= 1) {
        // A duration below 1 leaves `trailing` at `none`, so the row ends without a trailing text.
        row.trailing = Trailing::duration;
        row.trailingText = text(formattedDuration(meeting.duration, context.localeID));
    }

    if (inputs.status) {
        row.hasProcessing = true;
        row.fraction = inputs.status->fraction;
        // The test is whether a fraction exists, not its value: a fraction of 0 stops the spinning
        // and yields a percent text. A selected row's ring does not spin, with or without a
        // fraction.
        row.ringSpins = !inputs.status->fraction && !inputs.isSelected;
        row.ringLightIsOff = inputs.isSelected;
        // The key is the stage's own title, known at run time, so translations must list those
        // titles under this file's context.
        row.stageTitle = tr(inputs.status->stage.title().c_str());
        if (inputs.status->fraction)
            row.percentText = MenuBarModel::percentText(*inputs.status->fraction, locale);
    } else if (inputs.query && inputs.match && inputs.match->moment) {
        // Script conversion comes before highlighting, so `matchText` and `matchMarkup` carry the
        // same converted excerpt.
        std::string excerpt = inputs.query->snippet(inputs.match->moment->text);
        if (context.chineseScript)
            excerpt = TranscriptText::converting(excerpt, *context.chineseScript);
        row.hasMatchLine = true;
        row.matchText = text(excerpt);
        row.matchMarkup = highlightedSnippet(excerpt, context.highlight, *inputs.query);
    }

    // Uses the plain texts, not the markup, so no tags are read aloud. An enhanced meeting might
    // read "Weekly sync, 14:05, 3 matches".
    QStringList spoken{row.title, row.timeText};
    if (row.trailing == Trailing::pill)
        spoken << row.pillTitle;
    else if (!row.trailingText.isEmpty())
        spoken << row.trailingText;
    if (row.hasProcessing)
        spoken << (row.percentText.isEmpty() ? row.stageTitle : row.stageTitle + QLatin1Char(' ') + row.percentText);
    if (row.hasMatchLine)
        spoken << row.matchText;
    // Empty texts would otherwise leave stray commas in the joined name, for example for an
    // untitled meeting.
    spoken.removeAll(QString());
    row.accessibleName = spoken.join(QStringLiteral(", "));
    return row;
}

// A field added to the struct reaches QML just when it is listed here as well. A missing fraction
// becomes an invalid `QVariant`, which QML reads as undefined, so it stays distinct from 0.
QVariantMap MeetingRowState::properties() const {
    return {
        {QStringLiteral("id"), text(id.uuidString())},
        {QStringLiteral("title"), title},
        {QStringLiteral("titleMarkup"), titleMarkup},
        {QStringLiteral("timeText"), timeText},
        {QStringLiteral("trailing"), trailingName(trailing)},
        {QStringLiteral("trailingText"), trailingText},
        {QStringLiteral("pillTitle"), pillTitle},
        {QStringLiteral("pillHelp"), pillHelp},
        {QStringLiteral("hasProcessing"), hasProcessing},
        {QStringLiteral("fraction"), fraction ? QVariant(*fraction) : QVariant()},
        {QStringLiteral("ringSpins"), ringSpins},
        {QStringLiteral("ringLightIsOff"), ringLightIsOff},
        {QStringLiteral("stageTitle"), stageTitle},
        {QStringLiteral("percentText"), percentText},
        {QStringLiteral("hasMatchLine"), hasMatchLine},
        {QStringLiteral("matchMarkup"), matchMarkup},
        {QStringLiteral("matchText"), matchText},
        {QStringLiteral("isSelected"), isSelected},
        {QStringLiteral("isBusy"), isBusy},
        {QStringLiteral("showsAppIcon"), showsAppIcon},
        {QStringLiteral("appMeeting"), appMeeting},
        {QStringLiteral("accessibleName"), accessibleName},
    };
}

} // namespace corvanel
