/*
 * Checks the transcript reader against a fake audio player on a clock the test moves by hand. The
 * rename test calls a static function with recording handlers and needs no reader. The others
 * build a ReaderFixture, drive it through playback, rows on screen, scroll phases, geometry or
 * find, and read the outcome from the reader's state and from two signals, jumps and springs.
 * Order matters there: rows are reported before a scroll, because the distance from the middle row
 * decides whether a jump comes before the spring, and that delayed spring appears only once the
 * queue is advanced.
 */
#include "Corvanel/Reader/TranscriptReader.h"
#include "Corvanel/Reader/AttributedParagraph.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace corvanel {
namespace {

using Phase = OwnScrolls::Phase;

// A paragraph of one line for each entry: {speaker key, continues its speaker, unattributed}.
struct Line {
    // The defaults let std::vector<Line>(20) stand for twenty attributed paragraphs of one
    // speaker, none marked as a continuation.
    std::string key = "anna";
    bool continues = false;
    bool unattributed = false;
};

std::shared_ptr<TranscriptPresentation> transcript(const std::vector<Line>& lines) {
    auto presentation = std::make_shared<TranscriptPresentation>(TranscriptDocument{}, TranscriptPresentation::Options{});
    presentation->id = UUID::random();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const double start = 10.0 * static_cast<double>(index);
        Utterance line{UUID::random(), AudioSource::system, SpeakerID{"spk-" + lines[index].key}, "Line " + std::to_string(index) + ".",
                       start, start + 8, true};
        TranscriptPresentation::Paragraph paragraph;
        // The paragraph takes the id of its only utterance, so one id serves as link target, find
        // match, row on screen and line to correct.
        paragraph.id = line.id;
        paragraph.speakerKey = lines[index].key;
        paragraph.name = lines[index].key;
        paragraph.segments.push_back({line.id, line.text, line.start, line.end});
        paragraph.continuesSpeaker = lines[index].continues;
        paragraph.isUnattributed = lines[index].unattributed;
        presentation->paragraphIndexByUtterance[line.id] = index;
        presentation->utterances.push_back(line);
        presentation->utteranceStarts.push_back(start);
        presentation->paragraphs.push_back(std::move(paragraph));
    }
    return presentation;
}

// `key` doubles as id and name, so a handler's record or a suggestion such as "Called anna" shows
// which summary it was given.
TranscriptPresentation::SpeakerSummary summary(const std::string& key, bool microphone, bool named,
                                               std::vector<SpeakerID> ids) {
    TranscriptPresentation::SpeakerSummary summary;
    summary.id = key;
    summary.name = key;
    summary.includesMicrophone = microphone;
    summary.isNamed = named;
    summary.speakerIDs = std::move(ids);
    return summary;
}

// What the handlers were called with.
struct Calls {
    std::vector<std::string> renamed, notYou;
    std::vector<std::pair<std::vector<UUID>, std::string>> corrected;
};

// The lambdas hold a reference to `calls`, which must outlive the handlers and any action built
// from them. A handler that is turned off stays an empty std::function, and the matching callable
// of the action is then expected to be empty too.
TranscriptReader::Handlers handlers(Calls& calls, bool correct = true, bool notYou = true) {
    TranscriptReader::Handlers handlers;
    handlers.renameSpeaker = [&calls](const auto& summary, const std::string& name) {
        calls.renamed.push_back(summary.id + "=" + name);
    };
    handlers.nameSuggestions = [](const auto& summary) {
        return std::vector<NameSuggestion>{{"Called " + summary.id, NameSuggestion::Kind::calledAs}};
    };
    if (notYou)
        handlers.notYou = [&calls](const auto& summary) { calls.notYou.push_back(summary.id); };
    if (correct)
        handlers.correct = [&calls](const std::vector<UUID>& lines, const std::string& name) {
            calls.corrected.emplace_back(lines, name);
        };
    return handlers;
}

