/*
 * Follows an interface language from the list on offer, through the choice kept in the defaults,
 * to the pane that asks for a relaunch. The fixture owns both inputs: a defaults file in a
 * temporary folder and a list standing for the desktop's languages, which a test may change
 * midway. A choice writes two keys, AppleLanguages and systemLanguagesWhenChosen, and expectations
 * read them back from the file. The pane's fixture adds a pass queue, whose holds and waiting
 * passes decide whether a relaunch may go ahead.
 */
#include "Corvanel/Settings/InterfaceLanguageModel.h"
#include "Corvanel/Settings/LanguageSettings.h"
#include "Corvanel/Session/PassQueue.h"
#include "Corvanel/Shell/InterfaceLanguage.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Text/NumericCollator.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Languages = std::vector<std::string>;

JsonValue list(const Languages& languages) {
    JsonValue array = JsonValue::array();
    for (const std::string& language : languages)
        array.push_back(language);
    return array;
}

struct InterfaceLanguageTest : ::testing::Test {
    // Declared before defaults, whose initializer takes its path from it; swapped, defaults would
    // read a folder not yet constructed.
    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    Languages environment{"en-US", "de-DE"};

    // The callback reads the environment member at every call, so a test can change the desktop's
    // list under an object already made. It holds a pointer to the fixture, so the result must not
    // outlive the test.
    InterfaceLanguage make(Languages localizations = {"Base", "en", "de", "ja"}) {
        return InterfaceLanguage(defaults, std::move(localizations), [this] { return environment; });
    }
    // Opens the file anew instead of asking defaults, so a value counts once it has reached the
    // disk; a missing key gives nullopt.
    std::optional<JsonValue> stored(const char* key) { return UserDefaults(defaults.file()).object(key); }
};

TEST(NumericCollator, OrdersNamesAsAFileManagerDoes) {
    const platform::NumericCollator collator;
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"Room 9", "Room 10", -1}, {"room 10", "Room 9", 1}, {"apple", "Apple", 0}, {"resume", "résumé", -1},
        {"Deutsch", "English", -1}, {"English", "日本語", -1}, {"file2b", "file10a", -1},
    };
    for (const Case& c : cases) {
        // Reduced to -1, 0 or 1, so the cases fix the sign and not the size. Digits compare as
        // numbers (9 before 10), letter case is ignored and an accent is not.
        const int order = collator.compare(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
    }
    Languages names{"Track 12", "track 2", "Track 1"};
    collator.sort(names);
    EXPECT_EQ(names, (Languages{"Track 1", "track 2", "Track 12"}));
}

TEST_F(InterfaceLanguageTest, OffersEachLocalizationUnderItsOwnNameButNeverBase) {
    InterfaceLanguage language = make();
    EXPECT_EQ(language.interfaceLanguages(), (Languages{"de", "en", "ja"}));
    // The name comes from the identifier alone: fr is named though this object doesn't offer it,
    // and qq, which has no name, comes back as it is.
    struct Case {
        const char* identifier;
        const char* name;
    } cases[] = {{"de", "Deutsch"}, {"en", "English"}, {"ja", "日本語"}, {"fr", "Français"}, {"qq", "qq"}};
    for (const Case& c : cases)
        EXPECT_EQ(InterfaceLanguage::interfaceLanguageName(c.identifier), c.name) << c.identifier;

    InterfaceLanguageModel model(language.interfaceLanguages());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Match System and a divider take rows 0 and 1, so the three languages start at row 2: 3 + 2 =
    // 5.
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.index(0).data(InterfaceLanguageModel::nameRole).toString(), "Match System");
    EXPECT_EQ(model.index(0).data(InterfaceLanguageModel::identifierRole).toString(), "");
    EXPECT_TRUE(model.index(1).data(InterfaceLanguageModel::dividerRole).toBool());
    EXPECT_EQ(model.index(2).data(InterfaceLanguageModel::nameRole).toString(), "Deutsch");
    EXPECT_EQ(model.index(4).data(InterfaceLanguageModel::identifierRole).toString(), "ja");
    EXPECT_EQ(model.rowOf("ja"), 4);
    EXPECT_EQ(model.rowOf(""), 0);
    EXPECT_EQ(model.rowOf("fr"), 0);
}

