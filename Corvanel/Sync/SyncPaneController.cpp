#include "Corvanel/Sync/SyncPaneController.h"

namespace corvanel {

SyncPaneController::SyncPaneController(SyncController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    for (auto signal : {&SyncController::isAvailableChanged, &SyncController::statusChanged,
                        &SyncController::recoveryKeyToShowChanged, &SyncController::isWorkingChanged,
                        &SyncController::lastErrorChanged, &SyncController::problemsChanged})
        connect(&controller_, signal, this, &SyncPaneController::changed);
}

} // namespace corvanel
