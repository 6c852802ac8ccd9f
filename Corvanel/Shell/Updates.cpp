#include "Corvanel/Shell/Updates.h"

#include <QPointer>

namespace corvanel {

Updates::Updates(std::unique_ptr<Updater> updater, QObject* parent) : QObject(parent), updater_(std::move(updater)) {
    setChecksAutomatically(updater_->automaticallyChecksForUpdates());
    setCanCheck(updater_->canCheckForUpdates());
    QPointer<Updates> self(this);
    updater_->observe([self](Updater::Flag flag) {
        if (!self)
            return;
        if (flag == Updater::Flag::canCheck) {
            self->setCanCheck(self->updater_->canCheckForUpdates());
        } else {
            // A change made in the updater's own interface: the following write-back finds nothing to write.
            bool checks = self->updater_->automaticallyChecksForUpdates();
            if (checks != self->checksAutomatically_)
                self->setChecksAutomatically(checks);
        }
    });
}

void Updates::setChecksAutomatically(bool checks) {
    bool changed = checks != checksAutomatically_;
    checksAutomatically_ = checks;
    applyAutomaticChecks();
    if (changed)
        emit checksAutomaticallyChanged();
}

void Updates::applyAutomaticChecks() {
    if (updater_->automaticallyChecksForUpdates() != checksAutomatically_)
        updater_->setAutomaticallyChecksForUpdates(checksAutomatically_);
}

void Updates::setCanCheck(bool canCheck) {
    if (canCheck == canCheck_)
        return;
    canCheck_ = canCheck;
    emit canCheckChanged();
}

QString Updates::settingsNote() const {
    if (offersChecks())
        return QStringLiteral("Corvanel looks for a new version once a day and installs it the next time it quits.");
    return QStringLiteral("Corvanel is updated with the rest of your system, through your distribution’s package manager.");
}

void Updates::checkForUpdates() {
    if (canCheck_)
        updater_->checkForUpdates();
}

} // namespace corvanel
