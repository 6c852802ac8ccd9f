#pragma once

#include <filesystem>
#include <string_view>

namespace corvanel {

// Where the application keeps its files on a Linux desktop.
class AppPaths {
public:
    static constexpr std::string_view bundleIdentifier = "app.corvanel.Corvanel";

    // $XDG_DATA_HOME, else ~/.local/share: the user's "Application Support" folder.
    static std::filesystem::path applicationSupport();
    // applicationSupport()/Corvanel
    static std::filesystem::path corvanelSupport();
    // $XDG_CONFIG_HOME/Corvanel, else ~/.config/Corvanel
    static std::filesystem::path configuration();
    // $XDG_CACHE_HOME/Corvanel, else ~/.cache/Corvanel: what can be made again, such as measurements of
    // this computer.
    static std::filesystem::path cache();
    // The per-user temporary folder: $XDG_RUNTIME_DIR/corvanel, else /tmp/corvanel-<uid>. Created with
    // mode 0700 when missing; refused (FileError) when it is a link, not a folder, or not the user's own,
    // since other users can plant entries in /tmp.
    static std::filesystem::path temporaryDirectory();
    static std::filesystem::path home();

    // Makes the folder and any missing folders above it with mode 0700, since what the application keeps
    // holds conversations; folders that already exist keep their mode. Throws FileError (a non-folder in
    // the way is ENOTDIR).
    static void createPrivateDirectories(const std::filesystem::path& path);
};

} // namespace corvanel
