/*
 * Runs the meeting detail QML view over a controller and a store that the tests fill with sample
 * meetings, and checks both the page's model and the named items of the scene. A test goes through
 * addMeeting, which writes the meeting and reloads the library, then show, which builds a fresh
 * view and waits for the page to load, then shoot, which saves a PNG. The controller's queue and
 * Qt's event loop are separate, so a wait for a result goes through settle, which turns both. The
 * view uses the engine and the window state, so both have to outlive it.
 */
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Meeting/MeetingPage.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/Playback/FakeAudioPlayer.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Tests/Library/RecordedTrack.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <filesystem>
#include <fstream>
#include <map>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

using State = Meeting::State;
using Status = SessionState::ProcessingStatus;

// The meeting page on an offscreen scene over a real controller and library: each state, banner, menu,
// dialog, alert and toast is brought about as the user meets it and saved as a screenshot.
class MeetingPageViewTest : public test::ControllerHarness {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so a leftover from another test is ruled
        // out before gui starts.
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start();
        engine = std::make_unique<QQmlEngine>();
        // The view's own URL lies under this same resource prefix, so its module imports resolve
        // from the resources built into the program.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = std::make_unique<LibraryWindowState>(*controller, navigator);
        // The fixture never deletes detail itself: window is passed as its QObject parent, so the
        // pointer must not be used after window.reset().
        detail = new LibraryDetail(*window, [](const std::vector<std::filesystem::path>&) {}, window.get());
        // Both services are in place before show creates a page. The save lambda reads `chosen`
        // when it is called, so a test can set the answer just before it exports.
        detail->pageServices.players = players.factory();
        detail->pageServices.chooseSaveFile = [this](const std::string&, const std::string&, const std::string&) {
            return chosen;
        };
    }
    void TearDown() override {
        // Popups go with their scene before the window does.
        for (const char* popup : {"shareMenu", "moreMenu", "deleteConfirmation", "errorAlert"})
            if (view && find(popup))
                QMetaObject::invokeMethod(find(popup), "close");
        // Closing only starts a popup's exit. Ten turns of at most 10 ms each give it time to
        // finish. Without a view, as when SetUp failed early, there is nothing to wait for.
        for (int turn = 0; view && turn < 10; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The view was built on the engine and shows detail, which goes with window, so it is
        // destroyed first. The application stops only when no Qt object of the fixture needs it
        // any more.
        view.reset();
        window.reset();
        engine.reset();
        gui.stop();
        players.release();
    }

    // Writes straight to the store, then makes the controller read it again. The two flags decide
    // which files exist beside the meeting, and with them which area or banner the page picks.
    Meeting addMeeting(State state, bool transcript, bool playbackFile, const std::string& title = "Weekly planning") {
        Meeting meeting = makeMeeting(700'000'000, state, title);
        meeting.duration = 1865;
        store.save(meeting);
        if (transcript)
            store.save(planning(), meeting.id);
        // Three bytes are enough because the players are fakes. The stream is a temporary, so the
        // file is written and closed at the end of this statement, before the reload looks at the
        // folder.
        if (playbackFile)
            std::ofstream(store.playbackURL(meeting)) << "m4a";
        // The controller did not make these writes, so it has to reload before a page can find the
        // meeting by its ID.
        run([&] { return controller->reloadLibrary(); });
        return store.meeting(meeting.id);
    }
    // Twelve turns of Ann, Ben and the user: enough to scroll the page's reader.
    static TranscriptDocument planning() {
        const char* texts[] = {
            "Shall we start? The roadmap for the spring release is first.",
            "The first release is planned for March, and the design review comes before that.",
            "I can take the budget review this week if nobody else wants it.",
            "Good. Then the interviews move to the week after, when the new room is free.",
            "We still need the numbers from sales before the review can be final.",
            "They promised them for Thursday. I will ask again on Wednesday morning.",
            "The launch page needs its copy by the end of the month as well.",
            "I have a draft of it. It needs a pass for the pricing section.",
            "Then let us look at it together on Friday after the standup.",
            "Friday works. Should we invite the support team to that one too?",
            "Yes, they asked about the pricing questions they keep getting.",
            "Then we are done for today. Thank you all."};
        std::vector<Utterance> lines;
        // The bound must match the number of texts. Speakers take turns by index modulo 3: 0 is
        // spk-1, 1 is spk-2 and 2 is the user on the microphone, so each has four lines and no two
        // neighbours share a speaker.
        for (int index = 0; index < 12; ++index) {
            Utterance line;
            line.id = UUID::random();
            line.source = index % 3 == 2 ? AudioSource::microphone : AudioSource::system;
            line.speaker = index % 3 == 2 ? SpeakerID::you() : SpeakerID{index % 3 == 0 ? "spk-1" : "spk-2"};
            line.text = texts[index];
            // Lines last 10 s with 2 s between them: index 0 runs from 4 to 14, index 1 from 16 to
            // 26, and index 11 from 136 to 146.
            line.start = 4.0 + index * 12.0;
            line.end = line.start + 10.0;
            lines.push_back(std::move(line));
        }
        // Only Ann and Ben have entries in the speaker table. The user's voice has none, yet the
        // header still counts three speakers.
        return TranscriptDocument(std::move(lines), {{"spk-1", SpeakerInfo{"Ann", 1}}, {"spk-2", SpeakerInfo{"Ben", 2}}},
                                  UUID::random());
    }
    // Returns void because gtest's ASSERT macros need that. Only the meeting's ID is handed to the
    // view, so the page looks the meeting up itself and a stale copy does no harm.
    void show(const Meeting& meeting) {
        // The old scene goes first, so two pages are never alive over the same detail.
        view.reset();
        view = std::make_unique<QQuickView>(engine.get(), nullptr);
        // setSource creates the root object, so the initial properties have to be set before it.
        view->setInitialProperties({{"session", QVariant::fromValue<QObject*>(detail)},
                                    {"meetingID", QString::fromStdString(meeting.id.uuidString())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 620);
        view->setColor(Qt::white);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Meeting/MeetingDetailView.qml")));
        ASSERT_TRUE(view->errors().isEmpty()) << view->errors().front().toString().toStdString();
        view->show();
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return view->isExposed(); }));
        // A meeting without a transcript has settled once its load ends. One with a transcript
        // must also have its presentation built, or the reader would still be blank.
        ASSERT_TRUE(settle([&] {
            return !page()->isLoading() && !page()->isLoadRunning() &&
                   (!page()->reader()->hasDocument() || page()->reader()->hasPresentation());
        }));
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Read from the root object at each call, because show replaces the page and a kept pointer
    // would dangle.
    MeetingPage* page() const { return view->rootObject()->property("model").value<MeetingPage*>(); }
    // Searches the whole object tree by objectName and gives null when there is no match, so a
    // test can also tell whether a part of the scene was created at all.
    QObject* find(const char* name) const { return view->rootObject()->findChild<QObject*>(QString::fromUtf8(name)); }
    // Plays both loops, the controller's and Qt's, until `done`.
    template <class Done> bool settle(Done&& done) {
        // Qt's turn sits inside the predicate, so `done` is checked after Qt has handled its
        // waiting events for up to 5 ms.
        return drainUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        });
    }
    void shoot(const std::string& name) {
        // A fixed number of turns rather than a condition, because a scene has no single sign that
        // its layout and animations are finished.
        for (int turn = 0; turn < 20; ++turn) {
            mainQueue.runDue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A symbol the table does not know draws nothing: the screenshot would show an empty button.
        for (QQuickItem* item : view->rootObject()->findChildren<QQuickItem*>())
            if (item->property("outlines").isValid() && item->isVisible() && !item->property("name").toString().isEmpty()) {
                // An item without an `outlines` property gives an invalid QVariant and is passed
                // over, as are hidden and unnamed ones. EXPECT rather than ASSERT lets the loop
                // report each unknown symbol and still save the picture.
                EXPECT_TRUE(item->property("isKnown").toBool())
                    << name << ": no outline for the symbol " << item->property("name").toString().toStdString();
            }
        std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
        // grabWindow gives a null image when it fails, which must not be saved as a screenshot.
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        // shoot("find") writes meeting-find.png; using a name twice replaces the earlier picture.
        image.save(QString::fromStdString(std::string(CORVANEL_SCREENSHOTS) + "/meeting-" + name + ".png"));
    }
    bool visible(const char* name) const {
        // The cast passes null through, so a missing item counts as not visible, just like a
        // hidden one. isVisible also takes hidden parents into account.
        auto* item = qobject_cast<QQuickItem*>(find(name));
        return item && item->isVisible();
    }

    test::GuiTestApplication<> gui;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
    // Declared before window, which is built with it, so it is destroyed later.
    LibraryNavigator navigator;
    std::unique_ptr<LibraryWindowState> window;
    LibraryDetail* detail = nullptr;
    test::FakePlayers players;
    std::optional<std::filesystem::path> chosen;
};

