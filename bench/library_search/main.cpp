// bench/search's queries typed into the library window over a library of 10,000 meetings of generated
// speech (60 to 140 lines each): from the last keystroke to the first frame that shows that query's
// results, key by key as a user types (one key every `interval` ms, default 120), each query typed anew
// `rounds` times (default 21). Beside it, on the index the window searched:
// - MeetingStore::search alone, called from the main thread with the same text and scopes, reading the
//   line of every match, and reading only the lines the window reads with its search (the best and the
//   newest matches: the rows a first frame lays out);
// - bench/search's bare SQLite reference running the same MATCH statements (and the person lookup),
//   stepping every row, with and without reading the lines a result shows.
// The person query's token is in the field before the word is typed, as if chosen from the offers.
//
// The road holds an empty answer back for 0.3 s while hits show (not after every keystroke): none of the
// queries above ends empty, so their figures hold no such wait. Two more cases show it: a word that
// nothing matches typed after a common word (hits show, so the empty answer waits), and the last key of
// the same text typed while the field already shows no results (nothing waits).
//
// The window is the application's own (LibraryWindow.qml over a real controller, store and index), drawn
// on the X server the run script starts; the keys go through Qt's input path, the search field's focus
// comes from the "Search All Meetings" shortcut.
//
//   bench/run library_search [rounds] [interval ms]
#include "Corvanel/App/CorvanelCommands.h"
#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Sidebar/ResultListModel.h"
#include "Corvanel/Sidebar/RowActions.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "bench/common/GeneratedLibrary.h"
#include "bench/common/GeneratedTranscript.h"
#include "bench/common/Harness.h"
#include "bench/common/QtWait.h"
#include "bench/common/SearchStatements.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::milliseconds;
using bench::percentile;

constexpr int meetingCount = 10'000;
// Nothing in the library starts with these letters: the generated words use other consonants, and no
// title, application or person does either.
constexpr const char* unmatched = "xyz";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "library_search: %s\n", message.c_str());
    std::exit(1);
}

using bench::waitFor;

// Runs the event loop for `duration`, as the time between two keys.
void spin(std::chrono::milliseconds duration) { waitFor([] { return false; }, duration); }

// The meetings of the generated library, each with a transcript, written as plain files: setting up
// needs no flush to the device.
std::int64_t writeLibrary(const fs::path& root, const bench::GeneratedSpeech& speech) {
    std::mt19937_64 random(70);
    std::int64_t lines = 0;
    for (const Meeting& meeting : bench::writeGeneratedLibrary(root, meetingCount, 70)) {
        const int count = 60 + static_cast<int>(random() % 81);
        bench::writePlain(root / (meeting.id.uuidString() + ".meeting") / "transcript.json",
                          bench::generatedTranscript(random, speech, count).encoded());
        lines += count;
    }
    return lines;
}

