/*
 * Drives the list of remembered people from stored voices to shown rows and back. Tests put voices
 * in the store, let the model read them, act through the model, and then compare the rows once the
 * controller has reported a change and the model has read again. Reads finish later than the calls
 * that start them, so the fixture's two waiting helpers stand between an action and its checks. A
 * model tester watches the fixture's first model for broken row bookkeeping all the while.
 */
#include "Corvanel/Settings/RememberedPeopleModel.h"

#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The list over a real voices.json, read and changed through a real controller and store.
class RememberedPeopleModelTest : public test::ControllerHarness {
protected:
    RememberedPeopleModelTest() : ControllerHarness(Seams::plain) {}

    // Samples made here differ only in their meeting and app; speaker, voiceprint and date are the
    // same throughout, so no test result can hang on those.
    static RememberedVoice::Sample sample(UUID meeting, std::optional<std::string> app = std::nullopt) {
        RememberedVoice::Sample made;
        made.meetingID = meeting;
        made.speaker = SpeakerID{"spk-1"};
        made.voiceprint = Voiceprint{std::string(Voiceprint::currentModel), {1.0F, 0.0F, 0.0F}, 12};
        made.added = Date{700'000'000};
        made.meetingApp = std::move(app);
        return made;
    }
    static RememberedVoice person(std::string name, std::vector<RememberedVoice::Sample> samples) {
        RememberedVoice made;
        // A random identity keeps people with equal names apart, which the ordering test relies
        // on.
        made.id = UUID::random();
        made.name = std::move(name);
        made.samples = std::move(samples);
        return made;
    }
    static RememberedVoice you(std::string name, std::vector<RememberedVoice::Sample> samples) {
        RememberedVoice made = person(std::move(name), std::move(samples));
        // This fixed identity, not the name, is what makes a voice the user's own; it replaces the
        // random one from person().
        made.id = RememberedVoice::yourID();
        return made;
    }

    // What the rows show, one text per row.
    std::vector<std::string> rows(int role = RememberedPeopleModel::shownNameRole) const {
        std::vector<std::string> texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->index(row).data(role).toString().toStdString());
        return texts;
    }
    // Finds the first row showing exactly this text, or -1 when there is none. The user's own row
    // has to be looked up as it is shown, for example "Ada (You)".
    int row(const std::string& shown) const {
        const std::vector<std::string> shownNames = rows();
        auto found = std::find(shownNames.begin(), shownNames.end(), shown);
        return found == shownNames.end() ? -1 : static_cast<int>(found - shownNames.begin());
    }
    QVariant value(const std::string& shown, int role) const { return model->index(row(shown)).data(role); }
    QString id(const std::string& shown) const { return value(shown, RememberedPeopleModel::voiceIDRole).toString(); }

    void appearAndRead() {
        model->appear();
        // The read is over only when the model says so and nothing is left on the main queue,
        // where results may still be waiting.
        ASSERT_TRUE(drainUntil([&] { return !model->isReading() && mainQueue.pending() == 0; }));
    }
    // Runs `act` and waits for the reread that follows the controller's revision.
    template <class Act> void changeAndReread(Act&& act) {
        // Taken before acting, so that a change reported during act() itself still counts as
        // newer.
        const std::int64_t revision = controller->rememberedVoicesRevision();
        act();
        // A higher revision alone is too early, since the reread comes after it: the model, the
        // controller's background work and the main queue must all have come to rest as well. An
        // action for which the controller reports no change would never satisfy this wait.
        ASSERT_TRUE(drainUntil([&] {
            return controller->rememberedVoicesRevision() > revision && !model->isReading() &&
                   controller->background().idle() && mainQueue.pending() == 0;
        }));
    }

    UUID standup = UUID::random(), review = UUID::random(), planning = UUID::random();
    std::unique_ptr<RememberedPeopleModel> model = std::make_unique<RememberedPeopleModel>(*controller);
    // Declared after the model it watches, so it is destroyed first. In Fatal mode a violated
    // model rule, such as a row count that disagrees with the announced removals, ends the test
    // program at once.
    std::unique_ptr<QAbstractItemModelTester> tester =
        std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
};

