#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The AI agents the command line can be set up for. The raw values key the developer pane's skill states.
enum class AgentPrompt { claudeCode, codex, other };

inline constexpr std::array<AgentPrompt, 3> allAgentPrompts{AgentPrompt::claudeCode, AgentPrompt::codex,
                                                           AgentPrompt::other};

std::string_view rawValue(AgentPrompt agent);
std::optional<AgentPrompt> agentPromptFromRawValue(std::string_view text);

// The prompt a user pastes into a chat with that agent so that it sets the skill up itself; not
// localized and never ending in a line feed.
std::string text(AgentPrompt agent);

} // namespace corvanel
