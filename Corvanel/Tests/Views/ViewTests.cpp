// Runs the Qt Quick Tests of the views (the tst_*.qml files beside this one) against the application's
// QML module, saving one screenshot per view state under the build folder.
#ifndef Q_MOC_RUN
#include "Corvanel/Library/HighlightedSnippet.h"
#include "Corvanel/Library/TranscriptFindModel.h"
#include "Corvanel/Meeting/ProcessingStatusModel.h"
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Reader/PlayerBarModel.h"
#include "Corvanel/Reader/TimelineHaptics.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Settings/AboutSettings.h"
#include "Corvanel/Settings/SyncSettings.h"
#include "Corvanel/Sidebar/MeetingRowState.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "Corvanel/Tests/Views/Live/LiveFixtures.h"
#include "Corvanel/Tests/Views/Prompts/PromptFixtures.h"
#include "Corvanel/Tests/Views/Onboarding/OnboardingFixtures.h"
#include "Corvanel/Tests/Views/Meeting/HeaderFixtures.h"
#include "Corvanel/Tests/Views/Reader/ReaderFixtures.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "Corvanel/Views/Shared/ControlAccessibility.h"
#endif

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QColor>
#include <functional>
#include <QLocale>
#include <tuple>
#include <QDateTime>
#include <QVariantMap>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <QGuiApplication>
#include <QStyleHints>
#include <QKeyEvent>
#include <QWindow>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