// The rules the rows pin: an action needs a summary with speakers, permission and a rename
// handler. A correction is offered only for a remote voice, on the first, attributed paragraph of
// a turn, and covers that turn's paragraphs. In a room, a remote voice may be offered as you, and
// the microphone's voice can be disowned if there is a handler for it.
TEST(TranscriptReaderTest, RenameActions) {
    // anna: a remote voice with a name, over two paragraphs of one turn; you: the microphone; ghost: no
    // summary; mute: a summary without speakers.
    auto presentation = transcript({{"anna"}, {"anna", true}, {"you"}, {"ghost"}, {"mute"}, {"anna", false, true}});
    presentation->summaryByKey["anna"] = summary("anna", false, true, {SpeakerID{"spk-1"}, SpeakerID{"spk-4"}});
    presentation->summaryByKey["you"] = summary("you", true, false, {SpeakerID::you()});
    presentation->summaryByKey["mute"] = summary("mute", false, false, {});
    const auto& paragraphs = presentation->paragraphs;
    const std::vector<UUID> turn{paragraphs[0].id, paragraphs[1].id};

    struct Case {
        const char* name;
        std::size_t paragraph;
        bool room = false;
        bool correct = true;
        bool notYou = true;
        bool canRename = true;
        bool renames = true;
        // Expected when there is an action.
        bool hasAction = true;
        bool offersYou = false;
        bool namesYou = false;
        bool hasNotYou = false;
        std::vector<UUID> lines{};
    } cases[] = {
        {"call, remote: the whole turn, nothing of you", 0, false, true, true, true, true, true, false, false, false, turn},
        {"room, remote: may be you", 0, true, true, true, true, true, true, true, false, false, turn},
        {"call, microphone: names you, no correction", 2, false, true, true, true, true, true, false, true, false, {}},
        {"room, microphone: names you and can say not you", 2, true, true, true, true, true, true, false, true, true, {}},
        {"room, microphone, no not-you handler", 2, true, true, false, true, true, true, false, true, false, {}},
        {"continuation offers no correction", 1, false, true, true, true, true, true, false, false, false, {}},
        {"unattributed offers no correction", 5, false, true, true, true, true, true, false, false, false, {}},
        {"no correction handler", 0, false, false, true, true, true, true, false, false, false, {}},
        {"no summary", 3, false, true, true, true, true, false},
        {"a summary without speakers", 4, false, true, true, true, true, false},
        {"renaming not offered", 0, false, true, true, false, true, false},
        {"no rename handler", 0, false, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        TranscriptReader::RenameInputs inputs{c.canRename, c.room, std::string("Sam"), handlers(calls, c.correct, c.notYou)};
        if (!c.renames)
            inputs.handlers.renameSpeaker = nullptr;
        const std::optional<RenameAction> action = TranscriptReader::renameAction(*presentation, c.paragraph, inputs);
        ASSERT_EQ(action.has_value(), c.hasAction);
        if (!action)
            continue;
        const auto& owner = *presentation->speaker(paragraphs[c.paragraph].speakerKey);
        EXPECT_EQ(action->speakers, owner.speakerIDs);
        ASSERT_EQ(action->suggestions.size(), 1u);
        EXPECT_EQ(action->suggestions[0].name, "Called " + owner.id);
        EXPECT_EQ(action->offersYou, c.offersYou);
        EXPECT_EQ(action->namesYou, c.namesYou);
        // "Sam" is passed in for every case but comes back only where the action names you; the
        // room case that merely offers you gets none.
        EXPECT_EQ(action->yourName, c.namesYou ? std::optional<std::string>("Sam") : std::nullopt);
        EXPECT_EQ(static_cast<bool>(action->notYou), c.hasNotYou);
        EXPECT_EQ(action->lines, c.lines);
        EXPECT_EQ(static_cast<bool>(action->correct), !c.lines.empty());
        EXPECT_EQ(action->correctsByDefault, owner.isNamed);

        // Calling the action shows that it is bound to the right summary: for paragraph 0 the
        // record is "anna=Zoe".
        action->perform("Zoe");
        EXPECT_EQ(calls.renamed, std::vector<std::string>{owner.id + "=Zoe"});
        if (action->correct) {
            action->correct("Ben");
            ASSERT_EQ(calls.corrected.size(), 1u);
            EXPECT_EQ(calls.corrected[0].first, c.lines);
            EXPECT_EQ(calls.corrected[0].second, "Ben");
        }
        if (action->notYou) {
            action->notYou();
            EXPECT_EQ(calls.notYou, std::vector<std::string>{"you"});
        }
    }
}

// Wraps the load so that `done` turns true whether it succeeds or throws; otherwise a failed load
// would keep the fixture waiting until its deadline. The task and the flag are taken by value, so
// the coroutine's frame owns them while it is suspended.
Task<void> loadingPlayback(Task<void> task, std::shared_ptr<bool> done) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

// A reader of twenty one-line paragraphs, 10 s apart, over a loaded fake player, on a clock and queue of
// the test's own.
struct ReaderFixture {
    // Members are destroyed in reverse order, so each one is declared after what it uses: the
    // folder before the defaults, the queue before playback and group, and playback, find and
    // place before the reader that gets pointers to them. Keep to this when adding a member.
    test::TemporaryFolder folder;
    ManualMainQueue queue;
    UserDefaults defaults{folder.path() / "defaults.json"};
    test::FakePlayers players;
    // Playback and the reader both take the time from the queue, so `advance` moves them together
    // and timings can be checked to the millisecond.
    PlaybackController playback{queue, defaults, players.factory(), [this] { return queue.now(); }};
    TaskGroup group{queue};
    std::shared_ptr<TranscriptPresentation> presentation = transcript(std::vector<Line>(20));
    TranscriptFindModel find;
    ReadingPlace place;
    TranscriptReader reader{[this] { return queue.now(); }, queue};
    QSignalSpy jumps{&reader, &TranscriptReader::jumpRequested};
    QSignalSpy springs{&reader, &TranscriptReader::springRequested};

    ReaderFixture() {
        // Set before the load below. The twenty lines end at 198 s, so 300 s keeps the tests'
        // seeks inside the audio.
        players.next.duration = 300;
        reader.setPresentation(presentation);
        reader.setPlayback(&playback);
        reader.setFind(&find);
        reader.setReadingPlace(&place);
        std::ofstream(folder.path() / "playback.m4a") << "audio";
        auto done = std::make_shared<bool>(false);
        const std::filesystem::path file = folder.path() / "playback.m4a";
        group.start([this, file, done](std::stop_token) { return loadingPlayback(playback.load(file), done); });
        // The queue runs only when the test runs it, so the loop pumps it until the load has
        // finished. The deadline uses the real clock, because the queue's own time isn't advanced
        // in the loop.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!*done && std::chrono::steady_clock::now() < deadline) {
            queue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(playback.isLoaded());
        // Past the creation time's own-scroll window.
        queue.advance(2s);
    }
    // A destructor's body runs before the members are destroyed, so the players are released while
    // playback still exists.
    ~ReaderFixture() { players.release(); }

    QString link(std::size_t paragraph) const {
        return "corvanel-seek:" + QString::fromStdString(presentation->paragraphs[paragraph].id.uuidString());
    }
    // The rows from `first` to `last` on screen.
    void show(std::size_t first, std::size_t last) {
        // Both ends are included: show(0, 4) reports five rows with row 2 in the middle.
        QStringList ids;
        for (std::size_t index = first; index <= last; ++index)
            ids.append(QString::fromStdString(presentation->paragraphs[index].id.uuidString()));
        reader.visibleParagraphsChanged(ids);
    }
    void playAt(std::size_t paragraph) {
        // One second into the line, so paragraph 3 means 31 s, clear of the line's edges. `false`
        // asks for no reveal, which would turn following back on by itself.
        playback.seek(10.0 * static_cast<double>(paragraph) + 1, false);
        if (!playback.isPlaying())
            playback.play();
    }
    // The view's geometry at offset `offset` of a 4000-point transcript in a 600-point view.
    void scrolled(double offset, double contentHeight = 4000, double viewHeight = 600) {
        reader.scrollGeometryChanged(contentHeight, viewHeight, offset, 24, 0, 96, 0);
    }
    void clearSpies() {
        jumps.clear();
        springs.clear();
    }
};

TEST(TranscriptReaderTest, PlayLinks) {
    ReaderFixture fixture;
    // A drag turns following off only during playback, so play comes before the drag. The pause
    // then leaves following off, which gives the first link something to turn on.
    fixture.reader.followAlong();
    fixture.playback.play();
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting));
    ASSERT_FALSE(fixture.reader.followsPlayback());
    fixture.playback.pause();

    // Paused: seeks to the line's start, plays and follows again.
    EXPECT_TRUE(fixture.reader.playFrom(fixture.link(2)));
    EXPECT_TRUE(fixture.playback.isPlaying());
    EXPECT_EQ(fixture.playback.currentTime(), 20);
    EXPECT_TRUE(fixture.reader.followsPlayback());
    EXPECT_EQ(fixture.playback.revealRequest(), 0) << "a play link seeks without a reveal";
    // Playing: seeks without restarting.
    EXPECT_TRUE(fixture.reader.playFrom(fixture.link(5).toLower()));
    EXPECT_EQ(fixture.playback.currentTime(), 50);
    EXPECT_TRUE(fixture.playback.isPlaying());

    // In turn: an id that no paragraph has, text that isn't an id, another scheme, and a real id
    // under another scheme, made by cutting the 14 characters of "corvanel-seek:". None is
    // handled, and the position stays where it was.
    for (const QString& foreign : {QString("corvanel-seek:") + QString::fromStdString(UUID::random().uuidString()),
                                   QString("corvanel-seek:not-an-id"), QString("https://example.com/"),
                                   QString("corvanel://meeting/") + fixture.link(1).mid(14)}) {
        EXPECT_FALSE(fixture.reader.playFrom(foreign)) << foreign.toStdString();
    }
    EXPECT_EQ(fixture.playback.currentTime(), 50);
}

