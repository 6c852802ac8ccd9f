/*
 * Loads the library's QML view into a window and checks that it follows the window state and the
 * controller, and that its keys act on them in turn. A test fills or reads the library first and
 * then calls show(), which builds the state objects and binds the scene to them. From there it
 * sets state or sends keys and waits on the event loop until the scene has caught up. Items are
 * reached by object name, so the names used here have to match those in the QML.
 */
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Sidebar/RowActions.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Tests/GuiTestApplication.h"
#include "Corvanel/Tests/Library/LibraryWindowHarness.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <filesystem>

// The views' module is imported once for this test program, by the panel window's tests.

namespace corvanel {
namespace {

// The library window's content on an offscreen scene over a real controller and library: each state
// is set on the window's state and saved as a screenshot; the field's keys are sent as the user types.
class LibraryViewTest : public test::LibraryWindowHarness {
protected:
    // The application object has to exist before the engine, and a process can hold only one, so
    // the test stops here if another is still alive.
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        gui.start();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    // Taken down from the outside in: the scene is bound to the window's objects and made by the
    // engine, and all of them need the application until they are gone.
    void TearDown() override {
        view.reset();
        window.reset();
        engine.reset();
        gui.stop();
    }

    // Can be called again in one test, once the view and then the window have been reset; the
    // engine is kept and used again.
    void show() {
        openWindow(false);
        // The window is passed as parent to the three helpers, so they live as long as it does and
        // are not deleted by hand.
        auto* detail = new LibraryDetail(*window, [](const std::vector<std::filesystem::path>&) {}, window.get());
        auto* sidebar = new SidebarModel(*controller, window.get());
        sidebar->bindWindow(*window);
        auto* rowActions = new RowActions(*controller, window.get());
        view = std::make_unique<QQuickView>(engine.get(), nullptr);
        // These have to be set before setSource(), which creates the root object with them.
        view->setInitialProperties({{"library", QVariant::fromValue<QObject*>(window.get())},
                                    {"detail", QVariant::fromValue<QObject*>(detail)},
                                    {"sidebar", QVariant::fromValue<QObject*>(sidebar)},
                                    {"rowActions", QVariant::fromValue<QObject*>(rowActions)}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1080, 720);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Library/LibraryView.qml")));
        ASSERT_TRUE(view->errors().isEmpty()) << view->errors().front().toString().toStdString();
        view->show();
        view->requestActivate();
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return view->isExposed(); }));
    }
    // Searches all descendants of the root object, but not the root itself, and gives null when no
    // object has the name.
    QObject* find(const char* name) const { return view->rootObject()->findChild<QObject*>(QString::fromUtf8(name)); }
    QQuickItem* field() const { return qobject_cast<QQuickItem*>(find("searchField")); }
    // An item gets active focus only while its window is active, so this waits for it instead of
    // checking at once.
    void focusField() {
        QMetaObject::invokeMethod(field(), "forceActiveFocus");
        ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return field()->hasActiveFocus(); }));
    }
    // The events go straight to the view, which hands them to the item with active focus, so focus
    // has to be set first. They carry no text and so suit keys such as Return or Escape, not typed
    // letters.
    void press(int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &up);
    }
    // Only a failed grab fails the test; the picture is saved for looking at and compared with
    // nothing.
    void shoot(const std::string& name) {
        // A few turns for the scene to take the state in.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        image.save(QString::fromStdString(std::string(CORVANEL_SCREENSHOTS) + "/library-" + name + ".png"));
    }
    // Asks the store directly, with no scopes, and so gives results at once without the window's
    // own search.
    LibrarySearchResults search(const std::string& text) { return store.search(text, {}); }

    test::GuiTestApplication<> gui;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(LibraryViewTest, ShowsTheEmptyLibraryAndNothingSelected) {
    readLibrary();
    show();
    EXPECT_EQ(find("search")->property("implicitHeight").toDouble() > 0, true);
    shoot("empty");
    // The view goes before the window it is bound to, and both go before show() makes new ones
    // over the filled library.
    view.reset();
    window.reset();
    fillLibrary();
    show();
    EXPECT_EQ(find("detail")->property("detail").value<QObject*>()->property("page").toString(), "noSelection");
    shoot("no-selection");
}

