/*
 * Feeds a transcript, a playing line, a search and rename actions to ReaderParagraphModel and
 * checks which rows it announces as changed. Each test takes a new ParagraphsFixture with three
 * rows, puts a QSignalSpy on dataChanged where it counts changes, calls a setter and compares the
 * rows gathered by rowsOf with the expected ones. It then reads the data back by role. Before a
 * further step is counted the spy is cleared, since its signals add up.
 */
#include "Corvanel/Reader/ReaderParagraphModel.h"

#include "Corvanel/Reader/ParagraphRename.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Model = ReaderParagraphModel;

// Three speakers in turn, two lines each: three paragraphs.
struct ParagraphsFixture {
    std::vector<Utterance> lines{
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "Good morning.", 0, 2, true},
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "Let us start.", 2.5, 4, true},
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-2"}, "The budget is ready.", 6, 8, true},
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-2"}, "It was approved.", 8.5, 10, true},
        Utterance{UUID::random(), AudioSource::microphone, SpeakerID::you(), "Thanks for the budget.", 12, 14, true},
        Utterance{UUID::random(), AudioSource::microphone, SpeakerID::you(), "Good work.", 14.5, 16, true},
    };
    std::shared_ptr<const TranscriptPresentation> presentation = std::make_shared<TranscriptPresentation>(
        TranscriptDocument(lines, {{"spk-1", SpeakerInfo{"Anna", 1}}}, UUID::random()), TranscriptPresentation::Options{});
    Model model;
    // Attached while the model is still empty, so it also watches the presentation being set. It
    // follows the model's signals through each test and aborts the process when the model breaks
    // the rules of QAbstractItemModel. Declared after the model, it is destroyed before it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    ParagraphsFixture() { model.setPresentation(presentation); }
    QVariant at(int row, Model::Role role) const { return model.data(model.index(row), role); }
    QString id(std::size_t line) const { return QString::fromStdString(lines[line].id.uuidString()); }
};

// Opens each signal's range into single rows. One signal for rows 1 to 2 and two signals for one
// row each both give {1, 2}, so the tests do not depend on how the model groups its signals.
std::set<int> rowsOf(const QSignalSpy& spy) {
    std::set<int> rows;
    for (const QList<QVariant>& change : spy)
        for (int row = change[0].toModelIndex().row(); row <= change[1].toModelIndex().row(); ++row)
            rows.insert(row);
    return rows;
}

TEST(ReaderParagraphModelTest, RowsOfTheParagraphs) {
    ParagraphsFixture fixture;
    ASSERT_EQ(fixture.model.rowCount(), 3);
    EXPECT_EQ(fixture.at(0, Model::nameRole).toString(), "Anna");
    EXPECT_EQ(fixture.at(0, Model::textRole).toString(), "Good morning. Let us start.");
    EXPECT_EQ(fixture.at(0, Model::colorIndexRole).toLongLong(), 1);
    // The start of the paragraph is that of its first line, 6, and not the 8.5 of its second.
    EXPECT_EQ(fixture.at(1, Model::startRole).toDouble(), 6);
    EXPECT_EQ(fixture.at(2, Model::paragraphIndexRole).toInt(), 2);
    EXPECT_TRUE(fixture.model.roleNames().contains(Model::currentUtteranceIDRole));
}

TEST(ReaderParagraphModelTest, APlayingLineChangesAtMostTwoRows) {
    ParagraphsFixture fixture;
    QSignalSpy changes(&fixture.model, &QAbstractItemModel::dataChanged);
    // The steps run in order on one model, so the rows expected to change depend on the step
    // before.
    struct Step {
        std::optional<std::size_t> line;
        std::set<int> changed;
        // -1 stands for no row. It equals no row in the loop, so the empty line of that step is
        // not dereferenced.
        int currentRow;
    } steps[] = {
        {0, {0}, 0},
        {1, {0}, 0},        // another line of the same paragraph
        {4, {0, 2}, 2},     // to another paragraph: the one left and the one reached
        {4, {}, 2},         // the same line again
        {std::nullopt, {2}, -1},
    };
    for (const Step& step : steps) {
        changes.clear();
        fixture.model.setCurrentUtteranceID(step.line ? std::optional(fixture.lines[*step.line].id) : std::nullopt);
        EXPECT_EQ(rowsOf(changes), step.changed);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(fixture.at(row, Model::currentUtteranceIDRole).toString(),
                      row == step.currentRow ? fixture.id(*step.line) : QString())
                << "only the row that holds the line gets its id";
    }
    changes.clear();
    // The last step left no current line, so there is no row to leave either, and an unknown id
    // must stay silent.
    fixture.model.setCurrentUtteranceID(UUID::random());
    EXPECT_TRUE(changes.isEmpty()) << "an id of no line reaches no row";
}

