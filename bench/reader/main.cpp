// The transcript reader over a 3-hour meeting of about 6,000 lines:
// - p95 frame time scrolling the whole transcript top to bottom at a steady speed, beside the qml runtime
//   (qml-qt6) scrolling the same paragraphs as plain Text rows in a window of its own;
// - processor time per second while the meeting plays at rate 2 and the reader follows it, beside ffplay
//   -nodisp playing the same AAC file at the same rate, both into a sound server of the bench's own.
// Both views draw on the X server the run script starts.
//
//   bench/run reader
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Reader/TranscriptReader.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "Platform/Audio/FilePlayer.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "bench/common/CpuTime.h"
#include "bench/common/GeneratedTranscript.h"
#include "bench/common/Harness.h"
#include "bench/common/QtWait.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Compares the transcript view with two outside programs, first while scrolling and then while
// following playback. One generated presentation feeds both sides of the scroll: the view shows it
// directly, and the qml process gets its paragraphs as a JSON file. The view then stays open for
// the second half, where a playback controller is attached to its root object and the processor
// time of this process is counted. The reference of each half starts only when our own measurement
// has ended, and a reference that fails yields NaN instead of stopping the run.
Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;
using bench::percentile;

// 10,800 seconds over 6,000 lines gives a line every 1.8 seconds on average.
constexpr double meetingSeconds = 3 * 3600;
constexpr int lineCount = 6000;
// Added to contentY once per shown frame, so the distance covered depends on the number of frames
// and not on the clock.
constexpr double scrollStep = 90;
// Must outlast the measurement: from 30 s at rate 2, one second of settling and ten measured
// seconds reach only about 52 s.
constexpr double fileSeconds = 600;
constexpr double measuredSeconds = 10;

std::shared_ptr<const TranscriptPresentation> generated() {
    return std::make_shared<const TranscriptPresentation>(bench::generatedTranscript(meetingSeconds, lineCount),
                                                          TranscriptPresentation::Options{});
}

void result(const char* name, double ours, double reference, const char* unit) {
    // A NaN reference still prints a line, with a ratio of nan.
    std::printf("result %s: ours %.3f %s reference %.3f %s ratio %.3f\n", name, ours, unit, reference, unit,
                ours / reference);
    // Output to a pipe or file is buffered in blocks, so without the flush a result could stay
    // unseen while the next measurement runs.
    std::fflush(stdout);
}

// Runs the event loop until `condition` holds or `limit` passes, asleep between events: a loop of
// Looked at every 20 ms: the checks run while the reader's processor time is counted.
void waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    bench::waitFor(condition, limit, std::chrono::milliseconds(20));
}

// Scrolls `list` from top to bottom by `scrollStep` a frame; the intervals between the frames shown.
std::vector<double> scroll(QQuickView& view, QQuickItem* list) {
    std::vector<double> frames;
    Clock::time_point last{};
    bool done = false;
    int settling = 10;
    // The threaded render loop emits frameSwapped on its own thread. Naming the view as context
    // runs the lambda on the view's thread, where it may touch the list and these locals without a
    // lock.
    QMetaObject::Connection connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const auto now = Clock::now();
        // The first ten swaps only set the time of the last frame, so the cost of the first layout
        // stays out of the samples. The eleventh records the first interval and makes the first
        // step.
        if (settling > 0) {
            --settling;
        } else {
            if (last != Clock::time_point{})
                frames.push_back(milliseconds(now - last));
            // Read again on every frame, because the content height and origin can change as rows
            // are created. With a content height of 5000, origin 0, bottom margin 20 and height
            // 800, the end is 4220.
            const double end = list->property("contentHeight").toDouble() + list->property("originY").toDouble() +
                               list->property("bottomMargin").toDouble() - list->height();
            const double y = list->property("contentY").toDouble();
            // The step below is clamped to the end, so a list at 4200 of 4220 moves to 4220 and
            // the next swap finishes here. The half pixel absorbs rounding.
            if (y >= end - 0.5) {
                done = true;
                return;
            }
            list->setProperty("contentY", std::min(end, y + scrollStep));
        }
        last = now;
        // Each frame asks for the next one. Without this an idle view would stop swapping and the
        // loop below would sleep on.
        view.update();
    });
    view.update();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The lambda refers to locals of this call while the view lives on and swaps frames during
    // playback, so the connection must end here.
    QObject::disconnect(connection);
    return frames;
}

