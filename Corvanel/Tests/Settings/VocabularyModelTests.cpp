/*
 * Checks the vocabulary list and the transcript text size against real storage. A change to the
 * words goes through the controller, which raises its vocabulary revision; the model then reads
 * the words again in the background and turns the difference into row signals. Tests that write to
 * the store directly therefore need a controller call afterwards to make the model look. Because
 * reads finish later, the helpers wait until the model has stopped reading before the rows are
 * compared.
 */
#include "Corvanel/Settings/TranscriptSettings.h"
#include "Corvanel/Settings/VocabularyModel.h"
#include "Corvanel/Shell/MeetingActions.h"

#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <future>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The list on a real library, read and changed through a real controller.
class VocabularyModelTest : public test::ControllerHarness {
protected:
    VocabularyModelTest() : ControllerHarness(Seams::plain) {}

    std::vector<std::string> rows() const {
        std::vector<std::string> texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->index(row).data(VocabularyModel::textRole).toString().toStdString());
        return texts;
    }
    // Adds through the model and waits for the reread that follows the revision.
    void addAndReread(const QString& draft) {
        // Taken before the add, since the wait below needs a number that the change is sure to
        // exceed.
        const std::int64_t revision = controller->vocabularyRevision();
        ASSERT_TRUE(model->add(draft));
        ASSERT_TRUE(drainUntil([&] { return controller->vocabularyRevision() > revision && !model->isReading(); }));
        mainQueue.runDue();
    }
    // Nothing is read until the model is told that it appears, so each test calls this or appear()
    // first.
    void appearAndRead() {
        model->appear();
        ASSERT_TRUE(drainUntil([&] { return !model->isReading() && mainQueue.pending() == 0; }));
    }
    // Each call makes a new id, so two words of one spelling are still two stored entries, as from
    // two devices.
    static Vocabulary::Word word(const char* text, double added) { return {UUID::random(), text, Date{added}}; }

    std::unique_ptr<VocabularyModel> model = std::make_unique<VocabularyModel>(*controller);
    // Checks the model's signals and indexes against Qt's rules and aborts on the first breach. It
    // is declared after the model so that it is destroyed before it.
    std::unique_ptr<QAbstractItemModelTester> tester =
        std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
};

