/*
 * Checks which marks a meeting gets on its badge: an installed application's icon, a tile or a
 * symbol. The fixture points the XDG folders at a private directory, so the answers follow from
 * the desktop entries a test writes and not from the machine. Known identifiers are looked up
 * first and a scan of the folders runs when none is found; answers are cached, misses included,
 * and changed entries empty the caches and may raise a revision. An entry therefore has to be
 * written before it is first asked for. Smaller tests cover the badge's form of a meeting, desktop
 * entries and lists of names.
 */
#include "Corvanel/Library/DesktopEntry.h"
#include "Corvanel/Library/MeetingAppIcons.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Platform/Text/ListFormat.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Kind = MeetingAppDetector::Kind;
using Style = MeetingAppIcons::Mark::Style;

// Private XDG folders: the user's applications, the system's, and an icon theme with the icons the entries
// name, for one test's own application.
class MeetingAppIconsTest : public ::testing::Test {
protected:
    // The variables are set before the application starts and before a test makes its
    // `MeetingAppIcons`, so whatever reads the folders finds the private ones.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_DATA_HOME", path("user").toUtf8());
        qputenv("XDG_DATA_DIRS", path("system").toUtf8());
        gui.start({.softwareQuick = false});
        QDir().mkpath(user());
        QDir().mkpath(system());
        QDir().mkpath(path("icons/fixture/32x32/apps"));
        // Qt loads a theme through this index file: `Directories` names the folder to look in, and
        // the group of that name says its images are 32 pixels in size.
        writeFile(path("icons/fixture/index.theme"),
                  "[Icon Theme]\nName=Fixture\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
        // An entry's icon counts only if the theme can find it, so real images are written for
        // these names. A test that wants a missing icon uses a name that isn't here.
        for (const char* name : {"slack-fixture", "zoom-fixture", "teams-fixture", "editor"}) {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(QColor(40, 120, 200));
            ASSERT_TRUE(image.save(path(QStringLiteral("icons/fixture/32x32/apps/%1.png").arg(name))));
        }
        // Replaces the search paths, so that the machine's own themes don't answer for a name.
        QIcon::setThemeSearchPaths({path("icons")});
        QIcon::setThemeName(QStringLiteral("fixture"));
    }
    // Environment variables belong to the whole process and would otherwise reach the tests that
    // run after this one.
    void TearDown() override {
        gui.stop();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    }

    QString path(const QString& relative) const { return folder.filePath(relative); }
    QString user() const { return path("user/applications"); }
    QString system() const { return path("system/applications"); }
    // Returns nothing because `ASSERT_TRUE` may only be used in a function without a result. A
    // file that exists is overwritten.
    static void writeFile(const QString& file, const QByteArray& contents) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(contents);
    }
    // Writes a desktop entry and returns its path, which is what the lookups answer with; the
    // file's base name is the id they go by. The action group at the end has an icon of its own,
    // so a reader that ran on past the first group would come back with `other`.
    static QString entry(const QString& folder, const QString& id, const QByteArray& icon, bool hidden = false) {
        const QString file = QDir(folder).filePath(id + ".desktop");
        writeFile(file, "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=/bin/false\nIcon=" + icon +
                            (hidden ? "\nHidden=true\n" : "\n") + "\n[Desktop Action New]\nIcon=other\n");
        return file;
    }
    // The path is encoded whole, slashes included, so that it stays one piece behind the
    // provider's name: `/a/b.desktop` becomes `%2Fa%2Fb.desktop`.
    static QString iconSource(const QString& entryPath) {
        return QStringLiteral("image://meetingappicons/") + QString::fromUtf8(QUrl::toPercentEncoding(entryPath));
    }
    // `installed` gets a value when the scan ends, even if it found nothing, so this also works
    // with empty folders.
    static void waitForScan(MeetingAppIcons& icons) {
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return icons.installed().has_value(); }));
    }

    QTemporaryDir folder;
    test::GuiTestApplication<> gui;
};