TEST(TranscriptReaderTest, ReadingPlaceAndCurrentRow) {
    ReaderFixture fixture;
    EXPECT_TRUE(fixture.place.isAtTop());
    fixture.show(0, 4);
    EXPECT_TRUE(fixture.place.isAtTop());
    EXPECT_EQ(fixture.place.paragraphs().size(), 5u);
    fixture.show(1, 5); // the first row is less than half on screen
    EXPECT_FALSE(fixture.place.isAtTop());
    EXPECT_EQ(fixture.place.paragraphs().front(), fixture.presentation->paragraphs[1].id);

    fixture.playAt(3);
    EXPECT_EQ(fixture.reader.currentParagraphIndexValue(), 3);
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(fixture.reader.paragraphs()->currentUtteranceID(row).has_value(), row == 3);
}

TEST(TranscriptReaderTest, FollowsThePlayingParagraph) {
    ReaderFixture fixture;
    fixture.show(0, 4); // the middle row is 2
    QSignalSpy focusing(&fixture.reader, &TranscriptReader::isFocusingChanged);
    fixture.playAt(0);
    EXPECT_EQ(focusing.size(), 1) << "starting to play sets the playing paragraph off, and says so";
    fixture.clearSpies();

    // Three away: a spring alone, to the current anchor.
    fixture.playAt(5);
    ASSERT_EQ(fixture.springs.size(), 1);
    EXPECT_TRUE(fixture.jumps.isEmpty());
    EXPECT_EQ(fixture.springs[0][0].toInt(), 5);
    // In a spring, argument 0 is the paragraph, 1 the response and 3 the anchor; a jump has its
    // anchor in argument 2.
    EXPECT_DOUBLE_EQ(fixture.springs[0][1].toDouble(), 0.45);
    EXPECT_DOUBLE_EQ(fixture.springs[0][3].toDouble(), 0.35);

    // Ten away: a jump to three short of it, then 16 ms later the spring.
    fixture.clearSpies();
    // The rows on screen are still 0 to 4, since the test reports no others: 12 − 2 = 10 rows
    // away, and the jump goes to 12 − 3 = 9.
    fixture.playAt(12);
    ASSERT_EQ(fixture.jumps.size(), 1);
    EXPECT_EQ(fixture.jumps[0][0].toInt(), 9);
    EXPECT_TRUE(fixture.springs.isEmpty());
    fixture.queue.advance(15ms);
    EXPECT_TRUE(fixture.springs.isEmpty());
    fixture.queue.advance(1ms);
    ASSERT_EQ(fixture.springs.size(), 1);
    EXPECT_EQ(fixture.springs[0][0].toInt(), 12);

    // Far above: the jump lands three below the target.
    fixture.show(14, 18);
    fixture.clearSpies();
    // The middle row is now 16, so paragraph 4 is 12 rows above it and the jump goes to 4 + 3 = 7.
    fixture.playAt(4);
    ASSERT_EQ(fixture.jumps.size(), 1);
    EXPECT_EQ(fixture.jumps[0][0].toInt(), 7);

    // Lets the spring that belongs to the last jump fire, so that it isn't counted in the next
    // part.
    fixture.queue.advance(50ms);

    // A second scroll operation within the 16 ms wins: the first's spring never comes.
    fixture.show(0, 4);
    fixture.clearSpies();
    fixture.playAt(12);
    // Halfway: the first spring is due in another 8 ms when `followAlong` starts a scroll of its
    // own. Both jumps have happened by then, but only one spring may follow.
    fixture.queue.advance(8ms);
    fixture.reader.followAlong();
    fixture.queue.advance(50ms);
    EXPECT_EQ(fixture.jumps.size(), 2);
    EXPECT_EQ(fixture.springs.size(), 1) << "only the later operation springs";

    // Another moment of the same line does not scroll, nor does a new paragraph while paused.
    fixture.clearSpies();
    fixture.playback.seek(125, false);
    fixture.playback.pause();
    fixture.playback.seek(150, false);
    fixture.queue.advance(50ms);
    EXPECT_TRUE(fixture.jumps.isEmpty());
    EXPECT_TRUE(fixture.springs.isEmpty());
}

