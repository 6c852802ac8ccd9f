#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Onboarding/OnboardingPlan.h"
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace corvanel {

// One run of the first-run pages: which page is current, each page's work when its main button is
// pressed, which pages the user has been shown, and at the end the recording consent and the recording a
// request was waiting for. A refused permission is logged and the run goes on. Main thread.
class Onboarding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding window")
    Q_PROPERTY(QStringList steps READ stepNames NOTIFY stepsChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(QString currentStep READ currentStepName NOTIFY indexChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool waitsForAccessibility READ waitsForAccessibility NOTIFY waitsForAccessibilityChanged)
    Q_PROPERTY(QString speakerMode READ speakerModeName WRITE setSpeakerModeName NOTIFY speakerModeChanged)
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin WRITE setOpensAtLogin NOTIFY opensAtLoginChanged)
    Q_PROPERTY(bool startsRecording READ startsRecording NOTIFY startsRecordingChanged)
    Q_PROPERTY(bool isClosed READ isClosed NOTIFY isClosedChanged)
    Q_PROPERTY(QString accessibilityPaneName READ accessibilityPaneNameText CONSTANT)
    Q_PROPERTY(QString speechModelSize READ speechModelSize CONSTANT)
    // The speech model's download while one runs; its fraction, or undefined while unknown.
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
    Q_PROPERTY(QVariant downloadFraction READ downloadFraction NOTIFY downloadChanged)
    // Sync's last failure, for the sync page; empty for none.
    Q_PROPERTY(QString syncError READ syncError WRITE setSyncError NOTIFY syncErrorChanged)
    // The rules of the recovery-key sheet (the Sync pane's: the key's text, copying and saving it); null
    // without sync. The view shows the sheet over any page while it holds a key.
    Q_PROPERTY(QObject* recoveryKeys READ recoveryKeys NOTIFY recoveryKeysChanged)

public:
    using Step = OnboardingPlan::Step;
    enum class SpeakerMode { voice, meetingApp };
    static constexpr const char* shownKey = "onboardingShown";
    static constexpr const char* consentKey = "didConfirmRecordingConsent";
    static constexpr const char* askedSystemAudioKey = "askedSystemAudio";
    static constexpr const char* speakerIdentificationKey = "speakerIdentification";

    // What a run asks of the rest of the application.
    struct Services {
        MainQueue* mainQueue = nullptr;
        UserDefaults* defaults = nullptr;
        std::function<void(const std::string&)> log = [](const std::string&) {};
        // The speech model.
        std::function<bool()> canChangeSpeechModels = [] { return false; };
        std::function<void()> startSpeechModelDownload = [] {};
        // Recording: the microphone's answer; starting and stopping this computer's sound, with the
        // failure's sentence when it would not start.
        std::function<Task<bool>()> requestMicrophone;
        std::function<Task<std::optional<std::string>>()> trySystemAudio;
        // Speakers.
        std::function<bool()> canReadMeetingApps = [] { return false; };
        std::function<void()> startAccessibilityGuide = [] {};
        std::function<bool()> accessibilityGuideRuns = [] { return false; };
        // Ends the guide and hides its card, with the guide's "accessibility guide: stopped".
        std::function<void()> stopAccessibilityGuide = [] {};
        // Calendar: access, the default browser's desktop id when it is a known browser, the login item.
        std::function<Task<void>()> requestCalendarAccess;
        std::function<Task<std::optional<std::string>>()> knownDefaultBrowser;
        std::function<bool()> opensAtLogin = [] { return false; };
        // The failure's sentence, or none when it is registered.
        std::function<std::optional<std::string>()> registerLoginItem = [] { return std::nullopt; };
        // Notifications: whether they were allowed; then the notifier reads the new status.
        std::function<Task<bool>()> requestNotifications;
        std::function<Task<void>()> refreshNotifier;
        // Sync.
        std::function<Task<void>()> turnOnSync;
        std::function<bool()> syncIsOff = [] { return true; };
        std::function<bool()> hasRecoveryKeyToShow = [] { return false; };
        std::function<void()> forgetRecoveryKeyToShow = [] {};
        // Confirms the consent and starts the recording that waited for it.
        std::function<void()> confirmRecordingConsent = [] {};
    };

    // What the plan is asked, as this computer stands.
    struct SituationSources {
        std::function<bool()> microphoneUndetermined = [] { return false; };
        std::function<bool()> isSandboxed = [] { return false; };
        std::function<bool()> canReadMeetingApps = [] { return false; };
        std::function<bool()> calendarNotAsked = [] { return false; };
        std::function<Task<bool>()> notificationsUndetermined;
        std::function<bool()> syncAvailableAndOff = [] { return false; };
    };

    Onboarding(Services services, std::vector<Step> steps, bool startsRecording, QObject* parent = nullptr);
    ~Onboarding() override;

    // The pages this computer's user should see now; empty for none.
    static Task<std::vector<Step>> readSituation(const UserDefaults& defaults, SituationSources sources);
    static std::set<Step> shownSteps(const UserDefaults& defaults);
    static void markShown(UserDefaults& defaults, Step step);
    // The desktop's name for where accessibility is turned on.
    static QString accessibilityPaneName();

    const std::vector<Step>& steps() const { return steps_; }
    int index() const { return index_; }
    std::optional<Step> currentStep() const;
    bool isWorking() const { return isWorking_; }
    bool waitsForAccessibility() const { return waitsForAccessibility_; }
    SpeakerMode speakerMode() const { return speakerMode_; }
    void setSpeakerMode(SpeakerMode mode);
    bool opensAtLogin() const { return opensAtLogin_; }
    void setOpensAtLogin(bool opens);
    bool startsRecording() const { return startsRecording_; }
    // Only ever turned on: a recording asked for while the run is open waits for its end.
    void setStartsRecording();
    bool isClosed() const { return isClosed_; }
    static QString speechModelSize();
    bool downloading() const { return download_.has_value(); }
    QVariant downloadFraction() const;
    // None when no download runs; a download whose fraction is not known yet holds none.
    void setDownload(std::optional<std::optional<double>> download);
    QString syncError() const { return syncError_; }
    void setSyncError(const QString& error);
    QObject* recoveryKeys() const { return recoveryKeys_.data(); }
    void setRecoveryKeys(QObject* keys);
    // Whether sync is offered, as the sync controller learns it while the run is open (at launch it may not
    // know yet that a server is set up). The sync page is added where the plan puts it, or taken out, only
    // ahead of the current page: the page the user is on and those passed stay as they are.
    void setOffersSync(bool offers);

    Task<void> advance();
    // The main button: the step's work, or, while the speakers page waits, the guide again.
    Q_INVOKABLE void pressMain();
    Q_INVOKABLE void next();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void continueAfterSync();
    Q_INVOKABLE void close();
    void finish();

    std::function<void()> onFinish = [] {};

signals:
    void stepsChanged();
    void indexChanged();
    void isWorkingChanged();
    void waitsForAccessibilityChanged();
    void speakerModeChanged();
    void opensAtLoginChanged();
    void startsRecordingChanged();
    void isClosedChanged();
    void downloadChanged();
    void syncErrorChanged();
    void recoveryKeysChanged();

private:
    Task<void> work(Step step);
    Task<void> askSystemAudio();
    Task<void> askBrowser();
    Task<void> waitForAccessibility();
    void setWorking(bool working);
    void setWaiting(bool waiting);

    QStringList stepNames() const;
    QString currentStepName() const;
    QString speakerModeName() const;
    void setSpeakerModeName(const QString& name);
    QString accessibilityPaneNameText() const { return accessibilityPaneName(); }

    Services services_;
    std::vector<Step> steps_;
    int index_ = 0;
    bool isWorking_ = false;
    bool waitsForAccessibility_ = false;
    SpeakerMode speakerMode_ = SpeakerMode::meetingApp;
    bool opensAtLogin_ = false;
    bool startsRecording_ = false;
    bool isClosed_ = false;
    std::optional<std::optional<double>> download_;
    QString syncError_;
    QPointer<QObject> recoveryKeys_;
    std::unique_ptr<TaskGroup> tasks_;
};

} // namespace corvanel
