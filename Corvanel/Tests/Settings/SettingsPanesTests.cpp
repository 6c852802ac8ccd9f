/*
 * Runs the settings window from QML over a real controller, store and defaults file, and uses its
 * controls with mouse and key events. A test prepares the services, opens a tab, acts on items
 * found by name, and then checks what is shown and what a fresh read of the file or the store
 * holds. Two queues have to turn for anything to happen, Qt's and the controller's, so results
 * that arrive later are awaited with until(). The desktop's accessibility, the cloud and the
 * relaunch are replaced by fakes that the tests steer. Services must be in place before a tab is
 * opened, and the window must go before whatever it shows.
 */
#include "Corvanel/Settings/SettingsView.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Shell/Translations.h"
#include "Corvanel/Views/Shared/PasswordFieldAccessibility.h"
#include "Corvanel/Views/Shared/Theme.h"

#include "Corvanel/Sync/SyncController.h"
#include "Corvanel/Sync/SyncPaneController.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

// The settings window over a real controller, library and defaults file, offscreen; controls are used
// as the user uses them, and each state is saved as a screenshot in the light and the dark appearance.
class SettingsPanesTest : public test::ControllerHarness {
protected:
    SettingsPanesTest() : ControllerHarness(Seams::plain) {}

    void SetUp() override {
        // Qt allows one application object per process, and this fixture starts its own; one left
        // over from another test would clash with it.
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        settingsServices.localizations = std::vector<std::string>{"en", "de", "ja"};
        // The list is fetched through a function when it is needed, so it reflects what the member
        // holds at that time.
        settingsServices.environmentLanguages = [this] { return environment; };
        settingsServices.launchLanguage = "en";
        settingsServices.relaunch = [this] { ++relaunches; };
    }
    void TearDown() override {
        // The order matters: the window's QML objects must be gone before their engine, and the
        // events left over from that are handled while the application still exists. The
        // translator also goes before the application does.
        window.reset();
        engine.reset();
        gui.settle();
        translator.reset();
        gui.stop();
    }

