/*
 * Turns the applications a meeting was held in into marks to draw: an application's own icon, a
 * tile or a symbol, each with a label. A mark starts from the meeting's origin, which is matched
 * to a desktop entry through known identifiers or, failing that, through one background scan of
 * the application folders. Asking for a mark also fills the icon cache, and the image provider
 * later draws from that cache alone, so the mark has to come first. The caches belong to the main
 * thread; the scan works on copies and posts its result back. A change in a watched folder, or a
 * finished scan, drops what may be stale and raises the revision, which tells listeners to ask for
 * marks again.
 */
#include "Corvanel/Library/MeetingAppIcons.h"

#include "Corvanel/Library/DesktopEntry.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "Platform/Text/ListFormat.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

namespace corvanel {

namespace {

using Kind = MeetingAppDetector::Kind;

const QString desktopSuffix = QStringLiteral(".desktop");

// The size is passed along because a string_view need not end in a zero byte.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QString nameOf(Kind kind) { return text(MeetingAppDetector::displayName(kind)); }

QString tileName(Kind kind) { return QStringLiteral("MeetingApps/") + text(MeetingAppDetector::rawValue(kind)); }

// No application and an unrecognised raw value give the same answer, none.
std::optional<Kind> kindOf(const std::optional<std::string>& app) {
    return app ? MeetingAppDetector::kindFromRawValue(*app) : std::nullopt;
}

// Draws the icons of the one object it was made for. A pixmap provider is asked on the main thread, where
// the object's cache lives.
class IconProvider : public QQuickImageProvider {
public:
    explicit IconProvider(MeetingAppIcons& icons) : QQuickImageProvider(Pixmap), icons_(&icons) {}

    // The id is a desktop entry's path, percent-encoded by mark(), and is decoded here to match
    // the key in the icon cache. Without a valid requested size the icon is drawn at 64 by 64.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override {
        const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(64, 64);
        QPixmap pixmap = icons_ ? icons_->pixmap(QUrl::fromPercentEncoding(id.toUtf8()), wanted) : QPixmap();
        // The size reported is that of the pixmap made, which can be smaller than the one asked
        // for, and is empty when no icon was found.
        if (size)
            *size = pixmap.size();
        return pixmap;
    }

private:
    // Becomes null when the object is destroyed, so an engine that outlives it gets empty pixmaps
    // instead of a dangling pointer.
    QPointer<MeetingAppIcons> icons_;
};

} // namespace

// The order within a list matters: applicationURL() takes the first identifier that has an entry.
// Kinds with an empty list have no application to look for. A kind missing from the table makes
// at() throw, so a new kind needs a row here, even an empty one.
const std::vector<QString>& MeetingAppIcons::bundleIdentifiers(Kind kind) {
    static const std::map<Kind, std::vector<QString>> table = [] {
        auto ids = [](std::initializer_list<const char*> list) {
            std::vector<QString> out;
            for (const char* id : list)
                out.push_back(QString::fromUtf8(id));
            return out;
        };
        return std::map<Kind, std::vector<QString>>{
            {Kind::zoom, ids({"us.zoom.Zoom", "Zoom", "zoom", "us.zoom.xos"})},
            {Kind::teams, ids({"com.github.IsmaelMartinez.teams_for_linux", "teams-for-linux", "teams",
                               "com.microsoft.teams2", "com.microsoft.teams"})},
            {Kind::facetime, ids({"com.apple.FaceTime"})},
            {Kind::slack, ids({"com.slack.Slack", "slack", "com.tinyspeck.slackmacgap"})},
            {Kind::discord, ids({"com.discordapp.Discord", "discord", "com.hnc.Discord"})},
            {Kind::webex, ids({"webex", "Cisco-Systems.Spark", "com.webex.meetingmanager"})},
            {Kind::whatsApp, ids({"net.whatsapp.WhatsApp", "desktop.WhatsApp"})},
            {Kind::telegram, ids({"org.telegram.desktop", "telegram-desktop", "ru.keepcoder.Telegram"})},
            {Kind::weChat, ids({"com.tencent.WeChat", "wechat", "com.tencent.xinWeChat"})},
            {Kind::tencentMeeting, ids({"com.tencent.wemeet", "wemeetapp", "com.tencent.meeting"})},
            {Kind::feishu, ids({"bytedance-feishu", "feishu", "com.bytedance.lark.Feishu"})},
            {Kind::lark, ids({"bytedance-lark", "lark", "com.electron.lark"})},
            {Kind::dingTalk, ids({"com.alibabainc.dingtalk", "dingtalk", "com.alibaba.DingTalkMac"})},
            {Kind::googleMeet, {}},
            {Kind::whereby, {}},
            {Kind::jitsi, {}},
        };
    }();
    return table.at(kind);
}

