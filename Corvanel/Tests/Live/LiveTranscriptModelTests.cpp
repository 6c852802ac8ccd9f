/*
 * Drives the live transcript model through its captions and checks the rows, roles and signals
 * that come out. Finished lines go into a build made in the background, while lines since the last
 * build, and those still in progress, form a tail shown at once. The fixture holds the builds in a
 * queue, so a test decides when each one runs and can look at the model in between. Rows catch up
 * through the event loop, so a test settles before reading them; liveParagraphs can be read
 * directly.
 */
#include "Corvanel/Live/LiveTranscriptModel.h"

#include "Corvanel/Tests/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using Style = LiveTranscriptModel::Style;
using Speaker = SessionState::LiveSpeaker;
using State = SessionState::LiveCaptionState;

// Microphone lines belong to the user from the start; system lines begin without a speaker, so a
// name on them has to come from the captions.
Utterance line(AudioSource source, double start, double end, std::string text, bool isFinal = true) {
    Utterance made;
    made.id = UUID::random();
    made.source = source;
    made.speaker = source == AudioSource::microphone ? std::optional(SpeakerID::you()) : std::nullopt;
    made.text = std::move(text);
    made.start = start;
    made.end = end;
    made.isFinal = isFinal;
    return made;
}

// Builds wait here until the test runs them, on the test's thread; their results still land through the
// event loop, as the real ones do.
struct HeldBuilds {
    std::deque<std::function<void()>> jobs;

    // The returned function keeps a pointer to this object, which must therefore stay in place and
    // outlive the models using it.
    LiveTranscriptModel::Background background() {
        return [this](std::function<void()> work) { jobs.push_back(std::move(work)); };
    }
    // Runs the oldest build and lets its result land.
    void runOne() {
        // Taken off the queue before it runs, so that a build queued meanwhile can join the end
        // undisturbed. The queue must not be empty here.
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        job();
        QCoreApplication::processEvents();
    }
    // Checks the queue again after each build, so builds requested while a result lands are run as
    // well.
    void runAll() {
        while (!jobs.empty())
            runOne();
    }
    // Only the newest build: every older one would be dropped as it landed.
    void runNewest() {
        while (jobs.size() > 1)
            jobs.pop_front();
        runAll();
    }
};

// Members are destroyed in reverse order, and after the models a test makes for itself. The
// application thus outlives everything that needs its event loop, and the captions and the queue
// outlive the models pointing to them.
class LiveTranscriptModelTest : public ::testing::Test {
protected:
    test::QtTestApplication app;
    HeldBuilds builds;
    LiveCaptions captions{State::ready};

    std::unique_ptr<LiveTranscriptModel> model(Style style = Style::page) {
        auto made = std::make_unique<LiveTranscriptModel>(style, builds.background());
        made->setCaptions(&captions);
        return made;
    }
    // Lines 10 s apart, alternating between the two tracks, so that each is a paragraph of its own.
    void appendLines(int count, double from = 0) {
        for (int i = 0; i < count; ++i) {
            const double start = from + i * 10;
            captions.appendLine(line(i % 2 ? AudioSource::system : AudioSource::microphone, start, start + 4,
                                     "Line " + std::to_string(i) + "."));
        }
    }
    // Lets the rows follow what the captions did.
    static void settle() { QCoreApplication::processEvents(); }
    // Reads the paragraphs from the model itself, not from its rows, so it needs no settling
    // first.
    static std::vector<std::string> texts(const LiveTranscriptModel& model) {
        std::vector<std::string> made;
        for (const TranscriptPresentation::Paragraph& paragraph : model.liveParagraphs())
            made.push_back(paragraph.text());
        return made;
    }
};

TEST_F(LiveTranscriptModelTest, TheRebuildKeyCountsLinesSpeakerRevisionsTheNameAndPauses) {
    LiveTranscriptModel none(Style::page, builds.background());
    none.setYourName("Kim");
    none.setPauses({{5, 2}});
    EXPECT_EQ(none.rebuildKey(), "0-0-Kim-0"); // no recording: neither lines nor pauses

    auto shown = model();
    // The parts are lines, speaker revisions, name and pauses. An empty name leaves its place
    // empty, hence the two dashes in a row.
    EXPECT_EQ(shown->rebuildKey(), "0-0--0");
    appendLines(3);
    shown->setYourName("Kim");
    shown->setPauses({{5, 2}, {40, 3}});
    EXPECT_EQ(shown->rebuildKey(), "3-0-Kim-2");
    // Naming the speaker and then finishing a system line raises the speaker revision by one along
    // with the line count.
    captions.setInProgressSpeaker(Speaker{"zoom:ann", "Ann"});
    captions.appendLine(line(AudioSource::system, 50, 52, "Hello."));
    EXPECT_EQ(shown->rebuildKey(), "4-1-Kim-2");
}

