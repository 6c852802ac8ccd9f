#pragma once

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <vector>

namespace corvanel {

// Shows files and folders in the desktop's file manager: every item selected in one window, in the order
// given (org.freedesktop.FileManager1.ShowItems). Where no file manager answers on the session bus, the
// first item's parent folder is opened with xdg-open instead, so the user still lands next to it.
//
// Nothing checks that the items exist and nothing is reported: the file manager says what it cannot find.
// Main thread; returns at once, before the file manager has answered.
class FileManagerReveal {
public:
    // The application's: the session bus and xdg-open.
    FileManagerReveal();
    // `opener` is looked up on PATH and given the folder's URI as its one argument, never through a shell.
    FileManagerReveal(QDBusConnection bus, QString opener = QStringLiteral("xdg-open"));

    void show(const std::vector<std::filesystem::path>& items) const;

    // With the application's bus and opener.
    static void showItems(const std::vector<std::filesystem::path>& items);

private:
    QDBusConnection bus_;
    QString opener_;
};

} // namespace corvanel
