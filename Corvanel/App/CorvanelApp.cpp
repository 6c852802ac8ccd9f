#include "Corvanel/App/CorvanelApp.h"

#include "Corvanel/AccessibilityGuide/AccessibilityGuide.h"
#include "Corvanel/AccessibilityGuide/AccessibilityTrustConfirmation.h"
#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Calendar/UnplannedMeetingEvents.h"
#include "Corvanel/App/CorvanelCommands.h"
#include "Corvanel/App/DesktopMeetingPrompter.h"
#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Sync/SyncController.h"
#include "Corvanel/Sync/SyncPaneController.h"
#include "Corvanel/ApplicationEntry.h"
#include "Corvanel/App/QuitSignals.h"
#include "Corvanel/App/SingleInstance.h"
#include "Corvanel/App/TrayIcon.h"
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Live/FloatingCaptionsDesktop.h"
#include "Corvanel/Live/LiveHeaderModel.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Live/PromptPanel.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Panel/PanelWindow.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Settings/SettingsView.h"
#include "Corvanel/Sidebar/RowActions.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Shell/Appearance.h"
#include "Corvanel/Shell/DistributionEnvironment.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/App/OnboardingDesktop.h"
#include "Corvanel/Shell/FileManagerReveal.h"
#include "Corvanel/Shell/LogCollector.h"
#include "Corvanel/Shell/InterfaceLanguage.h"
#include "Corvanel/Shell/Relaunch.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Shell/Translations.h"
#include "Corvanel/Shell/TranscriptNotifier.h"
#include "Corvanel/Shell/Updates.h"
#include "Corvanel/Shell/WindowPlacement.h"
#include "Corvanel/Views/Shared/ControlAccessibility.h"
#include "Corvanel/Views/Shared/PasswordFieldAccessibility.h"
#include "Corvanel/Views/Shared/Theme.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Echo/EchoTransformWisdom.h"
#include "CorvanelKit/Inference/MLXKernels.h"
#include "CorvanelKit/Readers/HeldSwitches.h"
#include "Platform/System/AccessibilityTrust.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

