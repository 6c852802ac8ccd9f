#include "Corvanel/Onboarding/Onboarding.h"

#include "CorvanelCore/Foundation/ByteCountText.h"

#include <algorithm>
#include <chrono>

namespace corvanel {

using namespace std::chrono_literals;

Onboarding::Onboarding(Services services, std::vector<Step> steps, bool startsRecording, QObject* parent)
    : QObject(parent), services_(std::move(services)), steps_(std::move(steps)), startsRecording_(startsRecording),
      tasks_(std::make_unique<TaskGroup>(*services_.mainQueue)) {
    const bool welcomes = std::find(steps_.begin(), steps_.end(), Step::welcome) != steps_.end();
    opensAtLogin_ = welcomes || services_.opensAtLogin();
}

Onboarding::~Onboarding() {
    // A wait still under way reads this run.
    tasks_.reset();
}

Task<std::vector<OnboardingPlan::Step>> Onboarding::readSituation(const UserDefaults& defaults,
                                                                  SituationSources sources) {
    const bool consent = defaults.boolean(consentKey).value_or(false);
    const std::optional<std::string> mode = defaults.string(speakerIdentificationKey);
    // co_await stays out of conditional expressions: g++ 12 mishandles the temporaries there.
    bool notificationsUndetermined = false;
    if (sources.notificationsUndetermined)
        notificationsUndetermined = co_await sources.notificationsUndetermined();
    OnboardingPlan::Situation situation;
    situation.isMac = true;
    situation.isNew = !consent;
    if (sources.microphoneUndetermined())
        situation.asksForRecording = true;
    else
        situation.asksForRecording = !consent && !defaults.boolean(askedSystemAudioKey).value_or(false);
    if (sources.isSandboxed())
        situation.choosesSpeakers = false;
    else if (!mode)
        situation.choosesSpeakers = true;
    else
        situation.choosesSpeakers = *mode == "meetingApp" && !sources.canReadMeetingApps();
    situation.asksForCalendar = sources.calendarNotAsked();
    situation.asksForNotifications = notificationsUndetermined;
    situation.offersSync = sources.syncAvailableAndOff();
    situation.shown = shownSteps(defaults);
    co_return OnboardingPlan::steps(situation);
}

std::set<OnboardingPlan::Step> Onboarding::shownSteps(const UserDefaults& defaults) {
    std::set<Step> shown;
    const auto stored = defaults.object(shownKey);
    if (!stored || !stored->is_array())
        return shown;
    for (const JsonValue& entry : *stored)
        if (entry.is_string())
            if (auto step = OnboardingPlan::step(entry.get<std::string>()))
                shown.insert(*step);
    return shown;
}

void Onboarding::markShown(UserDefaults& defaults, Step step) {
    std::set<Step> shown = shownSteps(defaults);
    shown.insert(step);
    std::vector<std::string> names;
    for (Step each : shown)
        names.emplace_back(OnboardingPlan::name(each));
    std::sort(names.begin(), names.end());
    JsonValue array = JsonValue::array();
    for (const std::string& name : names)
        array.push_back(name);
    defaults.set(shownKey, std::move(array));
}

QString Onboarding::accessibilityPaneName() { return tr("the accessibility bus"); }

// What the welcome page says the first download is: the speech model's published size.
QString Onboarding::speechModelSize() { return QString::fromStdString(fileByteCount(2'292'000'000)); }

QVariant Onboarding::downloadFraction() const {
    if (download_ && *download_)
        return **download_;
    return {};
}

void Onboarding::setDownload(std::optional<std::optional<double>> download) {
    if (download == download_)
        return;
    download_ = download;
    emit downloadChanged();
}

void Onboarding::setSyncError(const QString& error) {
    if (error == syncError_)
        return;
    syncError_ = error;
    emit syncErrorChanged();
}

void Onboarding::setRecoveryKeys(QObject* keys) {
    if (keys == recoveryKeys_)
        return;
    recoveryKeys_ = keys;
    emit recoveryKeysChanged();
}

void Onboarding::setOffersSync(bool offers) {
    const auto current = steps_.begin() + std::min(static_cast<std::size_t>(std::max(index_, 0)), steps_.size());
    const auto page = std::find(steps_.begin(), steps_.end(), Step::sync);
    if (!offers) {
        if (page == steps_.end() || page <= current)
            return;
        steps_.erase(page);
    } else {
        if (page != steps_.end())
            return;
        // A returning user's run (one without the welcome page) offers only pages never shown before.
        const bool isNew = std::find(steps_.begin(), steps_.end(), Step::welcome) != steps_.end();
        if (!isNew && shownSteps(*services_.defaults).count(Step::sync) > 0)
            return;
        // The steps are in page order: the page goes before the first that follows it.
        const auto place = std::find_if(steps_.begin(), steps_.end(), [](Step step) { return step > Step::sync; });
        if (place <= current)
            return;
        steps_.insert(place, Step::sync);
    }
    emit stepsChanged();
}

std::optional<OnboardingPlan::Step> Onboarding::currentStep() const {
    if (index_ < 0 || index_ >= static_cast<int>(steps_.size()))
        return std::nullopt;
    return steps_[static_cast<std::size_t>(index_)];
}

void Onboarding::setSpeakerMode(SpeakerMode mode) {
    if (mode == speakerMode_)
        return;
    speakerMode_ = mode;
    emit speakerModeChanged();
}

void Onboarding::setOpensAtLogin(bool opens) {
    if (opens == opensAtLogin_)
        return;
    opensAtLogin_ = opens;
    emit opensAtLoginChanged();
}

void Onboarding::setStartsRecording() {
    if (startsRecording_)
        return;
    startsRecording_ = true;
    emit startsRecordingChanged();
}

void Onboarding::setWorking(bool working) {
    if (working == isWorking_)
        return;
    isWorking_ = working;
    emit isWorkingChanged();
}

void Onboarding::setWaiting(bool waiting) {
    if (waiting == waitsForAccessibility_)
        return;
    waitsForAccessibility_ = waiting;
    emit waitsForAccessibilityChanged();
}

void Onboarding::pressMain() {
    if (waitsForAccessibility_ && !isClosed_) {
        services_.log("onboarding: System Settings again");
        services_.startAccessibilityGuide();
        return;
    }
    tasks_->start([this](std::stop_token) { return advance(); });
}

Task<void> Onboarding::advance() {
    const std::optional<Step> step = currentStep();
    if (!step || isWorking_ || waitsForAccessibility_ || isClosed_)
        co_return;
    setWorking(true);
    co_await work(*step);
    if (currentStep() != step || isClosed_) {
        setWorking(false);
        co_return;
    }
    switch (*step) {
    case Step::ready:
        finish();
        break;
    case Step::sync:
        if (!services_.hasRecoveryKeyToShow() && !services_.syncIsOff())
            next();
        break;
    case Step::speakers:
        if (speakerMode_ == SpeakerMode::voice || services_.canReadMeetingApps())
            next();
        break;
    default:
        next();
    }
    setWorking(false);
}

Task<void> Onboarding::work(Step step) {
    switch (step) {
    case Step::welcome:
        if (services_.canChangeSpeechModels())
            services_.startSpeechModelDownload();
        break;
    case Step::recording: {
        bool allowed = true;
        if (services_.requestMicrophone)
            allowed = co_await services_.requestMicrophone();
        services_.log(std::string("onboarding: microphone ") + (allowed ? "allowed" : "not allowed"));
        co_await askSystemAudio();
        break;
    }
    case Step::speakers: {
        const bool byApp = speakerMode_ == SpeakerMode::meetingApp;
        services_.defaults->set(speakerIdentificationKey, byApp ? "meetingApp" : "voice");
        services_.log(std::string("onboarding: speakers by ") + (byApp ? "meetingApp" : "voice"));
        if (byApp && !services_.canReadMeetingApps()) {
            // Both buttons stay live while the guide is up.
            setWorking(false);
            co_await waitForAccessibility();
        }
        break;
    }
    case Step::calendar:
        if (services_.requestCalendarAccess)
            co_await services_.requestCalendarAccess();
        co_await askBrowser();
        if (opensAtLogin_ && !services_.opensAtLogin())
            if (auto failure = services_.registerLoginItem())
                services_.log("onboarding: could not open at login — " + *failure);
        break;
    case Step::notifications: {
        bool allowed = false;
        if (services_.requestNotifications)
            allowed = co_await services_.requestNotifications();
        services_.log(std::string("onboarding: notifications ") + (allowed ? "allowed" : "not allowed"));
        if (services_.refreshNotifier)
            co_await services_.refreshNotifier();
        break;
    }
    case Step::sync:
        if (services_.turnOnSync)
            co_await services_.turnOnSync();
        break;
    case Step::ready:
        break;
    }
}

Task<void> Onboarding::askSystemAudio() {
    services_.defaults->set(askedSystemAudioKey, true);
    std::optional<std::string> failure;
    if (services_.trySystemAudio)
        failure = co_await services_.trySystemAudio();
    if (failure)
        services_.log("onboarding: system audio — " + *failure);
    else
        services_.log("onboarding: system audio allowed");
}

Task<void> Onboarding::askBrowser() {
    if (!services_.knownDefaultBrowser)
        co_return;
    // Tabs are read through the accessibility bus, so a browser needs no permission of its own here.
    const std::optional<std::string> browser = co_await services_.knownDefaultBrowser();
    if (browser)
        services_.log("onboarding: browser " + *browser + " — not needed");
}

Task<void> Onboarding::waitForAccessibility() {
    if (services_.canReadMeetingApps())
        co_return;
    services_.startAccessibilityGuide();
    setWaiting(true);
    for (;;) {
        if (!waitsForAccessibility_ || isClosed_) {
            if (services_.accessibilityGuideRuns())
                services_.stopAccessibilityGuide();
            co_return;
        }
        if (services_.canReadMeetingApps()) {
            services_.log("onboarding: accessibility allowed");
            setWaiting(false);
            co_return;
        }
        co_await sleepFor(*services_.mainQueue, 500ms);
    }
}

void Onboarding::next() {
    const std::optional<Step> step = currentStep();
    if (!step)
        return;
    markShown(*services_.defaults, *step);
    if (static_cast<std::size_t>(index_) + 1 >= steps_.size()) {
        finish();
        return;
    }
    services_.log(std::string("onboarding: ") + OnboardingPlan::name(*step) + " → " +
                  OnboardingPlan::name(steps_[static_cast<std::size_t>(index_) + 1]));
    ++index_;
    emit indexChanged();
}

void Onboarding::skip() {
    if (isWorking_ && !waitsForAccessibility_)
        return;
    // The wait sees this within half a second and stops the guide.
    setWaiting(false);
    next();
}

void Onboarding::continueAfterSync() {
    services_.forgetRecoveryKeyToShow();
    if (currentStep() == Step::sync)
        next();
}

void Onboarding::close() {
    if (!isClosed_) {
        isClosed_ = true;
        emit isClosedChanged();
    }
    setWaiting(false);
}

void Onboarding::finish() {
    for (Step step : steps_)
        markShown(*services_.defaults, step);
    services_.log("onboarding: done");
    if (std::find(steps_.begin(), steps_.end(), Step::ready) != steps_.end())
        services_.defaults->set(consentKey, true);
    // The window closes and may let go of this run: what follows keeps nothing of it.
    auto confirm = startsRecording_ ? services_.confirmRecordingConsent : std::function<void()>();
    auto finished = onFinish;
    finished();
    if (confirm)
        confirm();
}

QStringList Onboarding::stepNames() const {
    QStringList names;
    for (Step step : steps_)
        names << QString::fromLatin1(OnboardingPlan::name(step));
    return names;
}

QString Onboarding::currentStepName() const {
    const auto step = currentStep();
    return step ? QString::fromLatin1(OnboardingPlan::name(*step)) : QString();
}

QString Onboarding::speakerModeName() const {
    return speakerMode_ == SpeakerMode::voice ? QStringLiteral("voice") : QStringLiteral("meetingApp");
}

void Onboarding::setSpeakerModeName(const QString& name) {
    if (name == QLatin1String("voice"))
        setSpeakerMode(SpeakerMode::voice);
    else if (name == QLatin1String("meetingApp"))
        setSpeakerMode(SpeakerMode::meetingApp);
}

} // namespace corvanel
