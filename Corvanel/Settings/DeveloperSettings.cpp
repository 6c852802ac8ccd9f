#include "Corvanel/Settings/DeveloperSettings.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Settings/CopyFeedback.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QPointer>
#include <QQmlEngine>

namespace corvanel {

namespace {

const char* stateName(CommandLineInstall::SkillState state) {
    switch (state) {
    case CommandLineInstall::SkillState::missing:
        return "missing";
    case CommandLineInstall::SkillState::outdated:
        return "outdated";
    case CommandLineInstall::SkillState::installed:
        return "installed";
    }
    return "missing";
}

} // namespace

const std::array<DeveloperSettings::Cheat, 6> DeveloperSettings::cheatSheet{{
    {"Search what was said", "search budget"},
    {"What one person said", "search budget --person Linnea"},
    {"This week’s meetings", "list --since 7d"},
    {"Read a transcript", "show <id>"},
    {"Everyone named", "people"},
    {"Every command", "help"},
}};

DeveloperSettings::DeveloperSettings(SessionController& session, MainQueue& mainQueue, bool canInstall,
                                     QObject* parent)
    : QObject(parent), session_(session), mainQueue_(mainQueue), canInstall_(canInstall),
      invocation_(CommandLineInstall::invocation()) {}

QVariantMap DeveloperSettings::skillsForViews() const {
    QVariantMap map;
    for (const auto& [agent, state] : skills_)
        map.insert(QString::fromUtf8(rawValue(agent).data(), static_cast<qsizetype>(rawValue(agent).size())),
                   QString::fromLatin1(stateName(state)));
    return map;
}

QString DeveloperSettings::installErrorText() const {
    return installError_ ? QString::fromStdString(*installError_) : QString();
}

QVariantList DeveloperSettings::cheats() const {
    QVariantList list;
    for (const Cheat& cheat : cheatSheet)
        list.push_back(QVariantMap{{"title", QString::fromUtf8(cheat.title)},
                                   {"command", QString::fromStdString(invocation_ + " " + cheat.arguments)}});
    return list;
}

QVariantMap DeveloperSettings::prompts() const {
    QVariantMap map;
    for (AgentPrompt agent : allAgentPrompts)
        map.insert(QString::fromUtf8(rawValue(agent).data(), static_cast<qsizetype>(rawValue(agent).size())),
                   QString::fromStdString(text(agent)));
    return map;
}

QString DeveloperSettings::commandLine() const { return QString::fromStdString(CommandLineInstall::commandLine()); }

void DeveloperSettings::appear() {
    const bool had = libraryRoot_.has_value();
    libraryRoot_ = session_.store().rootDirectory();
    if (!had)
        emit libraryRootChanged();
    setAllowsCommandLine(CommandLineInstall::isAccessOn(*libraryRoot_));
    refresh();
}

void DeveloperSettings::refresh() {
    const bool installed = CommandLineInstall::isCommandInstalled();
    if (installed != commandInstalled_) {
        commandInstalled_ = installed;
        emit commandInstalledChanged();
    }
    std::map<AgentPrompt, CommandLineInstall::SkillState> skills;
    for (AgentPrompt agent : allAgentPrompts)
        skills[agent] = CommandLineInstall::skillState(agent);
    if (skills != skills_) {
        skills_ = std::move(skills);
        emit skillsChanged();
    }
    std::string invocation = CommandLineInstall::invocation();
    if (invocation != invocation_) {
        invocation_ = std::move(invocation);
        emit invocationChanged();
    }
}

void DeveloperSettings::setCommandLineAccess(bool on) {
    if (!libraryRoot_)
        return;
    try {
        CommandLineInstall::setAccess(on, *libraryRoot_);
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: command-line access couldn't be turned ") + (on ? "on" : "off") +
                       " — " + error.what());
    }
    // The toggle shows whether the marker is on disk, whatever happened.
    setAllowsCommandLine(CommandLineInstall::isAccessOn(*libraryRoot_));
    if (allowsCommandLine_ && canInstall_ && !commandInstalled_)
        mainQueue_.post([self = QPointer<DeveloperSettings>(this)] {
            if (!self.isNull())
                self->addCommand();
        });
}

void DeveloperSettings::addCommand() {
    setInstallError(std::nullopt);
    try {
        CommandLineInstall::addCommand();
    } catch (const CommandLineInstall::Failure& failure) {
        if (failure.kind() == CommandLineInstall::Failure::Kind::failed)
            setInstallError("The corvanel command couldn’t be added: " + failure.message());
    }
    refresh();
}

void DeveloperSettings::installSkill(const QString& agent) {
    if (auto known = agentPromptFromRawValue(agent.toStdString()))
        installSkill(*known);
}

void DeveloperSettings::installSkill(AgentPrompt agent) {
    try {
        CommandLineInstall::installSkill(agent);
    } catch (const std::exception& error) {
        FileLog::write("settings: the skill for " + std::string(rawValue(agent)) + " couldn't be installed — " +
                       error.what());
    }
    refresh();
}

CopyFeedback* DeveloperSettings::makeCopyFeedback() {
    // Without a parent, the button that holds it decides its life: the garbage collector ends it with
    // the button.
    auto* feedback = new CopyFeedback(mainQueue_);
    QQmlEngine::setObjectOwnership(feedback, QQmlEngine::JavaScriptOwnership);
    return feedback;
}

void DeveloperSettings::setAllowsCommandLine(bool allows) {
    if (allows == allowsCommandLine_)
        return;
    allowsCommandLine_ = allows;
    emit allowsCommandLineChanged();
}

void DeveloperSettings::setInstallError(std::optional<std::string> error) {
    if (error == installError_)
        return;
    installError_ = std::move(error);
    emit installErrorChanged();
}

} // namespace corvanel