// States of the views' models that only the application's own code makes (a find that ran, a snippet of a
// search), for the tests to set.
class ViewFixtures : public QObject {
    Q_OBJECT

public:
    // The find ran for `query` and found `count` lines, `selected` among them.
    Q_INVOKABLE void found(QObject* find, const QString& query, int count, int selected) {
        auto* model = qobject_cast<corvanel::TranscriptFindModel*>(find);
        corvanel::TranscriptFindState state = model->state();
        state.isPresented = true;
        state.query = query.toStdString();
        state.foundQuery = state.query;
        state.matches.clear();
        for (int index = 0; index < count; ++index)
            state.matches.push_back(corvanel::UUID::random());
        state.selected = selected;
        model->setState(state);
    }
    Q_INVOKABLE void requestFocus(QObject* find) {
        auto* model = qobject_cast<corvanel::TranscriptFindModel*>(find);
        corvanel::TranscriptFindState state = model->state();
        ++state.focusRequest;
        model->setState(state);
    }
    // A meeting row's properties from a few facts: {title, state, duration, minutes (after today's 9:00),
    // showsDay, selected, busy, app, stage (any value: the row is transcribing the meeting), fraction,
    // lineCount, moment, query, matchesName, highlight}.
    Q_INVOKABLE QVariantMap meetingRow(const QVariantMap& facts) {
        using namespace corvanel;
        platform::LocalCalendar calendar("UTC");
        const double today = *calendar.startOfDay(QDateTime::currentSecsSinceEpoch());
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = facts.value("title", "Weekly planning").toString().toStdString();
        meeting.createdAt = Date::fromTimeIntervalSince1970(today + 9 * 3600 + facts.value("minutes", 0).toDouble() * 60);
        meeting.duration = facts.value("duration", 1865).toDouble();
        if (facts.contains("app"))
            meeting.origin = Meeting::Origin{facts.value("app").toString().toStdString(), std::nullopt, std::nullopt};
        const QString state = facts.value("state", "enhanced").toString();
        meeting.state = state == "transcribed" ? Meeting::State::transcribed
                      : state == "needsTranscription" ? Meeting::State::needsTranscription : Meeting::State::enhanced;
        MeetingSearchMatch match;
        match.lineCount = facts.value("lineCount", 0).toLongLong();
        match.matchesName = facts.value("matchesName", false).toBool();
        if (facts.contains("moment"))
            match.moment = SearchMoment{UUID::random(), 30, facts.value("moment").toString().toStdString(), std::nullopt};
        const SearchQuery query = SearchQuery::parse(facts.value("query").toString().toStdString());
        SessionState::ProcessingStatus status;
        status.stage = SessionState::ProcessingStatus::Stage::of(SessionState::ProcessingStatus::Stage::Kind::transcribingSystem);
        if (facts.contains("fraction"))
            status.fraction = facts.value("fraction").toDouble();
        MeetingRowState::Inputs inputs;
        inputs.meeting = &meeting;
        inputs.showsDay = facts.value("showsDay", false).toBool();
        inputs.isSelected = facts.value("selected", false).toBool();
        inputs.isBusy = facts.value("busy", false).toBool() || facts.contains("stage");
        inputs.status = facts.contains("stage") ? &status : nullptr;
        inputs.match = facts.contains("query") ? &match : nullptr;
        inputs.query = facts.contains("query") ? &query : nullptr;
        inputs.showsAppIcon = facts.value("showsAppIcon", true).toBool();
        MeetingRowState::Context context;
        context.now = Date::now();
        context.calendar = &calendar;
        context.localeID = "en_US";
        context.highlight = facts.value("highlight", QColor(Qt::black)).value<QColor>();
        return MeetingRowState::make(inputs, context).properties();
    }
    // A sidebar's session and search from a few facts: {meetings, deleted: [{title, days (before today),
    // minutes (after 9:00)}], issues (a count), phase, recordsFirst (the first meeting is being recorded),
    // processing (indices), hasRead, search: {query, matches (indices, best first), pending, error}}.
    Q_INVOKABLE void sidebar(QObject* object, const QVariantMap& facts) {
        using namespace corvanel;
        auto* model = qobject_cast<SidebarModel*>(object);
        platform::LocalCalendar calendar;
        const double now = QDateTime::currentSecsSinceEpoch();
        const double today = *calendar.startOfDay(now);
        auto make = [&](const QVariant& value) {
            const QVariantMap fact = value.toMap();
            Meeting meeting;
            meeting.id = UUID::random();
            meeting.title = fact.value("title", "Weekly planning").toString().toStdString();
            meeting.createdAt = Date::fromTimeIntervalSince1970(today + 9 * 3600 + fact.value("minutes", 0).toDouble() * 60 -
                                                               fact.value("days", 0).toDouble() * 86'400);
            meeting.duration = 1865;
            meeting.state = Meeting::State::enhanced;
            return meeting;
        };
        SidebarModel::Snapshot snapshot;
        for (const QVariant& fact : facts.value("meetings").toList())
            snapshot.visible.push_back(make(fact));
        for (const QVariant& fact : facts.value("deleted").toList()) {
            Meeting meeting = make(fact);
            meeting.deletedAt = Date::fromTimeIntervalSince1970(now);
            snapshot.deleted.push_back(meeting);
        }
        snapshot.meetings = snapshot.visible;
        snapshot.meetings.insert(snapshot.meetings.end(), snapshot.deleted.begin(), snapshot.deleted.end());
        for (int index = 0; index < facts.value("issues", 0).toInt(); ++index)
            snapshot.libraryIssues.emplace_back(std::filesystem::path("/library") / (UUID::random().uuidString() + ".meeting"),
                                                MeetingLibraryIssue::Reason::missingMetadata);
        const QString phase = facts.value("phase", "idle").toString();
        snapshot.phase = phase == "recording" ? SessionState::Phase::recording(Date::fromTimeIntervalSince1970(now - 300))
                       : phase == "starting" ? SessionState::Phase::starting() : SessionState::Phase::idle();
        if (phase == "recording")
            snapshot.recordingStart = Date::fromTimeIntervalSince1970(now - 300);
        if (facts.value("recordsFirst").toBool() && !snapshot.visible.empty())
            snapshot.liveMeetingID = snapshot.visible.front().id;
        for (const QVariant& index : facts.value("processing").toList())
            snapshot.processingMeetingIDs.insert(snapshot.visible.at(index.toInt()).id);
        snapshot.hasReadLibrary = facts.value("hasRead", true).toBool();
        model->setSnapshot(snapshot);
        search(model, facts.value("search"));
    }
    // The sidebar's search from {query, matches (indices of the listed meetings, best first), pending,
    // error}; an empty object is a search typed and not answered yet, undefined no search.
    Q_INVOKABLE void search(QObject* object, const QVariant& facts) {
        using namespace corvanel;
        auto* model = qobject_cast<SidebarModel*>(object);
        LibrarySearchState search;
        if (facts.isValid() && !facts.isNull()) {
            const QVariantMap fact = facts.toMap();
            search.isActive = true;
            if (fact.contains("error")) {
                search.error = fact.value("error").toString().toStdString();
            } else if (fact.contains("matches")) {
                LibrarySearchResults results;
                results.query = SearchQuery::parse(fact.value("query").toString().toStdString());
                results.pendingMeetings = fact.value("pending", 0).toLongLong();
                double score = 100;
                for (const QVariant& index : fact.value("matches").toList()) {
                    MeetingSearchMatch match;
                    match.meetingID = model->snapshot().visible.at(index.toInt()).id;
                    match.matchesName = true;
                    match.score = score--;
                    results.matches.push_back(match);
                }
                search.results = std::make_shared<const SharedSearchResults>(std::move(results));
            }
        }
        model->setSearch(search);
    }
    // The sidebar's day jumps wait on a clock of the test's own, which `advanceClock` moves.
    Q_INVOKABLE void useManualClock(QObject* object) {
        qobject_cast<corvanel::SidebarModel*>(object)->setMainQueue(&clock_);
    }
    // Moves the clock on by `milliseconds` (0 runs what is due now); how many tasks ran.
    Q_INVOKABLE int advanceClock(int milliseconds) {
        return static_cast<int>(milliseconds == 0 ? clock_.runDue() : clock_.advance(std::chrono::milliseconds(milliseconds)));
    }
    // The list forgets which of its rows are on screen.
    Q_INVOKABLE void forgetShown(QObject* object) { qobject_cast<corvanel::SidebarModel*>(object)->allDays()->shown.clear(); }
    Q_INVOKABLE double clockNow() const {
        return std::chrono::duration<double, std::milli>(clock_.now()).count();
    }
    // The id of the listed meeting at `index` of the last facts.
    Q_INVOKABLE QString meetingID(QObject* object, int index) {
        auto* model = qobject_cast<corvanel::SidebarModel*>(object);
        return QString::fromStdString(model->snapshot().visible.at(static_cast<std::size_t>(index)).id.uuidString());
    }
    // The About pane's object over the application's own documents, as a build without a build number
    // names its version.
    // Whether the text can be a recovery key, by the application's own rule.
    Q_INVOKABLE bool isRecoveryKey(const QString& text) { return corvanel::SyncSettings::isRecoveryKey(text); }
    // What the Sync pane's rules show for an availability, a status (the engine's status code), a turning
    // on under way and the problems (a key this computer lacks, the server's sentence, records refused):
    // {statusLine, actions, switchOn, switchEnabled, isAvailable, problems}.
    Q_INVOKABLE QVariantMap syncFacts(bool available, int status, bool working, bool keyMissing = false,
                                      const QString& server = {}, int damaged = 0) {
        corvanel::SyncSettings::Problems problems;
        problems.keyMissing = keyMissing;
        if (!server.isEmpty())
            problems.server = server.toStdString();
        problems.damagedRecords = static_cast<std::size_t>(damaged);
        const auto facts = corvanel::SyncSettings::facts(
            available, static_cast<corvanel::LibrarySync::Status>(status), working, problems);
        return {{"statusLine", facts.statusLine}, {"actions", facts.actions}, {"switchOn", facts.switchOn},
                {"switchEnabled", facts.switchEnabled}, {"isAvailable", available}, {"problems", facts.problems}};
    }
    Q_INVOKABLE QObject* aboutSettings(bool sandboxed) {
        return new corvanel::AboutSettings(sandboxed, {"0.1.0", ""}, corvanel::legalResourceFolder, this);
    }
    // A processing status from {stage (a case name), downloading, fraction, preview, steps (names), stoppedAt};
    // undefined for none.
    Q_INVOKABLE void processing(QObject* object, const QVariant& value) {
        using namespace corvanel;
        using Status = SessionState::ProcessingStatus;
        auto* model = qobject_cast<ProcessingStatusModel*>(object);
        if (!value.isValid() || value.isNull()) {
            model->setStatus(std::nullopt);
            return;
        }
        const QVariantMap facts = value.toMap();
        auto stepNamed = [](const QString& name) {
            for (Status::Step step : Status::plannedSteps(false))
                if (ProcessingStepList::stepName(step) == name.toStdString())
                    return step;
            return Status::Step::save;
        };
        Status status;
        const std::string stage = facts.value("stage", "transcribingSystem").toString().toStdString();
        for (int kind = 0; kind <= static_cast<int>(Status::Stage::Kind::stopping); ++kind)
            if (ProcessingStatusModel::stageName(static_cast<Status::Stage::Kind>(kind)) == stage)
                status.stage = {static_cast<Status::Stage::Kind>(kind), facts.value("downloading", false).toBool()};
        if (facts.contains("fraction"))
            status.fraction = facts.value("fraction").toDouble();
        if (facts.contains("preview"))
            status.preview = facts.value("preview").toString().toStdString();
        if (facts.contains("steps")) {
            for (const QVariant& name : facts.value("steps").toList())
                status.steps.push_back(stepNamed(name.toString()));
        } else {
            status.steps = Status::plannedSteps(false);
        }
        if (facts.contains("stoppedAt"))
            status.stoppedAt = stepNamed(facts.value("stoppedAt").toString());
        model->setStatus(status);
    }
    // The names of the list rows a screen reader finds inside `item`, walking the accessibility tree from its
    // window (an item without accessible properties of its own has no element to start from): every shown
    // element with the list-item role, in the tree's order.
    // What an assistive technology reads of `item`'s element: {role (an Accessible role), name, enabled,
    // checked, selected, focused, actions}; read while an assistive technology listens, as controls change
    // their element once one starts to.
    Q_INVOKABLE QVariantMap accessibleFacts(QQuickItem* item) {
        QAccessible::setActive(true);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
        QAccessible::setActive(false);
        if (element == nullptr)
            return {};
        const QAccessible::State state = element->state();
        QAccessibleActionInterface* actions = element->actionInterface();
        return {{QStringLiteral("role"), int(element->role())},
                {QStringLiteral("name"), element->text(QAccessible::Name)},
                {QStringLiteral("enabled"), !state.disabled},
                {QStringLiteral("checked"), bool(state.checked)},
                {QStringLiteral("selected"), bool(state.selected)},
                {QStringLiteral("focused"), bool(state.focused)},
                {QStringLiteral("actions"), actions ? actions->actionNames() : QStringList()}};
    }
    // Does the named action of `item`'s element, as an assistive technology does it; false when it offers none.
    Q_INVOKABLE bool accessibleAction(QQuickItem* item, const QString& name) {
        QAccessible::setActive(true);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
        QAccessible::setActive(false);
        QAccessibleActionInterface* actions = element ? element->actionInterface() : nullptr;
        if (actions == nullptr || !actions->actionNames().contains(name))
            return false;
        actions->doAction(name);
        return true;
    }
    Q_INVOKABLE QStringList accessibleRows(QQuickItem* item) {
        QStringList names;
        const std::function<void(QAccessibleInterface*, bool)> walk = [&](QAccessibleInterface* element, bool inside) {
            if (!element || element->state().invisible)
                return;
            auto* found = qobject_cast<QQuickItem*>(element->object());
            inside = inside || (found && (found == item || item->isAncestorOf(found)));
            if (inside && element->role() == QAccessible::ListItem)
                names << element->text(QAccessible::Name);
            for (int index = 0; index < element->childCount(); ++index)
                walk(element->child(index), inside);
        };
        walk(QAccessible::queryAccessibleInterface(item->window()), false);
        return names;
    }
    Q_INVOKABLE QString snippet(const QString& text, const QString& query, const QColor& color) {
        return corvanel::highlightedSnippet(text.toStdString(), color, corvanel::SearchQuery::parse(query.toStdString()));
    }

private:
    corvanel::ManualMainQueue clock_;
};

// Playback controllers over fake players, for the playback keys' tests, and the desktop settings and key
// presses those tests need.
class PlaybackFixtures : public QObject {
    Q_OBJECT
public:
    // A controller of a 60-second file, loading (`isLoaded` turns true soon) unless `loaded` is false.
    Q_INVOKABLE QObject* playback(bool loaded) {
        // Made at the first use: the setup object is made before the application.
        if (!queue_) {
            queue_ = std::make_unique<corvanel::QtMainQueue>();
            tasks_ = std::make_unique<corvanel::TaskGroup>(*queue_);
            defaults_ = std::make_unique<corvanel::UserDefaults>(folder_.filePath(QStringLiteral("defaults.json")).toStdString());
            QFile(folder_.filePath(QStringLiteral("playback.m4a"))).open(QIODevice::WriteOnly);
        }
        auto* controller = new corvanel::PlaybackController(*queue_, *defaults_, players_.factory(),
                                                            &corvanel::PlaybackController::steadyNow, this);
        const std::filesystem::path file = folder_.filePath(QStringLiteral("playback.m4a")).toStdString();
        if (loaded)
            tasks_->start([controller, file](std::stop_token) { return controller->load(file); });
        return controller;
    }
    // The player bar's model over `playback`: with a presentation of a 60-second meeting where Anna (colour
    // 1) speaks 0–20 s, Ben (colour 2) 25–40 s and someone without a summary 45–50 s, unless `spans` is
    // false; `duration` is the recorded one.
    Q_INVOKABLE QObject* playerBar(QObject* playback, bool spans, double duration) {
        auto* model = new corvanel::PlayerBarModel(this);
        model->setPlayback(qobject_cast<corvanel::PlaybackController*>(playback));
        model->setDuration(duration);
        model->setHaptics(haptics_);
        if (spans) {
            using namespace corvanel;
            auto presentation = std::make_shared<TranscriptPresentation>(TranscriptDocument{}, TranscriptPresentation::Options{});
            presentation->id = UUID::random();
            presentation->duration = 60;
            presentation->spans = {{"anna", 0, 20}, {"ben", 25, 40}, {"ghost", 45, 50}};
            for (auto [key, name, colour] : {std::tuple{"anna", "Anna", 1}, std::tuple{"ben", "Ben", 2}}) {
                TranscriptPresentation::SpeakerSummary summary;
                summary.id = key;
                summary.name = name;
                summary.colorIndex = colour;
                presentation->summaryByKey.emplace(key, summary);
            }
            model->setPresentation(presentation);
        }
        return model;
    }
    // The fake player's own position, as a playing player's would move.
    Q_INVOKABLE void setPlayerTime(double seconds) {
        for (const auto& state : players_.made())
            state->time = seconds;
    }
    Q_INVOKABLE double playerTime() {
        const auto made = players_.made();
        return made.empty() ? 0 : made.back()->time;
    }
    Q_INVOKABLE int rateWrites() {
        const auto made = players_.made();
        return made.empty() ? 0 : made.back()->rateWrites;
    }
    // Drag ticks given so far.
    Q_INVOKABLE int ticks() const { return haptics_.count; }
    // The user's locale changes to `name` ("de_DE"), as the desktop's region settings would.
    Q_INVOKABLE void setLocale(const QString& name) {
        QLocale::setDefault(QLocale(name));
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    }
    Q_INVOKABLE void setFullKeyboardAccess(bool on) {
        QGuiApplication::styleHints()->setTabFocusBehavior(on ? Qt::TabFocusAllControls : Qt::TabFocusTextControls);
    }
    // A key press and release sent to `window`, through its event filters. (QTest's key clicks take the
    // widgets' path in a program that links Qt Widgets.)
    Q_INVOKABLE void key(QObject* window, int key, int modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
        QCoreApplication::sendEvent(window, &release);
    }

private:
    struct CountedHaptics final : corvanel::TimelineHaptics {
        int count = 0;
        void speakerChanged() override { ++count; }
    };

