#pragma once

#include "Corvanel/CommandLine/AgentPrompt.h"

#include "CorvanelCore/Foundation/Error.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvanel {

// Makes the read-only command line reachable from a shell and usable by AI agents: the access marker in
// the library folder, the "corvanel" link in the user's command folder, and the agents' skill files.
// Every operation is synchronous, reads the disk afresh and runs on the caller's thread.
class CommandLineInstall {
public:
    CommandLineInstall() = delete;

    enum class SkillState { missing, outdated, installed };

    // The only error of `addCommand`. The message is the text to show, possibly empty; the caller words
    // the rest.
    class Failure : public Error {
    public:
        enum class Kind { failed, cancelled };
        Failure(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    static constexpr const char* commandName = "corvanel";
    static constexpr const char* accessMarkerName = ".command-line-access";

    // This copy's executable with every link resolved; computed once.
    static const std::string& executablePath();
    static std::string quotedExecutablePath();

    // $XDG_BIN_HOME when it is an absolute path, else ~/.local/bin; a folder, so its text ends in "/".
    static std::filesystem::path commandFolder();
    static std::filesystem::path commandLink();

    static bool isAccessOn(const std::filesystem::path& libraryFolder);
    // Throws FileError.
    static void setAccess(bool on, const std::filesystem::path& libraryFolder);

    static bool isCommandInstalled();
    // The line a user can paste into a terminal to make the link, for this copy or for the executable at
    // the given path.
    static std::string commandLine();
    static std::string commandLine(const std::string& executable);
    // Throws Failure.
    static void addCommand();

    static std::optional<std::filesystem::path> skillPath(AgentPrompt agent);
    static std::string skillText();
    // The skill text around a given invocation.
    static std::string skillText(const std::string& invocation);
    static SkillState skillState(AgentPrompt agent);
    // Throws FileError.
    static void installSkill(AgentPrompt agent);

    // How the skill and the prompts call the command: "corvanel" when the link is installed in a folder
    // on PATH, the link's quoted path when it is installed elsewhere (a shell would not find the bare
    // name), else this copy's quoted path.
    static std::string invocation();

    // Quoting for a shell: inside double quotes (backslash before \ " $ `) and inside single quotes.
    static std::string doubleQuoted(const std::string& text);
    static std::string singleQuoted(const std::string& text);

    static const char* const skillHead;
    static const char* const skillTail;
};

} // namespace corvanel
