/*
 * Tests MeetingReader without a scene, over a fake library that records edits as text and counts
 * reads. Answers for the main thread arrive only when the test runs the manual queue, so a test
 * decides what happens between two steps. open brings a reader to its first presentation; after
 * that, drainUntil waits for something expected, while settle gives time for something that must
 * not happen. The last test attaches the header model to the same reader.
 */
#include "Corvanel/Meeting/MeetingHeaderModel.h"
#include "Corvanel/Meeting/MeetingReader.h"
#include "Corvanel/Tests/Meeting/FakeReaderLibrary.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace corvanel {
namespace {

using Summary = TranscriptPresentation::SpeakerSummary;

// Each line gets a random ID and lasts 2 s, so one that starts at 10 ends at 12. Without a speaker
// the field keeps its default.
Utterance line(AudioSource source, std::optional<std::string> speaker, std::string text, double start) {
    Utterance made;
    made.id = UUID::random();
    made.source = source;
    if (speaker)
        made.speaker = SpeakerID{*speaker};
    made.text = std::move(text);
    made.start = start;
    made.end = start + 2;
    return made;
}

// A reader over the fake library, on a main queue that the test plays.
class MeetingReaderTest : public ::testing::Test {
protected:
    MeetingReaderTest() {
        // The tests count on these words: "budget" is in all three lines, "fine" only in the last.
        // The pauses count too: nothing is spoken between 6 and 10.
        lines = {line(AudioSource::system, "spk-1", "Shall we start with the budget?", 1),
                 line(AudioSource::microphone, "you", "Yes, the budget first.", 4),
                 line(AudioSource::system, "spk-2", "The budget looks fine to me.", 10)};
        library.document = TranscriptDocument(lines, {{"spk-1", SpeakerInfo{"Ann", 1}}}, UUID::random());
        meeting.id = UUID::random();
        meeting.title = "Budget";
    }
    ~MeetingReaderTest() override {
        players.release();
        // Destroyed here while the library, defaults and queue it was built on still exist.
        reader.reset();
    }