// Each case starts from offset 100 with the reader's own scroll over, and has to tell the user's
// movement from a scroll by the reader, a resize or rows that change height. Only the user's
// movement may stop following, and only while playing.
TEST(TranscriptReaderTest, TheUserScrollingStopsFollowingWhilePlaying) {
    struct Case {
        const char* name;
        bool playing;
        std::function<void(ReaderFixture&)> act;
        bool follows;
    } cases[] = {
        {"a drag while playing", true,
         [](ReaderFixture& f) { f.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting)); }, false},
        {"a drag while paused", false,
         [](ReaderFixture& f) { f.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting)); }, true},
        {"a wheel of 2 points", true, [](ReaderFixture& f) { f.scrolled(102); }, true},
        {"a wheel of 3 points", true, [](ReaderFixture& f) { f.scrolled(103); }, false},
        {"a wheel of 3 points while paused", false, [](ReaderFixture& f) { f.scrolled(103); }, true},
        {"a wheel before `until`", true,
         [](ReaderFixture& f) {
             // The window lasts 0.3 + 0.35 = 0.65 s, so 640 ms falls just inside it and the
             // movement of 40 points is put down to the reader.
             f.reader.scrollToParagraph(3, 0.3, TranscriptReader::centre);
             f.queue.advance(640ms); // the response and 0.35 s, less a moment
             f.scrolled(140);
         },
         true},
        {"a wheel after `until`", true,
         [](ReaderFixture& f) {
             f.reader.scrollToParagraph(3, 0.3, TranscriptReader::centre);
             // 10 ms past the 650 ms window, so the same movement now counts as the user's.
             f.queue.advance(660ms);
             f.scrolled(140);
         },
         false},
        {"a wheel while still animating before `animatesUntil`", true,
         [](ReaderFixture& f) {
             f.reader.scrollToParagraph(3, 0.3, TranscriptReader::centre);
             // While the view reports that it is animating, the window stretches well beyond 650
             // ms: 1700 ms is still inside it.
             f.reader.scrollPhaseChanged(static_cast<int>(Phase::animating));
             f.queue.advance(1700ms);
             f.scrolled(140);
         },
         true},
        {"a wheel while animating after `animatesUntil`", true,
         [](ReaderFixture& f) {
             f.reader.scrollToParagraph(3, 0.3, TranscriptReader::centre);
             f.reader.scrollPhaseChanged(static_cast<int>(Phase::animating));
             // The stretched window ends too; without an end, a view that stayed in this phase
             // would keep the wheel from ever stopping the following.
             f.queue.advance(1900ms);
             f.scrolled(140);
         },
         false},
        {"a resize", true, [](ReaderFixture& f) { f.scrolled(180, 4000, 700); }, true},
        {"a movement just after a resize", true,
         [](ReaderFixture& f) {
             // The offset moves 80 points together with the view's height, from 600 to 700, so it
             // is no sign of the user.
             f.scrolled(180, 4000, 700);
             f.queue.advance(100ms);
             f.scrolled(190, 4000, 700);
         },
         true},
        {"rows measured late", true, [](ReaderFixture& f) { f.scrolled(160, 4300); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderFixture fixture;
        fixture.show(0, 4);
        if (c.playing)
            fixture.playAt(0);
        fixture.queue.advance(2s); // the scroll to the first line is over
        // Gives the baseline that movement is measured from: 102 is then 2 points, below the
        // limit, and 103 is 3, enough to count.
        fixture.scrolled(100);
        c.act(fixture);
        EXPECT_EQ(fixture.reader.followsPlayback(), c.follows);
        // "Follow Along" and focus exclude each other: while playing, one of them holds; while
        // paused, neither does.
        EXPECT_EQ(fixture.reader.showsFollowAlong(), c.playing && !c.follows);
        EXPECT_EQ(fixture.reader.isFocusing(), c.playing && c.follows);
    }
}

