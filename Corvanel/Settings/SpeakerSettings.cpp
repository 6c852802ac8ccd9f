/*
 * Keeps two user choices in the user defaults and tracks whether meeting applications can be read.
 * Neither choice is cached: the getters read the defaults on each call, and the setters compare
 * with that answer before writing. Readability flows the other way, from confirm() into
 * setReadsOtherApps(), and modeFooter() combines it with the sandbox flag and the stored mode.
 * Polling waits for appear(), which sets shown_; disappear() clears it, and answers arriving later
 * are dropped.
 */
#include "Corvanel/Settings/SpeakerSettings.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Settings/KeepSetting.h"
#include "Corvanel/Shell/DistributionEnvironment.h"
#include "Corvanel/Shell/SpeakerIdentification.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "Platform/System/AccessibilityTrust.h"

#include <QGuiApplication>

#include <chrono>

namespace corvanel {

namespace {

constexpr std::chrono::seconds trustPollInterval{1};

QString modeText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The choice as stored, without the sandbox's say: the pane shows what the user chose.
SpeakerIdentification storedIdentification(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(SpeakerIdentification::key);
    if (!stored)
        return SpeakerIdentification::voice;
    // A stored text that names no known mode reads as voice, just as a missing one does.
    return SpeakerIdentification::fromRawValue(*stored).value_or(SpeakerIdentification::voice);
}

} // namespace

SpeakerSettings::SpeakerSettings(SessionController& session, UserDefaults& defaults, Desktop desktop, QObject* parent)
    : QObject(parent), session_(session), defaults_(defaults), desktop_(std::move(desktop)),
      sandboxed_(session.services().isSandboxed && session.services().isSandboxed()),
      people_(std::make_unique<RememberedPeopleModel>(session)), tasks_(session.mainQueue()) {
    // canRead and isTrusted are called without a check later, and calling an empty std::function
    // throws, so both are filled here, before canRead runs below. confirmTrust and startGuide may
    // stay empty and are tested where they are used.
    if (!desktop_.canRead)
        desktop_.canRead = [] { return false; };
    if (!desktop_.isTrusted)
        desktop_.isTrusted = [] { return platform::isProcessTrustedForAccessibility(); };
    if (!desktop_.website)
        desktop_.website = corvanel::websiteURL();
    readsOtherApps_ = desktop_.canRead();
    // The cast gives null when there is no application object or it is not a GUI one; activation
    // is then not followed from here.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
}

SpeakerSettings::~SpeakerSettings() = default;

QString SpeakerSettings::identificationText() const { return modeText(storedIdentification(defaults_).rawValue()); }

void SpeakerSettings::setIdentificationText(const QString& text) {
    const std::optional<SpeakerIdentification> chosen = SpeakerIdentification::fromRawValue(text.toStdString());
    // With nothing stored, choosing "voice" equals the fallback, so nothing is written and no
    // signal goes out.
    if (!chosen || *chosen == storedIdentification(defaults_))
        return;
    // modeFooter() reads the defaults, so the old footer has to be taken before the write.
    const QString footer = modeFooter();
    keepSetting(defaults_, SpeakerIdentification::key, JsonValue(std::string(chosen->rawValue())));
    emit identificationChanged();
    if (modeFooter() != footer)
        emit modeFooterChanged();
    // The loop belongs to the mode it started for.
    if (shown_)
        restartTrustLoop();
}

bool SpeakerSettings::leavesOutMutedMicrophone() const {
    return defaults_.boolean(leavesOutMutedMicrophoneKey).value_or(true);
}

void SpeakerSettings::setLeavesOutMutedMicrophone(bool on) {
    if (on == leavesOutMutedMicrophone())
        return;
    keepSetting(defaults_, leavesOutMutedMicrophoneKey, JsonValue(on));
    emit leavesOutMutedMicrophoneChanged();
}

QString SpeakerSettings::websiteURL() const {
    // The outer optional tells whether an address was given or filled in, the inner one whether
    // there is an address at all.
    return desktop_.website && *desktop_.website ? (*desktop_.website)->toString() : QString();
}

QString SpeakerSettings::accessibilityPaneName() { return tr("the accessibility bus"); }

bool SpeakerSettings::meetingAppSelected() const {
    return !sandboxed_ && storedIdentification(defaults_) == SpeakerIdentification::meetingApp;
}

QString SpeakerSettings::modeFooter() const {
    // The sandbox is tested first because meetingAppSelected() is false there, which would
    // otherwise give no footer.
    if (sandboxed_)
        return QStringLiteral("sandboxed");
    if (!meetingAppSelected())
        return {};
    return readsOtherApps_ ? QStringLiteral("allowed") : QStringLiteral("turnOn");
}

void SpeakerSettings::appear() {
    if (shown_)
        return;
    shown_ = true;
    restartTrustLoop();
    people_->appear();
}

void SpeakerSettings::disappear() {
    // Cleared before anything else, so a confirmOnce() still waiting finds the pane hidden and
    // drops its answer.
    shown_ = false;
    trustLoop_.cancel();
    // A stopped loop returns without clearing this flag, so it is cleared here.
    setWatchingTrust(false);
    people_->disappear();
}

void SpeakerSettings::applicationBecameActive() {
    if (shown_)
        tasks_.start([this](std::stop_token) { return confirmOnce(); });
}

void SpeakerSettings::startGuide() {
    if (desktop_.startGuide)
        desktop_.startGuide();
}

void SpeakerSettings::restartTrustLoop() {
    trustLoop_.cancel();
    // The loop being replaced leaves the flag alone when stopped, so it cannot undo this.
    setWatchingTrust(true);
    trustLoop_ = tasks_.start([this](std::stop_token stop) { return watchTrust(std::move(stop)); });
}

Task<void> SpeakerSettings::watchTrust(std::stop_token stop) {
    for (;;) {
        // The desktop's trust is looked at before the confirmation, so a trust that comes meanwhile is
        // in the confirmation's answer and the loop never ends on an answer older than the trust.
        bool trusted = false;
        if (!sandboxed_) {
            // The background call reaches into desktop_ through a pointer. That member is declared
            // before threads_, so it is destroyed after it.
            trusted = co_await inBackground(session_.mainQueue(), threads_,
                                            [isTrusted = &desktop_.isTrusted] { return (*isTrusted)(); });
            if (stop.stop_requested())
                co_return;
        }
        const bool reads = co_await confirm();
        if (stop.stop_requested())
            co_return;
        setReadsOtherApps(reads);
        // Trust ends the loop, not readability: a trusted process may still get false from
        // confirm(), and asking again would not stop on that.
        if (sandboxed_ || trusted)
            break;
        if (!co_await sleepFor(session_.mainQueue(), trustPollInterval, stop))
            co_return;
    }
    setWatchingTrust(false);
}

Task<void> SpeakerSettings::confirmOnce() {
    const bool reads = co_await confirm();
    if (shown_)
        setReadsOtherApps(reads);
}

Task<bool> SpeakerSettings::confirm() {
    // A supplied confirmation is asked before the sandbox is considered, so its answer counts
    // there too.
    if (desktop_.confirmTrust)
        co_return co_await desktop_.confirmTrust();
    // A sandbox keeps the other applications' accessibility trees out of reach whatever the bus says.
    if (sandboxed_)
        co_return false;
    // The lambda holds its own copy of the service pointer; without a service the answer is false.
    co_return co_await inBackground(session_.mainQueue(), threads_,
                                    [apps = session_.services().meetingApps] { return apps && apps->canReadMeetingApps(); });
}

void SpeakerSettings::setReadsOtherApps(bool reads) {
    if (reads == readsOtherApps_)
        return;
    // In voice mode the footer is empty before and after, so readsOtherAppsChanged goes out alone.
    const QString footer = modeFooter();
    readsOtherApps_ = reads;
    emit readsOtherAppsChanged();
    if (modeFooter() != footer)
        emit modeFooterChanged();
}

void SpeakerSettings::setWatchingTrust(bool watching) {
    if (watching == watchingTrust_)
        return;
    watchingTrust_ = watching;
    emit watchingTrustChanged();
}

} // namespace corvanel
