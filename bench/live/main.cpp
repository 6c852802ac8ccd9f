// The live transcript at the end of a 2-hour call, in the recording page's LiveTranscript.qml over a
// LiveTranscriptModel reading the recording's captions as the page's does (the captions written as the
// session controller writes them: a line's words so far 5 times a second, then the finished line, and for
// the other side of the call the voice found for it):
// - p95 from a write to the captions to the first frame painted after the model took it in;
// - the main thread's processor time per second;
// beside the qml runtime (qml-qt6) appending the same lines to a ListModel in a plain ListView of Text rows
// (PlainCaptions.qml), their words changed at the same times.
//
// Two hours at speech rate do not fit in a run: the call's first part is delivered at a line a frame (or
// every 50 ms, when no frame comes), so that the transcript reaches a 2-hour call's size, and only its last
// `minutes` (default 4) are played and measured at speech rate. Both views draw on the X server the run script starts, one after the other.
//
//   bench/run live [minutes] [hours]
#include "Corvanel/Live/LiveFollow.h"
#include "Corvanel/Live/LiveTranscriptModel.h"
#include "Corvanel/Session/LiveCaptions.h"
#include "bench/common/CpuTime.h"
#include "bench/common/Harness.h"
#include "bench/common/QtWait.h"

#include <QDir>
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
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;
using bench::percentile;

// The call's length; a second argument makes it shorter, for trying the benchmark out.
double callSeconds = 2 * 3600;
constexpr double wordsPerSecond = 2.5; // 150 words a minute
constexpr double heardInterval = 0.2;  // the line in progress shown again 5 times a second

// One finished line of the call. The microphone is the user; the other side has three voices.
struct CallLine {
    AudioSource source;
    int voice = 0;
    double start = 0;
    double end = 0;
    std::string text;
};

// Turns of one to three lines taking turns between the two sides, each line 4 to 24 words at speech rate;
// the same call on every run.
std::vector<CallLine> generatedCall() {
    static const char* words[] = {"we", "should", "look", "at", "the", "budget", "again", "before", "March",
                                  "because", "design", "review", "needs", "more", "time", "and", "I", "think", "that",
                                  "release", "plan", "is", "fine", "for", "now", "but", "let", "us", "check",
                                  "numbers", "with", "Anna", "tomorrow", "customers", "asked", "about", "pricing"};
    std::mt19937_64 random(11);
    std::vector<CallLine> lines;
    double at = 1;
    bool system = false;
    while (at < callSeconds) {
        const int voice = static_cast<int>(random() % 3);
        for (int turn = 1 + static_cast<int>(random() % 3); turn > 0 && at < callSeconds; --turn) {
            const int count = 4 + static_cast<int>(random() % 21);
            std::string text;
            for (int word = 0; word < count; ++word)
                text += std::string(word ? " " : "") + words[random() % std::size(words)];
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            text += ".";
            const double end = at + count / wordsPerSecond;
            lines.push_back(CallLine{system ? AudioSource::system : AudioSource::microphone, voice, at, end, text});
            at = end + 0.4;
        }
        at += 0.6;
        system = !system;
    }
    return lines;
}

QString shownName(const CallLine& line) {
    return line.source == AudioSource::microphone ? QStringLiteral("You") : QStringLiteral("Speaker %1").arg(line.voice + 1);
}

// What the captions are told, at its time in the call.
struct Write {
    enum class Kind { heard, finished, voice };
    double at = 0;
    Kind kind = Kind::heard;
    std::size_t line = 0;
    std::string text;
};