TEST_F(LiveTranscriptModelTest, TheFirstLineOfAFloatingBuildMovesInStepsOfFortyAndStaysWhileTheReaderIsAway) {
    struct Case {
        Style style;
        std::size_t lines;
        std::size_t first;
    };
    auto floating = model(Style::floating);
    const LiveTranscriptModel page(Style::page, builds.background());
    // A floating build keeps the last 80 to 119 lines: the lines beyond 80 are rounded down to a
    // multiple of 40. For 250 lines, 170 becomes 160; for 119, 39 becomes 0. A page starts at 0
    // however long the recording is.
    for (const Case& row : {Case{Style::floating, 79, 0}, Case{Style::floating, 119, 0}, Case{Style::floating, 120, 40},
                            Case{Style::floating, 250, 160}, Case{Style::page, 250, 0}})
        EXPECT_EQ((row.style == Style::page ? page : *floating).firstLine(row.lines), row.first) << row.lines;

    appendLines(250);
    // Each of the 250 lines asked for a build, and only the last one matches the current captions.
    builds.runNewest();
    EXPECT_EQ(floating->built().first, 160u);
    EXPECT_EQ(floating->built().presentation->utterances.size(), 90u);
    // With 310 lines the start would step to 200; while the reader is away it stays at 160, so the
    // lines being read are not dropped from the top.
    floating->setFollowsLive(false);
    appendLines(60, 2500);
    builds.runNewest();
    EXPECT_EQ(floating->built().first, 160u);
    // The count covers the whole recording up to the build, including the lines before its first
    // one.
    EXPECT_EQ(floating->built().count, 310u);
    floating->setFollowsLive(true);
    EXPECT_EQ(floating->firstLine(310), 200u);
}

TEST_F(LiveTranscriptModelTest, BeforeTheFirstBuildTheTailStartsAtTheWholeRecordingOrTheLastEightyLines) {
    appendLines(100);
    auto page = model(Style::page);
    auto floating = model(Style::floating);
    // Makes sure the builds are still waiting, so that what follows is the tail alone.
    ASSERT_FALSE(builds.jobs.empty());
    EXPECT_EQ(page->liveParagraphs().size(), 100u);
    const std::vector<std::string> shown = texts(*floating);
    // The floating tail takes exactly the last 80 of 100 lines, without the steps of forty; a
    // build of 100 lines would start at 0.
    ASSERT_EQ(shown.size(), 80u);
    EXPECT_EQ(shown.front(), "Line 20.");

    // Once built, only the lines since the build are the tail.
    builds.runAll();
    appendLines(1, 1000);
    settle();
    EXPECT_EQ(page->built().count, 100u);
    EXPECT_EQ(page->rowCount(), 101);
    EXPECT_EQ(page->data(page->index(100), LiveTranscriptModel::partsRole).toList().front().toMap()["text"], "Line 0.");
}

TEST_F(LiveTranscriptModelTest, InProgressLinesShowAfterTheFinishedOnesAndABlankOneOnlyCountsAsUnfinished) {
    auto shown = model();
    appendLines(2);
    builds.runAll();
    // Blank text gives no paragraph, but its id still counts among the unfinished lines.
    const Utterance blank = line(AudioSource::microphone, 30, 31, " \n ", false);
    const Utterance heard = line(AudioSource::system, 25, 28, "Still talking", false);
    captions.showInProgress(blank);
    captions.showInProgress(heard);
    settle();

    EXPECT_EQ(texts(*shown), (std::vector<std::string>{"Line 0.", "Line 1.", "Still talking"}));
    EXPECT_EQ(shown->unfinishedLines(), (std::set<UUID>{blank.id, heard.id}));
    ASSERT_EQ(shown->rowCount(), 3);
    const QVariantList parts = shown->data(shown->index(2), LiveTranscriptModel::partsRole).toList();
    ASSERT_EQ(parts.size(), 1);
    // The row's only part is unsettled because its line is still in progress, while the finished
    // line in the row above is settled.
    EXPECT_FALSE(parts.front().toMap()["isSettled"].toBool());
    EXPECT_TRUE(shown->data(shown->index(1), LiveTranscriptModel::partsRole).toList().front().toMap()["isSettled"].toBool());
}