namespace corvanel {

namespace {

constexpr std::chrono::seconds dockHold{1};

// The unreadable meeting folders, all selected in one file manager window.
LibraryDetail::RevealFolders revealFolders() {
    return [](const std::vector<std::filesystem::path>& folders) { FileManagerReveal::showItems(folders); };
}

// The save dialog of the meeting page's exports: the suggested name in the user's folder, and the
// format's type as the one filter.
std::optional<std::filesystem::path> chooseSaveFile(SaveFolder& folder, const std::string& suggestedName,
                                                    const std::string& mimeType, const std::string& title) {
    QFileDialog dialog(nullptr, QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setMimeTypeFilters({QString::fromStdString(mimeType)});
    dialog.setDirectory(folder.startingFolder());
    dialog.selectFile(QString::fromStdString(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    std::filesystem::path chosen(dialog.selectedFiles().constFirst().toStdString());
    folder.saved(chosen);
    return chosen;
}

Task<bool> readableAndSwitchedOn(AccessibilityTrustConfirmation& trust, BackgroundThreads& background) {
    if (!co_await trust.confirmAccessibilityTrust())
        co_return false;
    co_return co_await inBackground(trust.mainQueue(), background, [] { return platform::isAccessibilityEnabled(); });
}

} // namespace

CorvanelApp::Hooks CorvanelApp::Hooks::standard() {
    Hooks hooks;
    hooks.loadKernels = [] { MLXKernels::load(); };
    // Once per computer, in the background: the echo cancellers' transforms run faster with it.
    hooks.measureTransforms = [] { EchoTransformWisdom::measureIfMissing(); };
    hooks.makePrompter = [](SessionController& session, std::function<QQmlEngine*()> engine) {
        return DesktopMeetingPrompter::make(session, std::move(engine));
    };
    hooks.startPrompter = [](MeetingPrompter& prompter) { prompter.start(); };
    hooks.makeFloatingCaptions = [](SessionController& session, FloatingCaptions::WindowFactory windows) {
        return std::make_unique<FloatingCaptions>(session, std::move(windows));
    };
    hooks.startFloatingCaptions = [](FloatingCaptions& floating) { floating.start(); };
    return hooks;
}

CorvanelApp::CorvanelApp(Relaunch& relaunch, SingleInstance* instance, Hooks hooks, QObject* parent)
    : QObject(parent), relaunch_(relaunch), instance_(instance), hooks_(std::move(hooks)),
      defaults_(UserDefaults::standardFile(), FileLog::write) {
    // The translation goes in before any window or tray text is made; the process keeps its language
    // until it is started again.
    {
        const InterfaceLanguage language(defaults_, Translations::shippedLanguages(),
                                         [] { return preferredLanguages([](const char* name) { return std::getenv(name); }); });
        const std::string shown = language.startingLanguage();
        translator_ = Translations::install(shown);
        setLaunchInterfaceLanguage(translator_ ? shown : "en");
    }
    // The delegate comes first, so that a link or a quit arriving from here on has somewhere to go.
    delegate_ = std::make_unique<CorvanelAppDelegate>(mainQueue_);
    if (hooks_.loadKernels)
        hooks_.loadKernels();
    if (hooks_.measureTransforms)
        hooks_.measureTransforms();
    navigator_ = std::make_unique<LibraryNavigator>();
    notifier_ = std::make_unique<TranscriptNotifier>(*navigator_, defaults_, QDBusConnection::sessionBus());
    appearance_ = std::make_unique<Appearance>(defaults_, QDBusConnection::sessionBus());
    appearance_->applyAppearance();
    store_ = std::make_unique<MeetingStore>();
    trust_ = std::make_unique<AccessibilityTrustConfirmation>(mainQueue_);
    AccessibilityTrustConfirmation::setShared(trust_.get());

    session_ = std::make_unique<SessionController>(*store_, ProductionServices::bind(mainQueue_, defaults_, *store_), true,
                                                   true);
    // In place before the event loop turns, so before a launch task can finish an interrupted pass.
    session_->onTranscriptReady = [notifier = notifier_.get()](const Meeting& meeting) {
        notifier->postTranscriptReady(meeting);
    };
    if (hooks_.makePrompter) {
        prompter_ = hooks_.makePrompter(*session_, [this] { return engine_.get(); });
        if (prompter_)
            prompter_->openLibrary = [this] { openLibraryWindow(); };
    }
    // Its window is made when a recording first shows it, once the event loop turns and the views'
    // engine exists.
    if (hooks_.makeFloatingCaptions)
        floating_ = hooks_.makeFloatingCaptions(
            *session_, FloatingCaptionsDesktop::windows([this] { return engine_.get(); }));
    if (prompter_ && hooks_.startPrompter)
        hooks_.startPrompter(*prompter_);
    if (floating_ && hooks_.startFloatingCaptions)
        hooks_.startFloatingCaptions(*floating_);
    updates_ = std::make_unique<Updates>();
}

CorvanelApp::~CorvanelApp() {
    // The windows go before the engine that made them and the objects they show.
    panel_.reset();
    onboarding_.reset();
    onboardingTasks_.reset();
    delete settings_.data();
    delete library_.data();
    tray_.reset();
    commands_.reset();
    floating_.reset();
    prompter_.reset();
    guide_.reset();
    engine_.reset();
    AccessibilityTrustConfirmation::setShared(nullptr);
}

void CorvanelApp::start(const std::optional<std::string>& launchLink) {
    if (launchLink)
        delegate_->openMeetingLinks({*launchLink});

    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The module's types are registered when it is first imported; the theme is needed before any view.
    QQmlComponent importer(engine_.get());
    importer.setData("import QtQml\nimport Corvanel\nQtObject {}", QUrl());
    delete importer.create();
    if (auto* theme = engine_->singletonInstance<Theme*>(qmlTypeId("Corvanel", 1, 0, "Theme"))) {
        theme->setDark(appearance_->isDark());
        connect(appearance_.get(), &Appearance::isDarkChanged, theme,
                [theme, appearance = appearance_.get()] { theme->setDark(appearance->isDark()); });
    }

    AccessibilityGuide::Desktop guideDesktop;
    guideDesktop.confirmTrust = [trust = trust_.get()] { return trust->confirmAccessibilityTrust(); };
    guideDesktop.makePanel = [engine = engine_.get()](AccessibilityGuide& guide) -> std::unique_ptr<FloatingPanel> {
        return std::make_unique<PromptPanel>(
            *engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/AccessibilityGuide/AccessibilityGuideCard.qml")),
            QVariantMap{{QStringLiteral("guide"), QVariant::fromValue<QObject*>(&guide)}},
            QObject::tr("Assistive Technologies"), "accessibility guide: ");
    };
    guide_ = std::make_unique<AccessibilityGuide>(mainQueue_, std::move(guideDesktop));

    commands_ = std::make_unique<CorvanelCommands>(*session_, *navigator_, updates_.get());
    commands_->windows.openLibrary = [this] { openLibraryWindow(); };
    commands_->windows.openSettings = [this] { openSettingsWindow(); };
    commands_->windows.collectLogs = [this] { collectLogs(); };
    commands_->windows.quit = [this] { requestQuit({}); };

    panel_ = std::make_unique<PanelWindow>(*session_, *navigator_, *engine_);
    connect(panel_.get(), &PanelWindow::openLibraryRequested, this, &CorvanelApp::openLibraryWindow);
    connect(panel_.get(), &PanelWindow::openSettingsRequested, this, &CorvanelApp::openSettingsWindow);
    connect(panel_.get(), &PanelWindow::quitRequested, this, [this] { requestQuit({}); });
    // The panel's error row says why a recording stopped by itself; with the panel closed, a notice does.
    session_->onRecordingStopped = [this](const std::string& message) {
        if (!panel_ || !panel_->isShown())
            notifier_->postRecordingStopped(message);
    };

    if (floating_) {
        panel_->model().setFloating(floating_.get());
        FloatingCaptions* floating = floating_.get();
        commands_->setFloatingCaptions(CorvanelCommands::FloatingCaptions{
            [floating] { return floating->isWanted(); },
            [floating](const std::string& place) { floating->setWanted(place); }});
        connect(floating, &FloatingCaptions::isWantedChanged, commands_.get(), &CorvanelCommands::menusChanged);
        floating->openRecording = [this] {
            navigator_->setRequestsRecording(true);
            openLibraryWindow();
        };
    }

    tray_ = std::make_unique<TrayIcon>(*session_);
    connect(tray_.get(), &TrayIcon::activated, this, [this](QRect geometry) { panel_->toggleAt(geometry); });
    commands_->windows.showPanel = [this] { showPanelFromLibrary(); };
    followTrayAvailability();
    onboardingTasks_ = std::make_unique<TaskGroup>(mainQueue_);
    OnboardingDesktop::Parts onboardingParts;
    onboardingParts.mainQueue = &mainQueue_;
    onboardingParts.background = &background_;
    onboardingParts.tasks = onboardingTasks_.get();
    onboardingParts.defaults = &defaults_;
    onboardingParts.session = session_.get();
    onboardingParts.guide = guide_.get();
    // The recovery key shown after turning sync on is saved as the Sync pane saves it.
    onboardingParts.chooseSaveFile = [this](const std::string& name, const std::string& type,
                                            const std::string& title) {
        return chooseSaveFile(saveFolder_, name, type, title);
    };
    onboardingParts.makeWindow = [this](Onboarding& run) {
        QQuickWindow* window = makeWindow("OnboardingWindow.qml", {{"onboarding", QVariant::fromValue<QObject*>(&run)}});
        if (window != nullptr)
            WindowPlacement::centre(*window, library_.data());
        return window;
    };
    onboarding_ = OnboardingDesktop::window(std::move(onboardingParts));
    // A recording asked for before the consent was ever confirmed waits for the onboarding's last page.
    connect(session_.get(), &SessionController::showingRecordingConsentChanged, this, [this] {
        if (session_->showingRecordingConsent())
            onboardingTasks_->start([this](std::stop_token) { return onboarding_->show(true); });
    });
    onboardingTasks_->start([this](std::stop_token) { return onboarding_->show(false); });
    connectDelegate();

    quitSignals_ = std::make_unique<QuitSignals>();
    connect(quitSignals_.get(), &QuitSignals::received, this, [this](int number, pid_t sender) {
        requestQuit({CorvanelAppDelegate::QuitSource::Kind::signal, number, sender});
    });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this] { requestQuit({CorvanelAppDelegate::QuitSource::Kind::sessionManager}); });
    if (instance_ != nullptr)
        connect(instance_, &SingleInstance::messageReceived, this, [this](const QString& message) {
            if (message == QLatin1String(SingleInstance::reopenMessage)) {
                // With a window up, opening the application again brings its windows forward.
                if (delegate_->reopen(windowFacts(), false))
                    DockIcon::activateApplication();
            } else
                delegate_->openMeetingLinks({message.toStdString()});
        });

    delegate_->didFinishLaunching();
    // Switches that an earlier run turned on in other applications and did not let go of (it ended
    // without quitting) go back off, away from the main thread: it asks other processes.
    background_.run([] { HeldSwitches::restore(); });
    openLibraryWindow();
}

void CorvanelApp::followTrayAvailability() {
    // No signal tells when a tray host comes or goes (stock GNOME has none without an extension): it is
    // looked at now and then, and the library window offers the panel for as long as there is none.
    // The log waits for a second look: a tray host may take a moment to answer at the desktop's start.
    auto check = [this](bool logs) {
        const bool available = tray_->isSystemTrayAvailable();
        if (!available && logs && !loggedMissingTray_) {
            loggedMissingTray_ = true;
            FileLog::write("app: no system tray on this desktop; the panel opens from the library window's Show "
                           "Panel button");
        }
        commands_->setShowsPanelCommand(!available);
    };
    check(false);
    auto* timer = new QTimer(this);
    timer->setInterval(std::chrono::seconds(5));
    connect(timer, &QTimer::timeout, this, [check] { check(true); });
    timer->start();
}

void CorvanelApp::showPanelFromLibrary() {
    openLibraryWindow();
    if (library_ == nullptr)
        return;
    QVariant anchor;
    QMetaObject::invokeMethod(library_, "panelAnchor", Q_RETURN_ARG(QVariant, anchor));
    panel_->toggleAt(anchor.toRect());
}

void CorvanelApp::connectDelegate() {
    delegate_->session = session_.get();
    notifier_->openLibrary = [this] { openLibraryWindow(); };
    delegate_->openMeeting = [this](UUID id, std::optional<double> time) {
        navigator_->openMeeting(id, time);
        notifier_->openLibrary();
    };
    delegate_->replayWaitingMeetings();
    delegate_->openLibrary = [this] { notifier_->openLibrary(); };
}

QQuickWindow* CorvanelApp::makeWindow(const char* file, const QVariantMap& properties) {
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/App/") + file));
    QObject* made = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (window == nullptr) {
        FileLog::write("app: the window " + std::string(file) + " could not be made — " +
                       component.errorString().toStdString());
        delete made;
    }
    return window;
}

void CorvanelApp::openLibraryWindow() {
    DockIcon::keepShown(dockHold);
    const bool first = library_.isNull();
    if (first) {
        // The window's state lives with the window, so a window made anew starts from nothing selected.
        auto state = std::make_unique<LibraryWindowState>(*session_, *navigator_);
        auto* detail = new LibraryDetail(*state, revealFolders(), state.get());
        detail->pageServices.players = ProductionServices::playbackPlayers();
        detail->pageServices.publishActions = [commands = commands_.get()](std::optional<MeetingActions> actions) {
            commands->setMeeting(std::move(actions));
        };
        detail->pageServices.chooseSaveFile = [this](const std::string& name, const std::string& type,
                                                     const std::string& title) {
            return chooseSaveFile(saveFolder_, name, type, title);
        };
        detail->pageServices.reveal = [](const std::vector<std::filesystem::path>& items) {
            FileManagerReveal::showItems(items);
        };
        detail->setFloating(floating_.get());
        // The recording page's naming pill asks for the guide beside the library window.
        detail->liveHeader()->startAccessibilityGuide = [this] { guide_->start(library_.data()); };
        auto* sidebar = new SidebarModel(*session_, state.get());
        sidebar->bindWindow(*state);
        auto* rowActions = new RowActions(*session_, state.get());
        // The sidebar's Delete key and its rows' menus hand the meeting to the window, which confirms.
        auto pendDeletion = [window = state.get(), sidebar](const QString& meetingID) {
            const auto id = UUID::parse(meetingID.toStdString());
            for (const Meeting& meeting : sidebar->snapshot().meetings) {
                if (id && meeting.id == *id)
                    window->setMeetingPendingDeletion(meeting);
            }
        };
        connect(sidebar, &SidebarModel::deleteRequested, state.get(), pendDeletion);
        connect(rowActions, &RowActions::deleteRequested, state.get(), pendDeletion);
        library_ = makeWindow("LibraryWindow.qml", {{"commands", QVariant::fromValue<QObject*>(commands_.get())},
                                                    {"library", QVariant::fromValue<QObject*>(state.get())},
                                                    {"detail", QVariant::fromValue<QObject*>(detail)},
                                                    {"sidebar", QVariant::fromValue<QObject*>(sidebar)},
                                                    {"rowActions", QVariant::fromValue<QObject*>(rowActions)}});
        if (library_ != nullptr) {
            LibraryWindowState* window = state.release();
            window->setParent(library_);
            // A closed window goes with its state, which stops its search; the next one starts afresh.
            connect(library_, &QWindow::visibleChanged, library_, [window = library_.data()](bool visible) {
                if (!visible)
                    window->deleteLater();
            });
            window->appear();
        }
    }
    if (library_ == nullptr)
        return;
    library_->show();
    DockIcon::activate(library_);
    if (first && relaunch_.takeReopensSettings())
        openSettingsWindow();
}

void CorvanelApp::openSettingsWindow() {
    DockIcon::keepShown(dockHold);
    if (settings_.isNull()) {
        // The content lives with its window; made first, so a tab requested before the window existed
        // is applied as it opens.
        SettingsView::Services services{*session_,          mainQueue_,     defaults_, appearance_.get(),
                                        updates_.get(),     notifier_.get(), !isSandboxed()};
        // The pane's "allowed" is the guide's: meeting applications can be read and the switch is on.
        services.speakerDesktop.confirmTrust = [trust = trust_.get(), background = &background_] {
            return readableAndSwitchedOn(*trust, *background);
        };
        services.speakerDesktop.startGuide = [this] { guide_->start(settings_.data()); };
        // The Calendar section works with the calendar objects the session was given.
        services.calendarAccess = dynamic_cast<CalendarAccess*>(session_->services().calendar.get());
        services.unplannedMeetingEvents =
            std::dynamic_pointer_cast<UnplannedMeetingEvents>(session_->services().unplannedMeetingEvents);
        // The recovery key's text file is saved through the same dialog as the meeting page's exports.
        services.syncDesktop.chooseSaveFile = [this](const std::string& name, const std::string& type,
                                                     const std::string& title) {
            return chooseSaveFile(saveFolder_, name, type, title);
        };
        // The Sync pane drives the session's own sync controller, through an adapter that the content owns.
        std::unique_ptr<SyncPaneController> syncPane;
        if (auto* sync = dynamic_cast<SyncController*>(session_->services().sync.get())) {
            syncPane = std::make_unique<SyncPaneController>(*sync);
            services.syncController = syncPane.get();
        }
        auto content = std::make_unique<SettingsView>(std::move(services));
        if (syncPane)
            syncPane.release()->setParent(content.get());
        settings_ = makeWindow("SettingsWindow.qml", {{"settings", QVariant::fromValue<QObject*>(content.get())}});
        if (settings_ != nullptr)
            content.release()->setParent(settings_);
    }
    if (settings_ == nullptr)
        return;
    // Placed afresh each time it comes back, over the library window wherever that is now.
    if (!settings_->isVisible())
        WindowPlacement::centre(*settings_, library_.data());
    settings_->show();
    DockIcon::activate(settings_);
}

std::vector<CorvanelAppDelegate::WindowFacts> CorvanelApp::windowFacts() const {
    std::vector<CorvanelAppDelegate::WindowFacts> facts;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowFlags flags = window->flags();
        const Qt::WindowType type = window->type();
        facts.push_back({window->isVisible() && window->visibility() != QWindow::Minimized,
                         !flags.testFlag(Qt::FramelessWindowHint),
                         type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip});
    }
    return facts;
}

void CorvanelApp::requestQuit(const CorvanelAppDelegate::QuitSource& source) {
    if (quitting_)
        return;
    auto proceed = [this] {
        quitting_ = true;
        QCoreApplication::quit();
    };
    if (delegate_->shouldTerminate(proceed, source) == CorvanelAppDelegate::TerminateReply::now)
        proceed();
}

int runApplication(int argc, char** argv, const std::vector<std::string>& words, Relaunch& relaunch) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanel"));
    QApplication::setDesktopFileName(QString::fromUtf8(AppPaths::bundleIdentifier.data(),
                                                       static_cast<qsizetype>(AppPaths::bundleIdentifier.size())));
    // The application lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The password fields' element is consulted first: a factory installed later is asked earlier.
    installControlAccessibility();
    installPasswordFieldAccessibility();