QStringList MeetingAppIcons::applicationFolders() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// One low-priority thread does the scanning. A folder that does not exist at this moment gets no
// snapshot and no watch, though lookups still try it.
MeetingAppIcons::MeetingAppIcons(QStringList folders, QObject* parent) : QObject(parent), folders_(std::move(folders)) {
    scanPool_.setMaxThreadCount(1);
    scanPool_.setThreadPriority(QThread::LowPriority);
    for (const QString& folder : folders_) {
        if (!QFileInfo(folder).isDir())
            continue;
        watcher_.addPath(folder);
        snapshots_[folder] = snapshot(folder);
        watchEntries(folder, snapshots_[folder]);
    }
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &MeetingAppIcons::folderChanged);
    // A change to one file is handled as a change to its folder, so a single comparison with the
    // snapshot serves both signals. The snapshots are keyed by the folder as it was given, which
    // therefore has to equal the absolute path worked out here.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this,
            [this](const QString& path) { folderChanged(QFileInfo(path).absolutePath()); });
}

// The scan's task uses this object to post its result, so the task must end before the object
// goes.
MeetingAppIcons::~MeetingAppIcons() { scanPool_.waitForDone(); }

MeetingAppIcons& MeetingAppIcons::shared() {
    // Lives as long as the process: badges and the scan's result may reach it up to the end.
    static MeetingAppIcons* instance = new MeetingAppIcons(applicationFolders());
    return *instance;
}

MeetingAppIcons* MeetingAppIcons::create(QQmlEngine* qmlEngine, QJSEngine*) {
    MeetingAppIcons& icons = shared();
    // Without this, the QML engine could take ownership of the shared object and delete it
    // together with itself.
    QJSEngine::setObjectOwnership(&icons, QJSEngine::CppOwnership);
    // Each engine gets one provider and owns it; the check keeps a second call from replacing the
    // one already there.
    if (qmlEngine && !qmlEngine->imageProvider(QString::fromUtf8(imageProviderID)))
        qmlEngine->addImageProvider(QString::fromUtf8(imageProviderID), new IconProvider(icons));
    return &icons;
}

// --- Marks.

std::vector<MeetingAppIcons::Mark> MeetingAppIcons::marks(const Meeting& meeting) {
    std::vector<Mark> out;
    std::optional<Kind> first = meeting.origin ? kindOf(meeting.origin->app) : std::nullopt;
    // Later origins count only after a recognised first one. Otherwise a meeting captured in a
    // room gets the room symbol, and any other gets no marks.
    if (!first) {
        if (meeting.capture && *meeting.capture == "room")
            out.push_back(Mark{Mark::Style::symbol, QStringLiteral("person.2"),
                               QCoreApplication::translate("MeetingAppIcons", "In the room")});
        return out;
    }
    // Each kind is marked once, in order of first appearance: an origin of zoom followed by zoom,
    // teams and zoom gives two marks, zoom and teams. The origin can be dereferenced below because
    // a first kind exists only when there is an origin.
    std::vector<Kind> seen{*first};
    out.push_back(mark(*first, meeting.origin->bundleID));
    for (const Meeting::Origin& later : meeting.laterOrigins.value_or(std::vector<Meeting::Origin>{})) {
        std::optional<Kind> kind = kindOf(later.app);
        if (!kind || std::find(seen.begin(), seen.end(), *kind) != seen.end())
            continue;
        seen.push_back(*kind);
        out.push_back(mark(*kind, later.bundleID));
    }
    return out;
}