TEST_F(InterfaceLanguageTest, BestMatchTakesTheFirstPreferenceServed) {
    const Languages available{"de", "en", "en-GB", "zh-Hans", "zh-Hant"};
    // Preferences are tried in order, and the first with a match wins: fr is passed over for de.
    // An exact region goes before the plain language (en-GB), another region falls back to the
    // plain one (en-AU to en, not en-GB), and zh-TW takes zh-Hant by its script. No match, or no
    // preference, gives nullopt.
    struct Case {
        Languages preferences;
        std::optional<std::string> match;
    } cases[] = {
        {{"de-DE"}, "de"},           {{"en-US"}, "en"},         {{"en-GB"}, "en-GB"},
        {{"en-AU"}, "en"},           {{"zh-TW"}, "zh-Hant"},    {{"zh-Hans-CN"}, "zh-Hans"},
        {{"zh"}, "zh-Hans"},         {{"fr", "de"}, "de"},      {{"fr", "it"}, std::nullopt},
        {{}, std::nullopt},          {{"sr-Latn"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InterfaceLanguage::bestMatch(available, c.preferences), c.match)
            << (c.preferences.empty() ? "" : c.preferences.front());
}

TEST_F(InterfaceLanguageTest, AChoiceIsStoredInTheDesktopsOwnFormInFrontOfItsList) {
    InterfaceLanguage language = make();
    // The desktop's entry that matches de is moved to the front rather than a bare de being added:
    // en-US, de-DE becomes de-DE, en-US. The second key keeps the desktop's list as it stood.
    language.applyInterfaceLanguage("de");
    EXPECT_EQ(stored("AppleLanguages"), list({"de-DE", "en-US"}));
    EXPECT_EQ(stored("systemLanguagesWhenChosen"), list({"en-US", "de-DE"}));
    EXPECT_EQ(language.chosenInterfaceLanguage(), "de");
    EXPECT_EQ(language.startingLanguage(), "de");

    // No entry of the desktop's list matches Japanese: it goes in front of the whole list.
    language.applyInterfaceLanguage("ja");
    EXPECT_EQ(stored("AppleLanguages"), list({"ja", "en-US", "de-DE"}));
    EXPECT_EQ(language.chosenInterfaceLanguage(), "ja");

    // Match System removes both keys.
    language.applyInterfaceLanguage(std::nullopt);
    EXPECT_EQ(stored("AppleLanguages"), std::nullopt);
    EXPECT_EQ(stored("systemLanguagesWhenChosen"), std::nullopt);
    EXPECT_EQ(language.chosenInterfaceLanguage(), std::nullopt);
    EXPECT_EQ(language.startingLanguage(), "en");
}

TEST_F(InterfaceLanguageTest, TheStoredListStandsInOnlyWhenTheEnvironmentNamesNone) {
    InterfaceLanguage language = make();
    // Set to a language the environment lacks, so the answer shows which of the two lists was
    // used.
    defaults.set("systemLanguagesWhenChosen", list({"ja-JP"}));
    EXPECT_EQ(language.systemLanguageList(), (Languages{"en-US", "de-DE"}));
    EXPECT_EQ(language.systemInterfaceLanguage(), "en");
    environment.clear();
    EXPECT_EQ(language.systemLanguageList(), (Languages{"ja-JP"}));
    EXPECT_EQ(language.systemInterfaceLanguage(), "ja");
    defaults.remove("systemLanguagesWhenChosen");
    EXPECT_EQ(language.systemInterfaceLanguage(), "en");

    // The environment as the shell reads it.
    const std::map<std::string, const char*> variables{{"LANGUAGE", "de_AT:fr"}, {"LANG", "en_US.UTF-8"}};
    // LANGUAGE goes first and is split at colons, LANG follows without its codeset, and
    // underscores turn into hyphens. nullptr stands for an unset variable, as with getenv.
    EXPECT_EQ(preferredLanguages([&](const char* name) {
                  auto found = variables.find(name);
                  return found == variables.end() ? nullptr : found->second;
              }),
              (Languages{"de-AT", "fr", "en-US"}));
}

TEST_F(InterfaceLanguageTest, TheChoiceIsTheStoredListsFirstEntryWhenItIsAListOfTexts) {
    InterfaceLanguage language = make();
    // Later entries are not searched: fr in front means no choice, although de is offered. A bare
    // text, or an array holding a number, counts as no choice too.
    struct Case {
        JsonValue stored;
        std::optional<std::string> chosen;
    } cases[] = {
        {list({"de-CH", "en"}), "de"}, {list({"en", "de"}), "en"},  {list({"fr", "de"}), std::nullopt},
        {list({}), std::nullopt},      {JsonValue("de"), std::nullopt}, {JsonValue::array({"de", 1}), std::nullopt},
    };
    for (const Case& c : cases) {
        defaults.set("AppleLanguages", c.stored);
        EXPECT_EQ(language.chosenInterfaceLanguage(), c.chosen) << c.stored.dump();
    }
}

struct LanguageSettingsTest : InterfaceLanguageTest {
    ManualMainQueue mainQueue;
    PassQueue passes{mainQueue, defaults, [] { return true; }};
    int relaunches = 0;

    // launch is the language the application is taken to be showing; the relaunch callback just
    // counts, so nothing is restarted.
    std::unique_ptr<LanguageSettings> makeSettings(std::string launch = "en") {
        return std::make_unique<LanguageSettings>(make(), std::move(launch), passes, [this] { ++relaunches; });
    }
};

TEST_F(LanguageSettingsTest, TheNoteNamesTheNextLanguageWhileItIsNotTheOneShown) {
    auto settings = makeSettings("en");
    EXPECT_EQ(settings->languageText(), "");
    EXPECT_FALSE(settings->relaunchNeeded());

    QSignalSpy next(settings.get(), &LanguageSettings::nextLanguageChanged);
    settings->setLanguageText("de");
    EXPECT_EQ(settings->languageText(), "de");
    EXPECT_EQ(settings->languageRow(), 2);
    EXPECT_TRUE(settings->relaunchNeeded());
    EXPECT_EQ(settings->nextLanguageName(), "Deutsch");
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(stored("AppleLanguages"), list({"de-DE", "en-US"}));

    // Back to the language shown: the note goes, though a list is stored.
    settings->setLanguageText("en");
    EXPECT_FALSE(settings->relaunchNeeded());
    EXPECT_EQ(stored("AppleLanguages"), list({"en-US", "de-DE"}));
    // Match System while the desktop's language is the one shown.
    settings->setLanguageText("");
    EXPECT_FALSE(settings->relaunchNeeded());
    EXPECT_EQ(stored("AppleLanguages"), std::nullopt);
    // A language the application is not shown in changes nothing.
    settings->setLanguageText("fr");
    EXPECT_EQ(settings->languageText(), "");

    // Made again, or shown again, it reads what is stored.
    make().applyInterfaceLanguage("ja");
    // The choice was written by another InterfaceLanguage over the same defaults, so the pane
    // learns of it here.
    settings->appear();
    EXPECT_EQ(settings->languageText(), "ja");
    EXPECT_EQ(makeSettings("ja")->relaunchNeeded(), false);
    // Following the desktop whose language is not the one shown.
    environment = {"de-DE"};
    make().applyInterfaceLanguage(std::nullopt);
    EXPECT_EQ(makeSettings("en")->nextLanguageName(), "Deutsch");
}

TEST_F(LanguageSettingsTest, RelaunchWaitsWhileAPassWaitsOrTheQueueIsHeldForWork) {
    auto settings = makeSettings();
    struct Case {
        const char* what;
        PassQueue::Holds holds;
        bool canRelaunch;
    } cases[] = {
        {"start-up", PassQueue::Holds::launch(), true},
        {"recording", PassQueue::Holds::recording(), false},
        {"library import", PassQueue::Holds::libraryImport(), false},
        {"model removal", PassQueue::Holds::modelRemoval(), false},
        {"nothing", {}, true},
    };
    for (const Case& c : cases) {
        // Sets every one of the four holds on or off, so none is left over from the case before.
        for (auto bit : {PassQueue::Holds::launch(), PassQueue::Holds::recording(), PassQueue::Holds::libraryImport(),
                         PassQueue::Holds::modelRemoval()})
            passes.setHold(bit, c.holds.contains(bit) && !c.holds.isEmpty());
        EXPECT_EQ(settings->canRelaunch(), c.canRelaunch) << c.what;
        EXPECT_EQ(settings->relaunchHelp().isEmpty(), c.canRelaunch) << c.what;
        // The counter adds up over the cases, so the difference is compared; relaunch() itself
        // must refuse while canRelaunch() is false.
        const int before = relaunches;
        settings->relaunch();
        EXPECT_EQ(relaunches - before, c.canRelaunch ? 1 : 0) << c.what;
    }

    // A meeting waiting for its pass (the start-up hold keeps it waiting).
    QSignalSpy changes(settings.get(), &LanguageSettings::canRelaunchChanged);
    // The start-up hold alone was shown above to allow a relaunch, so the refusal below comes from
    // the waiting pass.
    passes.setHold(PassQueue::Holds::launch(), true);
    ASSERT_TRUE(passes.enqueuePass(UUID::random(), false));
    EXPECT_FALSE(settings->canRelaunch());
    EXPECT_EQ(settings->relaunchHelp(), "Available once Corvanel isn’t recording or transcribing");
    EXPECT_GE(changes.count(), 1);
}

} // namespace
} // namespace corvanel