// The area follows from what exists: a transcript wins. Without one, sync decides between waiting
// and unavailable, a meeting that still needs transcription offers recovery, and a running pass
// shows its progress.
TEST_F(MeetingPageViewTest, ShowsEachStateOfTheTranscriptArea) {
    show(addMeeting(State::enhanced, true, true));
    EXPECT_EQ(page()->areaName(), "transcript");
    EXPECT_TRUE(visible("playerBar"));
    EXPECT_EQ(find("heading")->property("text").toString(), "Weekly planning");
    // The reader shows the page's transcript under the meeting's header.
    ASSERT_NE(find("transcriptReader"), nullptr);
    // The speaker changes with each of the twelve lines, so no lines merge and each makes its own
    // paragraph.
    EXPECT_EQ(find("paragraphs")->property("count").toInt(), 12);
    EXPECT_EQ(find("titleField")->property("text").toString(), "Weekly planning");
    EXPECT_FALSE(find("dateLine")->property("text").toString().isEmpty());
    EXPECT_EQ(page()->header()->speakerCount(), 3);
    shoot("transcript");

    fakes.sync->syncStatus = SyncService::Status::on;
    show(addMeeting(State::enhanced, false, false));
    EXPECT_EQ(page()->areaName(), "awaiting");
    EXPECT_NE(find("awaitingNotice"), nullptr);
    shoot("awaiting");
    // Turned off again because the next meeting is stored just like this one; sync alone makes the
    // difference between "awaiting" and "unavailable".
    fakes.sync->syncStatus = SyncService::Status::off;

    show(addMeeting(State::enhanced, false, false));
    EXPECT_EQ(page()->areaName(), "unavailable");
    EXPECT_NE(find("unavailableNotice"), nullptr);
    shoot("unavailable");

    show(addMeeting(State::needsTranscription, false, false));
    EXPECT_EQ(page()->areaName(), "recovery");
    shoot("recovery");

    const Meeting processing = addMeeting(State::needsTranscription, false, false);
    // Stored like the recovery case above. Only this status, set before the page opens, turns it
    // into "processing".
    controller->passes().setStatus(processing.id, Status{Status::Stage::of(Status::Stage::Kind::transcribingSystem),
                                                         0.4, std::string("and the budget is final"),
                                                         {Status::Step::save, Status::Step::transcribeSystem},
                                                         std::nullopt});
    show(processing);
    EXPECT_EQ(page()->areaName(), "processing");
    EXPECT_NE(find("processingView"), nullptr);
    shoot("processing");
}