TEST_F(LiveTranscriptModelTest, ANewRemoteSpeakerIsColouredAtOnceBeforeTheNextBuild) {
    auto shown = model();
    appendLines(2); // the user, then a system line nobody claimed
    builds.runAll();
    captions.setInProgressSpeaker(Speaker{"zoom:ann", "Ann"});
    // Starts 26 s after the last finished line, so it makes a third paragraph of its own.
    captions.showInProgress(line(AudioSource::system, 40, 42, "Hi there", false));
    captions.setInProgressSpeaker(Speaker{"zoom:ann", "Ann"}); // a new start forgot it: the reader sets it again
    ASSERT_TRUE(builds.jobs.empty()); // in-progress changes alone never rebuild
    settle();

    const std::vector<TranscriptPresentation::Paragraph> paragraphs = shown->liveParagraphs();
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs.back().name, "Ann");
    // The user holds colour 0, and the unclaimed system line used up no number, so Ann gets 1.
    EXPECT_EQ(paragraphs.back().colorIndex, 1);
    EXPECT_EQ(shown->data(shown->index(2), LiveTranscriptModel::colorIndexRole), QVariant(qint64(1)));
}

TEST_F(LiveTranscriptModelTest, ParagraphIDsNameTheSourceAndStartAndCountRepeats) {
    // Sets only the source and one segment, which is all the ids are made from here.
    auto paragraph = [](AudioSource source, double start) {
        TranscriptPresentation::Paragraph made;
        made.source = source;
        made.segments = {{UUID::random(), "x", start, start + 1}};
        return made;
    };
    // The number is the start in hundredths of a second, so 1.234, 1.2349 and 1.23 all give 123. A
    // repeat gets #1, #2 and so on in list order, counted per source: the microphone paragraph at
    // the same time keeps its plain id.
    EXPECT_EQ(LiveTranscriptModel::paragraphIDs({paragraph(AudioSource::system, 1.234), paragraph(AudioSource::microphone, 1.234),
                                                 paragraph(AudioSource::system, 1.2349), paragraph(AudioSource::system, 2.005),
                                                 paragraph(AudioSource::system, 1.23)}),
              (std::vector<QString>{"system@123", "microphone@123", "system@123#1", "system@201", "system@123#2"}));
}

TEST_F(LiveTranscriptModelTest, TheRecentBlockHoldsEveryRowUpToFortyThenTheLastTwentyToThirtyNine) {
    struct Case {
        int paragraphs;
        int start;
    };
    // From forty paragraphs on, the start moves in steps of twenty and leaves at least twenty rows
    // in the block: 59 leaves 39 rows after 20, and 60 moves on to 40 and leaves 20.
    for (const Case& row : {Case{0, 0}, Case{39, 0}, Case{40, 20}, Case{59, 20}, Case{60, 40}})
        EXPECT_EQ(LiveTranscriptModel::recentStart(static_cast<std::size_t>(row.paragraphs)), row.start) << row.paragraphs;

    auto shown = model();
    appendLines(39);
    builds.runAll();
    EXPECT_EQ(shown->recentStart(), 0);
    // Watches only from here, after the build has landed, so that the count is that of the
    // fortieth row alone.
    QSignalSpy moved(shown.get(), &LiveTranscriptModel::recentStartChanged);
    // The line before is on the microphone too, but ended 6 s earlier, so this one still gets a
    // row of its own.
    appendLines(1, 390);
    settle();
    EXPECT_EQ(shown->recentStart(), 20);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_FALSE(shown->data(shown->index(19), LiveTranscriptModel::isRecentRole).toBool());
    EXPECT_TRUE(shown->data(shown->index(20), LiveTranscriptModel::isRecentRole).toBool());
}

TEST_F(LiveTranscriptModelTest, FewerLinesThanTheBuildKeepThePreviousBuildUntilTheNextLands) {
    auto shown = model();
    appendLines(5);
    builds.runAll();
    ASSERT_EQ(shown->rowCount(), 5);

    LiveCaptions fresh(State::ready); // a new recording's captions: two lines, against the build's five
    fresh.appendLine(line(AudioSource::microphone, 0, 2, "New one."));
    fresh.appendLine(line(AudioSource::system, 10, 12, "New two."));
    shown->setCaptions(&fresh);
    // The build covers five lines and the new captions have two, so there is no tail to start
    // after it; the old rows stay instead of an empty page.
    EXPECT_EQ(texts(*shown), (std::vector<std::string>{"Line 0.", "Line 1.", "Line 2.", "Line 3.", "Line 4."}));
    builds.runAll();
    EXPECT_EQ(texts(*shown), (std::vector<std::string>{"New one.", "New two."}));
    // The new captions were declared after the model and are destroyed first, so the model has to
    // let go of them here.
    shown->setCaptions(nullptr);
}

