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

QString paragraphID(const TranscriptPresentation::Paragraph& paragraph) {
    return QString(paragraph.source == AudioSource::system ? "system" : "microphone") + "@" +
           QString::number(std::llround(paragraph.start() * 100));
}

// The identifier a row's key repeats, without its "#n".
QString repeatedID(const QString& key) {
    const qsizetype mark = key.indexOf(u'#');
    return mark < 0 ? key : key.left(mark);
}

bool holdsAny(const TranscriptPresentation::Paragraph& paragraph, const std::set<UUID>& a, const std::set<UUID>& b) {
    if (a.empty() && b.empty())
        return false;
    return std::any_of(paragraph.segments.begin(), paragraph.segments.end(),
                       [&](const TranscriptPresentation::Segment& segment) {
                           return a.count(segment.id) || b.count(segment.id);
                       });
}

} // namespace

LiveTranscriptModel::LiveTranscriptModel(Style style, Background background, QObject* parent)
    : QAbstractListModel(parent), style_(style), background_(std::move(background)) {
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
        QString id = paragraphID(paragraph);
        const int repeats = seen[id]++;
        ids.push_back(repeats == 0 ? id : id + "#" + QString::number(repeats));
    }
    return ids;
}

std::vector<TranscriptPresentation::Paragraph> LiveTranscriptModel::liveParagraphs() const {
    std::map<SpeakerID, SpeakerInfo> newSpeakers;
    const std::vector<Utterance> tail = liveTail(newSpeakers);
    return built_.presentation->paragraphsAppending(tail, newSpeakers);
}

std::vector<Utterance> LiveTranscriptModel::liveTail(std::map<SpeakerID, SpeakerInfo>& newSpeakers) const {
    if (!captions_)
        return {};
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
    for (const Utterance& line : byStart(tail)) {
        auto live = speakers.find(line.id);
        if (live == speakers.end() || speakerIDs.count(live->second.id))
            continue;
        const std::string id = "live-" + live->second.id;
        speakerIDs.emplace(live->second.id, id);
        newSpeakers[SpeakerID{id}] = SpeakerInfo{live->second.name, static_cast<std::int64_t>(speakerIDs.size())};
    }

    std::optional<LiveLines::Remote> lastRemote = built_.lastRemote;
    return LiveLines::resolveSpeakers(std::move(tail), speakers, speakerIDs, lastRemote);
}

