#include "Corvanel/Shell/LoginItem.h"

#include "Corvanel/CommandLine/CommandLineInstall.h"
#include "Corvanel/Library/DesktopEntry.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/UTF8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corvanel {

namespace {

std::string reason(int errorNumber) { return std::strerror(errorNumber); }

} // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::string executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

LoginItem LoginItem::standard() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base = config != nullptr && *config == '/' ? std::filesystem::path(config)
                                                                    : AppPaths::home() / ".config";
    return LoginItem(base / "autostart", CommandLineInstall::executablePath());
}

LoginItem::Status LoginItem::status() const {
    auto found = DesktopEntry::read(QString::fromStdString(entryPath().string()));
    return found && !found->hidden ? Status::enabled : Status::notRegistered;
}

std::string LoginItem::execArgument(const std::string& argument) {
    // Quoting first: inside double quotes the four characters below take a backslash.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // Then the escapes of every string value, which readers undo before the quoting.
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        case '%': escaped += "%%"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string LoginItem::entry(const std::string& executable) {
    if (!UTF8::isValid(executable))
        throw LoginItemError("Corvanel can’t open at login from this folder: its path isn’t valid UTF-8.");
    for (unsigned char c : executable)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            throw LoginItemError("Corvanel can’t open at login from this folder: its path holds a control character.");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvanel\n"
           "Comment=Record and transcribe your meetings\n"
           "Exec=" + execArgument(executable) + " --open\n"
           "Terminal=false\n";
}

void LoginItem::registerItem() const {
    const std::string text = entry(executable_);
    try {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error)
            throw FileError::fromErrno(error.value(), folder_);
        AtomicFile::write(entryPath(), text, 0644);
    } catch (const FileError& error) {
        throw LoginItemError("The autostart entry couldn’t be written in " + folder_.string() + ": " +
                             reason(error.posixCode() != 0 ? error.posixCode() : EIO) + ".");
    }
}

void LoginItem::unregisterItem() const {
    if (::unlink(entryPath().c_str()) == 0)
        return;
    const int error = errno;
    // No entry, or not even a folder for one: the application does not open at login either way.
    if (error != ENOENT && error != ENOTDIR)
        throw LoginItemError("The autostart entry couldn’t be removed from " + folder_.string() + ": " +
                             reason(error) + ".");
}

} // namespace corvanel