// Builds a meeting with just the fields the marks read. Without `app` there is no origin at all,
// and an empty `later` leaves the later origins unset, which is not the same as an empty list.
Meeting meeting(std::optional<std::string> app, std::vector<std::string> later = {}, const char* capture = "call",
                std::optional<std::string> bundleID = std::nullopt) {
    Meeting m;
    if (app)
        m.origin = Meeting::Origin{app, std::nullopt, bundleID};
    if (!later.empty()) {
        m.laterOrigins.emplace();
        for (const std::string& kind : later)
            m.laterOrigins->push_back(Meeting::Origin{kind, std::nullopt, std::nullopt});
    }
    m.capture = capture;
    return m;
}

TEST_F(MeetingAppIconsTest, MarksFollowTheMeetingsApplicationsAndWhatIsInstalled) {
    const QString slack = entry(system(), "com.slack.Slack", "slack-fixture");
    // The last case records `com.microsoft.teams2`, for which there is no entry. The icon is still
    // found, because the other identifiers known for Teams are tried as well.
    const QString teams = entry(system(), "teams", "teams-fixture");
    // Installed, but with an icon the theme doesn't have: the entry alone is not enough, and
    // FaceTime falls back to its symbol.
    entry(system(), "com.apple.FaceTime", "no-such-icon");
    MeetingAppIcons icons(MeetingAppIcons::applicationFolders());

    struct Expected {
        Style style;
        QString image;
        QString label;
    };
    // In the first case the origins are zoom, slack, zoom, slack. Repeats are dropped and the
    // order of first appearance is kept, which leaves two marks. Where the first origin is missing
    // or unknown the later ones are not read: `skype` followed by `zoom` on a call gives no mark,
    // and in the room just the room's symbol.
    struct Case {
        const char* name;
        Meeting meeting;
        std::vector<Expected> marks;
    } cases[] = {
        {"later origins, each application once",
         meeting("zoom", {"slack", "zoom", "slack"}),
         {{Style::tile, "MeetingApps/zoom", "Zoom"}, {Style::icon, iconSource(slack), "Slack"}}},
        {"no origin: later origins are not looked at", meeting(std::nullopt, {"slack"}), {}},
        {"no origin, in the room", meeting(std::nullopt, {"slack"}, "room"),
         {{Style::symbol, "person.2", "In the room"}}},
        {"an unknown application in the room", meeting("skype", {}, "room"), {{Style::symbol, "person.2", "In the room"}}},
        {"an unknown application on a call", meeting("skype", {"zoom"}), {}},
        {"web meetings always draw their tile", meeting("googleMeet", {"jitsi", "whereby"}),
         {{Style::tile, "MeetingApps/googleMeet", "Google Meet"},
          {Style::tile, "MeetingApps/jitsi", "Jitsi Meet"},
          {Style::tile, "MeetingApps/whereby", "Whereby"}}},
        {"FaceTime and Webex without an icon draw the symbol", meeting("facetime", {"webex", "discord"}),
         {{Style::symbol, "video", "FaceTime"}, {Style::symbol, "video", "Webex"},
          {Style::tile, "MeetingApps/discord", "Discord"}}},
        {"an identifier of another kind is not used", meeting("zoom", {}, "call", "com.slack.Slack"),
         {{Style::tile, "MeetingApps/zoom", "Zoom"}}},
        {"the kind's own identifiers are tried", meeting("teams", {}, "call", "com.microsoft.teams2"),
         {{Style::icon, iconSource(teams), "Microsoft Teams"}}},
    };
    for (const Case& c : cases) {
        std::vector<MeetingAppIcons::Mark> marks = icons.marks(c.meeting);
        // Must stop the test when the counts differ, since the loop below indexes both lists by
        // the same number.
        ASSERT_EQ(marks.size(), c.marks.size()) << c.name;
        for (std::size_t index = 0; index < marks.size(); ++index) {
            EXPECT_EQ(marks[index].style, c.marks[index].style) << c.name << " " << index;
            EXPECT_EQ(marks[index].image, c.marks[index].image) << c.name << " " << index;
            EXPECT_EQ(marks[index].label, c.marks[index].label) << c.name << " " << index;
        }
    }
    // The icon the entry names is drawn by the provider at the size asked.
    EXPECT_EQ(icons.pixmap(slack, QSize(16, 16)).size(), QSize(16, 16));
}