    // Builds a new window on the given tab and waits until it is on screen. It can be called
    // repeatedly in one test; the old window goes first and takes its view along, so pointers to
    // earlier items or to the earlier content are no longer valid.
    void open(SettingsTab tab) {
        window.reset();
        content = new SettingsView(settingsServices);
        content->setTab(tab);
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/App/SettingsWindow.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The cast gives null when creation fails or the root is not a window; the assertion below
        // then reports the component's own error text.
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"settings", QVariant::fromValue<QObject*>(content)}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // From here on the window owns the view and deletes it. The content member is a plain
        // pointer that lives as long as the window.
        content->setParent(window.get());
        window->show();
        window->requestActivate();
        // Showing a window does not put it on screen at once, and clicks and grabs need it there.
        ASSERT_TRUE(until([&] { return window->isExposed(); }));
    }
    // Plays both main threads, the controller's queue and Qt's, until `done` holds.
    template <class Done> bool until(Done&& done) {
        // Each turn of the harness's loop also handles Qt's events, for up to 5 ms, before asking
        // done(). Running only one of the two would stall anything that passes from a control to
        // the controller and back.
        return drainUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        });
    }
    // The first item named `name` at or below `root`, through the visual tree (a repeater's items have no
    // object parent).
    static QQuickItem* find(QQuickItem* root, const QString& name) {
        // A missing root is accepted, so looking inside an item that does not exist gives null as
        // well.
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* item(const char* name) const { return find(window->contentItem(), QString::fromUtf8(name)); }
    // The item named `name` inside the item named `within`.
    QQuickItem* item(const char* within, const char* name) const {
        // Needed where rows repeat the same names, as every "person-" row has its own
        // "forgetButton"; a search from the window would find the first row's.
        return find(item(within), QString::fromUtf8(name));
    }
    void click(QQuickItem* target) {
        // A failed assertion here leaves only this helper; the test itself goes on after the call.
        ASSERT_NE(target, nullptr);
        // Clicks land at window coordinates, so the item has to be scrolled into view, and
        // whatever lies on top at that point receives them.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void press(int key) {
        // Sent to the window, which passes keys on to the item with the active focus; a test
        // therefore focuses the right field first.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &up);
        QCoreApplication::processEvents();
    }
    void type(QQuickItem* field, const QString& text) {
        // The window gives its pane the first focus once it is up, which may come after this: asked
        // again until the field keeps it.
        ASSERT_TRUE(until([&] {
            if (!field->hasActiveFocus())
                QMetaObject::invokeMethod(field, "forceActiveFocus");
            return field->hasActiveFocus();
        }));
        for (QChar character : text) {
            // Letters use their upper-case code as the key, so "a" is sent with key 65, Qt's
            // Key_A. A character outside ASCII, such as "ë", has no such code here and travels in
            // the event's text alone.
            const int key = character.unicode() < 128 ? character.toUpper().unicode() : int(Qt::Key_unknown);
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(window.get(), &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(window.get(), &up);
        }
        QCoreApplication::processEvents();
    }
    void shoot(const std::string& name) {
        for (bool dark : {false, true}) {
            engine->singletonInstance<Theme*>(qmlTypeId("Corvanel", 1, 0, "Theme"))->setDark(dark);
            // Bindings on the theme and the repaint need some turns of the event loop; grabbing
            // straight away could still show the previous appearance.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Saving an image does not create missing folders.
            std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            image.save(QString::fromStdString(std::string(CORVANEL_SCREENSHOTS) + "/settings-" + name +
                                              (dark ? "-dark" : "-light") + ".png"));
        }
        // Back to light, so the rest of the test continues in the appearance it started with.
        engine->singletonInstance<Theme*>(qmlTypeId("Corvanel", 1, 0, "Theme"))->setDark(false);
    }
    SettingsView::Services settingsServices{*controller, mainQueue, defaults};

    // The desktop's accessibility as the Speakers pane sees it, switched by the test.
    struct Accessibility {
        // Atomic, so that the callbacks may read it from another thread while the test changes it.
        std::atomic<bool> on = false;
        int confirmations = 0;
        int guides = 0;
        // A static coroutine taking a pointer, because parameters are copied into the coroutine's
        // frame. A coroutine lambda with captures would reach them through the lambda object,
        // which may be gone when it resumes.
        static Task<bool> confirm(Accessibility* accessibility) {
            ++accessibility->confirmations;
            co_return accessibility->on.load();
        }
    } accessibility;
    // All answers come from the one switch, so canRead, confirmTrust and isTrusted cannot
    // disagree. Call it before open(), which hands the services to the view.
    void fakeAccessibility(std::optional<QUrl> website = std::nullopt) {
        settingsServices.speakerDesktop.canRead = [this] { return accessibility.on.load(); };
        settingsServices.speakerDesktop.confirmTrust = [this] { return Accessibility::confirm(&accessibility); };
        settingsServices.speakerDesktop.isTrusted = [this] { return accessibility.on.load(); };
        settingsServices.speakerDesktop.startGuide = [this] { ++accessibility.guides; };
        settingsServices.speakerDesktop.website = website;
    }
    SpeakerSettings* speakers() const { return content->speakers(); }
    // Expects the row to exist, unlike shown(), which takes a missing item as not shown.
    bool selected(const char* row) const { return item(row)->property("isSelected").toBool(); }
    // An item counts as visible in Qt Quick only if its parents are too, so a hidden section hides
    // its contents for this check as well.
    bool shown(const char* name) const { return item(name) && item(name)->isVisible(); }
    std::vector<std::string> environment{"en-US", "de-DE"};
    int relaunches = 0;

    test::GuiTestApplication<QApplication> gui;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    SettingsView* content = nullptr;
};

TEST_F(SettingsPanesTest, MeetingsSwitchesStartOnAndEachWritesItsDefault) {
    open(SettingsTab::meetings);
    const char* toggles[] = {"offersToRecordToggle", "offersToStopToggle", "playsPromptSoundToggle",
                             "showsFloatingCaptionsToggle"};
    for (const char* toggle : toggles) {
        ASSERT_NE(item(toggle), nullptr) << toggle;
        EXPECT_TRUE(item(toggle)->property("checked").toBool()) << toggle;
    }
    EXPECT_EQ(content->meetings()->calendarOfferTiming(), 60);
    EXPECT_EQ(item("callsSection", "footerLine0")->property("text").toString().toStdString(),
              "Works with Zoom, Teams, Slack, and meetings in your browser. Corvanel only notices which app is using "
              "the microphone.");
    shoot("meetings");

    // Both offers off: the sound is still on, usable, and turns off on its own.
    click(item("offersToRecordToggle"));
    click(item("offersToStopToggle"));
    // Each check opens the file anew, so it sees what was written and not what the shared defaults
    // object remembers.
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("offersToRecordMeetings"), false);
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("offersToStopRecordings"), false);
    QQuickItem* sound = item("playsPromptSoundToggle");
    EXPECT_TRUE(sound->isEnabled());
    EXPECT_TRUE(sound->property("checked").toBool());
    click(sound);
    EXPECT_FALSE(sound->property("checked").toBool());
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("playsPromptSound"), false);
    click(item("showsFloatingCaptionsToggle"));
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("showsFloatingCaptions"), false);
}

