#include "Corvanel/Meeting/MeetingReader.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <algorithm>
#include <utility>

namespace corvanel {

MeetingReader::MeetingReader(MeetingReaderLibrary& library, std::optional<MeetingFindRequest> request,
                             UserDefaults& defaults, platform::AudioPlayerFactory makePlayer, QObject* parent)
    : QObject(parent),
      library_(library),
      mainQueue_(library.tasks().mainQueue()),
      playback_(mainQueue_, defaults, std::move(makePlayer)),
      request_(std::move(request)),
      tasks_(mainQueue_) {
    connect(this, &MeetingReader::documentGenerationChanged, this, &MeetingReader::followLoadKey);
    library_.observeYourName(this, [this] { followLoadKey(); });
    connect(this, &MeetingReader::presentationChanged, this, &MeetingReader::followFindKey);
    connect(&find_, &TranscriptFindModel::changed, this, &MeetingReader::followFindKey);
}

MeetingReader::~MeetingReader() = default;

void MeetingReader::setMomentToPlay(std::optional<double> moment) {
    if (moment == momentToPlay_)
        return;
    momentToPlay_ = moment;
    emit momentToPlayChanged();
}

std::string MeetingReader::loadKey(const Meeting& meeting) const {
    std::string key = std::to_string(documentGeneration_);
    key += '\0';
    key += library_.yourName().value_or("");
    key += '\0';
    key += meeting.isRoomRecording() ? "true" : "false";
    return key;
}

Task<void> MeetingReader::load(Meeting meeting, std::stop_token stop) {
    if (!document_) {
        setPresentation(nullptr);
        co_return;
    }
    TranscriptPresentation::Options options = nameOptions(meeting);
    if (presentation_ && presentation_->document == *document_ && presentation_->options == options) {
        applyFindRequest(std::nullopt);
        co_return;
    }
    // Named before it is awaited: g++ 12 may copy a temporary of an awaited call bitwise into the frame.
    auto build = [document = *document_, options] {
        return Presentation(std::make_shared<TranscriptPresentation>(document, options));
    };
    Presentation built = co_await inBackground(mainQueue_, background_, std::move(build));
    std::optional<TranscriptPresentation::FindResult> precomputed = co_await findForRequest(built, stop);
    if (stop.stop_requested())
        co_return;
    setPresentation(std::move(built));
    applyFindRequest(precomputed);
}

void MeetingReader::setDocument(std::optional<TranscriptDocument> document) {
    if (document != document_) {
        document_ = std::move(document);
        emit documentChanged();
    }
    ++documentGeneration_;
    emit documentGenerationChanged();
    if (!document_)
        setPresentation(nullptr);
}

Task<void> MeetingReader::loadNames(Meeting meeting) { return loadNamesFor(&library_, alive_, std::move(meeting)); }

Task<void> MeetingReader::reload(Meeting meeting) { return reloadFor(&library_, alive_, std::move(meeting)); }

void MeetingReader::playMoment() {
    if (!momentToPlay_ || !playback_.isLoaded())
        return;
    const double moment = *momentToPlay_;
    setMomentToPlay(std::nullopt);
    // The find state's reveal request scrolls the reader there; the seek only moves playback.
    playback_.seek(moment, false);
}

void MeetingReader::renameSpeaker(const TranscriptPresentation::SpeakerSummary& summary, const std::string& name,
                                  const Meeting& meeting) {
    std::string trimmed = trimmedText(name);
    if (summary.includesMicrophone) {
        // A blank name goes on as it is: the controller then forgets the user's name. No reload follows,
        // as the new name changes the load key.
        library_.tasks().start([library = &library_, trimmed](std::stop_token) { return renameYouTask(library, trimmed); });
        return;
    }
    if (trimmed.empty() || summary.speakerIDs.empty())
        return;
    std::vector<std::pair<SpeakerID, std::string>> renames;
    for (const SpeakerID& id : summary.speakerIDs)
        renames.emplace_back(id, trimmed);
    startEdit(std::move(renames), std::nullopt, LineOwner::named(""), meeting);
}

void MeetingReader::correctParagraph(std::vector<UUID> lines, const std::string& name, const Meeting& meeting) {
    LineOwner target = presentation_ ? presentation_->owner(name) : LineOwner::named(name);
    startEdit({}, std::move(lines), std::move(target), meeting);
}

void MeetingReader::notYou(const TranscriptPresentation::SpeakerSummary& summary, const Meeting& meeting) {
    std::vector<std::pair<SpeakerID, std::string>> renames;
    for (const SpeakerID& id : summary.speakerIDs)
        if (id != SpeakerID::you())
            renames.emplace_back(id, id.defaultName());
    startEdit(std::move(renames), std::nullopt, LineOwner::named(""), meeting);
}

void MeetingReader::showFind() {
    if (!presentation_)
        return;
    TranscriptFindState state = find_.state();
    state.isPresented = true;
    ++state.focusRequest;
    find_.setState(state);
}

MeetingReader::Presentation MeetingReader::presentationForCopy(const Meeting& meeting) const {
    if (!document_)
        return nullptr;
    TranscriptPresentation::Options options = nameOptions(meeting);
    if (presentation_ && presentation_->document == *document_ && presentation_->options == options)
        return presentation_;
    return std::make_shared<TranscriptPresentation>(*document_, options);
}

TranscriptPresentation::Options MeetingReader::nameOptions(const Meeting& meeting) const {
    TranscriptPresentation::Options options;
    options.chineseScript = preferredChineseScript();
    options.defaultNames = defaultSpeakerNames(library_.yourName());
    options.isRoomRecording = meeting.isRoomRecording();
    options.pauses = meeting.pauses.value_or(std::vector<Meeting::Pause>{});
    return options;
}

void MeetingReader::applyFindRequest(const std::optional<TranscriptPresentation::FindResult>& precomputed) {
    if (appliedRequest_ || !request_ || !presentation_)
        return;
    appliedRequest_ = true;
    const MeetingFindRequest request = *request_;
    TranscriptFindState state = find_.state();
    if (!request.time) {
        state.present(request.query, *presentation_, request.utteranceID, precomputed);
        find_.setState(state);
        return;
    }
    state.point(presentation_->line(*request.time, request.utteranceID));
    find_.setState(state);
    setMomentToPlay(request.time);
    playMoment();
}

Task<std::optional<TranscriptPresentation::FindResult>> MeetingReader::findForRequest(Presentation presentation,
                                                                                     std::stop_token stop) {
    if (appliedRequest_ || !request_ || request_->time)
        co_return std::nullopt;
    auto find = [presentation, query = request_->query, stop] {
        return presentation->runFind(SearchQuery::parse(query), [&stop] { return stop.stop_requested(); });
    };
    co_return co_await inBackground(mainQueue_, background_, std::move(find));
}

void MeetingReader::setRequest(std::optional<MeetingFindRequest> request) {
    request_ = std::move(request);
    appliedRequest_ = false;
}

void MeetingReader::setMeeting(const Meeting& meeting) {
    meeting_ = meeting;
    followLoadKey();
}

void MeetingReader::setPresentation(Presentation presentation) {
    presentation_ = std::move(presentation);
    emit presentationChanged();
}

void MeetingReader::setNames(MeetingNameSuggestions names) {
    if (names == names_)
        return;
    names_ = std::move(names);
    emit namesChanged();
}

void MeetingReader::followLoadKey() {
    if (!meeting_)
        return;
    std::string key = loadKey(*meeting_);
    if (loadTask_.isValid() && key == loadTaskKey_)
        return;
    loadTask_.cancel();
    loadTaskKey_ = std::move(key);
    loadTask_ = tasks_.start([this, meeting = *meeting_](std::stop_token stop) { return load(meeting, stop); });
}

void MeetingReader::followFindKey() {
    const TranscriptFindState& state = find_.state();
    std::string key = state.isPresented ? "true" : "false";
    key += '\0';
    key += presentation_ ? presentation_->id.uuidString() : std::string();
    key += '\0';
    key += state.query;
    if (key == findTaskKey_)
        return;
    findTask_.cancel();
    findTaskKey_ = std::move(key);
    // The find belongs to the reader's view of a presentation: none is attached before one exists.
    findTask_ = presentation_ ? tasks_.start([this, presentation = presentation_](std::stop_token stop) {
        return runFind(presentation, stop);
    })
                              : TaskHandle();
}

Task<void> MeetingReader::runFind(Presentation presentation, std::stop_token stop) {
    if (!find_.state().isPresented)
        co_return;
    auto find = [presentation, query = find_.state().query, stop] {
        return presentation->runFind(SearchQuery::parse(query), [&stop] { return stop.stop_requested(); });
    };
    std::optional<TranscriptPresentation::FindResult> result =
        co_await inBackground(mainQueue_, background_, std::move(find));
    if (stop.stop_requested() || !result)
        co_return;
    // Adopted only while find shows and the field still holds the query found.
    find_.apply(*result);
}

void MeetingReader::startEdit(std::vector<std::pair<SpeakerID, std::string>> renames,
                              std::optional<std::vector<UUID>> lines, LineOwner target, Meeting meeting) {
    library_.tasks().start([library = &library_, alive = Alive(alive_), renames = std::move(renames),
                            lines = std::move(lines), target = std::move(target),
                            meeting = std::move(meeting)](std::stop_token) mutable {
        return edit(library, std::move(alive), std::move(renames), std::move(lines), std::move(target),
                    std::move(meeting));
    });
}

MeetingReader* MeetingReader::reader(const Alive& alive) {
    auto held = alive.lock();
    return held ? *held : nullptr;
}

Task<void> MeetingReader::reloadFor(MeetingReaderLibrary* library, Alive alive, Meeting meeting) {
    std::optional<TranscriptDocument> document = co_await library->transcript(meeting.id);
    if (MeetingReader* self = reader(alive))
        self->setDocument(std::move(document));
    else
        co_return;
    co_await loadNamesFor(library, alive, std::move(meeting));
}

Task<void> MeetingReader::loadNamesFor(MeetingReaderLibrary* library, Alive alive, Meeting meeting) {
    MeetingNameSuggestions names = co_await library->speakerNames(meeting);
    if (MeetingReader* self = reader(alive))
        self->setNames(std::move(names));
}

Task<void> MeetingReader::renameYouTask(MeetingReaderLibrary* library, std::string name) {
    co_await library->renameYou(std::move(name));
}

Task<void> MeetingReader::edit(MeetingReaderLibrary* library, Alive alive,
                               std::vector<std::pair<SpeakerID, std::string>> renames,
                               std::optional<std::vector<UUID>> lines, LineOwner target, Meeting meeting) {
    // One after the other: each rename reads the transcript the one before wrote.
    for (auto& [id, name] : renames)
        co_await library->renameSpeaker(id.rawValue, name, meeting.id);
    if (lines)
        co_await library->correctParagraph(std::move(*lines), std::move(target), meeting);
    co_await reloadFor(library, std::move(alive), std::move(meeting));
}

} // namespace corvanel
