#include "Corvanel/Settings/RememberedPeopleModel.h"

#include "Corvanel/Meeting/NameSuggestionsModel.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "Platform/Text/NumericCollator.h"

#include <QLocale>

#include <algorithm>

namespace corvanel {

namespace {

QString appText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString shownName(const RememberedVoice& voice) {
    if (voice.isYou())
        return QString::fromStdString(defaultSpeakerNames(voice.chosenName()).yourself());
    return QString::fromStdString(voice.name);
}

QString namedBy(const RememberedVoice& voice) {
    const std::optional<std::string> app = voice.namingApp();
    if (!app)
        return {};
    const std::optional<MeetingAppDetector::Kind> kind = MeetingAppDetector::kindFromRawValue(*app);
    return kind ? appText(MeetingAppDetector::displayName(*kind)) : QString();
}

} // namespace

RememberedPeopleModel::RememberedPeopleModel(SessionController& session, Read read, Suggest suggest, QObject* parent)
    : QAbstractListModel(parent), session_(session), read_(std::move(read)), suggest_(std::move(suggest)),
      tasks_(session.mainQueue()) {
    if (!read_)
        read_ = [&store = session.store()] { return store.rememberedVoices(); };
    if (!suggest_)
        suggest_ = [&store = session.store()](const RememberedVoice& voice) { return store.nameSuggestions(voice); };
    connect(&session_, &SessionController::rememberedVoicesRevisionChanged, this, [this] {
        if (shown_)
            reload();
    });
}

RememberedPeopleModel::~RememberedPeopleModel() = default;

std::vector<RememberedVoice> RememberedPeopleModel::sorted(std::vector<RememberedVoice> voices) {
    const platform::NumericCollator collator(QLocale().name().toStdString());
    std::stable_sort(voices.begin(), voices.end(), [&](const RememberedVoice& a, const RememberedVoice& b) {
        if (a.isYou() != b.isYou())
            return a.isYou();
        return collator.less(a.name, b.name);
    });
    return voices;
}

int RememberedPeopleModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RememberedPeopleModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RememberedVoice& voice = voices_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case voiceIDRole:
        return QString::fromStdString(voice.id.uuidString());
    case nameRole:
        return QString::fromStdString(voice.name);
    case Qt::DisplayRole:
    case shownNameRole:
        return shownName(voice);
    case isYouRole:
        return voice.isYou();
    case renameTextRole:
        return QString::fromStdString(voice.isYou() ? voice.chosenName().value_or(std::string()) : voice.name);
    case meetingCountRole:
        return static_cast<qlonglong>(voice.meetingCount());
    case namedByRole:
        return namedBy(voice);
    case hasSamplesRole:
        return !voice.samples.empty();
    default:
        return {};
    }
}

QHash<int, QByteArray> RememberedPeopleModel::roleNames() const {
    return {{voiceIDRole, "voiceID"},           {nameRole, "name"},         {shownNameRole, "shownName"},
            {isYouRole, "isYou"},               {renameTextRole, "renameText"}, {meetingCountRole, "meetingCount"},
            {namedByRole, "namedBy"},           {hasSamplesRole, "hasSamples"}};
}

bool RememberedPeopleModel::anyHasSamples() const {
    return std::any_of(voices_.begin(), voices_.end(), [](const RememberedVoice& voice) { return !voice.samples.empty(); });
}

void RememberedPeopleModel::appear() {
    shown_ = true;
    reload();
}

void RememberedPeopleModel::disappear() {
    shown_ = false;
    reading_ = false;
    ++generation_;
}

void RememberedPeopleModel::reload() {
    const std::uint64_t generation = ++generation_;
    reading_ = true;
    tasks_.start([this, generation](std::stop_token) { return read(generation); });
}

std::optional<RememberedVoice> RememberedPeopleModel::voice(const QString& voiceID) const {
    const std::optional<UUID> id = UUID::parse(voiceID.toStdString());
    if (!id)
        return std::nullopt;
    auto found = std::find_if(voices_.begin(), voices_.end(), [&](const RememberedVoice& voice) { return voice.id == *id; });
    if (found == voices_.end())
        return std::nullopt;
    return *found;
}