TEST_F(SettingsPanesTest, TranscriptsAddsTheDraftsWordsAndShowsWhatTheLibraryHolds) {
    open(SettingsTab::transcripts);
    EXPECT_FALSE(std::filesystem::exists(store.rootDirectory() / "vocabulary.json"));
    QQuickItem* field = item("draftField");
    QQuickItem* add = item("addButton");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(add, nullptr);
    // Opening the tab starts a read that ends later; counting rows before that could pass merely
    // because nothing has arrived yet.
    ASSERT_TRUE(until([&] { return !content->transcripts()->vocabulary()->isReading(); }));
    // No vocabulary file: an empty list, and the entry row all the same.
    EXPECT_EQ(content->transcripts()->vocabulary()->rowCount(), 0);
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(add->isEnabled());

    // Separators only: Add stays disabled and Return does nothing.
    type(field, QStringLiteral(" , ; "));
    EXPECT_FALSE(add->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), " , ; ");
    QMetaObject::invokeMethod(field, "clear");

    // Three words in one press, and the field empties.
    type(field, QStringLiteral("Acme, Dana; Kubernetes"));
    // Commas and semicolons both separate words, so this text yields three: "Acme", "Dana" and
    // "Kubernetes".
    EXPECT_TRUE(add->isEnabled());
    click(add);
    EXPECT_EQ(field->property("text").toString(), "");
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 3; }));
    // Return adds as the button does; the newest word is on top (the file keeps whole seconds, so the
    // others are made older).
    std::vector<Vocabulary::Word> older = store.readVocabularyWords();
    for (Vocabulary::Word& stored : older)
        stored.added = Date{100};
    // This goes to the store directly, behind the controller's back. Dated far in the past, the
    // three words leave the next one clearly the newest.
    store.replaceVocabularyWords(older);
    type(field, QStringLiteral("Zoë"));
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 4; }));
    // The model's row count can be ahead of the view, which still has to create the item for the
    // row.
    ASSERT_TRUE(until([&] { return item("word-0") != nullptr; }));
    EXPECT_EQ(item("word-0", "wordText")->property("text").toString(), "Zoë");

    // The slider stores half points, and the sample is drawn at the stored size.
    QQuickItem* slider = item("textSizeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->property("value").toDouble(), 14.5);
    // Type sizes are whole pixels: the half point goes to the nearer one.
    EXPECT_LE(std::abs(item("sample")->property("font").value<QFont>().pixelSize() - 14.5), 0.5);
    // Assigning the value from code does not emit moved, the signal a slider sends when the user
    // drags it, so the next line sends it by hand. 17.2 goes to the nearest half point: twice 17.2
    // is 34.4, rounded 34, which gives 17.0.
    slider->setProperty("value", 17.2);
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_EQ(UserDefaults(defaults.file()).object("transcriptTextSize"), JsonValue(17.0));
    // The control itself also jumps to the stored value and does not keep the 17.2 it was given.
    EXPECT_EQ(slider->property("value").toDouble(), 17.0);
    EXPECT_EQ(item("sample")->property("font").value<QFont>().pixelSize(), 17);
    shoot("transcripts");

    // Remove goes through the controller; the row goes with the reread.
    click(item("word-0", "removeButton"));
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 3; }));
    // Checked in the store too, so the word is really gone and not just missing from the list.
    EXPECT_EQ(store.vocabularyWords().size(), 3u);
}

