#include "Corvanel/CommandLine/AgentPrompt.h"

#include "Corvanel/CommandLine/CommandLineInstall.h"

namespace corvanel {

std::string_view rawValue(AgentPrompt agent) {
    switch (agent) {
    case AgentPrompt::claudeCode:
        return "claudeCode";
    case AgentPrompt::codex:
        return "codex";
    case AgentPrompt::other:
        return "other";
    }
    return "other";
}

std::optional<AgentPrompt> agentPromptFromRawValue(std::string_view text) {
    for (AgentPrompt agent : allAgentPrompts) {
        if (rawValue(agent) == text)
            return agent;
    }
    return std::nullopt;
}

std::string text(AgentPrompt agent) {
    const std::string opening =
        "Corvanel records and transcribes my meetings on this computer, and has a read-only command line for them.";
    const std::string closing = "Then use it whenever I ask about my meetings.";
    const std::string invocation = CommandLineInstall::invocation();
    switch (agent) {
    case AgentPrompt::claudeCode:
    case AgentPrompt::codex:
        return opening + " Set it up as a skill:\n\n1. Run: " + invocation + " skill\n2. Save what it prints as " +
               (agent == AgentPrompt::claudeCode ? "~/.claude/skills/corvanel/SKILL.md"
                                                 : "~/.agents/skills/corvanel/SKILL.md") +
               "\n\n" + closing;
    case AgentPrompt::other:
        return opening + "\n\nRun " + invocation +
               " skill and follow what it prints. If you keep skills or rules, save it there. " + closing;
    }
    return {};
}

} // namespace corvanel
