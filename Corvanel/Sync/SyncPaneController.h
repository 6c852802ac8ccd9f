#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "Corvanel/Settings/SyncSettings.h"
#include "Corvanel/Sync/SyncController.h"
#endif

namespace corvanel {

// The sync controller as the Sync pane sees it. Main thread; the controller must outlive it.
class SyncPaneController final : public QObject, public SyncSettings::Controller {
    Q_OBJECT

public:
    explicit SyncPaneController(SyncController& controller, QObject* parent = nullptr);

    bool isAvailable() const override { return controller_.isAvailable(); }
    LibrarySync::Status status() const override { return controller_.syncStatus(); }
    bool isWorking() const override { return controller_.isWorking(); }
    std::optional<std::string> lastError() const override { return controller_.lastError(); }
    std::optional<RecoveryKey> recoveryKeyToShow() const override { return controller_.recoveryKeyToShow(); }
    void turnOn() override { controller_.turnOn(); }
    void turnOff() override { controller_.turnOff(); }
    void clearRecoveryKeyToShow() override { controller_.clearRecoveryKeyToShow(); }
    void enterRecoveryKey(std::string text, std::function<void(bool)> answered) override {
        controller_.enterRecoveryKey(std::move(text), std::move(answered));
    }
    void retryWaitingForSpace() override { controller_.retryWaitingForSpace(); }
    void reloadAvailability() override { controller_.reloadAvailability(); }
    SyncSettings::Problems problems() const override {
        return {controller_.serverProblem(), controller_.engineProblems().damagedRecords,
                controller_.engineProblems().keyMissing};
    }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

private:
    void changed() {
        if (onChange_)
            onChange_();
    }

    SyncController& controller_;
    std::function<void()> onChange_;
};

} // namespace corvanel