// The controller bumps its revision at the end of each of these, failed or not, and the shown list is
// read again on that.
void RememberedPeopleModel::forget(const QString& voiceID) {
    const std::optional<RememberedVoice> person = voice(voiceID);
    if (!person)
        return;
    session_.tasks().start([&session = session_, id = person->id](std::stop_token) { return session.forgetVoice(id); });
}

void RememberedPeopleModel::forgetAll() {
    session_.tasks().start([&session = session_](std::stop_token) { return session.forgetAllVoices(); });
}

void RememberedPeopleModel::rename(const QString& voiceID, const QString& name) {
    std::optional<RememberedVoice> person = voice(voiceID);
    if (!person)
        return;
    if (person->isYou()) {
        session_.tasks().start(
            [&session = session_, name = name.toStdString()](std::stop_token) { return session.renameYou(name); });
        return;
    }
    session_.tasks().start([&session = session_, person = std::move(*person), name = name.toStdString()](std::stop_token) {
        return session.renameRememberedVoice(person, name);
    });
}

void RememberedPeopleModel::loadSuggestions(const QString& voiceID) {
    std::optional<RememberedVoice> person = voice(voiceID);
    if (!person || person->isYou())
        return;
    tasks_.start([this, person = std::move(*person)](std::stop_token) { return suggest(person); });
}

Task<void> RememberedPeopleModel::suggest(RememberedVoice voice) {
    // The person is kept by the model, which outlives the thread (the threads are joined after the tasks
    // go); only pointers cross, as the compiler may move the work into the frame bitwise.
    auto kept = asked_.insert(asked_.end(), std::move(voice));
    std::vector<NameSuggestion> names = co_await inBackground(
        session_.mainQueue(), threads_, [suggest = &suggest_, person = &*kept] { return (*suggest)(*person); });
    const QString id = QString::fromStdString(kept->id.uuidString());
    asked_.erase(kept);
    emit suggestionsLoaded(id, NameSuggestionsModel::list(names));
}

Task<void> RememberedPeopleModel::read(std::uint64_t generation) {
    std::vector<RememberedVoice> stored =
        co_await inBackground(session_.mainQueue(), threads_, [read = &read_] { return sorted((*read)()); });
    if (generation != generation_)
        co_return;
    reading_ = false;
    apply(std::move(stored));
}

void RememberedPeopleModel::apply(std::vector<RememberedVoice> voices) {
    const int before = count();
    const bool hadSamples = anyHasSamples();
    // People gone, from the end so the rows above keep their places.
    for (int row = count() - 1; row >= 0; --row) {
        const UUID& id = voices_[static_cast<std::size_t>(row)].id;
        if (std::none_of(voices.begin(), voices.end(), [&](const RememberedVoice& voice) { return voice.id == id; })) {
            beginRemoveRows({}, row, row);
            voices_.erase(voices_.begin() + row);
            endRemoveRows();
        }
    }
    // Every row left is in the new list: each place is then taken by the person already there, one moved
    // up from below, or someone new.
    for (int row = 0; row < static_cast<int>(voices.size()); ++row) {
        RememberedVoice& wanted = voices[static_cast<std::size_t>(row)];
        auto found = std::find_if(voices_.begin() + row, voices_.end(),
                                  [&](const RememberedVoice& voice) { return voice.id == wanted.id; });
        if (found == voices_.end()) {
            beginInsertRows({}, row, row);
            voices_.insert(voices_.begin() + row, std::move(wanted));
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - voices_.begin());
        if (from != row) {
            beginMoveRows({}, from, from, {}, row);
            std::rotate(voices_.begin() + row, found, found + 1);
            endMoveRows();
        }
        RememberedVoice& current = voices_[static_cast<std::size_t>(row)];
        if (current != wanted) {
            current = std::move(wanted);
            emit dataChanged(index(row), index(row));
        }
    }
    if (count() != before)
        emit countChanged();
    if (anyHasSamples() != hadSamples)
        emit anyHasSamplesChanged();
}

} // namespace corvanel
