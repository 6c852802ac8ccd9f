#include "Corvanel/Live/LiveTranscriptModel.h"

#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/TrimmedText.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanel {

namespace {

// The presentation of nothing: what the transcript shows before its first build.
std::shared_ptr<const TranscriptPresentation> emptyPresentation() {
    TranscriptPresentation::Options options;
    options.defaultNames = defaultSpeakerNames(std::nullopt);
    return std::make_shared<const TranscriptPresentation>(TranscriptDocument{}, options);
}

std::vector<Utterance> byStart(std::vector<Utterance> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance& a, const Utterance& b) { return a.start < b.start; });
    return lines;
}

QVariant partsValue(const std::vector<LiveText::Part>& parts) {
    QVariantList list;
    for (const LiveText::Part& part : parts)
        list.push_back(QVariantMap{{"text", QString::fromStdString(part.text)}, {"isSettled", part.isSettled}});
    return list;
}

} // namespace

LiveTranscriptModel::LiveTranscriptModel(Style style, Background background, QObject* parent)
    : RowListModel<LiveTranscriptRow>(parent), style_(style), background_(std::move(background)) {
    if (!background_)
        background_ = [this](std::function<void()> work) { threads_.run(std::move(work)); };
    built_.presentation = emptyPresentation();
    // The first build is requested as the transcript first shows, with no lines or with the lines so far.
    rebuildIfKeyChanged();
}

LiveTranscriptModel::~LiveTranscriptModel() = default;

void LiveTranscriptModel::setCaptions(LiveCaptions* captions) {
    if (captions == captions_.data() && (captions || connections_.empty()))
        return;
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
    captions_ = captions;
    if (captions) {
        auto changed = [this] { captionsChanged(); };
        connections_ = {connect(captions, &LiveCaptions::linesChanged, this, changed),
                        connect(captions, &LiveCaptions::inProgressChanged, this, changed),
                        connect(captions, &LiveCaptions::stateChanged, this, changed),
                        connect(captions, &LiveCaptions::speakersChanged, this, changed),
                        connect(captions, &LiveCaptions::speakerRevisionChanged, this, changed),
                        connect(captions, &LiveCaptions::inProgressSpeakerChanged, this, changed),
                        connect(captions, &QObject::destroyed, this, [this] { setCaptions(nullptr); })};
    }
    captionsChanged();
}

void LiveTranscriptModel::followSession(SessionController& session) {
    QPointer<SessionController> controller(&session);
    auto followRecording = [this, controller] {
        if (!controller)
            return;
        disconnect(pausesConnection_);
        RecordingSession* recording = controller->recording();
        if (recording)
            pausesConnection_ = connect(recording, &RecordingSession::livePausesChanged, this,
                                        [this, recording] { setPauses(recording->livePauses()); });
        pauses_ = recording ? recording->livePauses() : std::vector<Meeting::Pause>{};
        setCaptions(recording ? &recording->captions : nullptr);
    };
    connect(&session, &SessionController::recordingChanged, this, followRecording);
    connect(&session, &SessionController::yourNameChanged, this,
            [this, controller] { setYourName(controller ? controller->yourName() : std::nullopt); });
    yourName_ = session.yourName();
    followRecording();
}

void LiveTranscriptModel::setYourName(std::optional<std::string> name) {
    if (name == yourName_)
        return;
    yourName_ = std::move(name);
    captionsChanged();
}

void LiveTranscriptModel::setPauses(std::vector<Meeting::Pause> pauses) {
    if (pauses == pauses_)
        return;
    pauses_ = std::move(pauses);
    captionsChanged();
}

void LiveTranscriptModel::setFollowsLive(bool follows) {
    if (follows == followsLive_)
        return;
    followsLive_ = follows;
    emit followsLiveChanged();
}

std::string LiveTranscriptModel::rebuildKey() const {
    const std::size_t lines = captions_ ? captions_->lines().size() : 0;
    const std::int64_t revision = captions_ ? captions_->speakerRevision() : 0;
    const std::size_t pauses = captions_ ? pauses_.size() : 0;
    return std::to_string(lines) + "-" + std::to_string(revision) + "-" + yourName_.value_or("") + "-" +
           std::to_string(pauses);
}

std::size_t LiveTranscriptModel::firstLine(std::size_t lineCount) const {
    if (style_ == Style::page)
        return 0;
    if (!followsLive_)
        return std::min(lineCount, built_.first);
    const auto n = static_cast<std::int64_t>(lineCount);
    return static_cast<std::size_t>(std::max<std::int64_t>((n - 80) / 40 * 40, 0));
}

int LiveTranscriptModel::recentStart(std::size_t paragraphs) {
    const auto n = static_cast<int>(paragraphs);
    return std::max((n - 20) / 20 * 20, 0);
}

