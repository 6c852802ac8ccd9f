#pragma once

namespace corvanel {

// The tabs of the settings window, which other parts of the application can ask it to open.
enum class SettingsTab { general, meetings, transcripts, voices, icloud, storage, developer, about };

} // namespace corvanel