TEST(TranscriptReaderTest, FollowingComesBack) {
    ReaderFixture fixture;
    fixture.show(0, 4);
    fixture.playAt(1);
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting));
    ASSERT_FALSE(fixture.reader.followsPlayback());

    // "Follow Along" follows and scrolls to the current paragraph.
    fixture.clearSpies();
    fixture.reader.followAlong();
    EXPECT_TRUE(fixture.reader.followsPlayback());
    ASSERT_EQ(fixture.springs.size(), 1);
    EXPECT_EQ(fixture.springs[0][0].toInt(), 1);

    // A reveal while following is off turns it on and jumps to the paragraph spoken, at the current anchor.
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::idle));
    // Returning to idle first makes this a new drag rather than a repeat of the phase already set.
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting));
    ASSERT_FALSE(fixture.reader.followsPlayback());
    fixture.clearSpies();
    fixture.playback.seek(118, true);
    EXPECT_TRUE(fixture.reader.followsPlayback());
    ASSERT_FALSE(fixture.jumps.isEmpty());
    EXPECT_EQ(fixture.jumps.back()[0].toInt(), 11);
    EXPECT_DOUBLE_EQ(fixture.jumps.back()[2].toDouble(), 0.35);

    // Playing again resumes following by itself only while no paragraph is current.
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::idle));
    fixture.reader.scrollPhaseChanged(static_cast<int>(Phase::interacting));
    fixture.playback.pause();
    fixture.playback.play();
    EXPECT_FALSE(fixture.reader.followsPlayback());

    // The increased contrast never sets the playing paragraph off.
    fixture.reader.followAlong();
    EXPECT_TRUE(fixture.reader.isFocusing());
    fixture.reader.setIncreasedContrast(true);
    EXPECT_FALSE(fixture.reader.isFocusing());
}

