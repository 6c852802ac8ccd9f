#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include <string>
#endif

namespace corvanel {

// The tray icon's face: one symbol per recording phase, with a spoken label that is also its tooltip.
struct MenuBarLabel {
    enum class Rendering { plain, palette };
    struct Status {
        std::string symbol;
        Rendering rendering = Rendering::plain;
        std::string accessibilityLabel;
        bool operator==(const Status&) const = default;
    };

    // The first matching row: paused, recording, starting, finishing, transcribing (idle with meetings
    // in the pass queue), idle.
    static Status statusLabel(const SessionState::Phase& phase, bool isPaused, bool isProcessing);

    // The symbol drawn at the tray's sizes: `foreground` for the plain parts, the recording red for the
    // dot of "record.circle.fill".
    static QIcon icon(const Status& status, const QColor& foreground);
};

} // namespace corvanel