TEST_F(MeetingAppIconsTest, ScansOnceWhenNoKnownIdentifierIsFoundTheUsersFolderFirst) {
    // No lookup by a known identifier finds this id, so Zoom can only turn up through the scan.
    // Both folders hold it, and the user's must win.
    const QString mine = entry(user(), "us.zoom.ZoomBeta", "zoom-fixture");
    entry(system(), "us.zoom.ZoomBeta", "zoom-fixture");
    entry(system(), "org.telegram.desktop.Beta", "editor");
    entry(user(), "org.telegram.desktop.Beta", "editor", /*hidden=*/true);
    entry(system(), "discordcanary", "editor");
    MeetingAppIcons icons(MeetingAppIcons::applicationFolders());

    // The first question starts the scan and returns at once with nothing. Callers are not held
    // up; they learn of the result by the revision.
    EXPECT_EQ(icons.applicationURL(Kind::zoom), std::nullopt);
    EXPECT_TRUE(icons.isScanning());
    EXPECT_EQ(icons.applicationURL(Kind::zoom), std::nullopt); // while it runs
    waitForScan(icons);
    // The end of the scan raises the revision once. The questions about Telegram and Discord that
    // follow are answered from the same scan, so it is still 1 after them.
    EXPECT_EQ(icons.revision(), 1);
    EXPECT_EQ(icons.applicationURL(Kind::zoom), mine);
    // A hidden entry of the user's hides the system's of the same id.
    EXPECT_EQ(icons.applicationURL(Kind::telegram), std::nullopt);
    EXPECT_EQ(icons.applicationURL(Kind::discord), QDir(system()).filePath("discordcanary.desktop"));
    EXPECT_EQ(icons.revision(), 1);
    EXPECT_EQ(icons.marks(meeting("zoom"))[0].image, iconSource(mine));

    // By id too: the user's entry, and none where the user's is hidden.
    EXPECT_EQ(icons.location("us.zoom.ZoomBeta"), mine);
    EXPECT_EQ(icons.location("org.telegram.desktop.Beta"), std::nullopt);
}

TEST_F(MeetingAppIconsTest, EntryChangesEmptyTheCachesAndOnlyMeetingApplicationsRaiseTheRevision) {
    MeetingAppIcons icons(MeetingAppIcons::applicationFolders());
    // Put together by hand because the entry doesn't exist yet; the two questions below are there
    // to get the misses cached.
    const QString slackPath = QDir(system()).filePath("com.slack.Slack.desktop");
    EXPECT_EQ(icons.location("com.slack.Slack"), std::nullopt);
    EXPECT_EQ(icons.appIcon(slackPath), std::nullopt);
    entry(system(), "com.slack.Slack", "slack-fixture");
    // Answers are cached, also that nothing was there.
    EXPECT_EQ(icons.location("com.slack.Slack"), std::nullopt);
    EXPECT_EQ(icons.appIcon(slackPath), std::nullopt);

    // An application that isn't for meetings still empties the cache of identifiers, so Slack is
    // found afterwards. The revision stays at 0, as no badge would look different, and the icon
    // cached for Slack's path is kept because that path is not among the changed ones.
    icons.applicationEntriesChanged({"org.gnome.TextEditor"}, {QDir(system()).filePath("org.gnome.TextEditor.desktop")});
    EXPECT_EQ(icons.revision(), 0);
    EXPECT_EQ(icons.location("com.slack.Slack"), slackPath);
    EXPECT_EQ(icons.appIcon(slackPath), std::nullopt); // still missing

    icons.applicationEntriesChanged({"com.slack.Slack"}, {slackPath});
    EXPECT_EQ(icons.revision(), 1);
    EXPECT_NE(icons.appIcon(slackPath), std::nullopt);
}

TEST_F(MeetingAppIconsTest, AnEntryAddedWhileRunningRaisesTheRevisionOnceAndTheBadgeShowsItsIcon) {
    MeetingAppIcons icons(MeetingAppIcons::applicationFolders());
    const Meeting zoom = meeting("zoom");
    // Draws the tile for now, and by asking for Zoom also starts the scan whose end brings the
    // revision to 1.
    EXPECT_EQ(icons.marks(zoom)[0].style, Style::tile);
    waitForScan(icons);
    ASSERT_EQ(icons.revision(), 1);

    entry(user(), "org.gnome.TextEditor", "editor");
    // There is no condition to wait for when nothing is meant to happen, so the test gives the
    // folder's notice a fixed time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(icons.revision(), 1);
    const QString path = entry(user(), "us.zoom.Zoom", "zoom-fixture");
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return icons.revision() > 1; }));
    // Creating and filling a file can be reported more than once. The wait lets late reports come
    // in, so that a second raise would show as 3.
    QTest::qWait(300);
    EXPECT_EQ(icons.revision(), 2);
    std::vector<MeetingAppIcons::Mark> marks = icons.marks(zoom);
    EXPECT_EQ(marks[0].style, Style::icon);
    EXPECT_EQ(marks[0].image, iconSource(path));

    // Gone again: the tile.
    QFile::remove(path);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return icons.revision() > 2; }));
    EXPECT_EQ(icons.marks(zoom)[0].style, Style::tile);
}