    // Replaces any earlier reader. The new one knows its meeting but has no transcript, and so no
    // presentation, until reload or setDocument.
    void make(std::optional<MeetingFindRequest> request = std::nullopt) {
        reader = std::make_unique<MeetingReader>(library, std::move(request), defaults, players.factory());
        reader->setMeeting(meeting);
    }
    // Plays the main thread until `done` holds; the limit only bounds how long a failing wait takes.
    template <class Done> bool drainUntil(Done&& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Due work runs before the check, so an answer that is already waiting counts at once.
            queue.runDue();
            if (done())
                return true;
            // Leaves background threads time to work between two turns of the queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Lets the answers of background work that is under way arrive.
    void settle() {
        // Waits at least 50 ms whatever happens, which suits checks that nothing more arrives; it
        // cannot prove that slower work has ended.
        for (int i = 0; i < 50; ++i) {
            queue.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Runs a task to its end while the test plays the queue. The parameter hides the fixture's own
    // make, so make() below creates the task, not a reader.
    void run(std::function<Task<void>()> make) {
        bool finished = false;
        // A static function rather than a lambda coroutine: its parameters live in the coroutine's
        // frame, whereas a lambda's captures would go with the lambda while the task is suspended.
        struct Runner {
            static Task<void> run(Task<void> task, bool& finished) {
                co_await std::move(task);
                finished = true;
            }
        };
        library.tasks().start([&](std::stop_token) { return Runner::run(make(), finished); });
        ASSERT_TRUE(drainUntil([&] { return finished; }));
    }
    // The page's start: the transcript and names read, and the presentation built from them.
    void open(std::optional<MeetingFindRequest> request = std::nullopt) {
        make(std::move(request));
        run([&] { return reader->reload(meeting); });
        ASSERT_TRUE(drainUntil([&] { return reader->hasPresentation(); }));
        // One more wait after the presentation appears, so that late work of the first load does
        // not disturb the counts a test takes next.
        settle();
    }
    // The reference points into the current presentation and is good only as long as that lives.
    // An unknown name throws, so a test cannot carry on with the wrong speaker.
    const Summary& speaker(const std::string& name) const {
        for (const Summary& summary : reader->presentation()->speakers)
            if (summary.name == name)
                return summary;
        throw std::runtime_error("no speaker " + name);
    }
    // The content is no real audio, which is enough for the fake players. The stream closes at the
    // end of its statement, before the path is returned.
    std::filesystem::path playbackFile() {
        std::ofstream(folder.path() / "playback.m4a") << "audio";
        return folder.path() / "playback.m4a";
    }

    // The order matters: defaults keeps its file in folder, library takes queue, and reader comes
    // last so that it is destroyed before everything it uses.
    test::TemporaryFolder folder;
    ManualMainQueue queue;
    UserDefaults defaults{folder.path() / "defaults.json"};
    test::FakePlayers players;
    test::FakeReaderLibrary library{queue};
    std::vector<Utterance> lines;
    Meeting meeting;
    std::unique_ptr<MeetingReader> reader;
};

TEST_F(MeetingReaderTest, LoadKeyJoinsGenerationNameAndRoomWithNulls) {
    make();
    // The length is given because a plain literal would end at its first null. Here it is "0", a
    // null, an empty name, a null and "false": 1 + 1 + 0 + 1 + 5 = 8.
    EXPECT_EQ(reader->loadKey(meeting), std::string("0\0\0false", 8));
    library.setYourName("Sam");
    // Even setting no document counts as a new generation, so the key below starts with 1.
    reader->setDocument(std::nullopt);
    meeting.capture = "room";
    EXPECT_EQ(reader->loadKey(meeting), std::string("1\0Sam\0true", 10));
    // Only the exact word "room" marks a room recording; a longer word that begins with it does
    // not.
    meeting.capture = "roomy";
    EXPECT_EQ(reader->loadKey(meeting), std::string("1\0Sam\0false", 11));
}

TEST_F(MeetingReaderTest, LoadsRebuildOnlyForANewDocumentNameOrCapture) {
    open();
    // Each build has its own ID, so comparing IDs tells a rebuilt presentation from one that was
    // kept.
    const UUID first = reader->presentation()->id;
    QSignalSpy presented(reader.get(), &MeetingReader::presentationChanged);

    // The same document again: a new generation, a load, and the same presentation.
    reader->setDocument(library.document);
    settle();
    EXPECT_EQ(reader->presentation()->id, first);
    EXPECT_EQ(presented.count(), 0);

    // The user's name: rebuilt with the new default names, without reading the transcript again.
    const int reads = library.transcriptReads;
    library.setYourName("Sam");
    ASSERT_TRUE(drainUntil([&] { return reader->presentation()->id != first; }));
    EXPECT_EQ(reader->presentation()->options.defaultNames.yourName, "Sam");
    EXPECT_EQ(library.transcriptReads, reads);

    // A room recording.
    const UUID named = reader->presentation()->id;
    meeting.capture = "room";
    reader->setMeeting(meeting);
    ASSERT_TRUE(drainUntil([&] { return reader->presentation()->id != named; }));
    EXPECT_TRUE(reader->presentation()->options.isRoomRecording);

    // No document: no presentation, and a request stays pending.
    reader->setRequest(MeetingFindRequest{meeting.id, "budget", std::nullopt, std::nullopt, std::nullopt});
    // The old presentation is still there when the request is stored, yet nothing applies it; the
    // load that follows has no document and leaves it waiting.
    reader->setDocument(std::nullopt);
    settle();
    EXPECT_FALSE(reader->hasPresentation());
    EXPECT_FALSE(reader->appliedRequest());
    EXPECT_FALSE(reader->find()->state().isPresented);
}

TEST_F(MeetingReaderTest, ALoadCancelledMidBuildStoresNothing) {
    make();
    QSignalSpy presented(reader.get(), &MeetingReader::presentationChanged);
    reader->setDocument(library.document);
    // The first load starts its build on a thread; its answer cannot come back before the queue turns.
    queue.runDue();
    TranscriptDocument second = *library.document;
    // One more named speaker makes this document unequal to the first, so the result shows which
    // of the two was built.
    second.speakers["spk-2"] = SpeakerInfo{"Bo", 2};
    reader->setDocument(second);
    ASSERT_TRUE(drainUntil([&] { return reader->hasPresentation(); }));
    // Gives the cancelled build's answer time to arrive; if it were stored, the count below would
    // be 2.
    settle();
    EXPECT_EQ(presented.count(), 1);
    EXPECT_EQ(reader->presentation()->document, second);
}

TEST_F(MeetingReaderTest, RequestsApplyOnceWhenThePresentationExists) {
    const UUID secondLine = lines[1].id;
    open(MeetingFindRequest{meeting.id, "budget", secondLine, std::nullopt, std::nullopt});
    TranscriptFindState found = reader->find()->state();
    EXPECT_TRUE(found.isPresented);
    EXPECT_EQ(found.query, "budget");
    EXPECT_EQ(found.matches, (std::vector<UUID>{lines[0].id, lines[1].id, lines[2].id}));
    // Matches come in transcript order and the selection counts from zero, so the requested second
    // line is index 1.
    EXPECT_EQ(found.selected, 1);
    EXPECT_EQ(found.revealRequest, 1);
    EXPECT_TRUE(reader->appliedRequest());

    // Closed by the user, it stays closed through later loads.
    reader->find()->reset();
    // Two causes for a load, the same document and a new name. Neither may apply the old request
    // again and reopen the bar.
    reader->setDocument(library.document);
    library.setYourName("Sam");
    ASSERT_TRUE(drainUntil([&] { return reader->presentation()->options.defaultNames.yourName == "Sam"; }));
    settle();
    EXPECT_FALSE(reader->find()->state().isPresented);

    // A request stored anew applies again; a result found for another query is found again here.
    reader->setRequest(MeetingFindRequest{meeting.id, "fine", std::nullopt, std::nullopt, UUID::random()});
    // This result for "budget" holds all three lines. Taken as it is, it would show them for the
    // query "fine", which only the last line contains.
    TranscriptPresentation::FindResult stale = reader->presentation()->findResult(SearchQuery::parse("budget"));
    reader->applyFindRequest(stale);
    EXPECT_EQ(reader->find()->state().matches, std::vector<UUID>{lines[2].id});
    EXPECT_EQ(reader->find()->state().foundQuery, "fine");
}

TEST_F(MeetingReaderTest, ATimeRequestPointsAtItsMomentAndPlaysItOnceLoaded) {
    // The line the request names is not in this transcript: the line at the time plus 0.05 s is meant.
    open(MeetingFindRequest{meeting.id, "", UUID::random(), 9.97, std::nullopt});
    // 9.97 itself lies in the pause before the third line, but 9.97 + 0.05 = 10.02 falls inside
    // it, as it runs from 10 to 12.
    EXPECT_EQ(reader->find()->state().pointedID, lines[2].id);
    EXPECT_FALSE(reader->find()->state().isPresented);
    EXPECT_EQ(reader->momentToPlay(), 9.97);

    PlaybackController& playback = *reader->playback();
    // Taken before loading and playing, to show below that playing the moment asks for no second
    // reveal; the request has already pointed at its line.
    const int reveals = playback.revealRequest();
    run([&] { return playback.load(playbackFile()); });
    // Uses the moment up, so playing it twice is not possible.
    reader->playMoment();
    EXPECT_FALSE(reader->momentToPlay());
    EXPECT_DOUBLE_EQ(playback.currentTime(), 9.97);
    EXPECT_EQ(playback.revealRequest(), reveals);
}

TEST_F(MeetingReaderTest, FindRunsOffTheMainThreadForTheLatestQuery) {
    open();
    reader->showFind();
    EXPECT_TRUE(reader->find()->state().isPresented);
    EXPECT_EQ(reader->find()->state().focusRequest, 1);
    reader->find()->setQuery("budget");
    // Set before the queue turns, so the search for "budget" is already out of date when its
    // answer could arrive.
    reader->find()->setQuery("fine");
    ASSERT_TRUE(drainUntil([&] { return reader->find()->state().foundQuery == "fine"; }));
    // Lets a late answer for "budget" come in; it must not replace the matches of the newer query.
    settle();
    EXPECT_EQ(reader->find()->state().matches, std::vector<UUID>{lines[2].id});

    // Without a presentation find does not open.
    make();
    reader->showFind();
    EXPECT_FALSE(reader->find()->state().isPresented);
}

TEST_F(MeetingReaderTest, EditsGoToTheLibraryAndReloadAfterwards) {
    // One edit with the calls the library should receive and whether the transcript and names are
    // read again afterwards.
    struct Row {
        const char* name;
        std::function<void(MeetingReader&)> edit;
        std::vector<std::string> edits;
        bool reloads;
    };
    const std::vector<UUID> firstLine{lines[0].id};
    // The rows share one reader. The fake library only records edits, so "Ann" and "You" are still
    // found after being renamed. Names of speakers are trimmed: a blank one clears the user's name
    // but leaves another speaker alone. A paragraph's name is matched to a known voice ignoring
    // case and outer spaces, so "ANN " becomes spk-1, while "you " is passed on as typed.
    const std::vector<Row> rows{
        {"your speaker to a blank name", [&](MeetingReader& r) { r.renameSpeaker(speaker("You"), " \n", meeting); },
         {"renameYou()"}, false},
        {"your speaker", [&](MeetingReader& r) { r.renameSpeaker(speaker("You"), " Sam ", meeting); },
         {"renameYou(Sam)"}, false},
        {"another speaker to a blank name", [&](MeetingReader& r) { r.renameSpeaker(speaker("Ann"), "  ", meeting); },
         {}, false},
        {"another speaker", [&](MeetingReader& r) { r.renameSpeaker(speaker("Ann"), " Bea\n", meeting); },
         {"renameSpeaker(spk-1, Bea)"}, true},
        {"not you, with only your own voice", [&](MeetingReader& r) { r.notYou(speaker("You"), meeting); }, {}, true},
        {"not you, with a voice beside yours",
         [&](MeetingReader& r) {
             // Works on a copy, because the summary belongs to the shown presentation. With spk-3
             // added, the user's own voice is left alone and only spk-3 gets a name, "Speaker 3".
             Summary both = speaker("You");
             both.speakerIDs.push_back(SpeakerID{"spk-3"});
             r.notYou(both, meeting);
         },
         {"renameSpeaker(spk-3, Speaker 3)"}, true},
        {"a paragraph to a known name", [&](MeetingReader& r) { r.correctParagraph(firstLine, "ANN ", meeting); },
         {"correctParagraph(1 lines, voice spk-1)"}, true},
        {"a paragraph to your name", [&](MeetingReader& r) { r.correctParagraph(firstLine, "you ", meeting); },
         {"correctParagraph(1 lines, name you )"}, true},
        {"a paragraph to a new name", [&](MeetingReader& r) { r.correctParagraph(firstLine, "Cy", meeting); },
         {"correctParagraph(1 lines, name Cy)"}, true},
    };
    open();
    for (const Row& row : rows) {
        library.edits.clear();
        // The counters run on across rows, so each row compares with the values just before its
        // edit.
        const int reads = library.transcriptReads, nameReads = library.nameReads;
        row.edit(*reader);
        // A fixed wait, since some rows expect no call at all and there would be nothing to wait
        // for.
        settle();
        EXPECT_EQ(library.edits, row.edits) << row.name;
        EXPECT_EQ(library.transcriptReads - reads, row.reloads ? 1 : 0) << row.name;
        EXPECT_EQ(library.nameReads - nameReads, row.reloads ? 1 : 0) << row.name;
    }

    // Before any presentation a correction goes to the name as typed.
    make();
    library.edits.clear();
    // With no presentation there are no known speakers to match "ann" against, so it is not turned
    // into the voice spk-1.
    reader->correctParagraph(firstLine, "ann", meeting);
    settle();
    EXPECT_EQ(library.edits, std::vector<std::string>{"correctParagraph(1 lines, name ann)"});
}

TEST_F(MeetingReaderTest, AnEditOutlivesItsReader) {
    open();
    library.edits.clear();
    const int reads = library.transcriptReads;
    reader->renameSpeaker(speaker("Ann"), "Bea", meeting);
    // The reader goes before the queue has turned, so the rest of the edit has to run without it.
    reader.reset();
    settle();
    EXPECT_EQ(library.edits, std::vector<std::string>{"renameSpeaker(spk-1, Bea)"});
    // The transcript is read again, and nothing is left to take it.
    EXPECT_EQ(library.transcriptReads, reads + 1);
}

TEST_F(MeetingReaderTest, CopiesTakeTheShownPresentationOnlyWhileItIsCurrent) {
    make();
    EXPECT_EQ(reader->presentationForCopy(meeting), nullptr);
    open();
    // Compares pointers: the shown presentation itself is handed out, not an equal copy.
    EXPECT_EQ(reader->presentationForCopy(meeting), reader->presentation());
    Meeting room = meeting;
    room.capture = "room";
    room.pauses = std::vector<Meeting::Pause>{{5, 2}};
    // Capture and pauses differ from what is shown, so a separate presentation is built for this
    // meeting. It is returned at once, without a turn of the queue, and the shown one stays as it
    // was.
    MeetingReader::Presentation copy = reader->presentationForCopy(room);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, reader->presentation());
    EXPECT_TRUE(copy->options.isRoomRecording);
    EXPECT_EQ(copy->options.pauses, room.pauses);
}

TEST_F(MeetingReaderTest, TheHeaderShowsTheReadersSpeakersAndRenamesThroughIt) {
    open();
    library.edits.clear();
    meeting.capture = "room";
    MeetingHeaderModel header;
    header.setCanRenameSpeakers(true);
    header.setMeeting(meeting);
    // The header asks this function for the meeting when it needs it, so an edit goes out with the
    // current one.
    header.follow(*reader, [&] { return meeting; });
    SpeakerChipsModel& chips = *header.chips();
    ASSERT_EQ(chips.rowCount(), static_cast<int>(reader->presentation()->speakers.size()));

    // IDs are taken up front because names change: once the user is called Sam, their chip can no
    // longer be looked up as "You".
    const QString ann = QString::fromStdString(speaker("Ann").id);
    const QString you = QString::fromStdString(speaker("You").id);
    header.renameSpeaker(ann, QStringLiteral("Bea"));
    settle();
    EXPECT_EQ(library.edits, std::vector<std::string>{"renameSpeaker(spk-1, Bea)"});
    // The user's name reaches the form of their chip.
    library.setYourName("Sam");
    // The rebuild after a name change runs in the background, so the rows are read again on each
    // turn until the user's chip offers "Sam" in its form.
    ASSERT_TRUE(drainUntil([&] {
        for (int row = 0; row < chips.rowCount(); ++row)
            if (chips.data(chips.index(row), SpeakerChipsModel::speakerIDRole) == you)
                return chips.data(chips.index(row), SpeakerChipsModel::formNameRole) == QStringLiteral("Sam");
        return false;
    }));
}

} // namespace
} // namespace corvanel
