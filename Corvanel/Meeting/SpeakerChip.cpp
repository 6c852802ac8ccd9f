#include "Corvanel/Meeting/SpeakerChip.h"

#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "Platform/Text/PercentFormat.h"

#include <QCoreApplication>

#include <optional>

namespace corvanel::SpeakerChip {
namespace {

QString text(const char* key) { return QCoreApplication::translate("SpeakerChip", key); }

std::optional<MeetingAppDetector::Kind> namingApp(const Summary& speaker) {
    return speaker.namingApp ? MeetingAppDetector::kindFromRawValue(*speaker.namingApp) : std::nullopt;
}

} // namespace

Origin origin(const Summary& speaker) {
    if (namingApp(speaker))
        return Origin::app;
    if (speaker.isFromCalendar)
        return Origin::calendar;
    if (speaker.isRecognized)
        return Origin::voice;
    return Origin::none;
}

std::string originSymbol(Origin origin) {
    switch (origin) {
    case Origin::app: return "person.text.rectangle";
    case Origin::calendar: return "calendar";
    case Origin::voice: return "waveform";
    case Origin::none: return {};
    }
    return {};
}

QString originText(const Summary& speaker) {
    switch (origin(speaker)) {
    case Origin::app:
        return text("Named by %1").arg(QString::fromUtf8(MeetingAppDetector::displayName(*namingApp(speaker))));
    case Origin::calendar: return text("From the invitation");
    case Origin::voice: return text("Recognized by voice");
    case Origin::none: return {};
    }
    return {};
}

QString help(const Summary& speaker, bool isRenamable) {
    if (!isRenamable)
        return speaker.speakerIDs.empty() ? text("Speech Corvanel couldn’t attribute to a specific voice")
                                          : text("Speakers can be renamed when processing finishes");
    const QString name = QString::fromStdString(speaker.name);
    switch (origin(speaker)) {
    case Origin::app:
        return text("Named from whom %1 showed speaking. Click to rename %2.")
            .arg(QString::fromUtf8(MeetingAppDetector::displayName(*namingApp(speaker))), name);
    case Origin::calendar: return text("The other person the calendar invitation named. Click to rename %1.").arg(name);
    case Origin::voice: return text("Recognized by voice from earlier meetings. Click to rename %1.").arg(name);
    case Origin::none: return text("Rename %1").arg(name);
    }
    return {};
}

QString accessibilityLabel(const Summary& speaker, std::string_view localeID) {
    return text("%1, %2 of speaking time")
        .arg(QString::fromStdString(speaker.name),
             QString::fromStdString(platform::PercentFormat::whole(speaker.share, localeID)));
}

} // namespace corvanel::SpeakerChip