TEST_F(MeetingPageViewTest, ShowsEachBanner) {
    // A second of the recording, so that its playback can be made.
    const auto recorded = [&](const Meeting& meeting) {
        // Returns the meeting so that the call can wrap addMeeting inside show.
        test::writeSegments(store.audioDirectory(meeting) / "microphone", test::tone(16000, 16000, 440), 16000,
                            {16000});
        return meeting;
    };
    show(recorded(addMeeting(State::transcribed, true, false)));
    EXPECT_NE(find("issueBanner"), nullptr);
    shoot("banner-playback-not-ready");

    // Same files as before, but an enhanced meeting is expected to have its playback already, so
    // the banner speaks of a repair.
    show(recorded(addMeeting(State::enhanced, true, false)));
    EXPECT_EQ(page()->bannerMap().value("title").toString(), "Playback needs repair");
    EXPECT_FALSE(visible("playerBar"));
    shoot("banner-playback-repair");

    // Nothing to play and nothing to offer.
    show(addMeeting(State::transcribed, true, false));
    EXPECT_EQ(page()->bannerMap().value("title").toString(), "No audio was saved");
    EXPECT_FALSE(visible("actionButton"));
    shoot("banner-no-audio");

    // Sync's download reaches the page through the column, while it shows and when it ends.
    const Meeting downloading = addMeeting(State::enhanced, true, true);
    fakes.sync->reportDownload(downloading.id, 0.25);
    show(downloading);
    EXPECT_NE(find("downloadBanner"), nullptr);
    shoot("banner-download");
    fakes.sync->reportDownload(downloading.id, 0.75);
    // No settle stands between the report and this check: the progress has to reach the page
    // within the call itself.
    EXPECT_EQ(page()->bannerMap().value("progress").toDouble(), 0.75);
    fakes.sync->reportDownload(downloading.id, std::nullopt);
    EXPECT_TRUE(page()->bannerMap().isEmpty());

    const Meeting processing = addMeeting(State::enhanced, true, true);
    // With a transcript to show, a running pass becomes a banner above it instead of taking over
    // the whole area.
    controller->passes().setStatus(processing.id, Status{Status::Stage::of(Status::Stage::Kind::transcribingSystem),
                                                         0.6, std::nullopt, {Status::Step::save}, std::nullopt});
    show(processing);
    EXPECT_NE(find("processingBanner"), nullptr);
    shoot("banner-processing");

    const Meeting deleted = addMeeting(State::enhanced, true, true);
    // run waits for the deletion to finish, so the page opens on a meeting that is already
    // deleted.
    run([&] { return controller->setDeletedAt(deleted.id, Date{700'100'000}); });
    show(deleted);
    EXPECT_EQ(page()->bannerMap().value("actionTitle").toString(), "Restore");
    shoot("banner-recently-deleted");
}

