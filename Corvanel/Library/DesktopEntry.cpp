#include "Corvanel/Library/DesktopEntry.h"

#include <QFile>

namespace corvanel {

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An entry is a few lines; a file far larger than any is not read whole.
    const QByteArray bytes = file.read(256 * 1024);
    std::optional<DesktopEntry> entry;
    bool inGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // The entry's group ends where the next (an action's) begins.
            if (inGroup)
                break;
            inGroup = line == "[Desktop Entry]";
            if (inGroup)
                entry = DesktopEntry{};
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden")
            entry->hidden = value == "true";
        else if (key == "Icon")
            entry->icon = QString::fromUtf8(value);
    }
    return entry;
}

} // namespace corvanel
