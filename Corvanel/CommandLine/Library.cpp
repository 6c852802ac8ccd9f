#include "Corvanel/CommandLine/CommandDispatcher.h"

#include <stdexcept>

namespace corvanel {

void runLibraryCommand(const std::string& command, const ParsedArguments&, CommandEnvironment&) {
    throw std::runtime_error("The " + command + " command is not available in this build.");
}

} // namespace corvanel
