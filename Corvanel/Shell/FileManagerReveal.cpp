#include "Corvanel/Shell/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace corvanel {

namespace {

QString uri(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.lexically_normal().string())).toString(QUrl::FullyEncoded);
}

} // namespace

FileManagerReveal::FileManagerReveal() : FileManagerReveal(QDBusConnection::sessionBus()) {}

FileManagerReveal::FileManagerReveal(QDBusConnection bus, QString opener) : bus_(std::move(bus)), opener_(std::move(opener)) {}

void FileManagerReveal::showItems(const std::vector<std::filesystem::path>& items) { FileManagerReveal().show(items); }

void FileManagerReveal::show(const std::vector<std::filesystem::path>& items) const {
    if (items.empty())
        return;
    // A folder given with a trailing slash has itself as parent_path; its parent is the folder above.
    std::filesystem::path first = items.front().lexically_normal();
    if (!first.has_filename())
        first = first.parent_path();
    const QString folder = uri(first.parent_path());
    const QString opener = opener_;
    auto openFolder = [opener, folder] { QProcess::startDetached(opener, {folder}); };
    if (!bus_.isConnected()) {
        openFolder();
        return;
    }
    QStringList uris;
    for (const auto& item : items)
        uris << uri(item);
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError())
            openFolder();
    });
}

} // namespace corvanel
