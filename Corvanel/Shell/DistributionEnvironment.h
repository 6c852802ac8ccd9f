#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanel {

// The two facts of the channel the application was distributed through. The same build runs from a
// distribution package and inside a Flatpak; in a Flatpak the sandbox keeps other applications'
// accessibility trees and the system's paths out of reach, so the places that need them switch off or
// explain themselves. A sandboxed edition can point the user to the website edition.

// True when the process runs inside a Flatpak sandbox (its root holds "/.flatpak-info"). Worked out on
// first use and kept for the life of the process; any thread.
bool isSandboxed();
// Whether `root` is the root of a Flatpak sandbox: it holds the file ".flatpak-info".
bool isFlatpakRoot(const std::filesystem::path& root);

// The https link of the website this build names (the CMake cache variable CORVANEL_WEBSITE_URL), or none
// when the build names none or an unusable one.
std::optional<QUrl> websiteURL();
// `text` trimmed of blanks and tabs (line breaks stay and make it unusable), parsed, and kept only when
// its scheme is exactly "https" and it has a host.
std::optional<QUrl> validatedWebsiteURL(std::optional<std::string_view> text);

} // namespace corvanel