// Brings the index up to date as the store's worker does, before the window's store opens it.
void bringIndexUpToDate(const fs::path& root) {
    MeetingStore store(root);
    store.librarySnapshot();
    store.startSearchIndexing();
    do
        store.searchIndexSettled();
    while (store.pendingSearchMeetings() != 0);
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// One character as a key pressed and released with its text; one without a key of its own (the Chinese
// ones) comes as an unknown key carrying it.
void typeCharacter(QWindow* window, QChar character) {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (character >= u'a' && character <= u'z')
        key = Qt::Key(Qt::Key_A + (character.unicode() - u'a'));
    else if (character >= u'0' && character <= u'9')
        key = Qt::Key(Qt::Key_0 + (character.unicode() - u'0'));
    else if (character == u' ')
        key = Qt::Key_Space;
    else if (character == u'"') {
        key = Qt::Key_QuoteDbl;
        modifiers = Qt::ShiftModifier;
    }
    QTest::sendKeyEvent(QTest::Press, window, key, QString(character), modifiers);
    QTest::sendKeyEvent(QTest::Release, window, key, QString(character), modifiers);
}

// The library window as the application opens it, with what it is made over.
struct LibraryWindow {
    LibraryWindow(SessionController& session, QQmlEngine& engine)
        : commands(session, navigator, nullptr), state(new LibraryWindowState(session, navigator)) {
        auto* detail = new LibraryDetail(*state, [](const std::vector<fs::path>&) {}, state);
        detail->pageServices.players = ProductionServices::playbackPlayers();
        sidebar = new SidebarModel(session, state);
        sidebar->bindWindow(*state);
        auto* rowActions = new RowActions(session, state);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/App/LibraryWindow.qml")));
        QObject* made = component.createWithInitialProperties(
            {{"commands", QVariant::fromValue<QObject*>(&commands)},
             {"library", QVariant::fromValue<QObject*>(state)},
             {"detail", QVariant::fromValue<QObject*>(detail)},
             {"sidebar", QVariant::fromValue<QObject*>(sidebar)},
             {"rowActions", QVariant::fromValue<QObject*>(rowActions)}});
        window = qobject_cast<QQuickWindow*>(made);
        if (!window)
            fail("the library window could not be made: " + component.errorString().toStdString());
        state->setParent(window);
        state->appear();
        window->show();
        window->requestActivate();
        if (!waitFor([&] { return window->isExposed(); }, std::chrono::seconds(20)))
            fail("the library window was never shown");
        field = window->findChild<QQuickItem*>(QStringLiteral("searchField"));
        resultList = window->findChild<QQuickItem*>(QStringLiteral("resultList"));
        if (!field || !resultList)
            fail("the library window has no search field or result list");

        // A frame shows the results when the scene it draws was taken in after they were applied. The
        // threaded render loop synchronizes and swaps on its own thread while the main thread waits for
        // the synchronization, so the marks are atomics set from either thread.
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [this] {
            int applied = 1;
            phase.compare_exchange_strong(applied, 2);
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            int synchronized = 2;
            if (phase.compare_exchange_strong(synchronized, 3))
                shownAt.store(Clock::now().time_since_epoch().count());
        }, Qt::DirectConnection);
        QObject::connect(state, &LibraryWindowState::searchResultsChanged, window, [this] {
            if (phase.load() == 0 && expected && state->searchResults() && state->searchResults()->query == *expected &&
                shows()) {
                appliedAt = Clock::now();
                phase.store(1);
                window->update();
            }
        });
    }
    ~LibraryWindow() { delete window; }

    // The field focused as the menu's shortcut does it.
    void focusField() {
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        if (!waitFor([&] { return field->hasActiveFocus(); }, std::chrono::seconds(2))) {
            // A window the X server never activated gets no shortcuts; the request is the shortcut's.
            std::printf("the shortcut did not reach the window; the search request focuses the field\n");
            navigator.requestSearch();
            if (!waitFor([&] { return field->hasActiveFocus(); }, std::chrono::seconds(5)))
                fail("the search field never took the focus");
        }
    }

    // Whether the sidebar shows what a search for the expected text answers: its rows, or that nothing
    // was found.
    bool shows() const {
        if (state->searchResults()->matches.empty())
            return sidebar->status().value(QStringLiteral("kind")).toString() == QStringLiteral("noResults");
        return resultList->isVisible() && sidebar->resultList()->rowCount(QModelIndex()) > 0;
    }

    // Empties the field and its tokens, and waits for the day list to be back.
    void clear() {
        expected.reset();
        state->setFieldText(QString());
        state->setScopes({});
        if (!waitFor([&] { return !sidebar->showsResults() && field->property("text").toString().isEmpty(); },
                     std::chrono::seconds(10)))
            fail("the field did not empty");
    }

    // Puts `text` in the field at once and waits until its answer shows.
    void settle(const std::string& text, const std::vector<SearchScope>& scopes) {
        state->setScopes(scopes);
        state->setFieldText(QString::fromStdString(text));
        const SearchQuery query = SearchQuery::parse(text);
        if (!waitFor([&] { return state->searchResults() && state->searchResults()->query == query && shows(); },
                     std::chrono::seconds(20)))
            fail("the answer for \"" + text + "\" never showed");
        spin(std::chrono::milliseconds(200));
    }

    struct Timing {
        double applied = 0; // the last key to the results set on the window's state
        double shown = 0;   // the last key to the first frame drawn with them
    };

    // Types `keys` after what the field holds, one every `interval`, and times the last of them to the
    // first frame showing the answer for the whole text.
    Timing type(const std::string& keys, std::chrono::milliseconds interval) {
        const QString typed = QString::fromStdString(keys);
        const QString whole = state->fieldText() + typed;
        expected = SearchQuery::parse(whole.trimmed().toStdString());
        phase.store(0);
        Clock::time_point lastKey;
        for (qsizetype index = 0; index < typed.size(); ++index) {
            if (index > 0)
                spin(interval);
            if (index + 1 == typed.size())
                lastKey = Clock::now();
            typeCharacter(window, typed[index]);
        }
        if (!waitFor([&] { return phase.load() == 3; }, std::chrono::seconds(20)))
            fail("no frame showed the answer for \"" + whole.toStdString() + "\" (the field holds \"" +
                 state->fieldText().toStdString() + "\")");
        if (state->fieldText() != whole)
            fail("the field holds \"" + state->fieldText().toStdString() + "\", not \"" + whole.toStdString() + "\"");
        const Clock::time_point shown{Clock::duration(shownAt.load())};
        Timing timing{milliseconds(appliedAt - lastKey), milliseconds(shown - lastKey)};
        expected.reset();
        return timing;
    }

    LibraryNavigator navigator;
    CorvanelCommands commands;
    LibraryWindowState* state;
    SidebarModel* sidebar = nullptr;
    QQuickWindow* window = nullptr;
    QQuickItem* field = nullptr;
    QQuickItem* resultList = nullptr;

    std::optional<SearchQuery> expected;
    // 0 waiting for the answer, 1 applied, 2 taken into a scene, 3 that scene swapped onto the screen.
    std::atomic<int> phase{0};
    Clock::time_point appliedAt;
    std::atomic<Clock::rep> shownAt{0};
};

