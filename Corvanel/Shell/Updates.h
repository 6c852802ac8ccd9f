#pragma once

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "Corvanel/Shell/Updater.h"
#include <memory>
#endif

namespace corvanel {

// The application's one contact with its updater: mirrors whether a check can start now and whether
// automatic checks are on, hands the user's choice of automatic checks back, and runs a check on demand.
// The updater's own flag is the stored choice; `checksAutomatically` only mirrors it.
//
// Main thread. Properties notify only when their value changes.
class Updates final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offersChecks READ offersChecks CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(QString settingsNote READ settingsNote CONSTANT)

public:
    // Start-up makes the one instance, over the package manager, and keeps it for the life of the process.
    explicit Updates(std::unique_ptr<Updater> updater = std::make_unique<PackageManagerUpdater>(),
                     QObject* parent = nullptr);

    bool offersChecks() const { return updater_->offersChecks(); }
    bool canCheck() const { return canCheck_; }
    bool checksAutomatically() const { return checksAutomatically_; }
    // Writes the updater's flag only when it differs.
    void setChecksAutomatically(bool checks);
    // What the settings say about updates where the application offers no check of its own.
    QString settingsNote() const;

    // A check with the updater's own interface; nothing while `canCheck` is false.
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckChanged();
    void checksAutomaticallyChanged();

private:
    void applyAutomaticChecks();
    void setCanCheck(bool canCheck);

    std::unique_ptr<Updater> updater_;
    bool canCheck_ = false;
    bool checksAutomatically_ = true;
};

} // namespace corvanel