// The reader in the page: what it shows on screen is the page's reading place, find opens its bar, it
// follows the page's playback, and a typed title goes to the page.
TEST_F(MeetingPageViewTest, TheReaderKeepsThePlaceFindsFollowsAndTakesTheTitle) {
    show(addMeeting(State::enhanced, true, true));
    auto* list = qobject_cast<QQuickItem*>(find("paragraphs"));
    ASSERT_NE(list, nullptr);
    ReadingPlace* place = page()->readingPlace();
    // The reading place is filled only once the list has laid out its paragraphs, so it has to be
    // waited for.
    ASSERT_TRUE(settle([&] { return !place->paragraphs().empty(); }));
    EXPECT_TRUE(place->isAtTop());
    EXPECT_EQ(place->paragraphs().front(), page()->reader()->presentation()->paragraphs.front().id);
    list->setProperty("contentY", list->property("contentHeight").toDouble() / 2);
    ASSERT_TRUE(settle([&] { return !place->isAtTop(); }));
    const std::optional<MeetingFindRequest> leaving = page()->leavingPlace();
    ASSERT_TRUE(leaving);
    // The place left behind is the middle one of the paragraphs on screen: with five visible, 5 /
    // 2 gives index 2, the third.
    EXPECT_EQ(leaving->utteranceID, place->paragraphs()[place->paragraphs().size() / 2]);

    page()->showFind();
    ASSERT_TRUE(settle([&] { return find("findBar")->property("shows").toBool(); }));
    page()->reader()->find()->setQuery(QStringLiteral("review"));
    // "review" occurs in the second, third and fifth line of planning(), hence three matches. The
    // search answers later, so the count is waited for.
    ASSERT_TRUE(settle([&] { return page()->reader()->find()->count() == 3; }));
    shoot("find");
    page()->reader()->find()->reset();
    ASSERT_TRUE(settle([&] { return !find("findBar")->property("shows").toBool(); }));

    QObject* reader = find("transcriptReader")->property("model").value<QObject*>();
    page()->togglePlayback();
    ASSERT_TRUE(settle([&] { return reader->property("isPlaying").toBool(); }));
    ASSERT_TRUE(settle([&] { return reader->property("followsPlayback").toBool(); }));
    // Stops the playback again, so that it does not run on during the title edit below.
    page()->togglePlayback();

    // The header's title field is the page's title.
    auto* title = qobject_cast<QQuickItem*>(find("titleField"));
    // The page must know that the field has focus before the text changes, since the edit ends,
    // and the title is stored, when focus leaves.
    title->forceActiveFocus();
    ASSERT_TRUE(settle([&] { return page()->titleFocused(); }));
    title->setProperty("text", QStringLiteral("Planning, week 12"));
    EXPECT_EQ(page()->titleText(), "Planning, week 12");
    // Sent as the window system sends it: QTest's keys need the widgets' application.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(view.get(), &key);
    }
    ASSERT_TRUE(settle([&] { return !page()->titleFocused(); }));
    // Saving finishes some time after focus has gone, so the store gets a wait of its own.
    ASSERT_TRUE(settle([&] { return store.meeting(page()->meeting().id).title == "Planning, week 12"; }));
}

