#pragma once

#include "Corvanel/Settings/RememberedPeopleModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include <functional>
#include <memory>
#include <optional>
#endif

namespace corvanel {

class SessionController;
class UserDefaults;

// The Speakers pane: how speakers get their names ("speakerIdentification": by voice, or by voice and
// what the meeting application shows), the rule that leaves out the microphone while the meeting
// application shows the user muted ("leavesOutMutedMicrophone", on until stored off), and the remembered
// people. Both choices only write their user default; the recording road reads them where it works.
//
// Reading a meeting application needs the desktop's accessibility. While the pane is shown it keeps
// `readsOtherApps` fresh: a loop, started again whenever the mode changes, confirms the trust, ends once
// the desktop trusts the process (or the copy is sandboxed, where nothing can be read), and otherwise
// asks again every second, so turning accessibility on is noticed within about a second. Each time the
// application becomes active the trust is confirmed once more, which catches it being turned off while
// the application was in the background.
//
// A sandboxed copy cannot read other applications at all: the meeting-application mode shows but cannot
// be chosen, the voice mode shows as chosen whatever is stored, and the stored text is left alone.
//
// Main thread.
class SpeakerSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    // "voice" or "meetingApp" as stored; "voice" when nothing usable is.
    Q_PROPERTY(QString identification READ identificationText WRITE setIdentificationText NOTIFY identificationChanged)
    Q_PROPERTY(bool leavesOutMutedMicrophone READ leavesOutMutedMicrophone WRITE setLeavesOutMutedMicrophone NOTIFY
                   leavesOutMutedMicrophoneChanged)
    Q_PROPERTY(bool readsOtherApps READ readsOtherApps NOTIFY readsOtherAppsChanged)
    Q_PROPERTY(bool sandboxed READ sandboxed CONSTANT)
    // The website edition's address; empty when the build names none.
    Q_PROPERTY(QString websiteURL READ websiteURL CONSTANT)
    // The name of the desktop settings' page that turns accessibility on.
    Q_PROPERTY(QString accessibilityPaneName READ accessibilityPaneName CONSTANT)
    Q_PROPERTY(bool meetingAppSelected READ meetingAppSelected NOTIFY identificationChanged)
    Q_PROPERTY(bool voiceSelected READ voiceSelected NOTIFY identificationChanged)
    Q_PROPERTY(bool showsMutedMicrophone READ showsMutedMicrophone NOTIFY identificationChanged)
    // Which footer "Identify Speakers" shows: "sandboxed", "allowed", "turnOn", or "" for none.
    Q_PROPERTY(QString modeFooter READ modeFooter NOTIFY modeFooterChanged)
    // The trust loop is running.
    Q_PROPERTY(bool watchingTrust READ watchingTrust NOTIFY watchingTrustChanged)
    Q_PROPERTY(corvanel::RememberedPeopleModel* people READ people CONSTANT)

public:
    static constexpr const char* leavesOutMutedMicrophoneKey = "leavesOutMutedMicrophone";

    // What the pane reaches of the desktop. Members left empty take this process's own.
    struct Desktop {
        // Whether meeting applications can be read at this moment, as the speaker monitor last knew;
        // main thread, answers at once. The pane's first value.
        std::function<bool()> canRead;
        // Confirms whether meeting applications can be read now; main thread, awaited.
        std::function<Task<bool>()> confirmTrust;
        // Background thread: whether the desktop lets this process use the accessibility tree at all.
        std::function<bool()> isTrusted;
        // Starts the guide that turns accessibility on.
        std::function<void()> startGuide;
        // The website edition's address; `websiteURL()` when not given.
        std::optional<std::optional<QUrl>> website;
    };

    SpeakerSettings(SessionController& session, UserDefaults& defaults, Desktop desktop = {},
                    QObject* parent = nullptr);
    ~SpeakerSettings() override;

    QString identificationText() const;
    // A text that is neither raw value changes nothing.
    void setIdentificationText(const QString& text);
    bool leavesOutMutedMicrophone() const;
    void setLeavesOutMutedMicrophone(bool on);
    bool readsOtherApps() const noexcept { return readsOtherApps_; }
    bool sandboxed() const noexcept { return sandboxed_; }
    QString websiteURL() const;
    static QString accessibilityPaneName();
    bool meetingAppSelected() const;
    bool voiceSelected() const { return !meetingAppSelected(); }
    bool showsMutedMicrophone() const { return meetingAppSelected(); }
    QString modeFooter() const;
    bool watchingTrust() const noexcept { return watchingTrust_; }
    RememberedPeopleModel* people() const noexcept { return people_.get(); }

    // The pane came on screen: the trust loop starts and the people are read.
    Q_INVOKABLE void appear();
    // The pane went away: the trust loop and the reads stop.
    Q_INVOKABLE void disappear();
    // The application became active: the trust is confirmed once, while the pane is shown.
    Q_INVOKABLE void applicationBecameActive();
    Q_INVOKABLE void startGuide();

signals:
    void identificationChanged();
    void leavesOutMutedMicrophoneChanged();
    void readsOtherAppsChanged();
    void modeFooterChanged();
    void watchingTrustChanged();

private:
    void restartTrustLoop();
    Task<void> watchTrust(std::stop_token stop);
    Task<void> confirmOnce();
    Task<bool> confirm();
    void setReadsOtherApps(bool reads);
    void setWatchingTrust(bool watching);

    SessionController& session_;
    UserDefaults& defaults_;
    Desktop desktop_;
    bool sandboxed_ = false;
    bool readsOtherApps_ = false;
    bool watchingTrust_ = false;
    bool shown_ = false;
    std::unique_ptr<RememberedPeopleModel> people_;
    // Declared before the tasks: a frame goes first, then its thread is joined.
    BackgroundThreads threads_;
    TaskGroup tasks_;
    TaskHandle trustLoop_;
};

} // namespace corvanel
