#pragma once

#include <QString>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <string>
#include <string_view>
#endif

namespace corvanel {

// The texts of a speaker chip in the meeting header: where the speaker's name came from, the chip's symbol
// and help, and what a screen reader says of it.
namespace SpeakerChip {

using Summary = TranscriptPresentation::SpeakerSummary;

// The first that holds: a meeting application showed the speaker speaking (only an application the system
// knows counts), the calendar invitation named them, their voice was recognized; else none.
enum class Origin { app, calendar, voice, none };
Origin origin(const Summary& speaker);

// The symbol after the name, empty for none.
std::string originSymbol(Origin origin);
// The accessibility value: "Named by Zoom", "From the invitation", ...; empty for none.
QString originText(const Summary& speaker);
// The tooltip: the origin's, or a locked chip's.
QString help(const Summary& speaker, bool isRenamable);
// "Anna, 42% of speaking time", the share in the locale's percent format.
QString accessibilityLabel(const Summary& speaker, std::string_view localeID);

} // namespace SpeakerChip
} // namespace corvanel