TEST_F(LibraryViewTest, ShowsTheSearchStates) {
    // Seven meetings that speak of the budget: three top hits and four others.
    fillLibrary();
    for (int index = 0; index < 2; ++index)
        store.save(saying("budget talk", "Cy"),
                   makeMeeting(700'100'000 + index * 60, Meeting::State::transcribed, "Budget " + std::to_string(index)).id);
    // The two extra meetings were saved after the library was filled, so it is read again before
    // the window opens.
    readLibrary();
    show();
    window->setSearchText("budget");
    // Results and errors are written straight to the window, so each picture shows a chosen state
    // without waiting for a search.
    window->setSearchResults(std::make_shared<const SharedSearchResults>(search("budget")));
    ASSERT_EQ(window->searchResults()->matches.size(), 7u);
    shoot("top-hits-and-others");

    // The results go before the error is set, as after a failed search, which leaves an error and
    // no results.
    window->setSearchResults(nullptr);
    window->setSearchError("Corvanel’s search index can’t be read. Open Corvanel, then try again.");
    shoot("search-unavailable");

    // No matches yet and three meetings still to be indexed.
    LibrarySearchResults pending;
    pending.query = SearchQuery::parse("roadmap");
    pending.pendingMeetings = 3;
    window->setSearchText("roadmap");
    // The error from the picture before has to go, or it would still be set beside these results.
    window->setSearchError(std::nullopt);
    window->setSearchResults(std::make_shared<const SharedSearchResults>(pending));
    shoot("pending");
}

TEST_F(LibraryViewTest, TheFieldTakesTokensFromItsOffersAndGivesThemBack) {
    fillLibrary();
    show();
    focusField();
    // One token is there from the start, so the test can tell a token added at the end from one
    // that replaces it.
    window->setScopes({SearchScope::person("Ann")});
    window->setSearchText("budget @");
    window->setOfferedScopes({SearchScope::person("Bob"), SearchScope::app("zoom"), SearchScope::room()});
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return find("offerList")->property("count").toInt() == 3; }));
    shoot("tokens-with-offers");

    // Down to the second offer, then Return: that one becomes a token and the mention goes.
    press(Qt::Key_Down);
    // The first press reaches Bob and the second the app, so no offer is current until a key is
    // pressed.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_EQ(window->scopes().size(), 2u);
    EXPECT_EQ(window->scopes().back(), SearchScope::app("zoom"));
    // Only the mention is cut: "budget @" keeps its word and the space after it.
    EXPECT_EQ(window->searchText(), "budget ");
    // Backspace at the start of the text takes the last token away.
    field()->setProperty("cursorPosition", 0);
    press(Qt::Key_Backspace);
    EXPECT_EQ(window->scopes(), std::vector<SearchScope>{SearchScope::person("Ann")});
    // With the cursor at 0 there is no character before it to delete, so the key takes the token
    // and leaves the text alone.
    EXPECT_EQ(window->searchText(), "budget ");
    // A search request focuses the field again, also when it has the focus already.
    auto* list = qobject_cast<QQuickItem*>(find("dayList"));
    // The focus is moved to the list first, so that the request has to bring it back.
    list->forceActiveFocus();
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return list->hasActiveFocus(); }));
    navigator.requestSearch();
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return field()->hasActiveFocus(); }));
}

TEST_F(LibraryViewTest, ConfirmsADeletionWithCancelFocusedAndShowsTheAlert) {
    fillLibrary();
    show();
    window->setSelection(LibrarySelection::meeting(meetings[0].id));
    window->setMeetingPendingDeletion(meetings[0]);
    QObject* confirmation = find("deleteConfirmation");
    // A popup reports itself opened only after its opening transition has ended, so this is waited
    // for.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return confirmation->property("opened").toBool(); }));
    EXPECT_EQ(confirmation->property("title").toString().toStdString(), "Delete “Weekly sync 0”?");
    auto* cancel = qobject_cast<QQuickItem*>(find("cancelDeletionButton"));
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return cancel->hasActiveFocus(); }));
    shoot("confirmation");
    // Escape cancels.
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return !window->confirmsDeletion(); }));
    // Cancelling must neither start a deletion nor drop the selection.
    EXPECT_TRUE(controller->deletingMeetingIDs().empty());
    EXPECT_EQ(window->selection(), LibrarySelection::meeting(meetings[0].id));

    controller->showError("Corvanel can’t hear the microphone. Check that it is connected.",
                          ErrorRecovery{ErrorRecovery::Kind::soundInput});
    QObject* alert = find("errorAlert");
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), "Corvanel Needs Attention");
    // The button is shown exactly when the controller has a title for the recovery, so the check
    // holds whether or not there is one.
    EXPECT_EQ(find("recoveryButton")->property("visible").toBool(), !controller->errorRecoveryTitle().isEmpty());
    shoot("alert");
    press(Qt::Key_Escape);
    // Closing the alert clears the message in the controller, and the recovery has to go with it.
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return !controller->errorMessage().has_value(); }));
    EXPECT_EQ(controller->errorRecovery(), std::nullopt);
}

} // namespace
} // namespace corvanel