// Tries the most specific picture first: the entry the meeting itself names, then any entry found
// for the kind, then a symbol or tile that needs no installed application. The three kinds
// returned at once have no identifiers in the table, so they skip the lookup and never start a
// scan.
MeetingAppIcons::Mark MeetingAppIcons::mark(Kind kind, const std::optional<std::string>& bundleID) {
    if (kind == Kind::googleMeet || kind == Kind::whereby || kind == Kind::jitsi)
        return Mark{Mark::Style::tile, tileName(kind), nameOf(kind)};
    // The call to appIcon() does more than test: it stores the icon under this path, where
    // pixmap() will look for it. The path's slashes are encoded too, so "/a/Zoom.desktop" travels
    // as the single segment "%2Fa%2FZoom.desktop". An entry without a usable icon gives none, and
    // the next choice is tried.
    auto iconMark = [&](const std::optional<QString>& path) -> std::optional<Mark> {
        if (!path || !appIcon(*path))
            return std::nullopt;
        return Mark{Mark::Style::icon,
                    QStringLiteral("image://%1/%2")
                        .arg(QString::fromUtf8(imageProviderID), QString::fromUtf8(QUrl::toPercentEncoding(*path))),
                    nameOf(kind)};
    };
    // An identifier of another kind (a browser's, say) is not this application's.
    if (bundleID && MeetingAppDetector::kindForBundleID(*bundleID) == kind) {
        if (std::optional<Mark> found = iconMark(location(QString::fromStdString(*bundleID))))
            return *found;
    }
    if (std::optional<Mark> found = iconMark(applicationURL(kind)))
        return *found;
    if (kind == Kind::facetime || kind == Kind::webex)
        return Mark{Mark::Style::symbol, QStringLiteral("video"), nameOf(kind)};
    return Mark{Mark::Style::tile, tileName(kind), nameOf(kind)};
}

// --- Finding applications.

std::optional<QString> MeetingAppIcons::applicationURL(Kind kind) {
    // The known identifiers come first, as they need only a few file checks. The scan serves
    // entries whose id is not in the table but is still recognised as being of the kind.
    for (const QString& id : bundleIdentifiers(kind)) {
        if (std::optional<QString> path = location(id))
            return path;
    }
    // Once a scan has finished, its map decides, even when it is empty; a kind not in it has no
    // application.
    if (installed_) {
        auto found = installed_->find(kind);
        return found == installed_->end() ? std::nullopt : std::optional<QString>(found->second);
    }
    // The flag is set before the task starts, so marks asked for during the scan do not start
    // another. The caller gets none for now and falls back to a symbol or tile until the revision
    // rises.
    if (!isScanning_) {
        isScanning_ = true;
        const QStringList folders = folders_;
        scanPool_.start(ThreadGuard::guarded("library", [this, folders] {
            std::map<Kind, QString> result = scanApplications(folders);
            // Delivered on the main thread, or dropped with the object's posted events when it is gone.
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)]() mutable { finishScan(std::move(result)); },
                Qt::QueuedConnection);
        }));
    }
    return std::nullopt;
}

// Paths and files found missing before the scan are forgotten, so that the marks asked for after
// the signal are looked up afresh, now with the scan's map at hand.
void MeetingAppIcons::finishScan(std::map<Kind, QString> result) {
    installed_ = std::move(result);
    missing_.clear();
    locations_.clear();
    raiseRevision();
}

