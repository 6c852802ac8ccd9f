#pragma once

#include "Corvanel/Settings/AboutSettings.h"
#include "Corvanel/Settings/CalendarSettings.h"
#include "Corvanel/Settings/DeveloperSettings.h"
#include "Corvanel/Settings/GeneralSettings.h"
#include "Corvanel/Settings/StorageSettings.h"
#include "Corvanel/Settings/LanguageSettings.h"
#include "Corvanel/Settings/MeetingSettings.h"
#include "Corvanel/Settings/SpeakerSettings.h"
#include "Corvanel/Settings/SyncSettings.h"
#include "Corvanel/Settings/TranscriptSettings.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Settings/SettingsTab.h"
#include "Corvanel/Shell/LoginItem.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <optional>
#endif

namespace corvanel {

class Appearance;
class CalendarAccess;
class SessionController;
class TranscriptNotifier;
class Updates;
class UserDefaults;

// The settings window's content: which of the eight tabs is shown, and what the panes are made with.
//
// The selected tab is the content's own and is stored nowhere; it starts on General. The rest of the
// application chooses a tab through the controller's `requestedSettingsTab`: the content applies a
// request when it is made and whenever the request changes, then clears it, so each request is used once
// and the same tab can be asked for again.
//
// Main thread.
class SettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application with the settings window")
    Q_PROPERTY(QString tab READ tabText WRITE setTabText NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QObject* session READ sessionObject CONSTANT)
    Q_PROPERTY(corvanel::GeneralSettings* general READ general CONSTANT)
    Q_PROPERTY(corvanel::StorageSettings* storage READ storage CONSTANT)
    Q_PROPERTY(corvanel::SyncSettings* sync READ sync CONSTANT)
    Q_PROPERTY(corvanel::LanguageSettings* language READ language CONSTANT)
    Q_PROPERTY(corvanel::MeetingSettings* meetings READ meetings CONSTANT)
    Q_PROPERTY(corvanel::CalendarSettings* calendar READ calendar CONSTANT)
    Q_PROPERTY(corvanel::TranscriptSettings* transcripts READ transcripts CONSTANT)
    Q_PROPERTY(corvanel::SpeakerSettings* speakers READ speakers CONSTANT)
    Q_PROPERTY(corvanel::DeveloperSettings* developer READ developer CONSTANT)
    Q_PROPERTY(corvanel::AboutSettings* about READ about CONSTANT)
    Q_PROPERTY(QObject* appearance READ appearanceObject CONSTANT)
    Q_PROPERTY(QObject* updates READ updatesObject CONSTANT)
    Q_PROPERTY(QObject* notifier READ notifierObject CONSTANT)

public:
    // What the panes work with. The main queue and the defaults outlive the view; the three shell
    // objects may be absent (a test's window).
    struct Services {
        SessionController& session;
        MainQueue& mainQueue;
        UserDefaults& defaults;
        Appearance* appearance = nullptr;
        Updates* updates = nullptr;
        TranscriptNotifier* notifier = nullptr;
        // False in a sandboxed copy.
        bool canInstall = true;
        // The user's own autostart folder and this program when absent.
        std::optional<LoginItem> loginItem;
        // The languages the interface is shown in; the shipped translations' when absent.
        std::optional<std::vector<std::string>> localizations;
        // The desktop's languages; the environment's when absent.
        InterfaceLanguage::Environment environmentLanguages;
        // The language this process shows; the one loaded at start-up when absent.
        std::optional<std::string> launchLanguage;
        // Starts the application again and quits this process.
        std::function<void()> relaunch;
        // What the Speakers pane reaches of the desktop; this process's own for what is left empty.
        SpeakerSettings::Desktop speakerDesktop;
        // The calendars, for the Meetings pane's Calendar section; without them it shows no access.
        CalendarAccess* calendarAccess = nullptr;
        std::shared_ptr<UnplannedMeetingEvents> unplannedMeetingEvents;
        // The sync controller as the Sync pane sees it; without it sync is unavailable.
        SyncSettings::Controller* syncController = nullptr;
        SyncSettings::Desktop syncDesktop;
    };

    explicit SettingsView(Services services, QObject* parent = nullptr);
    ~SettingsView() override;

    SettingsTab tab() const noexcept { return tab_; }
    void setTab(SettingsTab tab);
    QString tabText() const;
    // A text that is no tab's raw value changes nothing.
    void setTabText(const QString& text);
    // Each tab in order as {value, title, symbol}.
    static QVariantList tabs();

    // Selects the requested tab, if any, and clears the request.
    Q_INVOKABLE void applyRequestedTab();

    GeneralSettings* general() const noexcept { return general_.get(); }
    StorageSettings* storage() const noexcept { return storage_.get(); }
    SyncSettings* sync() const noexcept { return sync_.get(); }
    LanguageSettings* language() const noexcept { return language_.get(); }
    MeetingSettings* meetings() const noexcept { return meetings_.get(); }
    CalendarSettings* calendar() const noexcept { return calendar_.get(); }
    TranscriptSettings* transcripts() const noexcept { return transcripts_.get(); }
    SpeakerSettings* speakers() const noexcept { return speakers_.get(); }
    DeveloperSettings* developer() const noexcept { return developer_.get(); }
    AboutSettings* about() const noexcept { return about_.get(); }
    UserDefaults& defaults() const noexcept { return services_.defaults; }
    QObject* sessionObject() const;
    QObject* appearanceObject() const;
    QObject* updatesObject() const;
    QObject* notifierObject() const;

signals:
    void tabChanged();

private:
    Services services_;
    SettingsTab tab_ = SettingsTab::general;
    std::unique_ptr<GeneralSettings> general_;
    std::unique_ptr<StorageSettings> storage_;
    std::unique_ptr<SyncSettings> sync_;
    std::unique_ptr<LanguageSettings> language_;
    std::unique_ptr<MeetingSettings> meetings_;
    std::unique_ptr<CalendarSettings> calendar_;
    std::unique_ptr<TranscriptSettings> transcripts_;
    std::unique_ptr<SpeakerSettings> speakers_;
    std::unique_ptr<DeveloperSettings> developer_;
    std::unique_ptr<AboutSettings> about_;
};

} // namespace corvanel