// The writes of the lines from `first` on: the words heard so far every 0.2 s (cut inside a word, as a
// line is heard, never at a space, so that each shows something new), the finished line at its end, and
// half a second later the voice of a line from the other side.
std::vector<Write> writesOf(const std::vector<CallLine>& lines, std::size_t first) {
    std::vector<Write> writes;
    for (std::size_t index = first; index < lines.size(); ++index) {
        const CallLine& line = lines[index];
        for (double at = line.start + heardInterval; at < line.end - 1e-9; at += heardInterval) {
            auto cut = static_cast<std::size_t>(std::lround(line.text.size() * (at - line.start) / (line.end - line.start)));
            cut = std::clamp<std::size_t>(cut, 1, line.text.size());
            while (cut < line.text.size() && line.text[cut - 1] == ' ')
                ++cut;
            writes.push_back(Write{at, Write::Kind::heard, index, line.text.substr(0, cut)});
        }
        writes.push_back(Write{line.end, Write::Kind::finished, index, line.text});
        if (line.source == AudioSource::system)
            writes.push_back(Write{line.end + 0.5, Write::Kind::voice, index, {}});
    }
    std::stable_sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) { return a.at < b.at; });
    return writes;
}

Utterance utterance(const CallLine& line, const std::string& text, double end, bool isFinal) {
    Utterance made;
    made.id = UUID::random(); // the session gives every version of a line in progress an id of its own
    made.source = line.source;
    made.speaker = line.source == AudioSource::microphone ? std::optional(SpeakerID::you()) : std::nullopt;
    made.text = text;
    made.start = line.start;
    made.end = end;
    made.isFinal = isFinal;
    return made;
}

void apply(LiveCaptions& captions, const CallLine& line, const Write& write) {
    switch (write.kind) {
    case Write::Kind::heard: captions.showInProgress(utterance(line, write.text, write.at, false)); break;
    case Write::Kind::finished:
        captions.clearInProgress(line.source);
        captions.appendLine(utterance(line, write.text, line.end, true));
        break;
    case Write::Kind::voice: captions.assignVoice(line.voice, line.source, line.start, line.end); break;
    }
}

// Processor seconds a thread of a process has run, from the scheduler's nanosecond count.
double threadSeconds(pid_t process, pid_t thread) {
    std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/schedstat");
    double nanoseconds = std::nan("");
    file >> nanoseconds;
    return nanoseconds / 1e9;
}

// User and system seconds of a whole process, threads that ended included.
double processSeconds(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nan("");
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2))
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13)
        return std::nan("");
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

using bench::waitFor;

struct Figures {
    std::size_t writes = 0;
    std::vector<double> latencies; // ms
    int frames = 0;
    double seconds = 0;
    double mainSeconds = 0;    // the main thread's processor time over the stretch
    double processSeconds = 0; // every thread's
};

void printSide(const char* side, const Figures& figures) {
    std::printf("%s: %zu of %zu writes shown, p50 %.2f ms p95 %.2f ms; %d frames in %.1f s; main thread %.1f ms/s, "
                "process %.1f ms/s\n",
                side, figures.latencies.size(), figures.writes, percentile(figures.latencies, 0.5),
                percentile(figures.latencies, 0.95), figures.frames, figures.seconds,
                figures.mainSeconds / figures.seconds * 1000, figures.processSeconds / figures.seconds * 1000);
}

// A write is shown when the first frame synchronised after the model took it in is swapped: `afterAnimating`
// comes on this thread just before a frame's synchronisation, which takes every row changed before it; the
// swap is heard on this thread too, as the qml runtime's view hears it, so that both sides time alike.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow& window) {
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] { inFrame_ = applied_.size(); });
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            if (!measuring)
                return;
            ++frames;
            const auto now = Clock::now();
            for (std::size_t index = reported_; index < inFrame_; ++index)
                if (changed_[index])
                    latencies.push_back(milliseconds(now - applied_[index]));
            reported_ = std::max(reported_, inFrame_);
        });
    }
    // A write is taken in once the model has made its rows, which it does on the next turn of the event
    // loop: a call queued after the write runs after that. Writes that changed no row are not counted.
    void wrote(LiveTranscriptModel& model, Clock::time_point at) {
        const int before = modelChanges;
        QMetaObject::invokeMethod(&model, [this, at, before] {
            applied_.push_back(at);
            changed_.push_back(modelChanges != before);
        }, Qt::QueuedConnection);
    }
    bool measuring = false;
    int modelChanges = 0;
    int frames = 0;
    std::vector<double> latencies;