std::vector<QString> LiveTranscriptModel::paragraphIDs(const std::vector<TranscriptPresentation::Paragraph>& paragraphs) {
    std::vector<QString> ids;
    ids.reserve(paragraphs.size());
    std::map<QString, int> seen;
    for (const TranscriptPresentation::Paragraph& paragraph : paragraphs) {
        QString id = QString(paragraph.source == AudioSource::system ? "system" : "microphone") + "@" +
                     QString::number(std::llround(paragraph.start() * 100));
        const int repeats = seen[id]++;
        ids.push_back(repeats == 0 ? id : id + "#" + QString::number(repeats));
    }
    return ids;
}

std::vector<TranscriptPresentation::Paragraph> LiveTranscriptModel::liveParagraphs() const {
    const TranscriptPresentation& presentation = *built_.presentation;
    if (!captions_)
        return presentation.paragraphs;
    const std::vector<Utterance>& lines = captions_->lines();
    const std::size_t n = lines.size();

    std::size_t tailStart = built_.count;
    if (tailStart == 0)
        tailStart = style_ == Style::page ? 0 : (n > 80 ? n - 80 : 0);
    std::vector<Utterance> tail;
    if (n >= tailStart)
        tail.assign(lines.begin() + static_cast<std::ptrdiff_t>(tailStart), lines.end());

    std::vector<Utterance> inProgress;
    for (const auto& [source, line] : captions_->inProgress())
        if (!trimmedText(line.text).empty())
            inProgress.push_back(line);
    inProgress = byStart(std::move(inProgress));

    LiveLines::LiveSpeakers speakers = captions_->speakers();
    if (const std::optional<LiveCaptions::LiveSpeaker>& speaker = captions_->inProgressSpeaker())
        for (const Utterance& line : inProgress)
            if (line.source == AudioSource::system)
                speakers[line.id] = *speaker;

    tail.insert(tail.end(), inProgress.begin(), inProgress.end());

    // Voices first heard since the build get their colour at once, before the next build names them.
    std::map<std::string, std::string> speakerIDs = built_.speakers;
    std::map<SpeakerID, SpeakerInfo> newSpeakers;
    for (const Utterance& line : byStart(tail)) {
        auto live = speakers.find(line.id);
        if (live == speakers.end() || speakerIDs.count(live->second.id))
            continue;
        const std::string id = "live-" + live->second.id;
        speakerIDs.emplace(live->second.id, id);
        newSpeakers[SpeakerID{id}] = SpeakerInfo{live->second.name, static_cast<std::int64_t>(speakerIDs.size())};
    }

    std::optional<LiveLines::Remote> lastRemote = built_.lastRemote;
    const std::vector<Utterance> resolved = LiveLines::resolveSpeakers(std::move(tail), speakers, speakerIDs, lastRemote);
    return presentation.paragraphsAppending(resolved, newSpeakers);
}

std::set<UUID> LiveTranscriptModel::unfinishedLines() const {
    std::set<UUID> ids;
    if (captions_)
        for (const auto& [source, line] : captions_->inProgress())
            ids.insert(line.id);
    return ids;
}

LiveTranscriptModel::Placeholder LiveTranscriptModel::placeholderState() const {
    return captions_ ? captions_->state() : Placeholder::inactive;
}

void LiveTranscriptModel::captionsChanged() {
    rebuildIfKeyChanged();
    updatePlaceholder();
    scheduleRows();
}

void LiveTranscriptModel::scheduleRows() {
    if (std::exchange(rowsPending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (rowsPending_)
                updateRows();
        },
        Qt::QueuedConnection);
}

void LiveTranscriptModel::rebuildIfKeyChanged() {
    std::string key = rebuildKey();
    if (hasRequestedBuild_ && key == builtKey_)
        return;
    hasRequestedBuild_ = true;
    builtKey_ = std::move(key);
    const std::uint64_t generation = ++generation_;

    const std::vector<Utterance> lines = captions_ ? captions_->lines() : std::vector<Utterance>{};
    const std::size_t first = firstLine(lines.size());
    LiveLines live(lines, first, captions_ ? captions_->speakers() : LiveLines::LiveSpeakers{});
    TranscriptPresentation::Options options;
    options.chineseScript = preferredChineseScript();
    options.defaultNames = defaultSpeakerNames(yourName_);
    options.pauses = captions_ ? pauses_ : std::vector<Meeting::Pause>{};

    Built next;
    next.count = lines.size();
    next.first = first;
    next.speakers = std::move(live.speakerIDs);
    next.lastRemote = live.lastRemote;
    QPointer<LiveTranscriptModel> self(this);
    background_([self, generation, next = std::move(next), document = std::move(live.document),
                 options = std::move(options)]() mutable {
        next.presentation = std::make_shared<const TranscriptPresentation>(document, options);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, next = std::move(next)]() mutable {
                if (self)
                    self->land(generation, std::move(next));
            },
            Qt::QueuedConnection);
    });
}

