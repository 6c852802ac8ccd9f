#pragma once

#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// --person, --app and --room as search scopes: people first (the user under any of their names), then
// applications, then the room, each in the order given. Throws UsageError for an --app value that names
// no application or several.
std::vector<SearchScope> searchScopes(const std::map<std::string, std::vector<std::string>>& options,
                                      const std::set<std::string>& flags,
                                      const TranscriptPresentation::DefaultNames& names);

// Lower case, letters and numbers only: "Google Meet" and "google-meet" are both "googlemeet".
std::string normalizeAppName(std::string_view text);

// Text from the library as a terminal may show it: control characters other than tab and line feed
// (C0, DEL, C1) and ill-formed UTF-8 become U+FFFD, so a title cannot move the cursor or change colours.
std::string terminalSafe(std::string_view text);

} // namespace corvanel
