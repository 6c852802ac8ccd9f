#include "Corvanel/Settings/SettingsView.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Settings/DeveloperSettings.h"
#include "Corvanel/Shell/Appearance.h"
#include "Corvanel/Shell/Relaunch.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Shell/Translations.h"
#include "Corvanel/Shell/TranscriptNotifier.h"
#include "Corvanel/Shell/Updates.h"

#include <QVariantMap>

#include <cstdlib>

namespace corvanel {

namespace {

QString viewText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::unique_ptr<LanguageSettings> makeLanguageSettings(const SettingsView::Services& services) {
    InterfaceLanguage::Environment environment = services.environmentLanguages;
    if (!environment)
        environment = [] { return preferredLanguages([](const char* name) { return std::getenv(name); }); };
    std::function<void()> relaunch = services.relaunch;
    if (!relaunch)
        relaunch = [] { (void)Relaunch::relaunchForLanguage(); };
    return std::make_unique<LanguageSettings>(
        InterfaceLanguage(services.defaults, services.localizations.value_or(Translations::shippedLanguages()),
                          std::move(environment)),
        services.launchLanguage.value_or(launchInterfaceLanguage()), services.session.passes(), std::move(relaunch));
}

} // namespace

SettingsView::SettingsView(Services services, QObject* parent)
    : QObject(parent), services_(services),
      general_(std::make_unique<GeneralSettings>(services.defaults, services.loginItem.value_or(LoginItem::standard()),
                                                 services.notifier)),
      storage_(std::make_unique<StorageSettings>(services.session)),
      sync_(std::make_unique<SyncSettings>(services.session, services.defaults, services.syncController,
                                           services.syncDesktop)),
      language_(makeLanguageSettings(services)), meetings_(std::make_unique<MeetingSettings>(services.defaults)),
      calendar_(std::make_unique<CalendarSettings>(*meetings_, services.calendarAccess, services.unplannedMeetingEvents,
                                                   services.mainQueue)),
      transcripts_(std::make_unique<TranscriptSettings>(services.session, services.defaults)),
      speakers_(std::make_unique<SpeakerSettings>(services.session, services.defaults, services.speakerDesktop)),
      developer_(std::make_unique<DeveloperSettings>(services.session, services.mainQueue, services.canInstall)),
      about_(std::make_unique<AboutSettings>(!services.canInstall)) {
    // A request made while there was no window opens the new one on its tab.
    applyRequestedTab();
    connect(&services_.session, &SessionController::requestedSettingsTabChanged, this,
            &SettingsView::applyRequestedTab);
}

SettingsView::~SettingsView() = default;

void SettingsView::setTab(SettingsTab tab) {
    if (tab == tab_)
        return;
    tab_ = tab;
    emit tabChanged();
}

QString SettingsView::tabText() const { return viewText(rawValue(tab_)); }

void SettingsView::setTabText(const QString& text) {
    if (auto tab = settingsTabFromRawValue(text.toStdString()))
        setTab(*tab);
}

QVariantList SettingsView::tabs() {
    QVariantList list;
    for (SettingsTab tab : allSettingsTabs)
        list.push_back(QVariantMap{{"value", viewText(rawValue(tab))},
                                   {"title", viewText(title(tab))},
                                   {"symbol", viewText(symbolName(tab))}});
    return list;
}

void SettingsView::applyRequestedTab() {
    const std::optional<SettingsTab> requested = services_.session.requestedSettingsTab();
    if (!requested)
        return;
    setTab(*requested);
    // Selecting a tab may have let others change the request; only one still standing is cleared.
    if (services_.session.requestedSettingsTab())
        services_.session.setRequestedSettingsTab(std::nullopt);
}

QObject* SettingsView::sessionObject() const { return &services_.session; }
QObject* SettingsView::appearanceObject() const { return services_.appearance; }
QObject* SettingsView::updatesObject() const { return services_.updates; }
QObject* SettingsView::notifierObject() const { return services_.notifier; }

} // namespace corvanel