TEST(TranscriptReaderTest, RevealsTheSelectedFindMatch) {
    ReaderFixture fixture;
    TranscriptFindState state;
    state.isPresented = true;
    state.query = "line";
    state.matches = {fixture.presentation->paragraphs[8].id, fixture.presentation->paragraphs[15].id};
    state.paragraphIDs = {fixture.presentation->paragraphs[8].id, fixture.presentation->paragraphs[15].id};
    state.searchQuery = SearchQuery::parse("line");
    fixture.find.setState(state);

    // Opening with a match selected centres it, without animation, right after the first showing.
    fixture.reader.shown();
    EXPECT_TRUE(fixture.jumps.isEmpty());
    // The jump is left to the queue rather than made inside `shown`, so it needs this run.
    fixture.queue.runDue();
    ASSERT_EQ(fixture.jumps.size(), 1);
    EXPECT_EQ(fixture.jumps[0][0].toInt(), 8);
    EXPECT_DOUBLE_EQ(fixture.jumps[0][2].toDouble(), 0.5);
    EXPECT_EQ(fixture.reader.paragraphs()->searchQuery(3), nullptr) << "a row without matches gets no query";
    EXPECT_NE(fixture.reader.paragraphs()->searchQuery(8), nullptr);

    // A step while paused springs to the match and leaves following as it was.
    fixture.show(6, 10);
    // Puts row 8 in the middle, so match 15 is seven rows away, far enough for a jump before the
    // spring.
    fixture.clearSpies();
    fixture.find.step(1);
    ASSERT_EQ(fixture.jumps.size(), 1) << "seven away: near first";
    fixture.queue.advance(16ms);
    ASSERT_EQ(fixture.springs.size(), 1);
    EXPECT_EQ(fixture.springs[0][0].toInt(), 15);
    // A find step springs with a response of 0.3, shorter than the 0.45 used when following
    // playback.
    EXPECT_DOUBLE_EQ(fixture.springs[0][1].toDouble(), 0.3);
    EXPECT_TRUE(fixture.reader.followsPlayback());

    // While playing, a step centres the match and stops following.
    fixture.playAt(0);
    fixture.show(13, 17);
    fixture.clearSpies();
    // Row 15 is the last match, so the step wraps round to 8.
    fixture.find.step(1);
    EXPECT_FALSE(fixture.reader.followsPlayback());
    fixture.queue.advance(16ms);
    // A spring left over from `playAt` would make two; the step's later scroll has to replace it.
    ASSERT_EQ(fixture.springs.size(), 1);
    EXPECT_EQ(fixture.springs[0][0].toInt(), 8);
    EXPECT_DOUBLE_EQ(fixture.springs[0][3].toDouble(), 0.5);
}

