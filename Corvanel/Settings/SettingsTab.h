#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvanel {

// The tabs of the settings window, in the order they are shown; other parts of the application can ask
// the window to open on one of them.
enum class SettingsTab { general, meetings, transcripts, voices, icloud, storage, developer, about };

inline constexpr std::array<SettingsTab, 8> allSettingsTabs{
    SettingsTab::general, SettingsTab::meetings, SettingsTab::transcripts, SettingsTab::voices,
    SettingsTab::icloud,  SettingsTab::storage,  SettingsTab::developer,   SettingsTab::about};

// The case name ("voices" for the Speakers tab).
std::string_view rawValue(SettingsTab tab);
// None for a text that is no tab's raw value.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text);
// The tab's title, an English text that is also its translation key.
std::string_view title(SettingsTab tab);
// The name of the tab's icon in the views' symbol table.
std::string_view symbolName(SettingsTab tab);

} // namespace corvanel