private:
    std::vector<Clock::time_point> applied_;
    std::vector<bool> changed_;
    std::size_t inFrame_ = 0;
    std::size_t reported_ = 0;
};

Figures measureOurs(QQmlEngine& engine, const std::vector<CallLine>& lines, std::size_t first,
                    const std::vector<Write>& writes) {
    Figures figures;
    LiveCaptions captions(LiveCaptions::State::ready);
    captions.markReady(AudioSource::microphone);
    captions.markReady(AudioSource::system);
    LiveTranscriptModel model(LiveTranscriptModel::Style::page);
    model.setCaptions(&captions);

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 800);
    view.setInitialProperties({{"transcript", QVariant::fromValue<QObject*>(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Live/LiveTranscript.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "live: %s\n", qPrintable(error.toString()));
        std::exit(1);
    }
    FrameClock clock(view);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(&model, signal, [&clock] { ++clock.modelChanges; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&clock] { ++clock.modelChanges; });
    int swapped = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&swapped] { ++swapped; });
    view.show();
    waitFor([] { return false; }, std::chrono::milliseconds(1000)); // the view counts as shown after 0.4 s

    // The first part of the call, a line a frame.
    const auto filling = Clock::now();
    for (std::size_t index = 0; index < first; ++index) {
        const CallLine& line = lines[index];
        apply(captions, line, Write{line.end, Write::Kind::finished, index, line.text});
        if (line.source == AudioSource::system)
            apply(captions, line, Write{line.end, Write::Kind::voice, index, {}});
        // Past a few hundred rows many a line brings no frame: the next one goes after 50 ms anyway.
        const int before = swapped;
        waitFor([&] { return swapped > before; }, std::chrono::milliseconds(50));
        if ((index + 1) % 200 == 0) {
            std::printf("ours: %zu lines delivered in %.1f s\n", index + 1, bench::secondsSince(filling));
            std::fflush(stdout);
        }
    }
    const bool built = waitFor([&] { return model.built().count == first; }, std::chrono::milliseconds(60'000));
    const double filled = bench::secondsSince(filling);
    auto* follow = view.rootObject()->property("follow").value<QObject*>();
    const bool followed = follow && follow->property("followsLive").toBool();
    // Lines this fast can leave the view away from the end, with Jump to Live shown: it is pressed, as a
    // user would, so that the stretch is timed on a view that follows the end.
    if (follow && !followed)
        QMetaObject::invokeMethod(follow, "jumpToLive");
    waitFor([] { return false; }, std::chrono::milliseconds(2000));
    std::printf("ours: the first %zu lines delivered in %.1f s (built: %s), %d rows; following the end: %s%s\n",
                first, filled, built ? "yes" : "no", model.rowCount(), followed ? "yes" : "no",
                followed ? "" : follow->property("followsLive").toBool() ? ", after Jump to Live: yes"
                                                                         : ", after Jump to Live: no");
    std::fflush(stdout);

    // The last stretch at speech rate.
    const pid_t self = ::getpid();
    const pid_t mainThread = static_cast<pid_t>(::gettid());
    const double stretchStart = writes.front().at - heardInterval;
    const double mainBefore = threadSeconds(self, mainThread);
    const double processBefore = bench::processSeconds();
    const auto start = Clock::now();
    clock.measuring = true;
    // How the follow state glides over the stretch: a glide begun shows as the translation rising.
    int glides = 0;
    double glidingSeconds = 0;
    std::optional<Clock::time_point> glidingSince;
    double lastTranslation = 0;
    auto* following = qobject_cast<LiveFollow*>(follow);
    QMetaObject::Connection glideWatch;
    if (following)
        glideWatch = QObject::connect(following, &LiveFollow::translationChanged, [&] {
            if (following->translation() > lastTranslation)
                ++glides;
            lastTranslation = following->translation();
            if (following->isGliding() && !glidingSince)
                glidingSince = Clock::now();
            if (!following->isGliding() && glidingSince) {
                glidingSeconds += bench::secondsSince(*glidingSince);
                glidingSince.reset();
            }
        });
    std::size_t next = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QEventLoop loop;
    std::function<void()> schedule = [&] {
        if (next >= writes.size()) {
            loop.quit();
            return;
        }
        const double due = (writes[next].at - stretchStart) * 1000 - milliseconds(Clock::now() - start);
        timer.start(std::max(0, static_cast<int>(std::ceil(due))));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        while (next < writes.size() && (writes[next].at - stretchStart) * 1000 <= milliseconds(Clock::now() - start)) {
            const Write& write = writes[next++];
            apply(captions, lines[write.line], write);
            if (write.kind != Write::Kind::voice) {
                ++figures.writes;
                clock.wrote(model, Clock::now());
            }
        }
        schedule();
    });
    schedule();
    loop.exec();
    figures.seconds = bench::secondsSince(start);
    figures.mainSeconds = threadSeconds(self, mainThread) - mainBefore;
    figures.processSeconds = bench::processSeconds() - processBefore;
    QObject::disconnect(glideWatch);
    if (glidingSince)
        glidingSeconds += bench::secondsSince(*glidingSince);
    std::printf("ours: %d glides begun in the stretch, gliding %.0f%% of it\n", glides,
                100 * glidingSeconds / figures.seconds);
    waitFor([] { return false; }, std::chrono::milliseconds(1000)); // the last writes' frames
    clock.measuring = false;
    figures.latencies = clock.latencies;
    figures.frames = clock.frames;
    std::printf("ours: %d rows at the end, following the end: %s\n", model.rowCount(),
                follow && follow->property("followsLive").toBool() ? "yes" : "no");
    return figures;
}