TEST_F(MeetingPageViewTest, ShowsTheMenusTheDialogsTheAlertAndTheToast) {
    show(addMeeting(State::enhanced, true, true));
    QMetaObject::invokeMethod(find("shareMenu"), "open");
    // A popup's `opened` turns true only after its enter transition, so the screenshot shows the
    // menu complete.
    ASSERT_TRUE(settle([&] { return find("shareMenu")->property("opened").toBool(); }));
    EXPECT_FALSE(find("exportAudio")->property("enabled").toBool() && page()->isProcessing());
    shoot("share-menu");
    QMetaObject::invokeMethod(find("shareMenu"), "close");
    QMetaObject::invokeMethod(find("moreMenu"), "open");
    ASSERT_TRUE(settle([&] { return find("moreMenu")->property("opened").toBool(); }));
    shoot("more-menu");
    QMetaObject::invokeMethod(find("moreMenu"), "close");

    page()->confirmDelete();
    ASSERT_TRUE(settle([&] { return find("deleteConfirmation")->property("opened").toBool(); }));
    EXPECT_EQ(find("deleteConfirmation")->property("title").toString(), "Delete “Weekly planning”?");
    shoot("delete-confirmation");
    // Withdraws the question without deleting, so the same meeting serves the rest of the test.
    page()->setConfirmingDelete(false);
    // Waits for `visible`, because `opened` turns false as soon as the exit transition begins
    // while the dialog is still on screen.
    ASSERT_TRUE(settle([&] { return !find("deleteConfirmation")->property("visible").toBool(); }));

    // Linux lets nobody create files directly in /proc, not even root, so the export fails
    // wherever the test runs there.
    chosen = "/proc/notes.md";
    page()->exportTranscript(QStringLiteral("md"));
    ASSERT_TRUE(settle([&] { return find("errorAlert")->property("opened").toBool(); }));
    EXPECT_EQ(find("errorAlert")->property("title").toString(), "Export Failed");
    shoot("export-failed-alert");
    page()->dismissError();

    page()->showToast("Transcript exported");
    ASSERT_TRUE(settle([&] { return find("toast")->property("message").toString() == "Transcript exported"; }));
    shoot("toast");
}

} // namespace
} // namespace corvanel
