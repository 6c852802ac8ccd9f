#pragma once

#include <QString>

#include <optional>

namespace corvanel {

// What the icons read of an application's desktop entry (the "[Desktop Entry]" group of a .desktop file).
// Nothing of it is run.
struct DesktopEntry {
    bool hidden = false; // "Hidden=true": the entry counts as deleted, and hides entries of its id after it
    QString icon;        // "Icon=": an absolute file, or a name in the icon theme

    // None when the file cannot be read or has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const QString& path);
};

} // namespace corvanel