std::size_t LiveTranscriptModel::keptParagraphs(const std::vector<Utterance>& tail) const {
    const TranscriptPresentation& presentation = *built_.presentation;
    if (tail.empty())
        return presentation.paragraphs.size();
    // The earliest of all the tail's lines, blank ones included, is never later than the earliest that
    // survives cleaning; and the fewest paragraphs of every line from the one found on is never more than
    // the paragraph of whichever later line the presentation takes.
    double earliest = tail.front().start;
    for (const Utterance& line : tail)
        earliest = std::min(earliest, line.start);
    std::size_t kept = presentation.paragraphs.size();
    for (std::size_t i = presentation.utterances.size(); i > 0; --i) {
        const Utterance& line = presentation.utterances[i - 1];
        kept = std::min(kept, presentation.paragraphIndex(line.id).value_or(0));
        if (line.start <= earliest)
            return kept;
    }
    return 0;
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
    requested_->store(generation);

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
    background_([self, generation, requested = requested_, next = std::move(next), document = std::move(live.document),
                 options = std::move(options)]() mutable {
        if (requested->load() != generation)
            return;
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
    landed_ = generation;
    updateRows();
    emit builtChanged();
}

void LiveTranscriptModel::updateRows() {
    rowsPending_ = false;
    std::map<SpeakerID, SpeakerInfo> newSpeakers;
    const std::vector<Utterance> tail = liveTail(newSpeakers);
    std::vector<TranscriptPresentation::Paragraph> paragraphs =
        built_.presentation->paragraphsAppending(tail, newSpeakers);
    const std::size_t kept = std::min(keptParagraphs(tail), paragraphs.size());
    const int start = recentStart(paragraphs.size());
    std::set<UUID> unfinished = unfinishedLines();
    const std::set<UUID> none;
    auto made = [&](std::size_t index, QString key) {
        const bool isRecent = static_cast<int>(index) >= start;
        return LiveTranscriptRow{std::move(key), LiveParagraph(paragraphs[index], isRecent ? unfinished : none),
                                 isRecent};
    };

    // Rows before `same` show the build's own paragraphs, as they still are: only those that move into
    // or out of the recent block, or hold a line in progress now or before, are made again.
    std::size_t same = shown_.generation == landed_ && landed_ != 0 ? std::min(kept, shown_.kept) : 0;
    same = std::min(same, rows_.size());
    std::set<std::size_t> remade;
    for (int index = std::min(start, shown_.start); index < std::max(start, shown_.start); ++index)
        if (index >= 0 && static_cast<std::size_t>(index) < same)
            remade.insert(static_cast<std::size_t>(index));
    for (const std::set<UUID>* lines : {&unfinished, &shown_.unfinished})
        for (const UUID& id : *lines)
            if (std::optional<std::size_t> index = built_.presentation->paragraphIndex(id); index && *index < same)
                remade.insert(*index);
    std::vector<int> changed;
    for (std::size_t index : remade) {
        LiveTranscriptRow row = made(index, rows_[index].key);
        if (!(row == rows_[index])) {
            rows_[index] = std::move(row);
            changed.push_back(static_cast<int>(index));
        }
    }

    // The rows from `same` on, under identifiers counted on from the rows before it.
    QHash<QString, int> counts = std::move(shown_.idCounts);
    shown_.idCounts = {};
    for (std::size_t index = same; index < rows_.size(); ++index)
        if (auto found = counts.find(repeatedID(rows_[index].key)); found != counts.end() && --found.value() == 0)
            counts.erase(found);
    std::vector<LiveTranscriptRow> next;
    next.reserve(paragraphs.size() - same);
    for (std::size_t index = same; index < paragraphs.size(); ++index) {
        const QString id = paragraphID(paragraphs[index]);
        const int repeats = counts[id]++;
        QString key = repeats == 0 ? id : id + "#" + QString::number(repeats);
        const bool isRecent = static_cast<int>(index) >= start;
        if (index < rows_.size() && rows_[index].key == key && rows_[index].isRecent == isRecent &&
            paragraphs[index] == shown_.paragraphs[index] && !holdsAny(paragraphs[index], unfinished, shown_.unfinished))
            next.push_back(rows_[index]);
        else
            next.push_back(made(index, std::move(key)));
    }

    for (int row : changed)
        emit dataChanged(index(row), index(row));
    replaceRowsFrom(same, std::move(next));

    shown_ = Shown{landed_, kept, std::move(paragraphs), std::move(unfinished), start, std::move(counts)};
    if (start != recentStart_) {
        recentStart_ = start;
        emit recentStartChanged();
    }
}

void LiveTranscriptModel::replaceRowsFrom(std::size_t from, std::vector<LiveTranscriptRow> next) {
    const std::size_t oldCount = rows_.size() - from;
    std::size_t head = 0;
    while (head < oldCount && head < next.size() && rows_[from + head].key == next[head].key)
        ++head;
    std::size_t tail = 0;
    while (tail < oldCount - head && tail < next.size() - head &&
           rows_[rows_.size() - 1 - tail].key == next[next.size() - 1 - tail].key)
        ++tail;

    std::vector<std::size_t> changed; // positions in `next`
    for (std::size_t offset = 0; offset < head; ++offset)
        if (!(rows_[from + offset] == next[offset]))
            changed.push_back(offset);
    for (std::size_t offset = 0; offset < tail; ++offset)
        if (!(rows_[rows_.size() - 1 - offset] == next[next.size() - 1 - offset]))
            changed.push_back(next.size() - 1 - offset);

    const auto at = [&](std::size_t offset) { return static_cast<int>(from + offset); };
    if (oldCount - head - tail > 0) {
        beginRemoveRows({}, at(head), at(oldCount - tail - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from + head),
                    rows_.begin() + static_cast<std::ptrdiff_t>(from + oldCount - tail));
        endRemoveRows();
    }
    if (next.size() - head - tail > 0) {
        beginInsertRows({}, at(head), at(next.size() - tail - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(from + head),
                     std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(head)),
                     std::make_move_iterator(next.end() - static_cast<std::ptrdiff_t>(tail)));
        endInsertRows();
    }
    for (std::size_t offset : changed) {
        rows_[from + offset] = std::move(next[offset]);
        emit dataChanged(index(at(offset)), index(at(offset)));
    }
}

int LiveTranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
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
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
        index.row() >= static_cast<int>(rows_.size()))
        return {};
    const LiveTranscriptRow* row = &rows_[static_cast<std::size_t>(index.row())];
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