TEST_F(LiveTranscriptModelTest, ARebuildOvertakenByANewerKeyIsDropped) {
    auto shown = model();
    // Empties the queue, so that the two builds counted below are those of the two lines.
    builds.runAll();
    QSignalSpy landed(shown.get(), &LiveTranscriptModel::builtChanged);
    appendLines(1);
    appendLines(1, 10);
    // Each line asks for its build at once, without waiting for the event loop.
    ASSERT_EQ(builds.jobs.size(), 2u);
    // This build was made for one line, but the captions already hold two, so its key no longer
    // matches and its result is thrown away as it lands.
    builds.runOne();
    EXPECT_EQ(landed.count(), 0);
    EXPECT_EQ(shown->built().count, 0u);
    EXPECT_EQ(shown->rowCount(), 2); // the tail shows both lines all the same
    builds.runOne();
    EXPECT_EQ(landed.count(), 1);
    EXPECT_EQ(shown->built().count, 2u);
}

TEST_F(LiveTranscriptModelTest, PlaceholdersFollowTheCaptionsState) {
    struct Case {
        // An empty state means the model is never given captions, which must look the same as
        // captions that are inactive.
        std::optional<State> state; // none: no recording
        const char* placeholder;
        const char* title;
        const char* symbol;
        const char* message;
    };
    for (const Case& row : {Case{std::nullopt, "listening", "Listening…", "captions.bubble", "Speech appears here as people talk."},
                            Case{State::inactive, "listening", "Listening…", "captions.bubble", "Speech appears here as people talk."},
                            Case{State::ready, "listening", "Listening…", "captions.bubble", "Speech appears here as people talk."},
                            Case{State::preparing, "preparing", "Listening…", "captions.bubble", "Live captions appear here in a moment."},
                            Case{State::unavailable, "unavailable", "Recording continues", "waveform",
                                 "The full transcript is written when you stop."}}) {
        LiveCaptions shownCaptions(row.state.value_or(State::inactive));
        LiveTranscriptModel shown(Style::page, builds.background());
        if (row.state)
            shown.setCaptions(&shownCaptions);
        EXPECT_EQ(shown.placeholder(), row.placeholder);
        EXPECT_EQ(shown.placeholderTitle(), row.title);
        EXPECT_EQ(shown.placeholderSymbol(), row.symbol);
        EXPECT_EQ(shown.placeholderMessage(), row.message);
    }
    LiveTranscriptModel shown(Style::page, builds.background());
    LiveCaptions changing(State::inactive);
    shown.setCaptions(&changing);
    QSignalSpy changed(&shown, &LiveTranscriptModel::placeholderChanged);
    changing.setState(State::preparing);
    EXPECT_EQ(shown.placeholder(), "preparing");
    // The signal arrives within setState, as no events are processed in between.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LiveTranscriptModelTest, TheTailIsReportedOnlyWhileItsFirstRowAndTheBuildsFirstLineStay) {
    auto shown = model();
    appendLines(39);
    builds.runAll();
    using Change = LiveTranscriptModel::TailChange;
    // Each call compares with the one before and becomes the new measure. A change reports the old
    // size, the new size and the number given with the old size, hence 900 and not 930.
    EXPECT_EQ(shown->measureTail({600, 400}, 900), std::nullopt); // the first measurement
    EXPECT_EQ(shown->measureTail({600, 400}, 900), std::nullopt); // nothing changed
    EXPECT_EQ(shown->measureTail({600, 430}, 930), (Change{{600, 400}, {600, 430}, 900}));
    // The fortieth row moves the start of the recent block from 0 to 20. A size measured before
    // that describes other rows, so the next call only sets a new starting point, and the one
    // after it reports from 300 and 960.
    appendLines(1, 390); // the window moved: the layout above was made again
    settle();
    EXPECT_EQ(shown->measureTail({600, 300}, 960), std::nullopt);
    EXPECT_EQ(shown->measureTail({600, 280}, 940), (Change{{600, 300}, {600, 280}, 960}));
}