// "ann 2" comes before "Ann 10" because the digits compare as numbers, 2 before 10, where a
// comparison by character would put "10" first. Case does not count, which makes "Cy" and "cy"
// equal names whose order must come from the library.
TEST_F(RememberedPeopleModelTest, YouComeFirstThenNamesInNumericOrderAndEqualNamesKeepTheLibrarysOrder) {
    const RememberedVoice firstCy = person("Cy", {sample(standup)});
    const RememberedVoice secondCy = person("cy", {sample(review)});
    store.replaceRememberedVoices({person("Ann 10", {sample(standup)}), secondCy, you("You", {sample(standup)}),
                                   person("ann 2", {sample(review)}), firstCy});
    // The file's order has secondCy first; reversing it shows that the sort keeps that order.
    std::vector<RememberedVoice> stored = store.rememberedVoices();
    std::reverse(stored.begin(), stored.end());
    store.replaceRememberedVoices(stored);
    appearAndRead();
    EXPECT_EQ(rows(), (std::vector<std::string>{"You", "ann 2", "Ann 10", "Cy", "cy"}));
    // Compares identities as well as texts, so the fourth row is known to be the very person who
    // came first in the reversed list.
    EXPECT_EQ(rows(RememberedPeopleModel::voiceIDRole)[3], firstCy.id.uuidString());
}

TEST_F(RememberedPeopleModelTest, RowsTellCountsAndTheNamingAppAndForgettingDropsTheVoices) {
    RememberedVoice renamedLater = person("Dee", {sample(standup, "zoom")});
    renamedLater.renamed = Date{710'000'000};
    // Bo, Dee and Eve each miss one condition for being named by an app: one of Bo's samples has
    // no app, Dee was renamed, and Eve's app is not a known one. Ann meets them all.
    store.replaceRememberedVoices({you("Ada", {sample(standup), sample(review)}),
                                   person("Ann", {sample(standup, "zoom"), sample(review, "zoom"), sample(planning, "zoom")}),
                                   person("Bo", {sample(standup, "zoom"), sample(review)}), renamedLater,
                                   person("Eve", {sample(standup, "notAnApp")})});
    appearAndRead();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Ada (You)", "Ann", "Bo", "Dee", "Eve"}));
    // The text to edit is the bare name; "(You)" belongs to the display and must not end up in a
    // stored name.
    EXPECT_EQ(rows(RememberedPeopleModel::renameTextRole), (std::vector<std::string>{"Ada", "Ann", "Bo", "Dee", "Eve"}));
    EXPECT_EQ(rows(RememberedPeopleModel::meetingCountRole), (std::vector<std::string>{"2", "3", "2", "1", "1"}));
    // Only a person every sample of whom a known app named, and whom the user never renamed.
    EXPECT_EQ(rows(RememberedPeopleModel::namedByRole), (std::vector<std::string>{"", "Zoom", "", "", ""}));
    EXPECT_TRUE(model->anyHasSamples());

    // The library keeps no one without a voice but the user's own named voice: Ann's row goes, alone.
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    changeAndReread([&] { model->forget(id("Ann")); });
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ada (You)", "Bo", "Dee", "Eve"}));
    EXPECT_EQ(removed.count(), 1);
    // Bo, Dee and Eve move up without changing, so the reread has to be applied as a difference:
    // one removal and no updated rows.
    EXPECT_EQ(changed.count(), 0);

    QSignalSpy samples(model.get(), &RememberedPeopleModel::anyHasSamplesChanged);
    changeAndReread([&] { model->forgetAll(); });
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ada (You)"}));
    EXPECT_FALSE(value("Ada (You)", RememberedPeopleModel::hasSamplesRole).toBool());
    EXPECT_EQ(value("Ada (You)", RememberedPeopleModel::meetingCountRole).toInt(), 0);
    EXPECT_FALSE(model->anyHasSamples());
    // Several people lose their samples in one go, but the answer flips from true to false once
    // and is announced once.
    EXPECT_EQ(samples.count(), 1);
}

