#pragma once

#include "Corvanel/Onboarding/OnboardingWindow.h"
#include "Corvanel/Settings/SyncSettings.h"

#include <functional>
#include <memory>

class QQuickWindow;

namespace corvanel {

class AccessibilityGuide;
class BackgroundThreads;
class MainQueue;
class SessionController;
class SyncController;
class TaskGroup;
class UserDefaults;

// The onboarding window as the running application has it: its runs ask this desktop's permissions, the
// session's speech model, calendar and sync controller, the accessibility guide and the login item.
namespace OnboardingDesktop {

struct Parts {
    MainQueue* mainQueue = nullptr;
    BackgroundThreads* background = nullptr;
    TaskGroup* tasks = nullptr;
    UserDefaults* defaults = nullptr;
    SessionController* session = nullptr;
    AccessibilityGuide* guide = nullptr;
    std::function<QQuickWindow*(Onboarding& run)> makeWindow;
    // Where the recovery key's text file goes, as the Sync pane asks it.
    SyncSettings::SaveChooser chooseSaveFile;
};

std::unique_ptr<OnboardingWindow> window(Parts parts);

// The desktop id of the default web browser ("firefox-esr.desktop"), as xdg-settings tells it; none when
// it cannot be told.
std::optional<std::string> defaultBrowser();

// A run's sync done by the session's controller: offered while a sync server is set up and sync is off;
// turning on is the controller's, and ends once the controller has stopped working.
bool offersSync(const SyncController& sync);
void bindSync(SyncController& sync, MainQueue& mainQueue, Onboarding::Services& services);
// The sync page shows the controller's last error as it changes.
void followSyncError(SyncController& sync, Onboarding& run);
// The run offers the sync page as the controller's availability and status change.
void followSyncOffer(SyncController& sync, Onboarding& run);

} // namespace OnboardingDesktop
} // namespace corvanel
