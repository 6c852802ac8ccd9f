#pragma once

#include "Corvanel/Settings/CopyFeedback.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/CommandLine/AgentPrompt.h"
#include "Corvanel/CommandLine/CommandLineInstall.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#endif

namespace corvanel {

class SessionController;

// The Developer pane's state and actions: command-line access (the marker in the library), the
// "corvanel" command in the user's command folder, the agents' skills, and the cheat sheet. Everything on
// disk goes through CommandLineInstall; this object holds what the pane shows, words the failures and
// logs them ("settings: " lines). It reads the disk when the pane comes on screen (`appear`) and after
// each of its own actions, never by watching.
//
// Main thread.
class DeveloperSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(bool hasLibraryRoot READ hasLibraryRoot NOTIFY libraryRootChanged)
    Q_PROPERTY(bool allowsCommandLine READ allowsCommandLine NOTIFY allowsCommandLineChanged)
    Q_PROPERTY(bool commandInstalled READ commandInstalled NOTIFY commandInstalledChanged)
    Q_PROPERTY(QVariantMap skills READ skillsForViews NOTIFY skillsChanged)
    Q_PROPERTY(QString installError READ installErrorText NOTIFY installErrorChanged)
    Q_PROPERTY(bool canInstall READ canInstall CONSTANT)
    Q_PROPERTY(QVariantList cheats READ cheats NOTIFY invocationChanged)
    Q_PROPERTY(QVariantMap prompts READ prompts NOTIFY invocationChanged)
    Q_PROPERTY(QString commandLine READ commandLine CONSTANT)

public:
    struct Cheat {
        const char* title;
        // The words after the command.
        const char* arguments;
    };
    static const std::array<Cheat, 6> cheatSheet;

    // `canInstall` is false in a sandboxed copy: it may neither link the command nor write skills.
    DeveloperSettings(SessionController& session, MainQueue& mainQueue, bool canInstall, QObject* parent = nullptr);

    bool hasLibraryRoot() const noexcept { return libraryRoot_.has_value(); }
    bool allowsCommandLine() const noexcept { return allowsCommandLine_; }
    bool commandInstalled() const noexcept { return commandInstalled_; }
    const std::map<AgentPrompt, CommandLineInstall::SkillState>& skills() const noexcept { return skills_; }
    QVariantMap skillsForViews() const;
    const std::optional<std::string>& installError() const noexcept { return installError_; }
    QString installErrorText() const;
    bool canInstall() const noexcept { return canInstall_; }
    // The six commands of the cheat sheet as a shell would run them now (the command by name only when
    // it is installed in a folder on PATH), each {title, command}.
    QVariantList cheats() const;
    // The prompt of each agent by its raw value.
    QVariantMap prompts() const;
    // The line that adds the command from a terminal.
    QString commandLine() const;

    // When the pane comes on screen: the library folder, the marker, then `refresh`.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void refresh();
    // The toggle: writes or removes the marker and shows what is on disk afterwards. Turning access on
    // adds the command in a task of its own when it may and it is not installed yet.
    Q_INVOKABLE void setCommandLineAccess(bool on);
    Q_INVOKABLE void addCommand();
    Q_INVOKABLE void installSkill(const QString& agent);
    void installSkill(AgentPrompt agent);
    // The state of one copy button of the pane, owned by whoever takes it (QML's garbage collector for a
    // button of the pane).
    Q_INVOKABLE corvanel::CopyFeedback* makeCopyFeedback();

signals:
    void libraryRootChanged();
    void allowsCommandLineChanged();
    void commandInstalledChanged();
    void skillsChanged();
    void installErrorChanged();
    void invocationChanged();

private:
    void setAllowsCommandLine(bool allows);
    void setInstallError(std::optional<std::string> error);

    SessionController& session_;
    MainQueue& mainQueue_;
    const bool canInstall_;
    std::optional<std::filesystem::path> libraryRoot_;
    bool allowsCommandLine_ = false;
    bool commandInstalled_ = false;
    std::map<AgentPrompt, CommandLineInstall::SkillState> skills_;
    std::optional<std::string> installError_;
    std::string invocation_;
};

} // namespace corvanel