    const LaunchOptions options = parseLaunchOptions(words);
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(AppPaths::temporaryDirectory());
    } catch (const std::exception& error) {
        FileLog::write(std::string("app: no instance socket — ") + error.what());
    }
    if (instance) {
        const std::string message = options.link.value_or(SingleInstance::reopenMessage);
        if (instance->claim(message) == SingleInstance::Claim::handedOver)
            return 0;
    }

    CorvanelApp corvanel(relaunch, instance.get(), CorvanelApp::Hooks::standard());
    corvanel.start(options.link);
    return QApplication::exec();
}

void CorvanelApp::collectLogs() {
    auto* collector = new LogCollector(this);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString destination = QFileDialog::getSaveFileName(
        nullptr, QObject::tr("Collect Logs"), folder + "/" + collector->suggestedArchiveName(),
        QObject::tr("Zip archives (*.zip)"));
    if (destination.isEmpty()) {
        collector->deleteLater();
        return;
    }
    connect(collector, &LogCollector::finished, collector, &QObject::deleteLater);
    connect(collector, &LogCollector::failed, collector, [collector](const QString& reason) {
        QMessageBox::warning(nullptr, QObject::tr("Couldn’t collect the logs"), reason);
        collector->deleteLater();
    });
    collector->collect(destination);
}

} // namespace corvanel
