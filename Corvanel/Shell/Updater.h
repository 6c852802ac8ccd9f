#pragma once

#include <functional>

namespace corvanel {

// What the application asks of whatever keeps it up to date: two flags it mirrors, the choice of automatic
// checks and a check on demand. Main thread; an updater reports changes of its flags there, through the
// observer it is given.
class Updater {
public:
    enum class Flag { canCheck, automaticChecks };

    virtual ~Updater() = default;

    // False when updates come from outside the application and it offers no check of its own.
    virtual bool offersChecks() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    virtual void checkForUpdates() = 0;
    // Called on the main thread after a flag changed; replaces an earlier observer.
    virtual void observe(std::function<void(Flag)> observer) = 0;
};

// On Linux the distribution's package manager installs new versions: the application never checks for
// one, and says so in the settings.
class PackageManagerUpdater final : public Updater {
public:
    bool offersChecks() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void checkForUpdates() override {}
    void observe(std::function<void(Flag)>) override {}
};

} // namespace corvanel