// The playing line by how far focus mode has come: marked, then drawn and marked on the way, then drawn;
// a find match inside it keeps its own mark and colour throughout.
TEST(TranscriptReaderTest, ThePlayingLineSpringsIntoFocusMode) {
    ReaderFixture fixture;
    TranscriptFindState state;
    state.isPresented = true;
    state.query = "line";
    state.matches = {fixture.presentation->paragraphs[8].id};
    state.paragraphIDs = {fixture.presentation->paragraphs[8].id};
    state.searchQuery = SearchQuery::parse("line");
    fixture.find.setState(state);
    const QString playing = QString::fromStdString(fixture.presentation->paragraphs[8].id.uuidString());
    const QColor text(10, 10, 10), drawn(200, 0, 0), mark(0, 0, 200, 50);
    const QColor matchMark = QColor::fromRgbF(1, 0.8, 0, 0.85);

    struct Case {
        double focus;
        QColor foreground;
        QColor mark;
    };
    // At 0.4 the line already has the drawn colour but keeps its mark, so the two overlap on the
    // way. An invalid QColor stands for no mark.
    for (const Case& test : {Case{0, text, mark}, Case{0.4, drawn, mark}, Case{1, drawn, QColor()}}) {
        SCOPED_TRACE(test.focus);
        const auto shown = fixture.reader.attributedText(8, playing, test.focus, true, playing, text, drawn, mark)
                               .value<AttributedParagraph>();
        ASSERT_EQ(shown.text, "Line 8.");
        // The query "line" matches "Line" whatever the case, which splits the text in two:
        // characters 0 to 3 are the match, and " 8." from 4 on is the rest.
        ASSERT_EQ(shown.formats.size(), 2u);
        EXPECT_EQ(shown.formats[0].length, 4) << "the match";
        EXPECT_EQ(shown.formats[0].foreground, QColor(Qt::black));
        EXPECT_EQ(shown.formats[0].mark, matchMark);
        EXPECT_EQ(shown.formats[1].start, 4);
        EXPECT_EQ(shown.formats[1].foreground, test.foreground);
        EXPECT_EQ(shown.formats[1].mark, test.mark);
    }
    // A row that is not playing is the same on the way.
    const auto resting = fixture.reader.attributedText(3, "", 0.4, false, "", text, drawn, mark).value<AttributedParagraph>();
    // Row 3 has no match and isn't playing, so its text is one run in the plain colour, although
    // the same focus of 0.4 is passed.
    ASSERT_EQ(resting.formats.size(), 1u);
    EXPECT_EQ(resting.formats[0].foreground, text);
    EXPECT_FALSE(resting.formats[0].mark.isValid());
}

} // namespace
} // namespace corvanel