namespace {

// The path of the entry with that id in the first folder that has one; none when there is none or that one
// is hidden, which hides the entries of later folders too.
std::optional<QString> locateEntry(const QStringList& folders, const QString& id) {
    // An empty id would name a file called just ".desktop", and a slash would lead into another
    // folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(id + desktopSuffix);
        if (!QFileInfo(path).isFile())
            continue;
        std::optional<DesktopEntry> entry = DesktopEntry::read(path);
        // An entry that cannot be read ends the search just as a hidden one does; later folders
        // are not tried.
        if (!entry || entry->hidden)
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

} // namespace

// Looks in the standard folders and reads the disk each time, whereas location() uses this
// object's folders and its cache.
std::optional<QString> MeetingAppIcons::entryLocation(const QString& bundleID) {
    return locateEntry(applicationFolders(), bundleID);
}

// Failures are remembered as well: an id without an entry is stored as none and costs no further
// disk access until the cache is cleared.
std::optional<QString> MeetingAppIcons::location(const QString& bundleID) {
    auto cached = locations_.find(bundleID);
    if (cached != locations_.end())
        return cached->second;
    std::optional<QString> path = locateEntry(folders_, bundleID);
    locations_.emplace(bundleID, path);
    return path;
}

// Two caches answer before the disk is read. A path that is no file goes into missing_, while an
// entry that exists but yields no icon is kept in icons_ as a null icon. Both come back as none.
std::optional<QIcon> MeetingAppIcons::appIcon(const QString& path) {
    auto cached = icons_.find(path);
    if (cached != icons_.end())
        return cached->second.isNull() ? std::nullopt : std::optional<QIcon>(cached->second);
    if (missing_.count(path) != 0)
        return std::nullopt;
    if (!QFileInfo(path).isFile()) {
        missing_.insert(path);
        return std::nullopt;
    }
    QIcon icon;
    if (std::optional<DesktopEntry> entry = DesktopEntry::read(path); entry && !entry->icon.isEmpty()) {
        // QIcon loads a named file only when it draws, so an icon made from a missing file would
        // not be null and would show as blank. The file is therefore checked first.
        if (QDir::isAbsolutePath(entry->icon))
            icon = QFileInfo(entry->icon).isFile() ? QIcon(entry->icon) : QIcon();
        else
            icon = QIcon::fromTheme(entry->icon);
    }
    icons_[path] = icon;
    return icon.isNull() ? std::nullopt : std::optional<QIcon>(icon);
}

// Reads the cache only and never loads: a path that appIcon() has not been asked for, or whose
// icon has been erased since, gives an empty pixmap.
QPixmap MeetingAppIcons::pixmap(const QString& path, const QSize& size) {
    auto found = icons_.find(path);
    if (found == icons_.end() || found->second.isNull())
        return {};
    return found->second.pixmap(size);
}

// Runs on the scan's thread and so uses nothing but its argument. Folders are taken in the given
// order and entries by name, so the first visible entry of a kind wins and the result does not
// depend on the file system's order.
std::map<Kind, QString> MeetingAppIcons::scanApplications(const QStringList& folders) {
    std::map<Kind, QString> found;
    std::set<QString> seen; // ids met in an earlier folder, whose entries hide later ones
    for (const QString& folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QFileInfo& info : entries) {
            // Only the last suffix is cut: "us.zoom.Zoom.desktop" gives "us.zoom.Zoom".
            const QString id = info.completeBaseName();
            if (!seen.insert(id).second)
                continue;
            std::optional<Kind> kind = MeetingAppDetector::kindForBundleID(id.toStdString());
            if (!kind || found.count(*kind) != 0)
                continue;
            std::optional<DesktopEntry> entry = DesktopEntry::read(info.absoluteFilePath());
            // A hidden entry uses up its id but not its kind, so an entry with another id can
            // still stand for that kind.
            if (entry && !entry->hidden)
                found.emplace(*kind, info.absoluteFilePath());
        }
    }
    return found;
}

// --- Watching the folders.

MeetingAppIcons::Snapshot MeetingAppIcons::snapshot(const QString& folder) {
    // Maps each entry's file name to its modification time in milliseconds, enough for
    // folderChanged() to tell new, rewritten and removed files apart.
    Snapshot entries;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
        entries[info.fileName()] = info.lastModified().toMSecsSinceEpoch();
    return entries;
}

void MeetingAppIcons::watchEntries(const QString& folder, const Snapshot& entries) {
    // A file rewritten in place changes no folder: the entries of meeting applications are watched themselves.
    for (const auto& [name, modified] : entries) {
        const QString id = QFileInfo(name).completeBaseName();
        if (MeetingAppDetector::kindForBundleID(id.toStdString()))
            watcher_.addPath(QDir(folder).filePath(name));
    }
}

// Compares the folder with its last snapshot. If that held a and b, and now b has a new time, c is
// new and a is gone, the entries noted are b, c and a.
void MeetingAppIcons::folderChanged(const QString& folder) {
    auto known = snapshots_.find(folder);
    if (known == snapshots_.end())
        return;
    Snapshot now = snapshot(folder);
    QStringList ids;
    QStringList paths;
    auto note = [&](const QString& name) {
        ids.push_back(QFileInfo(name).completeBaseName());
        paths.push_back(QDir(folder).filePath(name));
    };
    for (const auto& [name, modified] : now) {
        auto before = known->second.find(name);
        if (before == known->second.end() || before->second != modified)
            note(name);
    }
    for (const auto& [name, modified] : known->second) {
        if (now.count(name) == 0)
            note(name);
    }
    known->second = now;
    // Repeated after each change, because the watcher lets go of a file that is removed or
    // replaced, and new entries have to be picked up.
    watchEntries(folder, now);
    // Replacing one file can raise both the file's and the folder's signal; the second finds an
    // unchanged snapshot and stops here.
    if (!ids.isEmpty())
        applicationEntriesChanged(ids, paths);
}