    QTemporaryDir folder_;
    CountedHaptics haptics_;
    corvanel::test::FakePlayers players_;
    std::unique_ptr<corvanel::QtMainQueue> queue_;
    std::unique_ptr<corvanel::TaskGroup> tasks_;
    std::unique_ptr<corvanel::UserDefaults> defaults_;
};

class ViewTestSetup : public QObject {
    Q_OBJECT

public slots:
    // Before any view runs: private application folders with the entries of two installed meeting
    // applications, one naming its icon by file and one by the icon theme.
    void applicationAvailable() {
        const QDir root(applications_.path());
        root.mkpath(QStringLiteral("user/applications"));
        root.mkpath(QStringLiteral("system/applications"));
        root.mkpath(QStringLiteral("icons/fixture/32x32/apps"));
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("user")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system")).toUtf8());
        write(root.filePath(QStringLiteral("icons/fixture/index.theme")),
              "[Icon Theme]\nName=Fixture\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
        icon(QColor(230, 60, 50)).save(root.filePath(QStringLiteral("zoom.png")));
        icon(QColor(60, 160, 90)).save(root.filePath(QStringLiteral("icons/fixture/32x32/apps/discord-fixture.png")));
        QIcon::setThemeSearchPaths({root.filePath(QStringLiteral("icons"))});
        QIcon::setThemeName(QStringLiteral("fixture"));
        write(root.filePath(QStringLiteral("user/applications/us.zoom.Zoom.desktop")),
              "[Desktop Entry]\nType=Application\nName=Zoom\nIcon=" + root.filePath(QStringLiteral("zoom.png")).toUtf8() + "\n");
        write(root.filePath(QStringLiteral("system/applications/com.discordapp.Discord.desktop")),
              "[Desktop Entry]\nType=Application\nName=Discord\nIcon=discord-fixture\n");
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        corvanel::installControlAccessibility();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The folder is compiled in relative to the test's own folder; QML would read a relative path
        // against the view's file.
        const QString screenshots = QDir(QStringLiteral(CORVANEL_SCREENSHOTS)).absolutePath();
        QDir().mkpath(screenshots);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"), screenshots);
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &fixtures_);
        engine->rootContext()->setContextProperty(QStringLiteral("playbackFixtures"), &playback_);
        engine->rootContext()->setContextProperty(QStringLiteral("readerFixtures"), &reader_);
        engine->rootContext()->setContextProperty(QStringLiteral("headerFixtures"), &header_);
        engine->rootContext()->setContextProperty(QStringLiteral("liveFixtures"), &live_);
        engine->rootContext()->setContextProperty(QStringLiteral("promptFixtures"), &prompt_);
        engine->rootContext()->setContextProperty(QStringLiteral("onboardingFixtures"), &onboarding_);
    }

private:
    static void write(const QString& path, const QByteArray& contents) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(contents);
    }
    // A square of one colour, standing in for an application's icon.
    static QImage icon(const QColor& color) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }

    QTemporaryDir applications_;
    ViewFixtures fixtures_;
    PlaybackFixtures playback_;
    ReaderFixtures reader_;
    HeaderFixtures header_;
    LiveFixtures live_;
    PromptFixtures prompt_;
    OnboardingFixtures onboarding_;
};

QUICK_TEST_MAIN_WITH_SETUP(corvanel_views, ViewTestSetup)

#include "ViewTests.moc"