TEST_F(SettingsPanesTest, TheLanguageRowNotesTheNextLanguageAndWaitsForWork) {
    open(SettingsTab::general);
    QQuickItem* note = item("languageNote");
    ASSERT_NE(note, nullptr);
    // While the next launch would use the language already running, there is nothing to note.
    EXPECT_FALSE(note->isVisible());
    QQuickItem* picker = item("languagePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    EXPECT_EQ(picker->property("displayText").toString(), "Match System");

    // The application was launched in "en", so choosing "de" makes the next language differ from
    // the running one, and that brings up the note.
    content->language()->setLanguageText("de");
    QCoreApplication::processEvents();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(picker->property("displayText").toString(), "Deutsch");
    EXPECT_EQ(item("languageNote", "noteText")->property("text").toString(), "Corvanel switches to Deutsch when it relaunches.");
    QQuickItem* button = item("languageNote", "noteButton");
    EXPECT_TRUE(button->isEnabled());
    shoot("language-note");

    // A hold on the pass queue is what recording looks like to this row, so no real recording is
    // needed to make the button wait.
    controller->passes().setHold(PassQueue::Holds::recording(), true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(note->property("buttonHelp").toString(), "Available once Corvanel isn’t recording or transcribing");
    shoot("language-note-busy");
    click(button);
    // The click on the disabled button must be lost, not kept for later; the count of exactly 1 at
    // the end confirms that releasing the hold did not make up for it.
    EXPECT_EQ(relaunches, 0);
    controller->passes().setHold(PassQueue::Holds::recording(), false);
    QCoreApplication::processEvents();
    click(button);
    EXPECT_EQ(relaunches, 1);
}

TEST_F(SettingsPanesTest, AGermanEnvironmentShowsGermanTitlesAndTheKeysAsTheyAre) {
    // As the application starts: the environment's language picks the shipped catalogue.
    const InterfaceLanguage language(defaults, Translations::shippedLanguages(), [] {
        return preferredLanguages([](const char* name) { return std::string_view(name) == "LANGUAGE" ? "de" : nullptr; });
    });
    EXPECT_EQ(Translations::shippedLanguages(), (std::vector<std::string>{"en", "de"}));
    ASSERT_EQ(language.startingLanguage(), "de");
    // Installed before the window is built, so its texts are translated from the start.
    translator = Translations::install(language.startingLanguage());
    ASSERT_NE(translator, nullptr);
    // Has to match the installed catalogue; the fixture's "en" would make the view believe it is
    // running in English.
    settingsServices.launchLanguage = "de";
    open(SettingsTab::general);
    EXPECT_EQ(item("tab-general")->property("text").toString(), "Allgemein");
    EXPECT_EQ(item("shortcut-0", "label")->property("text").toString(), "Aufnahme starten oder beenden");
    // Modifier names stay as they are in German, while a key with a word for a name is translated,
    // as the space bar's row shows. The arrows are symbols and the same in any language.
    EXPECT_EQ(item("shortcut-0", "keys")->property("text").toString(), "Ctrl+R");
    EXPECT_EQ(item("shortcut-3", "keys")->property("text").toString(), "Leertaste");
    EXPECT_EQ(item("shortcut-4", "keys")->property("text").toString(), "← →");
    EXPECT_EQ(item("languageRow", "label")->property("text").toString(), "Sprache");
    shoot("general-german");
}

TEST_F(SettingsPanesTest, SpeakersNoticeAccessibilityTurnedOnWithinASecondAndThenStopAsking) {
    // Accessibility starts out off, so choosing the meeting app has to lead to the request to turn
    // it on.
    fakeAccessibility();
    open(SettingsTab::voices);
    // Nothing stored: by voice, no mode footer, no muted-microphone section.
    EXPECT_TRUE(selected("voiceRow"));
    EXPECT_FALSE(selected("meetingAppRow"));
    EXPECT_TRUE(item("voiceRow", "markDot")->isVisible());
    EXPECT_FALSE(item("meetingAppRow", "markDot")->isVisible());
    EXPECT_FALSE(shown("modeFooter"));
    EXPECT_FALSE(shown("mutedMicrophoneSection"));
    // "No one remembered" can be told from "not read yet" only once the read is over.
    ASSERT_TRUE(until([&] { return !speakers()->people()->isReading(); }));
    EXPECT_TRUE(shown("noPeople"));
    EXPECT_FALSE(shown("forgetAllButton"));
    shoot("speakers-empty");

    click(item("meetingAppRow"));
    EXPECT_EQ(UserDefaults(defaults.file()).string("speakerIdentification"), "meetingApp");
    EXPECT_TRUE(selected("meetingAppRow"));
    EXPECT_FALSE(selected("voiceRow"));
    EXPECT_TRUE(item("meetingAppRow", "markDot")->isVisible());
    EXPECT_FALSE(item("voiceRow", "markDot")->isVisible());
    // The answer about trust comes from a coroutine, so the footer follows the click with a delay,
    // whereas the selection above changes at once.
    ASSERT_TRUE(until([&] { return speakers()->modeFooter() == "turnOn"; }));
    EXPECT_TRUE(shown("turnOnButton"));
    EXPECT_TRUE(shown("mutedMicrophoneSection"));
    EXPECT_EQ(item("modeFooterText")->property("text").toString().toStdString(),
              "Turn on accessibility in your desktop’s settings so Corvanel can read the meeting window. Until then, "
              "voices alone name people.");
    shoot("speakers-turn-on");
    click(item("turnOnButton"));
    // The button only starts the guide. Trust is still off afterwards, so the pane has to keep
    // watching for it.
    EXPECT_EQ(accessibility.guides, 1);

    // Turned on in the desktop's settings: the next poll, at most a second on, notices it without a click.
    EXPECT_TRUE(speakers()->watchingTrust());
    accessibility.on = true;
    pass(std::chrono::milliseconds(1000));
    ASSERT_TRUE(until([&] { return speakers()->modeFooter() == "allowed" && !speakers()->watchingTrust(); }));
    EXPECT_EQ(item("modeFooterText")->property("text").toString(), "Allowed on the accessibility bus.");
    EXPECT_TRUE(shown("allowedMark"));
    EXPECT_FALSE(shown("turnOnButton"));
    shoot("speakers-allowed");
    // A poll each second would ask several more times during the five seconds below, so an
    // unchanged count shows that watching has really ended.
    const int confirmations = accessibility.confirmations;
    pass(std::chrono::milliseconds(5000));
    EXPECT_EQ(accessibility.confirmations, confirmations) << "trusted: polling has stopped";

    // Back to voice: the section and the footer go at once, the stored rule stays.
    click(item("leavesOutMutedMicrophoneToggle"));
    // The click stored false, so the rule was on while nothing was stored.
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("leavesOutMutedMicrophone"), false);
    click(item("voiceRow"));
    EXPECT_TRUE(selected("voiceRow"));
    EXPECT_FALSE(shown("modeFooter"));
    EXPECT_FALSE(shown("mutedMicrophoneSection"));
    EXPECT_EQ(UserDefaults(defaults.file()).boolean("leavesOutMutedMicrophone"), false);
}

TEST_F(SettingsPanesTest, SpeakersConfirmAgainWhenTheApplicationComesBack) {
    fakeAccessibility();
    // Trusted and chosen before the window opens, so the pane starts in the state the previous
    // test had to reach step by step.
    accessibility.on = true;
    defaults.set("speakerIdentification", JsonValue("meetingApp"));
    open(SettingsTab::voices);
    // Waits for the end of watching too; a poll still running would notice the change below by
    // itself and spoil the point of the test.
    ASSERT_TRUE(until([&] { return speakers()->modeFooter() == "allowed" && !speakers()->watchingTrust(); }));

    // Turned off while the application was in the background: no poll runs, so it shows on activation.
    accessibility.on = false;
    pass(std::chrono::milliseconds(3000));
    // The footer is expected to be out of date here: it keeps the last answer until something asks
    // again.
    EXPECT_EQ(speakers()->modeFooter(), "allowed");
    // Emitted by hand in place of the desktop bringing the application to the front.
    emit gui.application()->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(until([&] { return speakers()->modeFooter() == "turnOn"; }));
    EXPECT_TRUE(shown("turnOnButton"));
}

TEST_F(SettingsPanesTest, ASandboxedCopyOffersOnlyTheVoiceAndPointsToTheWebsite) {
    struct Case {
        const char* name;
        std::optional<QUrl> website;
    };
    for (const Case& row : {Case{"with a website", QUrl("https://corvanel.example/download")}, Case{"without", {}}}) {
        // Set before open(), so that the new view finds the sandbox in place from the start.
        controller->services().isSandboxed = [] { return true; };
        defaults.set("speakerIdentification", JsonValue("meetingApp"));
        fakeAccessibility(row.website);
        // Access is granted and the meeting app is the stored choice, so the sandbox alone must be
        // what rules that row out.
        accessibility.on = true;
        open(SettingsTab::voices);
        // There is no trust to wait for in a sandbox, so watching has to end even though the mode
        // cannot be used.
        ASSERT_TRUE(until([&] { return !speakers()->watchingTrust(); })) << row.name;
        EXPECT_EQ(item("meetingAppRow", "title")->property("text").toString(), "By voice and meeting app") << row.name;
        EXPECT_FALSE(item("meetingAppRow")->isEnabled()) << row.name;
        EXPECT_TRUE(selected("voiceRow")) << row.name;
        EXPECT_FALSE(selected("meetingAppRow")) << row.name;
        EXPECT_FALSE(shown("mutedMicrophoneSection")) << row.name;
        EXPECT_EQ(speakers()->modeFooter(), "sandboxed") << row.name;
        EXPECT_EQ(item("modeFooterText")->property("text").toString().toStdString(),
                  "Reading the meeting app needs a permission this sandboxed copy doesn’t allow. It’s part of Corvanel "
                  "from the website.")
            << row.name;
        // The explanation is the same in both cases; only the link depends on an address being
        // given.
        EXPECT_EQ(shown("websiteLink"), row.website.has_value()) << row.name;
        EXPECT_TRUE(item("peopleFooterText")->property("text").toString().startsWith(
            "Corvanel remembers the voice of each person you name —"))
            << row.name;
        // Both turns would save under the same name, so just the one with the link is kept.
        if (row.website)
            shoot("speakers-sandboxed");
        // A click on the dimmed row changes nothing, and the stored choice is left as it was.
        click(item("meetingAppRow"));
        EXPECT_TRUE(selected("voiceRow")) << row.name;
        // The stored choice survives being overruled: the pane shows the voice row as selected
        // without writing that back.
        EXPECT_EQ(UserDefaults(defaults.file()).string("speakerIdentification"), "meetingApp") << row.name;
    }
}

TEST_F(SettingsPanesTest, SpeakersListRememberedPeopleAndForgetThemAllAfterAsking) {
    auto sample = [](UUID meeting, std::optional<std::string> app) {
        RememberedVoice::Sample made;
        made.meetingID = meeting;
        made.speaker = SpeakerID{"spk-1"};
        made.voiceprint = Voiceprint{std::string(Voiceprint::currentModel), {1.0F, 0.0F}, 12};
        made.added = Date{700'000'000};
        made.meetingApp = std::move(app);
        return made;
    };
    auto person = [](std::string name, std::vector<RememberedVoice::Sample> samples) {
        RememberedVoice made;
        made.id = UUID::random();
        made.name = std::move(name);
        made.samples = std::move(samples);
        return made;
    };
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    RememberedVoice you = person("Ada", {sample(a, std::nullopt)});
    you.id = RememberedVoice::yourID();
    // Stored out of the expected order, with the user last and "Ann 10" ahead of "Ann 2", so that
    // the rows can only come out right by sorting.
    store.replaceRememberedVoices({person("Ann 10", {sample(a, std::nullopt)}),
                                   person("Ann 2", {sample(a, "zoom"), sample(b, "zoom"), sample(c, "zoom")}), you});
    fakeAccessibility();
    open(SettingsTab::voices);
    ASSERT_TRUE(until([&] { return speakers()->people()->count() == 3; }));
    const char* names[] = {"Ada (You)", "Ann 2", "Ann 10"};
    const char* captions[] = {"Learned from 1 meeting", "Learned from 3 meetings", "Learned from 1 meeting"};
    // The captions cover singular and plural: one sample gives "1 meeting", and Ann 2's three
    // samples from three meetings give "3 meetings".
    for (int row = 0; row < 3; ++row) {
        QQuickItem* person = item(("person-" + std::to_string(row)).c_str());
        ASSERT_NE(person, nullptr) << row;
        EXPECT_EQ(find(person, "personName")->property("text").toString(), names[row]) << row;
        EXPECT_EQ(find(person, "personCaption")->property("text").toString(), captions[row]) << row;
        EXPECT_TRUE(find(person, "forgetButton")->isVisible()) << row;
    }
    EXPECT_EQ(find(item("person-0"), "forgetButton")->property("tip").toString(), "Stop recognizing your voice");
    EXPECT_EQ(find(item("person-1"), "forgetButton")->property("tip").toString(), "Stop recognizing Ann 2");
    // All three of Ann 2's samples came from Zoom, which is what earns the row this tip.
    EXPECT_EQ(find(item("person-1"), "personText")->property("tip").toString(), "Named by Zoom");
    EXPECT_EQ(find(item("person-2"), "personText")->property("tip").toString(), "");
    EXPECT_FALSE(shown("noPeople"));
    EXPECT_TRUE(shown("forgetAllButton"));
    shoot("speakers-people");

    // The rename popover: the user's own offers no suggestions and names the user.
    click(find(item("person-0"), "renameButton"));
    // A popover is not an item in the visual tree, so find() cannot reach it. It is looked up
    // among the button's object children instead.
    QObject* popover = find(item("person-0"), "renameButton")->findChild<QObject*>("renamePopover");
    ASSERT_NE(popover, nullptr);
    // A popup counts as opened only once its opening transition has finished, but it is visible
    // from the start; either one proves that the click worked.
    EXPECT_TRUE(popover->property("opened").toBool() || popover->property("visible").toBool());
    QObject* form = popover->property("form").value<QObject*>();
    EXPECT_TRUE(form->property("namesYou").toBool());
    EXPECT_EQ(form->property("name").toString(), "Ada");
    // Closes the popover, which could otherwise catch the clicks that follow.
    press(Qt::Key_Escape);

    // Cancelling changes nothing; "Forget All" drops every voice, and only the user's own named voice is
    // still kept, without a caption or "Forget".
    click(item("forgetAllButton"));
    QObject* dialog = window->findChild<QObject*>("forgetAllDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(until([&] { return dialog->property("opened").toBool(); }));
    // A dialog's contents are shown in the window's overlay, so the search begins at its content
    // item and not at the tab.
    auto inDialog = [&](const char* name) { return find(dialog->property("contentItem").value<QQuickItem*>(), name); };
    click(inDialog("cancelButton"));
    // Closing may be animated, and a dialog still on its way out could swallow the next click.
    ASSERT_TRUE(until([&] { return !dialog->property("visible").toBool(); }));
    // Gives a removal started by mistake the time to show itself; without this the check below
    // could pass too early.
    letAnswersArrive();
    EXPECT_TRUE(speakers()->people()->anyHasSamples());
    click(item("forgetAllButton"));
    ASSERT_TRUE(until([&] { return dialog->property("opened").toBool(); }));
    click(inDialog("confirmForgetAllButton"));
    // The samples and the row count are awaited separately, since both depend on a reread that
    // follows the confirmation.
    ASSERT_TRUE(until([&] { return !speakers()->people()->anyHasSamples(); }));
    ASSERT_TRUE(until([&] { return speakers()->people()->count() == 1; }));
    EXPECT_FALSE(shown("forgetAllButton"));
    EXPECT_EQ(find(item("person-0"), "personName")->property("text").toString(), "Ada (You)");
    EXPECT_FALSE(find(item("person-0"), "personCaption")->isVisible());
    EXPECT_FALSE(find(item("person-0"), "forgetButton")->isVisible());
}

TEST_F(SettingsPanesTest, SyncIsSetUpTurnedOnAndShowsItsKeyOnceOverTheApplicationsController) {
    // The Server section asks the keyring whether a password is stored: a bus of the test's own, with no
    // keyring on it, answers that none is.
    test::PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    ManualContinuousClock clock;
    // One cloud is shared by the record and media transports, so both halves of sync work against
    // the same server state. These locals are declared before the controller that uses them and so
    // outlive it.
    auto cloud = std::make_shared<FakeCloudServer>();
    auto transport = std::make_shared<FakeSyncTransport>(cloud, "user", std::nullopt, false, clock);
    SyncController::Options options;
    options.clock = &clock;
    // A server counts as set up once it has a host, so that the section can set it up without a password.
    options.isAvailable = [this] { return !SyncServerSettings(defaults).host().empty(); };
    options.hardware = [] { return std::optional<std::string>("hardware-1"); };
    options.device = [] { return LocalRecords::DeviceSetup{"Test computer", "1.0", true}; };
    // Builds the parts for a library when the controller asks for them. It captures the locals by
    // reference, so it must not be called after this test's body has ended.
    options.makeParts = [&](const std::filesystem::path& library) {
        SyncController::Parts parts;
        parts.state = std::make_unique<SyncStateStore>(library);
        // Library keys stay in memory, so turning sync on leaves nothing in a keyring.
        parts.keys = std::make_unique<InMemoryLibraryKeyStore>();
        parts.transport = transport;
        parts.startTransport = [transport](std::weak_ptr<SyncTransportDelegate> delegate,
                                           std::optional<std::vector<std::uint8_t>> saved) {
            transport->start(std::move(delegate), std::move(saved));
        };
        parts.media = std::make_shared<FakeMediaTransport>(cloud);
        return parts;
    };
    auto sync = std::make_shared<SyncController>(store, mainQueue, options);
    // Started on another thread and joined at once: start() has finished before the pane is built
    // on the controller.
    std::thread([&] { sync->start(); }).join();
    SyncPaneController pane(*sync);
    // Has to be set before open(), and the pane must outlive the window, which is why the window
    // is closed by hand at the end.
    settingsServices.syncController = &pane;
    open(SettingsTab::icloud);
    auto text = [&](const char* name) { return item(name)->property("text").toString().toStdString(); };

    // No server yet: the switch waits, and the footer says for what.
    EXPECT_EQ(text("statusLine"), "Off");
    // The defaults hold no host yet, so isAvailable answers false and the switch cannot be used.
    EXPECT_FALSE(item("syncToggle")->isEnabled());
    EXPECT_TRUE(shown("footer"));
    // A host that begins with a slash names a socket folder, as PostgreSQL clients read it.
    type(item("hostField"), "/run/postgresql");
    type(item("databaseField"), "corvanel_alice");
    type(item("roleField"), "alice");
    // Focused, the button scrolls into view as Tab would bring it.
    QMetaObject::invokeMethod(item("saveServerButton"), "forceActiveFocus");
    ASSERT_TRUE(until([&] { return item("saveServerButton")->hasActiveFocus(); }));
    click(item("saveServerButton"));
    // The account is put together as role, "@", host, "/", database. The host's own leading slash
    // follows the "@" directly.
    EXPECT_EQ(SyncServerSettings(defaults).account(), "alice@/run/postgresql/corvanel_alice");
    // Saved, the controller reads the settings again and builds sync without a relaunch.
    ASSERT_TRUE(until([&] { return item("syncToggle")->isEnabled() && !sync->hasBackgroundWork(); }));
    EXPECT_EQ(text("statusLine"), "Off. Meetings stay on this computer.");
    EXPECT_FALSE(shown("footer"));

    // On: the engine makes the library key, and its recovery key is shown at once, once.
    QMetaObject::invokeMethod(item("syncToggle"), "forceActiveFocus");
    ASSERT_TRUE(until([&] { return item("syncToggle")->hasActiveFocus(); }));
    click(item("syncToggle"));
    // Also stops on an error, so that a failure is reported by the next line with its value and
    // not as a mere timeout.
    ASSERT_TRUE(until([&] { return sync->recoveryKeyToShow() || sync->lastError(); }));
    ASSERT_EQ(sync->lastError(), std::nullopt);
    // The sheet does not exist until there is a key to show, so first its creation and then its
    // opening are awaited.
    ASSERT_TRUE(until([&] { return window->findChild<QObject*>("recoveryKeySheet") != nullptr; }));
    QObject* sheet = window->findChild<QObject*>("recoveryKeySheet");
    ASSERT_TRUE(until([&] { return sheet->property("opened").toBool(); }));
    auto inSheet = [&](const char* name) { return find(sheet->property("contentItem").value<QQuickItem*>(), name); };
    ASSERT_TRUE(sync->recoveryKeyToShow().has_value());
    EXPECT_EQ(inSheet("keyText")->property("text").toString(), sync->recoveryKeyText());
    EXPECT_EQ(sync->recoveryKeyText().size(), 39);
    shoot("sync-window-recovery-key");
    click(inSheet("savedCheck"));
    click(inSheet("doneButton"));
    // Both have to go: the controller lets go of the key to show, and the sheet is destroyed
    // rather than hidden, so its text does not stay behind in the window.
    ASSERT_TRUE(until([&] { return !sync->recoveryKeyToShow() && window->findChild<QObject*>("recoveryKeySheet") == nullptr; }));
    ASSERT_TRUE(until([&] { return text("statusLine") == "On"; }));
    EXPECT_TRUE(item("syncToggle")->property("checked").toBool());
    shoot("sync-window-on");

    // The window uses the pane and the controller, which are locals of this test. TearDown() would
    // close it only after they are gone.
    window.reset();
    transport->stop();
}

TEST_F(SettingsPanesTest, TheServerPasswordIsNamedAndOnlyItsBulletsReachAssistiveTechnologies) {
    // The section asks the keyring whether a password is stored: a bus of the test's own, with no keyring.
    test::PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    // Installed before the window is opened, so that it is in place by the time accessible
    // elements are asked for.
    installPasswordFieldAccessibility();
    open(SettingsTab::icloud);
    // An assistive technology starts listening once the window is up, as the desktop's bridge does.
    QAccessible::setActive(true);
    type(item("hostField"), "/run/postgresql");
    type(item("passwordField"), "secret");
    ASSERT_EQ(item("passwordField")->property("text").toString(), "secret");
    // Typing the role last moves the focus away from the password and host fields, so the focus
    // checks below start from unfocused fields.
    type(item("roleField"), "alice");

    struct Case {
        const char* field;
        QString name;
        bool password;
        QString text;
    };
    // The expected text is taken from the field's own display, so the test does not depend on
    // which character the style uses as a bullet.
    const QString bullets = item("passwordField")->property("displayText").toString();
    const Case cases[] = {
        {"passwordField", "Password", true, bullets},
        {"hostField", "Host or socket folder", false, "/run/postgresql"},
    };
    // One bullet for each of the six characters typed; the length is visible to assistive
    // technologies, the characters are not.
    ASSERT_EQ(bullets.size(), 6);
    ASSERT_FALSE(bullets.contains("secret"));
    for (const Case& c : cases) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item(c.field));
        ASSERT_NE(element, nullptr) << c.field;
        EXPECT_EQ(element->text(QAccessible::Name), c.name) << c.field;
        EXPECT_EQ(element->role(), QAccessible::EditableText) << c.field;
        EXPECT_EQ(element->state().passwordEdit, c.password) << c.field;
        EXPECT_FALSE(element->state().invisible) << c.field;
        EXPECT_EQ(element->text(QAccessible::Value), c.text) << c.field;
        ASSERT_NE(element->textInterface(), nullptr) << c.field;
        EXPECT_EQ(element->textInterface()->characterCount(), c.text.size()) << c.field;
        // The text interface is a second way to the contents beside the Value text above, so it
        // has to give the bullets as well.
        EXPECT_EQ(element->textInterface()->text(0, element->textInterface()->characterCount()), c.text) << c.field;
        // Reached from the window down, as a screen reader walks the tree.
        QAccessibleInterface* above = element->parent();
        ASSERT_NE(above, nullptr) << c.field;
        // The link must hold in both directions: indexOfChild() gives -1 if the parent does not
        // list the element it is the parent of.
        EXPECT_GE(above->indexOfChild(element), 0) << c.field;
        // Climbs until it meets the window. Running out of parents ends the loop with null, which
        // the check below reports as an element cut off from the tree.
        while (above && above->object() != window.get())
            above = above->parent();
        EXPECT_NE(above, nullptr) << c.field;
        // Focused through its element, as the keyboard would.
        ASSERT_NE(element->actionInterface(), nullptr) << c.field;
        // Uses the action an assistive technology would call, so this checks that the element
        // passes it on to the real field.
        element->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(until([&] { return item(c.field)->hasActiveFocus(); })) << c.field;
        EXPECT_TRUE(element->state().focused) << c.field;
    }
    window.reset();
    // This switch is global to the process, so it is turned off again, after the window's elements
    // are gone.
    QAccessible::setActive(false);
}

} // namespace
} // namespace corvanel
