#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanel {

// Why the application could not be set to open at login, or to stop doing so, in a sentence for the
// settings.
class LoginItemError : public Error {
public:
    using Error::Error;
};

// Opening the application at login, through the desktop's autostart folder: an entry named after the
// application in $XDG_CONFIG_HOME/autostart, which the session starts when the user logs in. The
// application counts as opening at login while its entry is there and not hidden ("Hidden=true", which
// the desktop's own startup settings may write to turn it off).
//
// The entry runs the program that is running now, by its real path, with "--open". A Flatpak copy would
// have to ask the Background portal instead; it is not handled here.
//
// Any thread; each call reads or writes the disk at once.
class LoginItem {
public:
    enum class Status { notRegistered, enabled };

    static constexpr std::string_view entryName = "app.corvanel.Corvanel.desktop";

    LoginItem(std::filesystem::path autostartFolder, std::string executable);
    // $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) and this program.
    static LoginItem standard();

    Status status() const;
    // Writes the entry atomically, making the folder when it is missing. Throws LoginItemError.
    void registerItem() const;
    // Removes the entry; nothing to remove is no failure. Throws LoginItemError.
    void unregisterItem() const;

    std::filesystem::path entryPath() const { return folder_ / entryName; }
    // The entry's text for an executable. Throws LoginItemError for a path a desktop entry cannot hold
    // (not UTF-8, or with control characters other than tab and line ends).
    static std::string entry(const std::string& executable);
    // One argument of an "Exec=" value: double-quoted, with the quoting escapes and then the string escapes
    // of desktop entries, and "%" doubled so that no field code is read into it.
    static std::string execArgument(const std::string& argument);

private:
    std::filesystem::path folder_;
    std::string executable_;
};

} // namespace corvanel
