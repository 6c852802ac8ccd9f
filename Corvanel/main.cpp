#include "Corvanel/ApplicationEntry.h"
#include "Corvanel/CommandLine/CommandLineBranch.h"
#include "Corvanel/Shell/Relaunch.h"
#include "Platform/System/AccessibilityTrust.h"

#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The permission guide starts the executable with this word alone and reads only the status, so it
    // answers before anything else runs.
    if (std::find(words.begin(), words.end(), "--accessibility-probe") != words.end())
        return corvanel::platform::isAccessibilityEnabled() ? 0 : 1;
    // A command needs no display, so this comes before anything of the application exists.
    corvanel::runCommandLineIfAsked(words);
    // A relaunch for a new interface language starts this process before the old one has quit.
    corvanel::Relaunch(words).waitForOldInstance();
    return corvanel::runApplication(words);
}
