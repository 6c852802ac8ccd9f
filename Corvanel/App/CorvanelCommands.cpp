#include "Corvanel/App/CorvanelCommands.h"

#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Session/TogglePause.h"
#include "Corvanel/Shell/DockIcon.h"
#include "Corvanel/Shell/Updates.h"

#include <QVariantMap>

#include <chrono>

namespace corvanel {

namespace {

using Item = CorvanelCommands::Item;

constexpr std::chrono::seconds commandDockHold{1};

Item separator() { return Item{}; }

Item entry(std::string id, std::string title, std::string shortcut, bool enabled) {
    Item item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.shortcut = std::move(shortcut);
    item.enabled = enabled;
    return item;
}

Item onFocus(std::string id, std::string title, std::string shortcut) {
    Item item = entry(std::move(id), std::move(title), std::move(shortcut), true);
    item.actsOnFocus = true;
    return item;
}

std::string exportID(TranscriptExportFormat format) { return "export." + std::string(format.rawValue()); }

const Item* find(const std::vector<Item>& items, const std::string& id) {
    for (const Item& item : items) {
        if (!item.isSeparator() && item.id == id)
            return &item;
        if (const Item* inside = find(item.submenu, id))
            return inside;
    }
    return nullptr;
}

QVariantList toVariant(const std::vector<Item>& items) {
    QVariantList list;
    for (const Item& item : items) {
        QVariantMap map;
        map["id"] = QString::fromStdString(item.id);
        map["title"] = QString::fromStdString(item.title);
        map["shortcut"] = QString::fromStdString(item.shortcut);
        map["enabled"] = item.enabled;
        map["checkable"] = item.checkable;
        map["checked"] = item.checked;
        map["separator"] = item.isSeparator();
        map["actsOnFocus"] = item.actsOnFocus;
        map["items"] = toVariant(item.submenu);
        list.push_back(map);
    }
    return list;
}

} // namespace

CorvanelCommands::CorvanelCommands(SessionController& session, LibraryNavigator& navigator, Updates* updates,
                                   QObject* parent)
    : QObject(parent), session_(session), navigator_(navigator), updates_(updates) {
    for (auto signal : {&SessionController::phaseChanged, &SessionController::isPausedChanged,
                        &SessionController::isRemovingDownloadedModelsChanged,
                        &SessionController::isImportingLibraryChanged})
        connect(&session_, signal, this, &CorvanelCommands::menusChanged);
    connect(&session_, &SessionController::recordingChanged, this, [this] {
        followRecording();
        emit menusChanged();
    });
    if (updates_ != nullptr)
        connect(updates_, &Updates::canCheckChanged, this, &CorvanelCommands::menusChanged);
    followRecording();
}

void CorvanelCommands::followRecording() {
    disconnect(recordingPause_);
    if (RecordingSession* recording = session_.recording())
        recordingPause_ = connect(recording, &RecordingSession::isChangingPauseChanged, this,
                                  &CorvanelCommands::menusChanged);
}

void CorvanelCommands::setFloatingCaptions(std::optional<FloatingCaptions> floating) {
    floating_ = std::move(floating);
    emit menusChanged();
}

void CorvanelCommands::setMeeting(std::optional<MeetingActions> meeting) {
    meeting_ = std::move(meeting);
    emit menusChanged();
}

std::vector<CorvanelCommands::Item> CorvanelCommands::fileItems() const {
    using Kind = SessionState::Phase::Kind;
    const Kind phase = session_.phase().kind;
    const bool busy = session_.isRemovingDownloadedModels() || session_.isImportingLibrary();
    std::string recordingTitle = "New Recording";
    if (phase == Kind::starting)
        recordingTitle = "Cancel Recording Setup";
    else if (phase == Kind::recording)
        recordingTitle = "Stop Recording";
    else if (phase == Kind::finishing)
        recordingTitle = "Finishing Recording…";
    const bool pauseEnabled =
        phase == Kind::recording && (session_.recording() == nullptr || !session_.recording()->isChangingPause());
    const bool hasMeeting = meeting_.has_value();
    const bool canExportText = hasMeeting && meeting_->canExportText;

    Item exportMenu = entry("export", "Export", "", canExportText);
    for (TranscriptExportFormat::Case format : TranscriptExportFormat::allCases)
        exportMenu.submenu.push_back(entry(exportID(format), TranscriptExportFormat(format).menuTitle(), "", canExportText));
    exportMenu.submenu.push_back(separator());
    exportMenu.submenu.push_back(
        entry("exportAudio", "Export Audio…", "", canExportText && meeting_->canExportAudio));

    return {
        entry("recording", recordingTitle, "Ctrl+R", phase != Kind::finishing && !busy),
        entry("pause", session_.isPaused() ? "Resume Recording" : "Pause Recording", "Ctrl+Alt+R", pauseEnabled),
        entry("showLibrary", "Show Library", "Ctrl+Shift+L", true),
        separator(),
        exportMenu,
        entry("reveal", "Show in Files", "Ctrl+Shift+R", hasMeeting),
        separator(),
        entry("transcribeAgain", "Transcribe Again", "", hasMeeting && meeting_->canTranscribeAgain),
        separator(),
        entry("settings", "Settings…", "Ctrl+,", true),
        entry("quit", "Quit Corvanel", "Ctrl+Q", true),
    };
}

std::vector<CorvanelCommands::Item> CorvanelCommands::editItems() const {
    const bool hasMeeting = meeting_.has_value();
    const bool canFind = hasMeeting && meeting_->canFind;
    return {
        onFocus("undo", "Undo", "Ctrl+Z"),
        onFocus("redo", "Redo", "Ctrl+Shift+Z"),
        separator(),
        onFocus("cut", "Cut", "Ctrl+X"),
        onFocus("copy", "Copy", "Ctrl+C"),
        onFocus("paste", "Paste", "Ctrl+V"),
        onFocus("selectAll", "Select All", "Ctrl+A"),
        separator(),
        entry("copyTranscript", "Copy Transcript", "Ctrl+Shift+C", hasMeeting && meeting_->canExportText),
        separator(),
        entry("delete", "Delete Meeting…", "", hasMeeting && meeting_->canDelete),
        separator(),
        entry("searchAll", "Search All Meetings", "Ctrl+Alt+F", true),
        entry("find", "Find in Transcript…", "Ctrl+F", canFind),
        entry("findNext", "Find Next", "Ctrl+G", canFind),
        entry("findPrevious", "Find Previous", "Ctrl+Shift+G", canFind),
    };
}

std::vector<CorvanelCommands::Item> CorvanelCommands::viewItems() const {
    const bool hasMeeting = meeting_.has_value();
    Item floating = entry("floatingCaptions", "Floating Captions", "",
                          floating_.has_value() && session_.phase().isRecording());
    floating.checkable = true;
    floating.checked = floating_ && floating_->isWanted && floating_->isWanted();
    std::vector<Item> items;
    if (showsPanelCommand_) {
        items.push_back(entry("showPanel", "Show Panel", "", true));
        items.push_back(separator());
    }
    std::vector<Item> rest{
        floating,
        separator(),
        entry("goToDate", "Go to Date…", "Ctrl+Shift+T", true),
        separator(),
        entry("biggerText", "Bigger Text", "Ctrl++", hasMeeting),
        entry("smallerText", "Smaller Text", "Ctrl+-", hasMeeting),
        entry("actualSize", "Actual Size", "Ctrl+0", hasMeeting),
    };
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
}

std::vector<CorvanelCommands::Item> CorvanelCommands::playbackItems() const {
    const bool hasMeeting = meeting_.has_value();
    return {
        entry("playPause", "Play/Pause", "", hasMeeting),
        entry("back15", "Back 15 Seconds", "Ctrl+Alt+Left", hasMeeting),
        entry("forward15", "Forward 15 Seconds", "Ctrl+Alt+Right", hasMeeting),
    };
}

std::vector<CorvanelCommands::Item> CorvanelCommands::helpItems() const {
    std::vector<Item> items{
        entry("keyboardShortcuts", "Keyboard Shortcuts", "", true),
        entry("privacy", "Privacy", "", true),
        entry("collectLogs", "Collect Logs…", "", true),
    };
    // Where the package manager brings new versions, the application offers no check of its own.
    if (updates_ != nullptr && updates_->offersChecks())
        items.push_back(entry("checkForUpdates", "Check for Updates…", "", updates_->canCheck()));
    return items;
}

std::vector<CorvanelCommands::Menu> CorvanelCommands::menus() const {
    return {{"File", fileItems()},
            {"Edit", editItems()},
            {"View", viewItems()},
            {"Playback", playbackItems()},
            {"Help", helpItems()}};
}

std::optional<CorvanelCommands::Item> CorvanelCommands::item(const std::string& id) const {
    for (const Menu& menu : menus())
        if (const Item* found = find(menu.items, id))
            return *found;
    return std::nullopt;
}

QVariantList CorvanelCommands::menuList() const {
    QVariantList list;
    for (const Menu& menu : menus()) {
        QVariantMap map;
        map["title"] = QString::fromStdString(menu.title);
        map["items"] = toVariant(menu.items);
        list.push_back(map);
    }
    return list;
}

void CorvanelCommands::setShowsPanelCommand(bool shows) {
    if (shows == showsPanelCommand_)
        return;
    showsPanelCommand_ = shows;
    emit menusChanged();
}

void CorvanelCommands::trigger(const QString& id) {
    const std::string key = id.toStdString();
    std::optional<Item> chosen = item(key);
    if (!chosen || !chosen->enabled || !chosen->submenu.empty() || chosen->actsOnFocus)
        return;
    perform(key);
}

void CorvanelCommands::perform(const std::string& id) {
    auto call = [](const auto& action, auto&&... arguments) {
        if (action)
            action(std::forward<decltype(arguments)>(arguments)...);
    };
    if (id == "recording")
        return session_.toggle();
    if (id == "pause")
        return startTogglePause(session_);
    if (id == "showLibrary")
        return showLibrary();
    if (id == "showPanel")
        return call(windows.showPanel);
    if (id == "settings") {
        DockIcon::keepShown(commandDockHold);
        call(windows.openSettings);
        return DockIcon::activateApplication();
    }
    if (id == "quit")
        return call(windows.quit);
    if (id == "searchAll")
        return openLibraryAndRequest(Request::search);
    if (id == "goToDate")
        return openLibraryAndRequest(Request::date);
    if (id == "floatingCaptions") {
        if (floating_)
            call(floating_->toggleWanted, std::string("a menu"));
        return emit menusChanged();
    }
    if (id == "keyboardShortcuts")
        return openSettingsTab(SettingsTab::general);
    if (id == "privacy")
        return openSettingsTab(SettingsTab::about);
    if (id == "collectLogs")
        return call(windows.collectLogs);
    if (id == "checkForUpdates") {
        if (updates_ != nullptr)
            updates_->checkForUpdates();
        return;
    }

    // The meeting page's actions, read at the moment of the choice.
    if (!meeting_)
        return;
    const MeetingActions& page = *meeting_;
    for (TranscriptExportFormat::Case format : TranscriptExportFormat::allCases)
        if (id == exportID(format))
            return call(page.exportTranscript, TranscriptExportFormat(format));
    if (id == "exportAudio")
        return call(page.exportAudio);
    if (id == "reveal")
        return call(page.revealInFileManager);
    if (id == "transcribeAgain")
        return call(page.transcribeAgain);
    if (id == "copyTranscript")
        return call(page.copyTranscript);
    if (id == "delete")
        return call(page.deleteMeeting);
    if (id == "find")
        return call(page.find);
    if (id == "findNext")
        return call(page.findNext);
    if (id == "findPrevious")
        return call(page.findPrevious);
    if (id == "biggerText")
        return call(page.adjustTextSize, 1.0);
    if (id == "smallerText")
        return call(page.adjustTextSize, -1.0);
    if (id == "actualSize")
        return call(page.resetTextSize);
    if (id == "playPause")
        return call(page.togglePlayback);
    if (id == "back15")
        return call(page.skip, -15.0);
    if (id == "forward15")
        return call(page.skip, 15.0);
}

void CorvanelCommands::showLibrary() {
    DockIcon::keepShown(commandDockHold);
    if (windows.openLibrary)
        windows.openLibrary();
    DockIcon::activateApplication();
}

void CorvanelCommands::openLibraryAndRequest(Request request) {
    if (windows.openLibrary)
        windows.openLibrary();
    if (request == Request::search)
        navigator_.requestSearch();
    else
        navigator_.requestDate();
}

void CorvanelCommands::openSettingsTab(SettingsTab tab) {
    session_.setRequestedSettingsTab(tab);
    DockIcon::keepShown(commandDockHold);
    if (windows.openSettings)
        windows.openSettings();
    DockIcon::activateApplication();
}

} // namespace corvanel