TEST(ReaderParagraphModelTest, FindReachesOnlyTheRowsThatMatch) {
    ParagraphsFixture fixture;
    const SearchQuery query = SearchQuery::parse("budget");
    // Matching rows are given by paragraph id, while the selected match is given by the id of its
    // line. The caller supplies this set.
    const std::set<UUID> matching{fixture.presentation->paragraphs[1].id, fixture.presentation->paragraphs[2].id};
    QSignalSpy changes(&fixture.model, &QAbstractItemModel::dataChanged);
    fixture.model.setFind(query, matching, fixture.lines[2].id);
    EXPECT_EQ(rowsOf(changes), (std::set<int>{1, 2}));
    EXPECT_FALSE(fixture.at(0, Model::hasQueryRole).toBool()) << "a row without matches gets no query";
    EXPECT_TRUE(fixture.at(1, Model::hasQueryRole).toBool());
    ASSERT_NE(fixture.model.searchQuery(2), nullptr);
    EXPECT_EQ(*fixture.model.searchQuery(2), query);
    EXPECT_EQ(fixture.at(1, Model::selectedMatchIDRole).toString(), fixture.id(2));
    // Row 2 matches the query too, but the selected line is in row 1, so it gets no selected id.
    EXPECT_EQ(fixture.at(2, Model::selectedMatchIDRole).toString(), QString());

    // Stepping to the next match changes the two rows of the selected match only.
    changes.clear();
    fixture.model.setFind(query, matching, fixture.lines[4].id);
    EXPECT_EQ(rowsOf(changes), (std::set<int>{1, 2}));
    EXPECT_EQ(fixture.at(2, Model::selectedMatchIDRole).toString(), fixture.id(4));

    // Closing find clears them.
    fixture.model.setFind(std::nullopt, {}, std::nullopt);
    // Checks the row that had no query as well, so clearing must leave all three alike.
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(fixture.at(row, Model::hasQueryRole).toBool());
        EXPECT_EQ(fixture.model.searchQuery(row), nullptr);
    }
}

TEST(ReaderParagraphModelTest, RenameActionsReachOnlyTheRowsTheyChange) {
    ParagraphsFixture fixture;
    // Each call makes new closures, which cannot be compared. Two bundles from here differ in a
    // way the model can notice only by whether a correction is set.
    auto bundle = [](bool correctable) {
        RenameAction action;
        action.speakers = {SpeakerID{"spk-1"}};
        action.perform = [](const std::string&) {};
        if (correctable)
            action.correct = [](const std::string&) {};
        return action;
    };
    QSignalSpy changes(&fixture.model, &QAbstractItemModel::dataChanged);
    // The entries go by row: the first for row 0, the last for row 2. Row 2 had no action and gets
    // none, so it is not announced.
    fixture.model.setRenameActions({bundle(true), bundle(false), std::nullopt});
    EXPECT_EQ(rowsOf(changes), (std::set<int>{0, 1}));
    EXPECT_FALSE(fixture.at(2, Model::hasRenameRole).toBool());
    // The form's inputs go with it; a row without actions gives an empty one.
    EXPECT_TRUE(fixture.at(0, Model::renameRole).value<ParagraphRename>().offersCorrection());
    EXPECT_FALSE(fixture.at(1, Model::renameRole).value<ParagraphRename>().offersCorrection());
    EXPECT_FALSE(fixture.at(2, Model::renameRole).value<ParagraphRename>().isGiven());

    // The same bundles made again, with new closures: no row changes. Losing the correction changes its row.
    changes.clear();
    fixture.model.setRenameActions({bundle(true), bundle(false), std::nullopt});
    EXPECT_TRUE(changes.isEmpty());
    // Row 1 had no correction before, so row 0 is the one whose bundle differs.
    fixture.model.setRenameActions({bundle(false), bundle(false), std::nullopt});
    EXPECT_EQ(rowsOf(changes), (std::set<int>{0}));
    // The next line dereferences the pointer, so a null has to end the test here.
    ASSERT_NE(fixture.model.renameAction(0), nullptr);
    EXPECT_FALSE(fixture.model.renameAction(0)->correct);
}

} // namespace
} // namespace corvanel
