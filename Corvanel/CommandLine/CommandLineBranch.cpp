#include "Corvanel/CommandLine/CommandLineBranch.h"

#include "Corvanel/CommandLine/CommandDispatcher.h"
#include "Corvanel/CommandLine/ParsedArguments.h"

#include <cstdlib>
#include <unistd.h>

namespace corvanel {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool isCommandLineOption(std::string_view word) {
    auto equals = word.find('=');
    return isValueOption(word.substr(0, equals)) || isFlagOption(word);
}

bool isStartedFromShell(const StartupFacts& facts) {
    return facts.standardInputIsTerminal || facts.standardOutputIsTerminal || !facts.hasDisplay;
}

StartupDecision startupDecision(const StartupFacts& facts) {
    if (facts.words.empty()) return isStartedFromShell(facts) ? StartupDecision::usage : StartupDecision::application;
    const std::string& first = facts.words.front();
    if (!first.empty() && first.front() == '-' && !isCommandLineOption(first)) return StartupDecision::application;
    return StartupDecision::command;
}

StartupFacts currentStartupFacts(std::vector<std::string> words) {
    StartupFacts facts;
    facts.words = std::move(words);
    facts.standardInputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    facts.standardOutputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    facts.hasDisplay = isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    return facts;
}

void runCommandLineIfAsked(const std::vector<std::string>& words) {
    StartupFacts facts = currentStartupFacts(words);
    switch (startupDecision(facts)) {
    case StartupDecision::application:
        return;
    case StartupDecision::usage:
        StandardStreams().write(usageText() + "\n");
        std::exit(ExitStatus::success);
    case StartupDecision::command:
        std::exit(runCommand(words));
    }
}

} // namespace corvanel