void LiveTranscriptModel::land(std::uint64_t generation, Built built) {
    // A newer key started another build: this one would show what is no longer so.
    if (generation != generation_)
        return;
    built_ = std::move(built);
    updateRows();
    emit builtChanged();
}

void LiveTranscriptModel::updateRows() {
    rowsPending_ = false;
    const std::vector<TranscriptPresentation::Paragraph> paragraphs = liveParagraphs();
    const std::vector<QString> ids = paragraphIDs(paragraphs);
    const int start = recentStart(paragraphs.size());
    const std::set<UUID> unfinished = unfinishedLines();
    const std::set<UUID> none;

    std::vector<LiveTranscriptRow> next;
    next.reserve(paragraphs.size());
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const bool isRecent = static_cast<int>(index) >= start;
        next.push_back({ids[index], LiveParagraph(paragraphs[index], isRecent ? unfinished : none), isRecent});
    }
    replaceRows(std::move(next));

    if (start != recentStart_) {
        recentStart_ = start;
        emit recentStartChanged();
    }
}

void LiveTranscriptModel::updatePlaceholder() {
    const Placeholder placeholder = placeholderState();
    if (placeholder != placeholder_) {
        placeholder_ = placeholder;
        emit placeholderChanged();
    }
}

std::optional<LiveTranscriptModel::TailChange> LiveTranscriptModel::measureTail(QSizeF size, double bottom) {
    const Tail tail{size, bottom, recentStart_, built_.first};
    const std::optional<Tail> old = std::exchange(tail_, tail);
    if (!old || *old == tail || old->start != tail.start || old->first != tail.first)
        return std::nullopt;
    return TailChange{old->size, tail.size, old->bottom};
}

QVariant LiveTranscriptModel::tailMeasured(double width, double height, double bottom) {
    const std::optional<TailChange> change = measureTail(QSizeF(width, height), bottom);
    if (!change)
        return {};
    return QVariantMap{{"oldWidth", change->oldSize.width()},
                       {"oldHeight", change->oldSize.height()},
                       {"newWidth", change->newSize.width()},
                       {"newHeight", change->newSize.height()},
                       {"oldBottom", change->oldBottom}};
}

QString LiveTranscriptModel::placeholder() const {
    switch (placeholder_) {
    case Placeholder::preparing: return QStringLiteral("preparing");
    case Placeholder::unavailable: return QStringLiteral("unavailable");
    case Placeholder::inactive:
    case Placeholder::ready: break;
    }
    return QStringLiteral("listening");
}

QString LiveTranscriptModel::placeholderTitle() const {
    return placeholder_ == Placeholder::unavailable ? tr("Recording continues") : tr("Listening…");
}

QString LiveTranscriptModel::placeholderSymbol() const {
    return placeholder_ == Placeholder::unavailable ? QStringLiteral("waveform") : QStringLiteral("captions.bubble");
}

QString LiveTranscriptModel::placeholderMessage() const {
    switch (placeholder_) {
    case Placeholder::preparing: return tr("Live captions appear here in a moment.");
    case Placeholder::unavailable: return tr("The full transcript is written when you stop.");
    case Placeholder::inactive:
    case Placeholder::ready: break;
    }
    return tr("Speech appears here as people talk.");
}

QVariant LiveTranscriptModel::data(const QModelIndex& index, int role) const {
    const LiveTranscriptRow* row = rowAt(index);
    if (!row)
        return {};
    const LiveParagraph& paragraph = row->paragraph;
    switch (role) {
    case keyRole: return row->key;
    case nameRole: return QString::fromStdString(paragraph.name);
    case colorIndexRole: return paragraph.colorIndex ? QVariant(qint64(*paragraph.colorIndex)) : QVariant();
    case startRole: return paragraph.start;
    case continuesSpeakerRole: return paragraph.continuesSpeaker;
    case isAsideRole: return paragraph.isAside;
    case partsRole: return partsValue(paragraph.parts);
    case pauseBeforeRole:
        if (!paragraph.pauseBefore)
            return {};
        return QVariantMap{{"at", paragraph.pauseBefore->at}, {"duration", paragraph.pauseBefore->duration}};
    case isRecentRole: return row->isRecent;
    default: return {};
    }
}

QHash<int, QByteArray> LiveTranscriptModel::roleNames() const {
    return {{keyRole, "key"},
            {nameRole, "name"},
            {colorIndexRole, "colorIndex"},
            {startRole, "start"},
            {continuesSpeakerRole, "continuesSpeaker"},
            {isAsideRole, "isAside"},
            {partsRole, "parts"},
            {pauseBeforeRole, "pauseBefore"},
            {isRecentRole, "isRecent"}};
}

} // namespace corvanel
