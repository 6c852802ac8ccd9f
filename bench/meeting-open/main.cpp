// Opening a 3-hour meeting of 6,000 lines in the library window's page, as selecting it in the sidebar
// makes the page:
// - selection to the first frame that shows its paragraphs, beside the qml runtime (qml-qt6) started to
//   show the same lines from JSON as plain Text rows (PlainLines.qml);
// - selection to the playback file loaded, beside that plus ffprobe reading the same file.
// The page runs over a real controller and library and plays into a sound server of the bench's own; both
// sides draw on the X server the run script starts. Each side opens the meeting `runs` times (default 5)
// and the medians are compared; the first opening, with nothing cached yet, is shown apart.
//
//   bench/run meeting-open [runs]
#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Meeting/MeetingPage.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "bench/common/GeneratedTranscript.h"
#include "bench/common/Harness.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;

constexpr double meetingSeconds = 3 * 3600;
constexpr int lineCount = 6000;

void result(const char* name, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.3f %s reference %.3f %s ratio %.3f\n", name, ours, unit, reference, unit,
                ours / reference);
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return condition();
}

// The three-hour playback file, mono at 16 kHz. Encoding it takes a while: it is kept beside the bench's
// program in the build folder (bench/run starts it from wherever the user stands), made once under a name
// of its own and renamed into place.
std::filesystem::path playbackFile() {
    const auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "meeting-open-3h-v1.m4a";
    if (std::filesystem::exists(file))
        return file;
    std::printf("writing the 3-hour playback file once: %s\n", file.c_str());
    std::fflush(stdout);
    const auto partial = file.string() + "." + std::to_string(::getpid());
    {
        platform::AacFileWriter writer(partial, 16000, 48000);
        std::vector<float> block(16000);
        for (int second = 0; second < static_cast<int>(meetingSeconds); ++second) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (300 + second % 7 * 50) * double(i) / 16000));
            writer.write(block.data(), block.size());
        }
        writer.close();
    }
    std::filesystem::rename(partial, file);
    return file;
}

// The paragraphs as the reference shows them.
void writeRows(const TranscriptPresentation& presentation, const std::filesystem::path& path) {
    QJsonArray rows;
    for (const auto& paragraph : presentation.paragraphs)
        rows.append(QJsonObject{{"name", QString::fromStdString(paragraph.name)},
                                {"time", QString::fromStdString(TranscriptDocument::timestamp(paragraph.start()))},
                                {"text", QString::fromStdString(paragraph.text())}});
    QFile file(QString::fromStdString(path.string()));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

struct Opening {
    double rows = std::nan("");
    double loaded = std::nan("");
};

// One selection of the meeting: a new page in a window of its own, timed to its first frame with rows and
// to its playback loaded. The page goes with the window, as it does when the selection moves on.
Opening openPage(QQmlEngine& engine, LibraryDetail& detail, const UUID& meetingID) {
    Opening opening;
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(820, 720);
    view.setInitialProperties({{"session", QVariant::fromValue<QObject*>(&detail)},
                               {"meetingID", QString::fromStdString(meetingID.uuidString())}});
    QPointer<QQuickItem> list;
    std::optional<Clock::time_point> rowsAt;
    const auto start = Clock::now();
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (rowsAt || !view.rootObject())
            return;
        if (!list)
            list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("paragraphs"));
        if (list && list->property("count").toInt() > 0)
            rowsAt = Clock::now();
    });
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Meeting/MeetingDetailView.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "meeting-open: %s\n", qPrintable(error.toString()));
        return opening;
    }
    view.show();
    auto* page = view.rootObject()->property("model").value<MeetingPage*>();
    std::optional<Clock::time_point> loadedAt;
    waitFor([&] {
        if (!loadedAt && page && page->reader() && page->reader()->playback()->isLoaded())
            loadedAt = Clock::now();
        if (!rowsAt)
            view.update();
        return rowsAt && loadedAt;
    }, std::chrono::seconds(60));
    if (rowsAt)
        opening.rows = milliseconds(*rowsAt - start);
    if (loadedAt)
        opening.loaded = milliseconds(*loadedAt - start);
    return opening;
}