TEST_F(MeetingAppIconsTest, TheMainApplicationOfAHelperIsFoundByItsEntry) {
    entry(system(), "com.slack.Slack", "slack-fixture");
    struct Case {
        const char* id;
        std::optional<std::string> application;
    } cases[] = {
        {"com.slack.Slack", "com.slack.Slack"},
        {"com.slack.Slack.helper", "com.slack.Slack"},
        {"com.slack.Slack.HeLPer", "com.slack.Slack"},
        {"com.slack.Slackhelper", std::nullopt}, // the same letters without the point: unchanged
        {"com.slack.SLACK.helper", std::nullopt},  // the rest keeps its case
        {"../system/applications/com.slack.Slack", std::nullopt},
        {"us.zoom.Zoom", std::nullopt},
    };
    // The answer is the id of an entry, not its path, and is empty when no entry matches.
    // `com.slack.Slack.HeLPer` loses its ending whatever the case of those letters, and the rest
    // must then match an entry exactly. `us.zoom.Zoom` is well formed but has no entry here.
    for (const Case& c : cases)
        EXPECT_EQ(MeetingAppIcons::appURLForBundleIdentifier(c.id), c.application) << c.id;
}

TEST(MeetingAppIcons, TheBadgesFormOfAMeetingKeepsWhatItsMarksRead) {
    Meeting full = meeting("zoom", {"slack", "discord"}, "room", "us.zoom.Zoom");
    full.origin->name = "Zoom";
    Meeting read = MeetingAppIcons::meetingFromBadge(MeetingAppIcons::badgeMeeting(full));
    // The marks don't read the origin's name, and the badge's form drops it. It is cleared here so
    // that the origins can be compared whole.
    full.origin->name.reset();
    EXPECT_EQ(read.origin, full.origin);
    EXPECT_EQ(read.laterOrigins, full.laterOrigins);
    EXPECT_EQ(read.capture, full.capture);

    // Fields that are absent must come back absent, not as empty values.
    read = MeetingAppIcons::meetingFromBadge(MeetingAppIcons::badgeMeeting(Meeting{}));
    EXPECT_FALSE(read.origin || read.laterOrigins || read.capture);
}

TEST(DesktopEntry, ReadsTheEntryGroupOnly) {
    QTemporaryDir folder;
    const QString file = folder.filePath("a.desktop");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Three things could mislead a reader here: the translated key `Icon[de]`, the spaces around
    // the equals sign, and the second group with its own `Icon`. Just the plain key of the first
    // group counts.
    out.write("# comment\n[Desktop Entry]\nIcon[de]=x\nIcon = /opt/a.png\nHidden=true\n[Desktop Action B]\nIcon=b\n");
    // Closing writes out what is still buffered; the reader opens the file by its path and would
    // otherwise miss it.
    out.close();
    std::optional<DesktopEntry> entry = DesktopEntry::read(file);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon, "/opt/a.png");
    EXPECT_TRUE(entry->hidden);
    EXPECT_FALSE(DesktopEntry::read(folder.filePath("missing.desktop")).has_value());
}

TEST(ListFormat, JoinsAsTheLocaleDoes) {
    // American English puts a comma before the last "and" from three names on; a single name comes
    // back as it is.
    EXPECT_EQ(platform::ListFormat::andList({"Zoom", "Slack", "Discord"}, "en_US"), "Zoom, Slack, and Discord");
    EXPECT_EQ(platform::ListFormat::andList({"Zoom", "Slack"}, "de_DE"), "Zoom und Slack");
    EXPECT_EQ(platform::ListFormat::andList({"Zoom"}, "en_US"), "Zoom");
}

} // namespace
} // namespace corvanel
