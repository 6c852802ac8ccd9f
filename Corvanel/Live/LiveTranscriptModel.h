#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Session/LiveCaptions.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Live/LiveLines.h"
#include "Corvanel/Live/LiveParagraph.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace corvanel {

class SessionController;

// One row of the live transcript: a paragraph under its identifier, and whether it lies in the recent
// block (laid out at once, its unfinished words told apart) or among the settled rows above it.
struct LiveTranscriptRow {
    QString key;
    LiveParagraph paragraph;
    bool isRecent = false;
    bool operator==(const LiveTranscriptRow&) const = default;
};

// The live transcript of a recording as rows of speaker paragraphs.
//
// The expensive part, the presentation of the finished lines, is rebuilt off the main thread only when
// `rebuildKey` changes (the number of lines, the speaker revision, the user's name, the number of pauses);
// a rebuild overtaken by a newer key is dropped when it lands. At every change of the captions the lines
// that arrived since that build and the lines still being heard are laid over it as a cheap tail, and the
// rows are brought up to date by identifier: a new line inserts or changes rows at the end and never
// resets the list, so a view that follows the end keeps its rows. An update makes again only the rows
// whose paragraphs it changed: the build's paragraphs before the one the tail reaches back into are kept
// as they were, so a line in progress costs the rows it touches, not the length of the recording.
//
// Main thread only, except the presentation build.
class LiveTranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording page")
    // The first row of the recent block.
    Q_PROPERTY(int recentStart READ recentStart NOTIFY recentStartChanged)
    // Shown while there are no rows: "listening", "preparing" or "unavailable", with its texts.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderTitle READ placeholderTitle NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderSymbol READ placeholderSymbol NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderMessage READ placeholderMessage NOTIFY placeholderChanged)
    // The floating card builds only the end of a long recording while it follows it.
    Q_PROPERTY(bool followsLive READ followsLive WRITE setFollowsLive NOTIFY followsLiveChanged)

public:
    enum Role {
        keyRole = Qt::UserRole + 1,
        nameRole,
        colorIndexRole, // null without one
        startRole,
        continuesSpeakerRole,
        isAsideRole,
        partsRole,       // [{text, isSettled}]
        pauseBeforeRole, // {at, duration}, null without a pause
        isRecentRole,
    };
    Q_ENUM(Role)

    enum class Style { page, floating };
    using Placeholder = SessionState::LiveCaptionState;

    // The last full build of the finished lines.
    struct Built {
        std::shared_ptr<const TranscriptPresentation> presentation;
        std::size_t count = 0; // lines when it was made; 0 before the first build
        std::size_t first = 0;
        std::map<std::string, std::string> speakers; // live speaker id to transcript speaker id
        std::optional<LiveLines::Remote> lastRemote;
    };

    // The block of recent rows as the view measured it; `bottom` is its lower edge in the scrolled content.
    struct Tail {
        QSizeF size;
        double bottom = 0;
        int start = 0;
        std::size_t first = 0;
        bool operator==(const Tail&) const = default;
    };
    // A measured change of the recent block that the follow state is to hear about.
    struct TailChange {
        QSizeF oldSize;
        QSizeF newSize;
        double oldBottom = 0;
        bool operator==(const TailChange&) const = default;
    };

    // Runs a build's work on some thread other than the main one; tests run it when they choose.
    using Background = std::function<void(std::function<void()> work)>;

    explicit LiveTranscriptModel(Style style = Style::page, Background background = {}, QObject* parent = nullptr);
    ~LiveTranscriptModel() override;

    // --- What the transcript reads; none of the captions means no recording.
    void setCaptions(LiveCaptions* captions);
    void setYourName(std::optional<std::string> name);
    void setPauses(std::vector<Meeting::Pause> pauses);

    // Reads the controller's recording (its captions and pauses) and the user's name from now on.
    void followSession(SessionController& session);

    bool followsLive() const noexcept { return followsLive_; }
    void setFollowsLive(bool follows);

    // --- The rules, as the view uses them.
    std::string rebuildKey() const;
    std::size_t firstLine(std::size_t lineCount) const;
    // The window of eager rows: where the recent block starts among `paragraphs`.
    static int recentStart(std::size_t paragraphs);
    static std::vector<QString> paragraphIDs(const std::vector<TranscriptPresentation::Paragraph>& paragraphs);
    // The paragraphs on screen: the build with the live tail laid over it.
    std::vector<TranscriptPresentation::Paragraph> liveParagraphs() const;
    // The ids of every line still in progress, blank ones included.
    std::set<UUID> unfinishedLines() const;
    Placeholder placeholderState() const;

    // Takes a new measurement of the recent block; a change that is growth or shrinking of the same block
    // (neither its first row nor the build's first line moved) is handed back for the follow state.
    std::optional<TailChange> measureTail(QSizeF size, double bottom);
    Q_INVOKABLE QVariant tailMeasured(double width, double height, double bottom);

    const Built& built() const noexcept { return built_; }
    int recentStart() const noexcept { return recentStart_; }
    QString placeholder() const;
    QString placeholderTitle() const;
    QString placeholderSymbol() const;
    QString placeholderMessage() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const std::vector<LiveTranscriptRow>& rows() const noexcept { return rows_; }