// The qml runtime from its start to its first frame with rows, in milliseconds.
double referenceRows(const std::filesystem::path& rowsPath) {
    QProcess qml;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QML_XHR_ALLOW_FILE_READ"), QStringLiteral("1"));
    qml.setProcessEnvironment(environment);
    qml.setProcessChannelMode(QProcess::MergedChannels);
    const auto start = Clock::now();
    qml.start(QStringLiteral("/usr/lib/qt6/bin/qml"), {QStringLiteral(BENCH_MEETING_OPEN_PLAIN_LINES), QStringLiteral("--"),
                                                       QString::fromStdString(rowsPath.string())});
    QByteArray output;
    std::optional<Clock::time_point> rowsAt;
    while (!rowsAt && qml.waitForReadyRead(60'000)) {
        output += qml.readAll();
        if (output.contains("rows"))
            rowsAt = Clock::now();
    }
    if (!qml.waitForFinished(10'000))
        qml.kill();
    qml.waitForFinished();
    if (!rowsAt) {
        std::fprintf(stderr, "meeting-open: the qml runtime said: %s\n", output.constData());
        return std::nan("");
    }
    return milliseconds(*rowsAt - start);
}

// ffprobe reading the file's format, start to exit, in milliseconds.
double referenceProbe(const std::filesystem::path& file) {
    QProcess probe;
    const auto start = Clock::now();
    probe.start(QStringLiteral("/usr/bin/ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                     QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                     QStringLiteral("csv=p=0"), QString::fromStdString(file.string())});
    if (!probe.waitForFinished(60'000) || probe.exitCode() != 0) {
        std::fprintf(stderr, "meeting-open: ffprobe said: %s\n", probe.readAllStandardError().constData());
        return std::nan("");
    }
    return milliseconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The page's players play into the bench's own sound server.
    test::TestPulseDaemon daemon;
    qputenv("PULSE_SERVER", daemon.address().c_str());
    QGuiApplication application(argc, argv);

    const std::filesystem::path home = daemon.folder() / "home";
    MeetingStore store(home / "Library");
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.title = "Quarterly planning";
    meeting.createdAt = Date::fromTimeIntervalSince1970(1'790'000'000);
    meeting.duration = meetingSeconds;
    meeting.localeIdentifier = "en_US";
    meeting.state = Meeting::State::enhanced;
    store.create(meeting);
    const TranscriptDocument document = bench::generatedTranscript(meetingSeconds, lineCount);
    store.save(document, meeting.id);
    const std::filesystem::path file = playbackFile();
    std::filesystem::copy_file(file, store.playbackURL(store.meeting(meeting.id)));

    QtMainQueue queue;
    UserDefaults defaults(home / "defaults.json");
    SessionController session(store, ProductionServices::bind(queue, defaults, store), true, true);
    if (!waitFor([&] { return session.hasReadLibrary(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "meeting-open: the library was not read\n");
        return 1;
    }
    LibraryNavigator navigator;
    LibraryWindowState window(session, navigator);
    auto* detail = new LibraryDetail(window, [](const std::vector<std::filesystem::path>&) {}, &window);
    detail->pageServices.players = ProductionServices::playbackPlayers();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    std::vector<double> rows, loaded;
    Opening first;
    for (int run = 0; run < runs; ++run) {
        const Opening opening = openPage(engine, *detail, meeting.id);
        if (std::isnan(opening.rows) || std::isnan(opening.loaded)) {
            std::fprintf(stderr, "meeting-open: the page showed no rows or loaded no playback\n");
            return 1;
        }
        if (run == 0)
            first = opening;
        rows.push_back(opening.rows);
        loaded.push_back(opening.loaded);
        // What the page left behind (its playback unloading, the title saved) is done before the next.
        waitFor([] { return false; }, std::chrono::seconds(1));
    }

    const std::filesystem::path rowsPath = daemon.folder() / "rows.json";
    writeRows(TranscriptPresentation(document, TranscriptPresentation::Options{}), rowsPath);
    std::vector<double> referenceRowTimes, referenceLoadTimes;
    for (int run = 0; run < runs; ++run) {
        const double shown = referenceRows(rowsPath);
        const double probed = referenceProbe(file);
        if (std::isnan(shown) || std::isnan(probed))
            return 1;
        referenceRowTimes.push_back(shown);
        referenceLoadTimes.push_back(shown + probed);
    }

    std::printf("meeting: %zu lines over %.0f s; %d openings, the first %.0f ms to rows and %.0f ms to playback\n",
                document.utterances.size(), meetingSeconds, runs, first.rows, first.loaded);
    std::printf("goal: under 500 ms to rows and to playback, within 1.5 times the reference\n");
    result("meeting-open-rows", bench::median(rows), bench::median(referenceRowTimes), "ms");
    result("meeting-open-playback", bench::median(loaded), bench::median(referenceLoadTimes), "ms");
    return 0;
}