TEST_F(VocabularyModelTest, NoFileShowsAnEmptyListAndAddsArriveOneRowEach) {
    appearAndRead();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(store.rootDirectory() / "vocabulary.json"));

    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    addAndReread(QStringLiteral("Acme, Dana; Kubernetes"));
    EXPECT_EQ(inserted.count(), 3);
    // Arguments 1 and 2 of rowsInserted are the first and last row of the insertion; they are
    // equal when it holds a single row.
    for (const QList<QVariant>& signal : inserted)
        EXPECT_EQ(signal.at(1).toInt(), signal.at(2).toInt()) << "one row per insertion";
    // Sorted for the comparison, because words added at the same moment have no order this test
    // could rely on.
    std::vector<std::string> shown = rows();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Acme", "Dana", "Kubernetes"}));

    // The newest word goes on top (the file keeps whole seconds, so the others are made older); a
    // spelling that differs only in case and accents is the same word.
    std::vector<Vocabulary::Word> older = store.readVocabularyWords();
    for (Vocabulary::Word& stored : older)
        stored.added = Date{100};
    store.replaceVocabularyWords(older);
    addAndReread(QStringLiteral("Zoë"));
    EXPECT_EQ(rows().front(), "Zoë");
    inserted.clear();
    // The helper also proves that a word already there still raises the revision and leads to a
    // reread; only the rows stay the same.
    addAndReread(QStringLiteral("ZOE"));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(rows().size(), 4u);

    // A removal takes one row away, and only when the file has been read again.
    removed.clear();
    model->remove(QStringLiteral("dana"));
    EXPECT_EQ(rows().size(), 4u) << "the list never changes ahead of the library";
    ASSERT_TRUE(drainUntil([&] { return removed.count() == 1 && !model->isReading(); }));
    mainQueue.runDue();
    EXPECT_EQ(removed.count(), 1);
    const std::vector<std::string> left = rows();
    EXPECT_EQ(std::count(left.begin(), left.end(), "Dana"), 0);
    // Holds for the whole test: every change came as rows put in or taken out. A reset would make
    // views drop their selection and place.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(VocabularyModelTest, DraftsWithoutAWordAreRefused) {
    // One character over the limit; the draft of 40 in the table is the longest word accepted.
    const std::string fortyOne(41, 'x');
    struct Case {
        std::string draft;
        bool accepted;
    } cases[] = {
        {"", false},
        {" ,; \n ， ；", false},
        {fortyOne, false},
        {fortyOne + ", " + fortyOne, false},
        {std::string(40, 'y'), true},
        {fortyOne + "; Acme", true},
    };
    // One usable word is enough: the overlong word before Acme doesn't spoil the draft, whereas
    // two overlong words leave nothing to add. Full-width commas and semicolons separate words
    // too.
    for (const Case& c : cases)
        EXPECT_EQ(VocabularyModel::canAdd(QString::fromStdString(c.draft)), c.accepted) << c.draft;

    appearAndRead();
    const std::int64_t revision = controller->vocabularyRevision();
    EXPECT_FALSE(model->add(QStringLiteral(" ; , ")));
    letAnswersArrive();
    EXPECT_EQ(controller->vocabularyRevision(), revision) << "nothing was asked of the controller";

    // The overlong word is dropped without a message, and only Acme reaches the file.
    addAndReread(QString::fromStdString(fortyOne + "; Acme"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Acme"}));
}

TEST_F(VocabularyModelTest, OneRowPerWordAsTheFileHoldsItNewestFirst) {
    // Two devices may each have stored a spelling; the newer one is shown, and a move keeps the rows.
    store.replaceVocabularyWords({word("cafe", 100), word("Acme", 200), word("Café", 300)});
    appearAndRead();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Café", "Acme"}));

    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    std::vector<Vocabulary::Word> words = store.readVocabularyWords();
    // This is Acme. At 400 it passes Café at 300, so the two rows must change places.
    words[1].added = Date{400};
    store.replaceVocabularyWords(words);
    // The store was written behind the controller's back. Removing a word that isn't there changes
    // no entry but makes the model read again.
    run([this] { return controller->removeVocabularyWord("nothing stored"); });
    ASSERT_TRUE(drainUntil([&] { return !model->isReading() && mainQueue.pending() == 0; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Acme", "Café"}));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
}

TEST_F(VocabularyModelTest, OnlyTheNewestReadIsApplied) {
    // The first read is held until a later one has answered, then answers with what was stored before.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the reads are counted on background threads while the test looks on.
    std::atomic<int> reads = 0;
    const std::vector<Vocabulary::Word> before{word("Old", 100)};
    const std::vector<Vocabulary::Word> after{word("New", 200)};
    // The tester watches the old model, so it has to go before that model is replaced.
    tester.reset();
    model = std::make_unique<VocabularyModel>(*controller, [&] {
        if (++reads == 1) {
            released.wait();
            return before;
        }
        return after;
    });
    QAbstractItemModelTester checked(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    model->appear();
    // The first read must be under way, and held, before the add starts a second one; otherwise
    // there would be no late answer to discard.
    ASSERT_TRUE(drainUntil([&] { return reads == 1; }));
    run([this] { return controller->addVocabularyWords({"New"}); });
    ASSERT_TRUE(drainUntil([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"New"}));

    // Lets the first read return Old after New is already shown. Its answer must be dropped, or
    // the list would go back in time.
    release.set_value();
    ASSERT_TRUE(drainUntil([&] { return !model->isReading() && mainQueue.pending() == 0; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"New"}));

    // Once the pane has gone, revisions read nothing.
    model->disappear();
    const int readsBefore = reads;
    run([this] { return controller->addVocabularyWords({"Later"}); });
    letAnswersArrive();
    EXPECT_EQ(reads, readsBefore);
}

TEST(TranscriptTextSize, StoredOnTheNearestHalfPointWithinTheRange) {
    struct Case {
        double set;
        double stored;
    } cases[] = {
        {14.3, 14.5}, {14.2, 14}, {14.25, 14.5}, {14.75, 15}, {14.74, 14.5}, {12, 12}, {11, 12}, {22.4, 22}, {30, 22},
    };
    // Sizes are rounded to halves, ties upward, and kept between 12 and 22: 14.25 is 28.5 halves,
    // which becomes 29, or 14.5, while 14.74 is 29.48 halves and falls to the same 29. Halves are
    // exact in binary, so plain equality will do.
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptSettings::halfPoints(c.set), c.stored) << c.set;
}

class TranscriptSettingsTest : public test::ControllerHarness {
protected:
    TranscriptSettingsTest() : ControllerHarness(Seams::plain) {}
};

TEST_F(TranscriptSettingsTest, TheSizeIsKeptWhereTheReaderReadsIt) {
    TranscriptSettings settings(*controller, defaults);
    EXPECT_EQ(settings.textSize(), 14.5);
    QSignalSpy changes(&settings, &TranscriptSettings::textSizeChanged);
    // Rounds to 14.5, the size in force when nothing has been stored, so no signal is due.
    settings.setTextSize(14.3);
    EXPECT_EQ(changes.count(), 0) << "14.3 is the size already stored";
    settings.setTextSize(14.2);
    EXPECT_EQ(changes.count(), 1);
    // A second UserDefaults on the same file shows that the rounded size was written out and not
    // just held in memory.
    EXPECT_EQ(UserDefaults(defaults.file()).object("transcriptTextSize"), JsonValue(14.0));
    EXPECT_EQ(MeetingActions::textSize(defaults), 14.0);
}

} // namespace
} // namespace corvanel