void MeetingAppIcons::applicationEntriesChanged(const QStringList& bundleIDs, const QStringList& paths) {
    // Cleared for any entry, even one of no meeting application, since cached answers include ids
    // that had no entry. The rest, and the signal, are only for entries of a known kind.
    locations_.clear();
    bool ofKind = false;
    for (const QString& id : bundleIDs)
        ofKind = ofKind || MeetingAppDetector::kindForBundleID(id.toStdString()).has_value();
    if (!ofKind)
        return;
    missing_.clear();
    // The icon an entry names may have changed with it.
    for (const QString& path : paths)
        icons_.erase(path);
    raiseRevision();
}

void MeetingAppIcons::raiseRevision() {
    ++revision_;
    emit revisionChanged();
}

// --- Without state.

std::optional<std::string> MeetingAppIcons::appURLForBundleIdentifier(const std::string& bundleID) {
    QString id = QString::fromStdString(bundleID);
    if (id.endsWith(QStringLiteral(".helper"), Qt::CaseInsensitive))
        id.chop(7);
    if (!locateEntry(applicationFolders(), id))
        return std::nullopt;
    return id.toStdString();
}

// Packs just the fields that marks() reads. The first origin's keys lie at the top level and the
// later ones in a list of maps; an absent value leaves its key out, which meetingFromBadge() reads
// back as absent.
QVariantMap MeetingAppIcons::badgeMeeting(const Meeting& meeting) {
    auto origin = [](const Meeting::Origin& o) {
        QVariantMap map;
        if (o.app)
            map[QStringLiteral("app")] = QString::fromStdString(*o.app);
        if (o.bundleID)
            map[QStringLiteral("bundleID")] = QString::fromStdString(*o.bundleID);
        return map;
    };
    QVariantMap badge = meeting.origin ? origin(*meeting.origin) : QVariantMap();
    if (meeting.laterOrigins) {
        QVariantList later;
        for (const Meeting::Origin& o : *meeting.laterOrigins)
            later.push_back(origin(o));
        badge[QStringLiteral("laterOrigins")] = later;
    }
    if (meeting.capture)
        badge[QStringLiteral("capture")] = QString::fromStdString(*meeting.capture);
    return badge;
}

Meeting MeetingAppIcons::meetingFromBadge(const QVariantMap& badge) {
    auto optionalText = [](const QVariantMap& map, const char* key) -> std::optional<std::string> {
        auto found = map.find(QString::fromUtf8(key));
        if (found == map.end() || !found->canConvert<QString>())
            return std::nullopt;
        return found->toString().toStdString();
    };
    auto origin = [&](const QVariantMap& map) {
        Meeting::Origin o;
        o.app = optionalText(map, "app");
        o.bundleID = optionalText(map, "bundleID");
        return o;
    };
    Meeting meeting;
    // An origin with no app is not restored, even if it has a bundle identifier. The marks stay
    // the same, as marks() finds no kind without an app.
    if (badge.contains(QStringLiteral("app")))
        meeting.origin = origin(badge);
    if (badge.contains(QStringLiteral("laterOrigins"))) {
        std::vector<Meeting::Origin> later;
        for (const QVariant& entry : badge.value(QStringLiteral("laterOrigins")).toList())
            later.push_back(origin(entry.toMap()));
        meeting.laterOrigins = std::move(later);
    }
    meeting.capture = optionalText(badge, "capture");
    return meeting;
}

QVariantList MeetingAppIcons::marksFor(const QVariantMap& meeting) {
    QVariantList out;
    for (const Mark& m : marks(meetingFromBadge(meeting))) {
        // Indexed by the enumerator's value, so the names must stay in the order of Mark::Style.
        static const char* styles[] = {"icon", "tile", "symbol"};
        out.push_back(QVariantMap{{QStringLiteral("style"), QString::fromUtf8(styles[static_cast<int>(m.style)])},
                                  {QStringLiteral("image"), m.image},
                                  {QStringLiteral("label"), m.label}});
    }
    return out;
}

// The platform's formatter takes standard strings, so the items pass through UTF-8 on the way in
// and out.
QString MeetingAppIcons::andList(const QStringList& items) {
    std::vector<std::string> texts;
    for (const QString& item : items)
        texts.push_back(item.toStdString());
    return QString::fromStdString(platform::ListFormat::andList(texts));
}

} // namespace corvanel
