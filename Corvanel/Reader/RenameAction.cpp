/*
 * Compares the data by value and the closures only by presence, because std::function has no
 * equality; `perform` takes no part, so actions that differ only there are equal.
 */
#include "Corvanel/Reader/RenameAction.h"

namespace corvanel {

bool RenameAction::operator==(const RenameAction& other) const {
    return speakers == other.speakers && suggestions == other.suggestions && offersYou == other.offersYou &&
           namesYou == other.namesYou && yourName == other.yourName &&
           static_cast<bool>(notYou) == static_cast<bool>(other.notYou) && lines == other.lines &&
           static_cast<bool>(correct) == static_cast<bool>(other.correct) &&
           correctsByDefault == other.correctsByDefault;
}

} // namespace corvanel
