/*
 * Keeps the transcript text size in the user defaults and owns the vocabulary model. The size
 * isn't cached: textSize() reads it from the defaults through MeetingActions, and setTextSize()
 * rounds, compares and then stores.
 */
#include "Corvanel/Settings/TranscriptSettings.h"

#include "Corvanel/Shell/MeetingActions.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
constexpr const char* textSizeKey = "transcriptTextSize";
}

TranscriptSettings::TranscriptSettings(SessionController& session, UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), vocabulary_(std::make_unique<VocabularyModel>(session)) {}

TranscriptSettings::~TranscriptSettings() = default;

double TranscriptSettings::textSize() const { return MeetingActions::textSize(defaults_); }

// For example, 14.25 doubles to 28.5, rounds to 29 and gives 14.5. The limits apply after
// rounding.
double TranscriptSettings::halfPoints(double points) {
    // std::round takes halves away from zero.
    return std::clamp(std::round(points * 2) / 2, smallestTextSize(), largestTextSize());
}

double TranscriptSettings::smallestTextSize() { return MeetingActions::smallestTextSize; }
double TranscriptSettings::largestTextSize() { return MeetingActions::largestTextSize; }

void TranscriptSettings::setTextSize(double points) {
    // NaN would pass through both the rounding and the clamp and be stored.
    if (!std::isfinite(points))
        return;
    const double size = halfPoints(points);
    // Exact comparison works here because half points have exact binary values.
    if (size == textSize())
        return;
    try {
        defaults_.set(textSizeKey, JsonValue(size));
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: could not keep the text size — ") + error.what());
    }
    emit textSizeChanged();
}

} // namespace corvanel
