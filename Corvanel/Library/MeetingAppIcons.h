#pragma once

#include <QFileSystemWatcher>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/Model/Meeting.h"
#include <map>
#include <optional>
#include <set>
#include <vector>
#endif

class QQmlEngine;
class QJSEngine;

namespace corvanel {

// The meeting applications installed on this computer and their icons, for the badges of meeting lists.
// An application is found by its desktop-entry id in the XDG application folders (the user's first, whose
// entries hide the system's), or by one scan of those folders when none of a kind's known ids is there.
// Answers are cached (also the answer that nothing is there) until an entry of the folders changes; a change
// to an entry of a meeting application also raises `revision`, which every badge reads.
//
// Main thread; the scan alone runs on the thread pool and touches no field. The application has one, the
// QML singleton `shared()`; tests make their own.
class MeetingAppIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)

public:
#ifndef Q_MOC_RUN
    using Kind = MeetingAppDetector::Kind;
#endif

    // How one application is drawn in a badge.
    struct Mark {
        enum class Style { icon, tile, symbol };
        Style style = Style::tile;
        QString image; // icon: the image provider's source; tile: "MeetingApps/<raw value>"; symbol: its name
        QString label;

        bool operator==(const Mark&) const = default;
    };

    // The image provider's name: "image://meetingappicons/<the entry's path, percent-encoded>".
    static constexpr const char* imageProviderID = "meetingappicons";

    // The XDG application folders in precedence order: the user's, then the system's.
    static QStringList applicationFolders();

    // Not default-constructible, so that QML takes the shared object from `create`.
    explicit MeetingAppIcons(QStringList folders, QObject* parent = nullptr);
    ~MeetingAppIcons() override;

    static MeetingAppIcons& shared();
    // The QML singleton: the shared object, with the image provider added to the engine that asks.
    static MeetingAppIcons* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    qint64 revision() const { return revision_; }

#ifndef Q_MOC_RUN
    // The desktop-entry ids of a kind's main application, in the order they are tried: the ids of its Linux
    // builds, then those of other systems.
    static const std::vector<QString>& bundleIdentifiers(Kind kind);

    std::vector<Mark> marks(const Meeting& meeting);
    Mark mark(Kind kind, const std::optional<std::string>& bundleID);
    // The entry of the installed application of a kind; none while unknown. May start the scan; never waits.
    std::optional<QString> applicationURL(Kind kind);
    // The path of the desktop entry with that id; none when there is none or it is hidden.
    std::optional<QString> location(const QString& bundleID);
    // The same, looked up afresh in the desktop's application folders. No state; any thread.
    static std::optional<QString> entryLocation(const QString& bundleID);
    // The icon the entry at a path names; none when the entry is gone or names no icon that exists.
    std::optional<QIcon> appIcon(const QString& path);
    // The applications of the direct entries of the folders, in their order, the first of each kind winning.
    static std::map<Kind, QString> scanApplications(const QStringList& folders);
    bool isScanning() const { return isScanning_; }
    const std::optional<std::map<Kind, QString>>& installed() const { return installed_; }

    // Entries with these ids appeared, changed or went in the application folders.
    void applicationEntriesChanged(const QStringList& bundleIDs, const QStringList& paths);

    // The id of the application that holds the process with that id: a ".helper" suffix dropped, then the
    // id of the entry found for it; none without one. No state; any thread.
    static std::optional<std::string> appURLForBundleIdentifier(const std::string& bundleID);

    // The form of a meeting that the badge takes from QML: {app, bundleID, laterOrigins: [{app, bundleID}],
    // capture}; and back.
    static QVariantMap badgeMeeting(const Meeting& meeting);
    static Meeting meetingFromBadge(const QVariantMap& badge);
#endif

    // For QML: [{style: "icon"|"tile"|"symbol", image, label}].
    Q_INVOKABLE QVariantList marksFor(const QVariantMap& meeting);
    // Whether the entry at a path names an icon that exists; a view without one draws its own fallback.
    Q_INVOKABLE bool hasAppIcon(const QString& path) { return appIcon(path).has_value(); }
    // "Zoom, Slack, and Discord" in the process's locale.
    Q_INVOKABLE static QString andList(const QStringList& items);

    // The icon at a path as the image provider draws it; a null pixmap without one.
    QPixmap pixmap(const QString& path, const QSize& size);

signals:
    void revisionChanged();

private:
#ifndef Q_MOC_RUN
    using Snapshot = std::map<QString, qint64>; // entry file name to modification time
    static Snapshot snapshot(const QString& folder);
    void folderChanged(const QString& folder);
    void watchEntries(const QString& folder, const Snapshot& entries);
    void finishScan(std::map<Kind, QString> result);
    void raiseRevision();

    QStringList folders_;
    qint64 revision_ = 0;
    std::map<QString, QIcon> icons_;
    std::set<QString> missing_;
    std::optional<std::map<Kind, QString>> installed_;
    bool isScanning_ = false;
    std::map<QString, std::optional<QString>> locations_;
    QFileSystemWatcher watcher_;
    std::map<QString, Snapshot> snapshots_;
#endif
    // Last, so that it is gone first: its destruction waits for a scan that still runs.
    QThreadPool scanPool_;
};

} // namespace corvanel
