#include "Corvanel/Settings/SettingsView.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Shell/Translations.h"
#include "Corvanel/Views/Shared/Theme.h"

#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

// The settings window over a real controller, library and defaults file, offscreen; controls are used
// as the user uses them, and each state is saved as a screenshot in the light and the dark appearance.
class SettingsPanesTest : public test::ControllerHarness {
protected:
    SettingsPanesTest() : ControllerHarness(Seams::plain) {}

    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        application = std::make_unique<QApplication>(argc, argv);
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        settingsServices.localizations = std::vector<std::string>{"en", "de", "ja"};
        settingsServices.environmentLanguages = [this] { return environment; };
        settingsServices.launchLanguage = "en";
        settingsServices.relaunch = [this] { ++relaunches; };
    }
    void TearDown() override {
        window.reset();
        engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        translator.reset();
        application.reset();
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("QT_QUICK_BACKEND");
    }

    void open(SettingsTab tab) {
        window.reset();
        content = new SettingsView(settingsServices);
        content->setTab(tab);
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/App/SettingsWindow.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"settings", QVariant::fromValue<QObject*>(content)}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        content->setParent(window.get());
        window->show();
        window->requestActivate();
        ASSERT_TRUE(until([&] { return window->isExposed(); }));
    }
    // Plays both main threads, the controller's queue and Qt's, until `done` holds.
    template <class Done> bool until(Done&& done) {
        return drainUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        });
    }
    // The first item named `name` at or below `root`, through the visual tree (a repeater's items have no
    // object parent).
    static QQuickItem* find(QQuickItem* root, const QString& name) {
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
        return find(item(within), QString::fromUtf8(name));
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void press(int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &up);
        QCoreApplication::processEvents();
    }
    void type(QQuickItem* field, const QString& text) {
        QMetaObject::invokeMethod(field, "forceActiveFocus");
        ASSERT_TRUE(until([&] { return field->hasActiveFocus(); }));
        for (QChar character : text) {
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
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            image.save(QString::fromStdString(std::string(CORVANEL_SCREENSHOTS) + "/settings-" + name +
                                              (dark ? "-dark" : "-light") + ".png"));
        }
        engine->singletonInstance<Theme*>(qmlTypeId("Corvanel", 1, 0, "Theme"))->setDark(false);
    }
    SettingsView::Services settingsServices{*controller, mainQueue, defaults};
    std::vector<std::string> environment{"en-US", "de-DE"};
    int relaunches = 0;

    int argc = 1;
    char name[16] = "corvanel-tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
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
    EXPECT_TRUE(add->isEnabled());
    click(add);
    EXPECT_EQ(field->property("text").toString(), "");
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 3; }));
    // Return adds as the button does; the newest word is on top (the file keeps whole seconds, so the
    // others are made older).
    std::vector<Vocabulary::Word> older = store.readVocabularyWords();
    for (Vocabulary::Word& stored : older)
        stored.added = Date{100};
    store.replaceVocabularyWords(older);
    type(field, QStringLiteral("Zoë"));
    press(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 4; }));
    ASSERT_TRUE(until([&] { return item("word-0") != nullptr; }));
    EXPECT_EQ(item("word-0", "wordText")->property("text").toString(), "Zoë");

    // The slider stores half points, and the sample is drawn at the stored size.
    QQuickItem* slider = item("textSizeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->property("value").toDouble(), 14.5);
    // Type sizes are whole pixels: the half point goes to the nearer one.
    EXPECT_LE(std::abs(item("sample")->property("font").value<QFont>().pixelSize() - 14.5), 0.5);
    slider->setProperty("value", 17.2);
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_EQ(UserDefaults(defaults.file()).object("transcriptTextSize"), JsonValue(17.0));
    EXPECT_EQ(slider->property("value").toDouble(), 17.0);
    EXPECT_EQ(item("sample")->property("font").value<QFont>().pixelSize(), 17);
    shoot("transcripts");

    // Remove goes through the controller; the row goes with the reread.
    click(item("word-0", "removeButton"));
    ASSERT_TRUE(until([&] { return content->transcripts()->vocabulary()->rowCount() == 3; }));
    EXPECT_EQ(store.vocabularyWords().size(), 3u);
}

TEST_F(SettingsPanesTest, TheLanguageRowNotesTheNextLanguageAndWaitsForWork) {
    open(SettingsTab::general);
    QQuickItem* note = item("languageNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    QQuickItem* picker = item("languagePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    EXPECT_EQ(picker->property("displayText").toString(), "Match System");

    content->language()->setLanguageText("de");
    QCoreApplication::processEvents();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(picker->property("displayText").toString(), "Deutsch");
    EXPECT_EQ(item("languageNote", "noteText")->property("text").toString(), "Corvanel switches to Deutsch when it relaunches.");
    QQuickItem* button = item("languageNote", "noteButton");
    EXPECT_TRUE(button->isEnabled());
    shoot("language-note");

    controller->passes().setHold(PassQueue::Holds::recording(), true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(note->property("buttonHelp").toString(), "Available once Corvanel isn’t recording or transcribing");
    shoot("language-note-busy");
    click(button);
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
    translator = Translations::install(language.startingLanguage());
    ASSERT_NE(translator, nullptr);
    settingsServices.launchLanguage = "de";
    open(SettingsTab::general);
    EXPECT_EQ(item("tab-general")->property("text").toString(), "Allgemein");
    EXPECT_EQ(item("shortcut-0", "label")->property("text").toString(), "Aufnahme starten oder beenden");
    EXPECT_EQ(item("shortcut-0", "keys")->property("text").toString(), "Ctrl+R");
    EXPECT_EQ(item("shortcut-3", "keys")->property("text").toString(), "Leertaste");
    EXPECT_EQ(item("shortcut-4", "keys")->property("text").toString(), "← →");
    EXPECT_EQ(item("languageRow", "label")->property("text").toString(), "Sprache");
    shoot("general-german");
}

} // namespace
} // namespace corvanel