// The paragraphs as the reference shows them.
void writeRows(const TranscriptPresentation& presentation, const QString& path) {
    QJsonArray rows;
    for (const auto& paragraph : presentation.paragraphs)
        rows.append(QJsonObject{{"name", QString::fromStdString(paragraph.name)},
                                {"time", QString::fromStdString(TranscriptDocument::timestamp(paragraph.start()))},
                                {"text", QString::fromStdString(paragraph.text())}});
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// The reference's p95 frame time, or NaN when it said nothing readable.
double referenceScroll(const QString& rowsPath, QString& summary) {
    QProcess qml;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt 6 refuses XMLHttpRequest on local files unless this is set. The rest of the environment
    // is passed on, so the child draws on the same display.
    environment.insert(QStringLiteral("QML_XHR_ALLOW_FILE_READ"), QStringLiteral("1"));
    qml.setProcessEnvironment(environment);
    // QML console output goes to stderr, so both streams are merged before the output is searched
    // for the frame line.
    qml.setProcessChannelMode(QProcess::MergedChannels);
    qml.start(QStringLiteral("/usr/lib/qt6/bin/qml"), {QStringLiteral(BENCH_READER_PLAIN_ROWS), QStringLiteral("--"), rowsPath});
    // Ten minutes, in milliseconds. False also covers a program that could not start; the second
    // wait collects the killed child.
    if (!qml.waitForFinished(600'000)) {
        qml.kill();
        qml.waitForFinished();
        return std::nan("");
    }
    const QString output = QString::fromLocal8Bit(qml.readAll());
    // From "frames 1200 p95 17.2 p50 16.6" the second capture, 17.2, is returned, and the whole
    // match becomes the summary.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("frames (\\d+) p95 ([0-9.]+) p50 ([0-9.]+)")).match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "reader: the qml runtime said: %s\n", qPrintable(output));
        return std::nan("");
    }
    summary = match.captured(0);
    return match.captured(2).toDouble();
}

void writeFile(const std::filesystem::path& path) {
    platform::AacFileWriter writer(path, 48000, 48000);
    std::vector<float> block(48000);
    for (int second = 0; second < static_cast<int>(fileSeconds); ++second) {
        // The tone steps through 300 to 600 Hz in a cycle of seven seconds; second 8 has 350 Hz. A
        // whole number of hertz fits whole waves into each one-second block, so the blocks join
        // without a jump.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (300 + second % 7 * 50) * static_cast<double>(i) / 48000));
        writer.write(block.data(), block.size());
    }
    writer.close();
}

// Processor seconds per second of ffplay playing the file at rate 2 from 30 s.
double ffplayLoad(const test::TestPulseDaemon& daemon, const std::filesystem::path& file) {
    // The start at 30 s and the tempo of 2 must match the seek and rate that main gives the
    // controller. The path is absolute because posix_spawn does not search PATH.
    std::vector<std::string> arguments = {"/usr/bin/ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet",
                                          "-ss", "30", "-af", "atempo=2", file.string()};
    std::vector<char*> argv;
    // These pointers lead into the strings of the vector above, which must stay unchanged until
    // the spawn.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string server = "PULSE_SERVER=" + daemon.address();
    std::string home = "HOME=" + daemon.folder().string();
    std::string driver = "SDL_AUDIODRIVER=pulseaudio";
    // The child gets these three variables and nothing else, which points its sound at the bench's
    // daemon and its home at the daemon's folder.
    std::vector<char*> envp = {server.data(), home.data(), driver.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return std::nan("");
    std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
    ::kill(pid, SIGTERM);
    int status = 0;
    // Filled by wait4 for this one child over its whole life, so the start-up of ffplay counts
    // too. Half a second used in ten gives 0.05.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return bench::cpuSeconds(usage) / measuredSeconds;
}

// Sets the flag whether the load succeeds or throws, so the wait in main ends early either way,
// and main then asks the controller whether a file is loaded. The task is taken by value so that
// it lives in the coroutine frame across suspensions.
Task<void> loading(Task<void> task, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const auto presentation = generated();
    std::printf("transcript: %zu lines in %zu paragraphs over %.0f s\n", presentation->utterances.size(),
                presentation->paragraphs.size(), meetingSeconds);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Reader/TranscriptReader.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "reader: %s\n", qPrintable(error.toString()));
        return 1;
    }
    view.resize(900, 800);
    view.show();
    // The property name "model" and the object name "paragraphs" tie this program to the QML file;
    // renaming either there ends the run below.
    auto* reader = view.rootObject()->property("model").value<TranscriptReader*>();
    auto* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("paragraphs"));
    if (!reader || !list) {
        std::fprintf(stderr, "reader: the view has no model or list\n");
        return 1;
    }
    reader->setPresentation(presentation);

    const auto start = Clock::now();
    const std::vector<double> frames = scroll(view, list);
    const double seconds = milliseconds(Clock::now() - start) / 1000;

    // The process id keeps runs at the same time from sharing a file.
    const QString rowsPath = QDir::temp().filePath(QStringLiteral("corvanel-bench-reader-%1.json").arg(::getpid()));
    writeRows(*presentation, rowsPath);
    QString referenceSummary;
    const double referenceP95 = referenceScroll(rowsPath, referenceSummary);
    QFile::remove(rowsPath);
    std::printf("scroll: reader %zu frames in %.1f s, p50 %.2f ms; qml runtime with plain rows: %s\n", frames.size(),
                seconds, percentile(frames, 0.5), qPrintable(referenceSummary));
    result("reader-scroll-p95", percentile(frames, 0.95), referenceP95, "ms");

    // Playing at rate 2 while following.
    test::TestPulseDaemon daemon;
    const auto file = daemon.folder() / "playback.m4a";
    writeFile(file);
    // Locals are destroyed in reverse order, so the controller declared below goes before the
    // server, the defaults, the queue and the daemon.
    QtMainQueue queue;
    UserDefaults defaults(daemon.folder() / "defaults.json");
    auto server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    PlaybackController playback(queue, defaults, [server](const std::filesystem::path& path) -> std::unique_ptr<platform::AudioPlayer> {
        return std::make_unique<platform::FilePlayer>(server, path);
    });
    // Declared outside the block so that it outlives the task group whose task writes to it.
    bool loaded = false;
    {
        TaskGroup tasks(queue);
        tasks.start([&](std::stop_token) { return loading(playback.load(file), &loaded); });
        waitFor([&] { return loaded; }, std::chrono::seconds(60));
    }
    if (!playback.isLoaded()) {
        std::fprintf(stderr, "reader: the playback file did not load\n");
        return 1;
    }
    // Attached only now, so the scroll above ran without a playback controller.
    view.rootObject()->setProperty("playback", QVariant::fromValue<QObject*>(&playback));
    view.rootObject()->setProperty("isSeekable", true);
    playback.setRate(2);
    playback.seek(30, true);
    playback.play();
    waitFor([] { return false; }, std::chrono::seconds(1)); // the first scroll settles
    std::printf("measuring playback at rate 2 for %.0f s\n", measuredSeconds);
    std::fflush(stdout);
    // Taken after the settling second, so loading, seeking and starting playback are not counted.
    const double before = bench::processSeconds();
    const auto playStart = Clock::now();
    int scrolls = 0;
    QObject::connect(reader, &TranscriptReader::springRequested, [&] { ++scrolls; });
    int framesShown = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { ++framesShown; });
    // The condition ends the wait after ten seconds; the limit of fifteen is only a backstop.
    waitFor([&] { return Clock::now() - playStart >= std::chrono::duration<double>(measuredSeconds); },
            std::chrono::seconds(static_cast<int>(measuredSeconds) + 5));
    // Divided by the time that really passed, since the 20 ms polling can overshoot: 0.42 s used
    // over 10.02 s gives about 0.042.
    const double ours = (bench::processSeconds() - before) / bench::secondsSince(playStart);
    // The frame count and the following state are read before the pause, so that pausing cannot
    // alter them.
    const int framesWhilePlaying = framesShown;
    const bool followed = reader->followsPlayback();
    // Our player must be quiet before ffplay starts on the same sound server.
    playback.pause();
    const double reference = ffplayLoad(daemon, file);
    std::printf("playing at rate 2 for %.0f s: the reader followed %d paragraph changes (still following: %s) "
                "and drew %d frames\n",
                measuredSeconds, scrolls, followed ? "yes" : "no", framesWhilePlaying);
    // Seconds per second become milliseconds per second, so 0.042 is shown as 42.
    result("reader-play-cpu", ours * 1000, reference * 1000, "ms/s");
    return 0;
}
