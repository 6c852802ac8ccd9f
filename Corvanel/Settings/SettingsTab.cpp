#include "Corvanel/Settings/SettingsTab.h"

namespace corvanel {

namespace {

struct TabFacts {
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
};

// The synced-library tab keeps its stored name; on this desktop it is about the user's sync server, not
// a vendor's cloud, and its title says so.
constexpr std::array<TabFacts, allSettingsTabs.size()> facts{{
    {"general", "General", "gearshape"},
    {"meetings", "Meetings", "record.circle"},
    {"transcripts", "Transcripts", "text.quote"},
    {"voices", "Speakers", "person.wave.2"},
    {"icloud", "Sync", "icloud"},
    {"storage", "Storage", "internaldrive"},
    {"developer", "Developer", "terminal"},
    {"about", "About", "info.circle"},
}};

const TabFacts& factsOf(SettingsTab tab) { return facts[static_cast<std::size_t>(tab)]; }

} // namespace

std::string_view rawValue(SettingsTab tab) { return factsOf(tab).rawValue; }

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text) {
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == text)
            return tab;
    return std::nullopt;
}

std::string_view title(SettingsTab tab) { return factsOf(tab).title; }

std::string_view symbolName(SettingsTab tab) { return factsOf(tab).symbol; }

} // namespace corvanel