// A two-hour call: both tracks talk in turns, each line heard in pieces before it is finished, voices
// named from time to time; builds take a few lines' time to land.
TEST_F(LiveTranscriptModelTest, ATwoHourStreamNeverResetsAndEachNewLineChangesOnlyTheTail) {
    auto shown = model();
    // Checks the model's consistency at each change it signals and aborts on the first error.
    QAbstractItemModelTester tester(shown.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(shown.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy moves(shown.get(), &QAbstractItemModel::rowsAboutToBeMoved);

    // The maximum stands for no row touched. It is set again before each step, so a check sees
    // only the changes of its own step.
    int lowestTouched = std::numeric_limits<int>::max();
    std::string how;
    // Keeps the topmost row changed in a step and describes it at that moment, since its position
    // and key may differ by the time a check fails.
    auto touched = [&](int row, const char* kind) {
        if (row < lowestTouched) {
            lowestTouched = row;
            how = std::string(kind) + " of row " + std::to_string(row) + " among " + std::to_string(shown->rowCount()) +
                  " (" + shown->data(shown->index(row), LiveTranscriptModel::keyRole).toString().toStdString() + ")";
        }
    };
    QObject::connect(shown.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { touched(from.row(), "change"); });
    QObject::connect(shown.get(), &QAbstractItemModel::rowsAboutToBeInserted,
                     [&](const QModelIndex&, int first, int) { touched(first, "insert"); });
    QObject::connect(shown.get(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int) { touched(first, "removal"); });

    double at = 0;
    int index = 0;
    int lines = 0;
    while (at < 2 * 60 * 60) {
        // Three lines on the microphone, then three on the system track, and so on.
        const AudioSource source = (index / 3) % 2 ? AudioSource::system : AudioSource::microphone;
        const double length = 2 + index % 5;
        // The words arrive as they are heard, the line in progress shown again every second of speech.
        const UUID id = UUID::random();
        // The text grows by one piece per second of speech: a line of 2 s is shown once in
        // progress, one of 6 s five times. The pieces share one id, so they count as the same
        // line.
        std::string text;
        for (double heard = 1; heard < length; heard += 1) {
            text += "five more words heard here ";
            Utterance piece = line(source, at, at + heard, text, false);
            piece.id = id;
            // Read before the change, because the change itself may move the start of the block.
            const int recentBefore = shown->recentStart();
            lowestTouched = std::numeric_limits<int>::max();
            captions.showInProgress(piece);
            settle();
            if (lowestTouched != std::numeric_limits<int>::max()) {
                // Words still being heard may change rows of the recent block only; the rows above
                // it must keep their layout.
                ASSERT_GE(lowestTouched, recentBefore) << how << " at " << at;
            }
        }
        Utterance finished = line(source, at, at + length, text + "end.");
        const int recentBefore = shown->recentStart();
        const int rowsBefore = shown->rowCount();
        lowestTouched = std::numeric_limits<int>::max();
        // The words in progress go away and the finished line comes in before the rows settle, so
        // the rows never show both or neither.
        captions.clearInProgress(source);
        captions.appendLine(finished);
        ++lines;
        if (source == AudioSource::system && index % 7 == 0)
            captions.assignVoice(index % 3, source, finished.start, finished.end);
        settle();
        if (lowestTouched != std::numeric_limits<int>::max()) {
            ASSERT_GE(lowestTouched, recentBefore) << how << " at " << at;
            // Stricter than the check above: of the rows there before, a finished line may touch
            // only the last two.
            ASSERT_GE(lowestTouched, rowsBefore - 2) << how << " at " << at;
        }
        // A build lands about every fourth line, by then overtaken by the lines since.
        if (index % 4 == 3) {
            // Rows changed by a landing build are not checked, since a build may rename or regroup
            // earlier lines.
            lowestTouched = std::numeric_limits<int>::max();
            builds.runAll();
        }
        // Lines of one turn follow each other after 0.3 s; after the third, when the track
        // changes, the pause is 1.5 s.
        at += length + (index % 3 == 2 ? 1.5 : 0.3);
        ++index;
    }
    // Brings in the lines since the last build, so that the build's count can be compared with all
    // lines sent.
    builds.runAll();
    // A reset or a move would make a view lay out its rows again, so the whole call must get by
    // with changes, insertions and removals.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(shown->built().count, static_cast<std::size_t>(lines));
    // Makes sure the stream was long enough for the recent block to have moved on many times.
    EXPECT_GT(shown->rowCount(), 200);
    EXPECT_EQ(shown->recentStart(), LiveTranscriptModel::recentStart(static_cast<std::size_t>(shown->rowCount())));
}

} // namespace
} // namespace corvanel