// The reference's call: its first part as rows, and the writes of its stretch at their times from the
// stretch's start.
void writeCall(const std::vector<CallLine>& lines, std::size_t first, const std::vector<Write>& writes,
               const QString& path) {
    QJsonArray rows;
    for (std::size_t index = 0; index < first; ++index)
        rows.append(QJsonObject{{"name", shownName(lines[index])}, {"text", QString::fromStdString(lines[index].text)}});
    QJsonArray timed;
    const double stretchStart = writes.front().at - heardInterval;
    for (const Write& write : writes)
        if (write.kind != Write::Kind::voice)
            timed.append(QJsonObject{{"at", write.at - stretchStart},
                                     {"row", static_cast<int>(write.line)},
                                     {"name", shownName(lines[write.line])},
                                     {"text", QString::fromStdString(write.text)}});
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(QJsonObject{{"first", rows}, {"writes", timed}}).toJson(QJsonDocument::Compact));
}

// The qml runtime playing the same call; its processor times are read as it starts and ends its stretch.
bool measureReference(const QString& callPath, double limitSeconds, Figures& figures, QString& said) {
    QProcess qml;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QML_XHR_ALLOW_FILE_READ"), QStringLiteral("1"));
    qml.setProcessEnvironment(environment);
    qml.setProcessChannelMode(QProcess::MergedChannels);
    qml.start(QStringLiteral("/usr/lib/qt6/bin/qml"),
              {QStringLiteral(BENCH_LIVE_PLAIN_CAPTIONS), QStringLiteral("--"), callPath});
    if (!qml.waitForStarted(10'000))
        return false;
    const auto pid = static_cast<pid_t>(qml.processId());
    QByteArray output;
    double mainBefore = 0, processBefore = 0;
    Clock::time_point start;
    bool started = false, ended = false;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    while (qml.state() != QProcess::NotRunning && Clock::now() < deadline) {
        if (!qml.waitForReadyRead(1000))
            continue;
        output += qml.readAll();
        if (!started && output.contains("stretch")) {
            started = true;
            mainBefore = threadSeconds(pid, pid);
            processBefore = processSeconds(pid);
            start = Clock::now();
        }
        if (started && !ended && output.contains("qml: end\n")) {
            ended = true;
            figures.seconds = bench::secondsSince(start);
            figures.mainSeconds = threadSeconds(pid, pid) - mainBefore;
            figures.processSeconds = processSeconds(pid) - processBefore;
        }
    }
    if (!qml.waitForFinished(10'000))
        qml.kill();
    qml.waitForFinished();
    output += qml.readAll();
    said = QString::fromLocal8Bit(output);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("writes (\\d+) shown (\\d+) p50 ([0-9.]+) p95 ([0-9.]+) frames (\\d+)")).match(said);
    if (!ended || !match.hasMatch())
        return false;
    figures.writes = match.captured(1).toULongLong();
    const QRegularExpressionMatch latencies = QRegularExpression(QStringLiteral("latencies ([0-9.,]*)")).match(said);
    for (const QString& value : latencies.captured(1).split(u',', Qt::SkipEmptyParts))
        figures.latencies.push_back(value.toDouble());
    figures.frames = match.captured(5).toInt();
    said = match.captured(0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::max(0.25, std::atof(argv[1])) : 4;
    if (argc > 2)
        callSeconds = std::max(minutes * 60 + 60, std::atof(argv[2]) * 3600);
    QGuiApplication application(argc, argv);

    const std::vector<CallLine> lines = generatedCall();
    const double stretchStart = callSeconds - minutes * 60;
    const auto firstStretch = static_cast<std::size_t>(
        std::find_if(lines.begin(), lines.end(), [&](const CallLine& line) { return line.start >= stretchStart; }) -
        lines.begin());
    const std::vector<Write> writes = writesOf(lines, firstStretch);
    const auto count = [&](Write::Kind kind) {
        return std::count_if(writes.begin(), writes.end(), [&](const Write& write) { return write.kind == kind; });
    };
    std::printf("call: %zu lines over %.0f s at %.1f words a second; the first %zu delivered at a line a frame, "
                "the last %.1f minutes (%zu lines) at speech rate: %td words-so-far writes at 5 Hz, %td finished "
                "lines, %td voices\n",
                lines.size(), callSeconds, wordsPerSecond, firstStretch, minutes, lines.size() - firstStretch,
                count(Write::Kind::heard), count(Write::Kind::finished), count(Write::Kind::voice));
    std::fflush(stdout);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const Figures ours = measureOurs(engine, lines, firstStretch, writes);
    printSide("ours", ours);
    std::fflush(stdout);

    const QString callPath = QDir::temp().filePath(QStringLiteral("corvanel-bench-live-%1.json").arg(::getpid()));
    writeCall(lines, firstStretch, writes, callPath);
    Figures reference;
    QString said;
    const bool measured = measureReference(callPath, minutes * 60 + 120, reference, said);
    QFile::remove(callPath);
    if (!measured) {
        std::fprintf(stderr, "live: the qml runtime said: %s\n", qPrintable(said));
        return 1;
    }
    std::printf("qml runtime with a ListModel of plain rows: %s (its clock counts whole milliseconds)\n",
                qPrintable(said));
    printSide("reference", reference);
    std::printf("goal: within 1.5 times the reference for both\n");
    bench::printResult("live-write-to-frame-p95", percentile(ours.latencies, 0.95),
                       percentile(reference.latencies, 0.95), "ms");
    bench::printResult("live-main-thread-cpu", ours.mainSeconds / ours.seconds * 1000,
                       reference.mainSeconds / reference.seconds * 1000, "ms/s", 1);
    std::fflush(stdout);
    return 0;
}