signals:
    void recentStartChanged();
    void placeholderChanged();
    void followsLiveChanged();
    // A rebuild landed (tests wait for it).
    void builtChanged();

private:
    void followCaptions();
    void captionsChanged();
    void rebuildIfKeyChanged();
    void land(std::uint64_t generation, Built built);
    // Rows follow once per turn of the event loop, however many changes the captions made in it: a
    // finished line clears the line in progress and appends itself, and the rows see only the result.
    void scheduleRows();
    void updateRows();
    // The lines laid over the build, in-progress ones last, and the voices first heard among them.
    std::vector<Utterance> liveTail(std::map<SpeakerID, SpeakerInfo>& newSpeakers) const;
    // How many of the build's paragraphs the tail leaves as they are: those before the paragraph of the
    // last built line that starts no later than the tail's earliest line (the rule of `paragraphsAppending`,
    // taken at least as cautiously).
    std::size_t keptParagraphs(const std::vector<Utterance>& tail) const;
    // Rows from `from` on become `next`: rows kept at either end by key change in place, the middle is
    // removed and inserted.
    void replaceRowsFrom(std::size_t from, std::vector<LiveTranscriptRow> next);
    void updatePlaceholder();

    const Style style_;
    Background background_;
    QPointer<LiveCaptions> captions_;
    std::vector<QMetaObject::Connection> connections_;
    QMetaObject::Connection pausesConnection_;
    std::optional<std::string> yourName_;
    std::vector<Meeting::Pause> pauses_;
    bool followsLive_ = true;
    Built built_;
    std::string builtKey_;
    bool hasRequestedBuild_ = false;
    bool rowsPending_ = false;
    std::uint64_t generation_ = 0;
    // The newest build asked for, read by the builds themselves: one overtaken before it starts is cancelled
    // and skips the presentation, which over a long recording costs as much as the recording is long.
    std::shared_ptr<std::atomic<std::uint64_t>> requested_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    int recentStart_ = 0;
    Placeholder placeholder_ = Placeholder::inactive;
    std::optional<Tail> tail_;
    std::vector<LiveTranscriptRow> rows_;
    // What the rows were made from: `rows_[i]` is `paragraphs[i]` under `start` and `unfinished`.
    struct Shown {
        std::uint64_t generation = 0; // of the build they were laid over; 0 for none
        std::size_t kept = 0;         // the build's own paragraphs among them, unchanged
        std::vector<TranscriptPresentation::Paragraph> paragraphs;
        std::set<UUID> unfinished;
        int start = 0;
        // How many rows have each identifier before its "#n", for telling a new row's repeats.
        QHash<QString, int> idCounts;
    } shown_;
    std::uint64_t landed_ = 0;
    // Last: its threads finish before anything they hand results to goes.
    BackgroundThreads threads_;
};

} // namespace corvanel
