#include "Corvanel/Views/Shared/Texts.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "Platform/Text/PercentFormat.h"

#include <QLocale>

namespace corvanel {

Texts::Texts(QObject* parent) : QObject(parent) {}

QString Texts::formattedDuration(double seconds) { return QString::fromStdString(corvanel::formattedDuration(seconds)); }

QString Texts::pausedFor(double seconds) {
    return QString::fromStdString(pausedForText(Meeting::Pause{0, seconds}));
}

QString Texts::recordingPausedFor(double seconds) {
    return QStringLiteral("Recording paused for ") + formattedDuration(seconds);
}

QString Texts::timestamp(double seconds) { return QString::fromStdString(TranscriptDocument::timestamp(seconds)); }

QString Texts::percent(double fraction) {
    return QString::fromStdString(platform::PercentFormat::whole(fraction, QLocale().name().toStdString()));
}

} // namespace corvanel