struct Figures {
    std::vector<double> applied, shown, store, storeAsWindow;
    std::size_t found = 0;
};

// bench/search's reference over the index: per query, its statements alone and with the lines shown
// (p50 and p95 in milliseconds).
struct Reference {
    double p50 = 0, p95 = 0, withLines50 = 0, withLines95 = 0;
};

std::map<std::string, Reference> runReference(const fs::path& indexFile, const fs::path& statements, int rounds) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "search" /
                             "bench_search_reference";
    const std::string command = program.string() + " '" + indexFile.string() + "' '" + statements.string() + "' " +
                                std::to_string(rounds) + " with-lines";
    std::map<std::string, Reference> reference;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        fail("the reference could not start");
    char name[64];
    double p50, p95, m50, m95;
    while (std::fscanf(pipe, "%63s %lf %lf %lf %lf", name, &p50, &p95, &m50, &m95) == 5)
        reference[name] = {p50 / 1000, p95 / 1000, m50 / 1000, m95 / 1000};
    if (::pclose(pipe) != 0)
        fail("the reference failed");
    return reference;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::chrono::milliseconds interval(argc > 2 ? std::max(1, std::atoi(argv[2])) : 120);
    QGuiApplication application(argc, argv);

    const bench::GeneratedSpeech speech;
    const fs::path work = fs::temp_directory_path() / ("corvanel-bench-library-search-" + std::to_string(::getpid()));
    const fs::path home = work / "home";
    const fs::path root = home / "Library";
    fs::create_directories(root);
    auto started = Clock::now();
    const std::int64_t lines = writeLibrary(root, speech);
    const double written = bench::secondsSince(started);
    started = Clock::now();
    bringIndexUpToDate(root);
    std::printf("library of %d meetings, %lld lines: written in %.1f s, indexed in %.1f s\n", meetingCount,
                static_cast<long long>(lines), written, bench::secondsSince(started));
    std::fflush(stdout);

    const std::vector<bench::SearchBenchQuery> queries = bench::searchBenchQueries(speech);
    std::map<std::string, Figures> figures;
    Figures withHold, withoutHold;
    const std::string held = speech.word(2) + " " + unmatched;
    int threads = 0;
    int idleFrames = 0;
    {
        MeetingStore store(root);
        QtMainQueue queue;
        UserDefaults defaults(home / "defaults.json");
        SessionController session(store, ProductionServices::bind(queue, defaults, store), true, true);
        if (!waitFor([&] { return session.hasReadLibrary(); }, std::chrono::seconds(120)))
            fail("the library was not read");
        // The generated meetings that are "enhanced" have never been checked for compaction: the session
        // checks them one by one, each check rescanning the whole list on the main thread, which a real
        // library does once. The typing waits for that to end, so the main thread's time is the window's.
        started = Clock::now();
        if (!waitFor([&] {
                const std::vector<Meeting>& meetings = session.meetings();
                return std::none_of(meetings.begin(), meetings.end(),
                                    [&](const Meeting& meeting) { return session.meetingNeedsCompaction(meeting); });
            },
                     std::chrono::seconds(600), std::chrono::milliseconds(100)))
            fail("the meetings' compaction checks did not end");
        std::printf("compaction checks of the generated meetings ended in %.1f s\n", bench::secondsSince(started));
        std::fflush(stdout);
        // The store compares the index with the library at its first search; the window's first search
        // does not pay for that.
        if (store.search(speech.word(2), {}).pendingMeetings != 0 || session.meetings().size() != std::size_t(meetingCount))
            fail("the library is not all listed and searchable");
        for (const std::string& text : {held, held.substr(0, held.size() - 1)})
            if (!store.search(text, {}).matches.empty())
                fail("\"" + text + "\" finds meetings");

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        LibraryWindow window(session, engine);
        window.focusField();
        spin(std::chrono::milliseconds(500));
        // Nothing on screen moves: the frames drawn meanwhile are the field's blinking cursor, or a
        // repeating animation left running on something hidden.
        {
            std::atomic<int> frames{0};
            const QMetaObject::Connection counting = QObject::connect(
                window.window, &QQuickWindow::frameSwapped, window.window, [&] { ++frames; }, Qt::DirectConnection);
            spin(std::chrono::seconds(2));
            QObject::disconnect(counting);
            idleFrames = frames.load();
        }

        for (int round = 0; round < rounds; ++round) {
            for (const bench::SearchBenchQuery& query : queries) {
                window.clear();
                if (!query.scopes.empty())
                    window.settle("", query.scopes);
                spin(std::chrono::milliseconds(150));
                const LibraryWindow::Timing timing = window.type(query.text, interval);
                Figures& figure = figures[query.name];
                figure.applied.push_back(timing.applied);
                figure.shown.push_back(timing.shown);
                figure.found = window.state->searchResults()->matches.size();
            }
            // Nothing matches the last word: after hits the empty answer waits, after no results it does not.
            window.clear();
            window.settle(speech.word(2), {});
            const LibraryWindow::Timing after = window.type(std::string(" ") + unmatched, interval);
            withHold.applied.push_back(after.applied);
            withHold.shown.push_back(after.shown);
            window.clear();
            window.settle(held.substr(0, held.size() - 1), {});
            const LibraryWindow::Timing alone = window.type(held.substr(held.size() - 1), interval);
            withoutHold.applied.push_back(alone.applied);
            withoutHold.shown.push_back(alone.shown);
        }
        threads = threadCount();
        window.clear();

        // The store alone, the same calls from the main thread.
        for (int round = 0; round < rounds; ++round) {
            for (const bench::SearchBenchQuery& query : queries) {
                auto start = Clock::now();
                const LibrarySearchResults results = store.search(query.text, query.scopes);
                figures[query.name].store.push_back(milliseconds(Clock::now() - start));
                if (results.matches.size() != figures[query.name].found)
                    fail("the store found another count for \"" + query.text + "\"");
                start = Clock::now();
                const LibrarySearchResults shown =
                    store.search(query.text, query.scopes, {}, LibraryWindowState::shownFirst);
                figures[query.name].storeAsWindow.push_back(milliseconds(Clock::now() - start));
                if (shown.matches.size() != figures[query.name].found)
                    fail("the store found another count for \"" + query.text + "\" read as the window reads");
            }
            const auto start = Clock::now();
            store.search(held, {});
            withHold.store.push_back(milliseconds(Clock::now() - start));
        }
    }

    const fs::path statements = work / "statements.tsv";
    {
        std::ofstream out(statements);
        for (const bench::SearchBenchQuery& query : queries)
            bench::writeSearchStatements(out, query.name, query.text, query.scopes);
    }
    const std::map<std::string, Reference> reference = runReference(root / ".search" / "index.sqlite", statements, rounds);
    fs::remove_all(work);

    std::printf("typed one key every %lld ms, each query %d times; %d threads in the process while typing\n",
                static_cast<long long>(interval.count()), rounds, threads);
    std::printf("the idle window drew %d frames in 2 s\n", idleFrames);
    std::printf("goal: p95 within 100 ms from the last key to the first frame with the results\n");
    std::vector<double> allShown, allStore;
    std::vector<std::string> results;
    auto result = [&](const std::string& what, double ours, double theirs) {
        char line[256];
        std::snprintf(line, sizeof line, "result %s: ours %.2f ms reference %.2f ms ratio %.2f", what.c_str(), ours,
                      theirs, theirs > 0 ? ours / theirs : 0.0);
        results.push_back(line);
    };
    for (const bench::SearchBenchQuery& query : queries) {
        const Figures& figure = figures[query.name];
        const Reference& bare = reference.at(query.name);
        allShown.insert(allShown.end(), figure.shown.begin(), figure.shown.end());
        allStore.insert(allStore.end(), figure.store.begin(), figure.store.end());
        std::printf("  %-8s %5zu meetings found\n", query.name.c_str(), figure.found);
        std::printf("    window, last key to frame  p50 %7.2f ms  p95 %7.2f ms  (results set p50 %.2f ms p95 %.2f ms)\n",
                    percentile(figure.shown, 0.5), percentile(figure.shown, 0.95), percentile(figure.applied, 0.5),
                    percentile(figure.applied, 0.95));
        std::printf("    MeetingStore::search       p50 %7.2f ms  p95 %7.2f ms  (reading as the window does p50 %.2f "
                    "ms p95 %.2f ms)\n",
                    percentile(figure.store, 0.5), percentile(figure.store, 0.95),
                    percentile(figure.storeAsWindow, 0.5), percentile(figure.storeAsWindow, 0.95));
        std::printf("    bare FTS5 statements       p50 %7.2f ms  p95 %7.2f ms  (with the lines shown p50 %.2f ms "
                    "p95 %.2f ms)\n",
                    bare.p50, bare.p95, bare.withLines50, bare.withLines95);
        result("library_search-" + query.name + "-p50", percentile(figure.shown, 0.5), bare.p50);
        result("library_search-" + query.name + "-p95", percentile(figure.shown, 0.95), bare.p95);
        result("library_search-" + query.name + "-store-p95", percentile(figure.store, 0.95), bare.p95);
        result("library_search-" + query.name + "-store-as-window-p95", percentile(figure.storeAsWindow, 0.95),
               bare.p95);
    }
    std::printf("  all      window p50 %.2f ms p95 %.2f ms; MeetingStore::search p50 %.2f ms p95 %.2f ms\n",
                percentile(allShown, 0.5), percentile(allShown, 0.95), percentile(allStore, 0.5),
                percentile(allStore, 0.95));
    std::printf("  \"%s\" (nothing found), MeetingStore::search p50 %.2f ms p95 %.2f ms\n", held.c_str(),
                percentile(withHold.store, 0.5), percentile(withHold.store, 0.95));
    std::printf("    typed after hits (the empty answer held 300 ms)  p50 %7.2f ms  p95 %7.2f ms  (results set p50 "
                "%.2f ms)\n",
                percentile(withHold.shown, 0.5), percentile(withHold.shown, 0.95), percentile(withHold.applied, 0.5));
    std::printf("    last key with no results shown (nothing held)    p50 %7.2f ms  p95 %7.2f ms  (results set p50 "
                "%.2f ms)\n",
                percentile(withoutHold.shown, 0.5), percentile(withoutHold.shown, 0.95),
                percentile(withoutHold.applied, 0.5));
    for (const std::string& line : results)
        std::printf("%s\n", line.c_str());
    bench::printResult("library_search-all-p95", percentile(allShown, 0.95), percentile(allStore, 0.95), "ms");
    bench::printResult("library_search-nothing-found-held-p95", percentile(withHold.shown, 0.95),
                       percentile(withoutHold.shown, 0.95), "ms");
    return 0;
}