TEST_F(RememberedPeopleModelTest, RenamesMergeIntoAnotherPersonAndYouComeBackAsYou) {
    store.replaceRememberedVoices(
        {you("Ada", {sample(standup)}), person("Ann", {sample(standup)}), person("Bo", {sample(review)})});
    appearAndRead();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Ada (You)", "Ann", "Bo"}));

    // Spaces only change nothing (the controller still reports a change, and the list reads the same).
    changeAndReread([&] { model->rename(id("Bo"), QStringLiteral("   ")); });
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ada (You)", "Ann", "Bo"}));

    // Another person's name, in another case and with an accent, makes the two one row.
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    changeAndReread([&] { model->rename(id("Bo"), QStringLiteral("ÄNN")); });
    EXPECT_EQ(rows().size(), 2u);
    // Merging shows as a single removal. Which of the two people survives is left open here; the
    // checks cover the number of rows and that the user's own row stays first.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(rows().front(), "Ada (You)");

    // Both spellings must clear the user's own name: the shown word in another case, and blanks.
    // Each turn first goes back to "Ada", or the second would begin with a name already cleared.
    for (const char* backToYou : {"YOU", "  "}) {
        changeAndReread([&] { model->rename(QString::fromStdString(RememberedVoice::yourID().uuidString()), QStringLiteral("Ada")); });
        ASSERT_EQ(rows().front(), "Ada (You)") << backToYou;
        changeAndReread([&] {
            model->rename(QString::fromStdString(RememberedVoice::yourID().uuidString()), QString::fromUtf8(backToYou));
        });
        EXPECT_EQ(rows().front(), "You") << backToYou;
        EXPECT_EQ(model->index(0).data(RememberedPeopleModel::renameTextRole).toString(), "") << backToYou;
    }
}

TEST_F(RememberedPeopleModelTest, SuggestionsAreReadForOthersAndNeverForYou) {
    std::vector<std::string> askedFor;
    // The fixture's model has no replaceable source of suggestions, so it is given up together
    // with its tester and a new one is built around the function below.
    model = nullptr;
    tester = nullptr;
    model = std::make_unique<RememberedPeopleModel>(*controller, nullptr, [&](const RememberedVoice& voice) {
        // Recording who was asked for proves more than the signals do: a lookup for the user that
        // was made and then dropped would show up here.
        askedFor.push_back(voice.name);
        return std::vector<NameSuggestion>{{"Annie", NameSuggestion::Kind::calledAs}};
    });
    store.replaceRememberedVoices({you("You", {sample(standup)}), person("Ann", {sample(standup)})});
    appearAndRead();
    QSignalSpy loaded(model.get(), &RememberedPeopleModel::suggestionsLoaded);
    model->loadSuggestions(id("You"));
    model->loadSuggestions(id("Ann"));
    ASSERT_TRUE(drainUntil([&] { return loaded.count() == 1; }));
    // Gives a late second answer the chance to arrive before the list is compared; stopping at the
    // first signal could miss a lookup made for the user.
    letAnswersArrive();
    EXPECT_EQ(askedFor, (std::vector<std::string>{"Ann"}));
    // The signal carries the voice's identity first and the suggestions second, as a list of maps,
    // so a receiver can tell whose answer it is.
    EXPECT_EQ(loaded.at(0).at(0).toString(), id("Ann"));
    const QVariantList suggestions = loaded.at(0).at(1).toList();
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions.at(0).toMap().value("name").toString(), "Annie");
}

TEST_F(RememberedPeopleModelTest, AnUnreadableVoicesFileShowsNoOne) {
    // An output stream does not create folders, and nothing has been stored yet in this test that
    // would have made the library's.
    std::filesystem::create_directories(store.rootDirectory());
    std::ofstream(store.rootDirectory() / "voices.json") << "{ not json";
    appearAndRead();
    // A file that cannot be parsed ends the read like an empty library: no rows, and the wait in
    // appearAndRead() still completes.
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->anyHasSamples());
}

} // namespace
} // namespace corvanel
