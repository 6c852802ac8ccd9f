#pragma once

// Onboarding runs for the view tests, on the views' own main queue and a defaults file of their own, with a
// guide and permissions that answer at once.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#ifndef Q_MOC_RUN
#include "Corvanel/Onboarding/Onboarding.h"
#include "Corvanel/Session/QtMainQueue.h"
#include <memory>
#endif

class OnboardingFixtures : public QObject {
    Q_OBJECT

public:
    // A run of these steps ("welcome", ...); owned by the caller's engine. With `keys`, a stand-in for the
    // recovery-key sheet's rules: the run holds a key while its `recoveryKey` is set, and forgetting it
    // empties that.
    Q_INVOKABLE QObject* run(const QStringList& steps, bool startsRecording, QObject* keys = nullptr) {
        using namespace corvanel;
        if (!queue_) {
            queue_ = std::make_unique<QtMainQueue>();
            defaults_ = std::make_unique<UserDefaults>(std::filesystem::path(folder_.path().toStdString()) / "defaults.json");
        }
        std::vector<OnboardingPlan::Step> chosen;
        for (const QString& name : steps)
            if (auto step = OnboardingPlan::step(name.toStdString()))
                chosen.push_back(*step);
        Onboarding::Services services;
        services.mainQueue = queue_.get();
        services.defaults = defaults_.get();
        QPointer<QObject> held(keys);
        services.hasRecoveryKeyToShow = [held] { return held && !held->property("recoveryKey").toString().isEmpty(); };
        services.forgetRecoveryKeyToShow = [held] {
            if (held)
                held->setProperty("recoveryKey", QString());
        };
        auto* made = new Onboarding(std::move(services), std::move(chosen), startsRecording);
        made->setRecoveryKeys(keys);
        QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
        return made;
    }
    // The speech model downloading, at `fraction` (undefined: not known yet), or not (null).
    Q_INVOKABLE void download(QObject* run, const QVariant& fraction, bool running) {
        auto* onboarding = qobject_cast<corvanel::Onboarding*>(run);
        if (!running)
            onboarding->setDownload(std::nullopt);
        else if (fraction.isValid() && !fraction.isNull())
            onboarding->setDownload(std::optional<double>(fraction.toDouble()));
        else
            onboarding->setDownload(std::optional<double>());
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<corvanel::QtMainQueue> queue_;
    std::unique_ptr<corvanel::UserDefaults> defaults_;
};
