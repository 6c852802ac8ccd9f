/*
 * Ties the transcript, the player and the find model to the reader's list. A new presentation goes
 * to the paragraph model, the selection and the playback cursor, and then the current paragraph,
 * the find marks and the rows' rename actions are derived again. Scrolls leave as jumpRequested or
 * springRequested, and the list reports its phase, geometry and visible rows back. While playing
 * and following, a change of paragraph scrolls the list; a scroll that ownScrolls_ does not claim
 * ends the following. Tasks posted to the queue hold alive_ weakly, because they may outlast the
 * reader.
 */
#include "Corvanel/Reader/TranscriptReader.h"

#include "Corvanel/Reader/ParagraphTextView.h"
#include "Corvanel/Reader/ParagraphWords.h"
#include "Corvanel/Session/QtMainQueue.h"

#include <QJSEngine>

#include <algorithm>
#include <cstdlib>

namespace corvanel {
namespace {

// Counts from the steady clock's own epoch, so only differences between two readings mean
// anything, and a change of the wall clock does not disturb them.
std::chrono::nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

QString idText(const UUID& id) { return QString::fromStdString(id.uuidString()); }

// Empty text means no id and does not reach the parser.
std::optional<UUID> idOf(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return UUID::parse(text.toStdString());
}

// The text's colours with the marks of `marking`, the same text with other marks: on the way into focus mode
// the playing line is drawn in its colour and still marked.
AttributedParagraph withMarksOf(const AttributedParagraph& colouring, const AttributedParagraph& marking) {
    // One mark for each UTF-16 unit; a unit that no format covers keeps an invalid colour, which
    // means no mark. The units of `colouring` index this list below, so both texts must have the
    // same length.
    std::vector<QColor> marks(static_cast<std::size_t>(marking.text.size()));
    for (const ParagraphFormat& format : marking.formats)
        std::fill_n(marks.begin() + format.start, format.length, format.mark);
    const auto markAt = [&marks](int unit) { return marks[static_cast<std::size_t>(unit)]; };
    AttributedParagraph result{colouring.text, {}};
    for (const ParagraphFormat& format : colouring.formats) {
        const int formatEnd = format.start + format.length;
        // Cuts each colour run wherever the mark changes. A run of units 0 to 9 over a mark on 3
        // to 6 becomes three formats, as start and length: 0 and 3, 3 and 4, 7 and 3.
        for (int unit = format.start; unit < formatEnd;) {
            int end = unit + 1;
            while (end < formatEnd && markAt(end) == markAt(unit))
                ++end;
            result.formats.push_back({unit, end - unit, format.foreground, markAt(unit)});
            unit = end;
        }
    }
    return result;
}

} // namespace

// The other constructor only borrows its queue. The one made here is handed to ownQueue_
// afterwards, so that it is deleted with the reader.
TranscriptReader::TranscriptReader(QObject* parent) : TranscriptReader(&steadyNow, *new QtMainQueue, parent) {
    ownQueue_.reset(queue_);
}

// ownScrolls_ is built from the member now_, since the parameter has been moved from by then; now_
// must stay declared before it.
TranscriptReader::TranscriptReader(Clock now, MainQueue& queue, QObject* parent)
    : QObject(parent), now_(std::move(now)), queue_(&queue), ownScrolls_(now_) {
    connect(&cursor_, &PlaybackCursor::currentUtteranceIDChanged, this, &TranscriptReader::currentChanged);
}

// The queue goes first (its waiting tasks never run), then the objects it would have reached.
TranscriptReader::~TranscriptReader() { ownQueue_.reset(); }

// Works out what the speaker name of one paragraph can do. There is no action at all without
// permission, a rename handler, a valid index and a speaker with at least one identifier, so an
// action that is returned always has `perform`.
std::optional<RenameAction> TranscriptReader::renameAction(const TranscriptPresentation& presentation,
                                                           std::size_t index, const RenameInputs& inputs) {
    const Handlers& handlers = inputs.handlers;
    if (!inputs.canRenameSpeakers || !handlers.renameSpeaker || index >= presentation.paragraphs.size())
        return std::nullopt;
    const TranscriptPresentation::Paragraph& paragraph = presentation.paragraphs[index];
    const Summary* found = presentation.speaker(paragraph.speakerKey);
    if (!found || found->speakerIDs.empty())
        return std::nullopt;
    // `found` points into the presentation. The closures below capture this copy by value, as they
    // do the handlers, so a row may keep its action after the presentation and the inputs are
    // gone.
    const Summary summary = *found;

    RenameAction action;
    action.speakers = summary.speakerIDs;
    if (handlers.nameSuggestions)
        action.suggestions = handlers.nameSuggestions(summary);
    // Only a turn's first paragraph moves the turn, and the user's own lines are not moved from here.
    if (!paragraph.continuesSpeaker && !paragraph.isUnattributed && handlers.correct && !summary.includesMicrophone)
        action.lines = presentation.linesUnderName(index, index);
    if (summary.includesMicrophone) {
        action.namesYou = true;
        action.yourName = inputs.yourName;
        if (inputs.isRoomRecording && handlers.notYou)
            action.notYou = [notYou = handlers.notYou, summary] { notYou(summary); };
    } else {
        action.offersYou = inputs.isRoomRecording;
    }
    // `correct` is given only together with lines. It keeps its own copy of them, so a later
    // change to action.lines would not alter what it moves.
    if (!action.lines.empty())
        action.correct = [correct = handlers.correct, lines = action.lines](const std::string& name) {
            correct(lines, name);
        };
    action.correctsByDefault = summary.isNamed;
    action.perform = [rename = handlers.renameSpeaker, summary](const std::string& name) { rename(summary, name); };
    return action;
}

void TranscriptReader::setReader(MeetingReader* reader) {
    if (reader == reader_)
        return;
    if (reader_)
        disconnect(reader_, nullptr, this, nullptr);
    reader_ = reader;
    if (reader_) {
        connect(reader_, &MeetingReader::presentationChanged, this, &TranscriptReader::takeReaderPresentation);
        connect(reader_, &MeetingReader::namesChanged, this, &TranscriptReader::updateRenameActions);
        setPlayback(reader_->playback());
        setFind(reader_->find());
    }
    // Comes last, so that setPresentation already meets the new player and find model when it
    // derives the current line and the marks.
    takeReaderPresentation();
    emit readerChanged();
}

void TranscriptReader::takeReaderPresentation() {
    setPresentation(reader_ ? reader_->presentation() : nullptr);
}

void TranscriptReader::setPlayback(PlaybackController* playback) {
    if (playback == playback_)
        return;
    // Another player may be in another playing state, so the exchange goes through
    // changeFollowing, which tells isPlaying and what depends on it.
    changeFollowing([&] {
        if (playback_)
            disconnect(playback_, nullptr, this, nullptr);
        playback_ = playback;
        if (playback_) {
            connect(playback_, &PlaybackController::isPlayingChanged, this, &TranscriptReader::playingChanged);
            connect(playback_, &PlaybackController::revealRequestChanged, this, &TranscriptReader::revealRequested);
        }
        cursor_.setPlayback(playback_);
    });
    emit playbackChanged();
}

void TranscriptReader::setFind(TranscriptFindModel* find) {
    if (find == find_)
        return;
    if (find_)
        disconnect(find_, nullptr, this, nullptr);
    find_ = find;
    if (find_)
        connect(find_, &TranscriptFindModel::changed, this, &TranscriptReader::findStateChanged);
    // With no earlier reveal to compare with, findStateChanged only notes the new model's state;
    // merely exchanging the model does not scroll.
    reveal_.reset();
    findStateChanged();
    emit findChanged();
}

void TranscriptReader::setReadingPlace(ReadingPlace* place) {
    if (place == readingPlace_)
        return;
    readingPlace_ = place;
    emit readingPlaceChanged();
}

// Compares pointers, not contents: an equal transcript in another object counts as new.
void TranscriptReader::setPresentation(std::shared_ptr<const TranscriptPresentation> presentation) {
    if (presentation == presentation_)
        return;
    presentation_ = std::move(presentation);
    paragraphs_.setPresentation(presentation_);
    selection_.setPresentation(presentation_);
    cursor_.setPresentation(presentation_);
    // Called directly and after the cursor has its new transcript: the same line may now lie in
    // another paragraph, which the cursor's signal for a changed line need not report.
    currentChanged();
    findStateChanged();
    updateRenameActions();
    emit presentationChanged();
}

std::optional<std::size_t> TranscriptReader::currentParagraphIndex() const {
    if (!presentation_ || !cursor_.currentUtteranceID())
        return std::nullopt;
    return presentation_->paragraphIndex(*cursor_.currentUtteranceID());
}

// Gives the index stored by currentChanged, not a fresh one, so a reader of the property sees the
// value that the last signal announced.
int TranscriptReader::currentParagraphIndexValue() const {
    return currentIndex_ ? static_cast<int>(*currentIndex_) : -1;
}

bool TranscriptReader::isFocusing() const { return isPlaying() && followsPlayback_ && !increasedContrast_; }

// Runs the change, then emits a signal for each of the four values that differs from told_. The
// members these values are computed from should be changed inside such a call, or the change stays
// untold until the next one.
template <class Change> void TranscriptReader::changeFollowing(Change&& change) {
    change();
    // Compared with what was last told, not with a value read before: the player's own changes arrive
    // after the fact.
    const Told now{followsPlayback_, isPlaying(), isFocusing(), showsFollowAlong()};
    const Told before = told_;
    // Stored before the signals go out: a slot that changes the following again then compares with
    // this state, and nothing is told twice.
    told_ = now;
    if (before.follows != now.follows)
        emit followsPlaybackChanged();
    if (before.playing != now.playing)
        emit isPlayingChanged();
    if (before.focusing != now.focusing)
        emit isFocusingChanged();
    if (before.shows != now.shows)
        emit showsFollowAlongChanged();
}

void TranscriptReader::setFollowsPlayback(bool follows) {
    changeFollowing([&] { followsPlayback_ = follows; });
}

void TranscriptReader::setIncreasedContrast(bool increased) {
    if (increased == increasedContrast_)
        return;
    // Contrast is one of the terms of isFocusing, so changing it may have to tell
    // isFocusingChanged as well.
    changeFollowing([&] { increasedContrast_ = increased; });
    emit increasedContrastChanged();
}

void TranscriptReader::setReduceMotion(bool reduce) {
    if (reduce == cursor_.reduceMotion())
        return;
    cursor_.setReduceMotion(reduce);
    emit reduceMotionChanged();
}

void TranscriptReader::currentChanged() {
    paragraphs_.setCurrentUtteranceID(cursor_.currentUtteranceID());
    const std::optional<std::size_t> index = currentParagraphIndex();
    // The playing line often changes within one paragraph. The signal goes out each time, but the
    // list scrolls only when the paragraph itself is another.
    const bool moved = index != currentIndex_;
    currentIndex_ = index;
    emit currentParagraphIndexChanged();
    if (moved && followsPlayback_ && isPlaying())
        scrollToCurrent();
}

void TranscriptReader::playingChanged() {
    changeFollowing([&] {
        // Playing again after the user scrolled away resumes following only before any line was reached.
        if (isPlaying() && !followsPlayback_ && !currentParagraphIndex())
            followsPlayback_ = true;
    });
}

void TranscriptReader::revealRequested() {
    // Following is switched on even when there is no line to show yet, so that the next paragraph
    // reached scrolls into view.
    setFollowsPlayback(true);
    if (!presentation_ || !playback_)
        return;
    const std::optional<UUID> line = presentation_->utteranceID(playback_->currentTime() + revealLead);
    if (!line)
        return;
    // No response is given, so the list jumps there instead of springing.
    if (const std::optional<std::size_t> index = presentation_->paragraphIndex(*line))
        scrollToParagraph(*index, std::nullopt, currentAnchor);
}

void TranscriptReader::findStateChanged() {
    if (!find_) {
        paragraphs_.setFind(std::nullopt, {}, std::nullopt);
        return;
    }
    const TranscriptFindState& state = find_->state();
    if (state.isPresented)
        paragraphs_.setFind(state.searchQuery, state.paragraphIDs, state.selectedMatchID());
    else
        paragraphs_.setFind(std::nullopt, {}, state.selectedMatchID());
    const TranscriptFindState::Reveal reveal = state.reveal();
    // An empty reveal_ means nothing has been noted yet, so the first state is never a change.
    // Before the view has shown, a change is only noted, and shown() reveals the match that is
    // selected by then.
    const bool changed = reveal_ && reveal != *reveal_;
    reveal_ = reveal;
    if (changed && shown_)
        revealFindMatch(true);
}

void TranscriptReader::shown() {
    if (shown_)
        return;
    // Later calls return early, so the first reveal is posted once. Noting the present reveal here
    // keeps the next findStateChanged from taking it for a change and scrolling a second time.
    shown_ = true;
    if (find_)
        reveal_ = find_->state().reveal();
    // After the update in which the view first showed, so that its rows exist to scroll to.
    queue_->post([alive = std::weak_ptr(alive_)] {
        if (auto reader = alive.lock())
            (*reader)->revealFindMatch(false);
    });
}

void TranscriptReader::revealFindMatch(bool animated) {
    if (!find_ || !presentation_)
        return;
    const std::optional<UUID> match = find_->state().selectedMatchID();
    if (!match)
        return;
    const std::optional<std::size_t> index = presentation_->paragraphIndex(*match);
    if (!index)
        return;
    // Following ends before the scroll; otherwise currentChanged would pull the list back to the
    // playing line at the next paragraph.
    if (isPlaying())
        setFollowsPlayback(false);
    scrollToParagraph(*index, animated ? std::optional(findResponse) : std::nullopt, centre);
}

void TranscriptReader::scrollToCurrent() {
    if (const std::optional<std::size_t> index = currentParagraphIndex())
        scrollToParagraph(*index, currentResponse, currentAnchor);
}

// Scrolls to a paragraph: a jump without a response, a spring with one, or a jump followed by a
// spring when the target is far from the middle of the screen. An index past the end does nothing.
void TranscriptReader::scrollToParagraph(std::size_t index, std::optional<double> response, Anchor anchor) {
    if (!presentation_ || index >= presentation_->paragraphs.size())
        return;
    // Numbers the scroll and tells ownScrolls_ before any signal goes out, because the list may
    // move at once and scrollGeometryChanged then asks isOwn. The number lets a delayed spring see
    // that a newer scroll has replaced it.
    const std::int64_t move = ++ownScrolls_.move;
    ownScrolls_.begin(response.value_or(0));
    const int row = static_cast<int>(index);
    if (!response) {
        emit jumpRequested(row, anchor.x, anchor.y);
        return;
    }
    // The row in the middle of the screen, by the reading place.
    std::optional<std::size_t> middle;
    if (readingPlace_ && !readingPlace_->paragraphs().empty())
        middle = presentation_->paragraphIndex(readingPlace_->paragraphs()[readingPlace_->paragraphs().size() / 2]);
    const double r = *response;
    // Both tests add rather than subtract, since these indexes are unsigned and would wrap below
    // 0. If springReach were 10, a move from row 5 to row 40 would jump to row 30 and spring over
    // the last 10; when the middle is unknown, the spring goes the whole way.
    if (middle && (index > *middle + springReach || index + springReach < *middle)) {
        // A spring over many rows would be long and cross rows not laid out yet: land near first.
        const std::size_t near = *middle < index ? index - springReach : index + springReach;
        emit jumpRequested(static_cast<int>(near), anchor.x, anchor.y);
        queue_->post(
            [alive = std::weak_ptr(alive_), move, row, r, anchor] {
                auto reader = alive.lock();
                if (!reader || (*reader)->ownScrolls_.move != move)
                    return;
                (*reader)->ownScrolls_.begin(r);
                emit (*reader)->springRequested(row, r, anchor.x, anchor.y);
            },
            springDelay);
        return;
    }
    emit springRequested(row, r, anchor.x, anchor.y);
}

// Plays from the line that a seek link names, the link being the scheme followed by the line's id.
// False means that nothing was done: another kind of link, no transcript or player, no valid id,
// or no such line in this transcript.
bool TranscriptReader::playFrom(const QString& link) {
    const QString scheme = QString::fromLatin1(ParagraphTextView::seekScheme);
    if (!link.startsWith(scheme) || !presentation_ || !playback_)
        return false;
    const std::optional<UUID> id = idOf(link.mid(scheme.size()));
    if (!id)
        return false;
    for (const Utterance& line : presentation_->utterances) {
        if (line.id != *id)
            continue;
        // Set before the seek, so that a change of line caused by the seek already finds following
        // on.
        setFollowsPlayback(true);
        playback_->seek(line.start, false);
        if (!playback_->isPlaying())
            playback_->play();
        return true;
    }
    return false;
}

void TranscriptReader::visibleParagraphsChanged(const QStringList& ids) {
    std::vector<UUID> paragraphs;
    for (const QString& text : ids)
        if (std::optional<UUID> id = idOf(text))
            paragraphs.push_back(*id);
    // The first shown id is copied before the list is moved away. With neither a transcript nor
    // visible rows both sides are empty and equal, which counts as the top; with a transcript but
    // no visible rows it does not.
    std::optional<UUID> first = presentation_ && !presentation_->paragraphs.empty()
                                    ? std::optional(presentation_->paragraphs.front().id) : std::nullopt;
    const std::optional<UUID> firstShown = paragraphs.empty() ? std::nullopt : std::optional(paragraphs.front());
    if (readingPlace_)
        readingPlace_->set(std::move(paragraphs), firstShown == first);
}

void TranscriptReader::scrollPhaseChanged(int value) {
    const auto phase = static_cast<OwnScrolls::Phase>(value);
    const OwnScrolls::Phase old = ownScrolls_.phase;
    if (phase == old)
        return;
    // The new phase is stored before anything else is asked of ownScrolls_. An interacting phase
    // during playback ends the following at once, without asking isOwn.
    ownScrolls_.phase = phase;
    if (old == OwnScrolls::Phase::animating)
        ownScrolls_.extend();
    if (phase == OwnScrolls::Phase::interacting && isPlaying())
        setFollowsPlayback(false);
}

void TranscriptReader::scrollGeometryChanged(double contentHeight, double viewHeight, double contentOffset, double top,
                                             double left, double bottom, double right) {
    const LivePlace place = LivePlace::make(contentHeight, viewHeight, contentOffset, {top, left, bottom, right});
    // The first report has nothing to be compared with and is only stored. A resize extends the
    // own scroll before isOwn is asked, so the order of the two checks matters.
    if (place_ && place != *place_) {
        if (place.isResizeFrom(*place_))
            ownScrolls_.extend();
        if (isPlaying() && followsPlayback_ && place.isScrollFrom(*place_) && !ownScrolls_.isOwn())
            setFollowsPlayback(false);
    }
    place_ = place;
}

void TranscriptReader::followAlong() {
    // Following is set first and stays on even if no line is current; the scroll then comes with
    // the first paragraph reached.
    setFollowsPlayback(true);
    scrollToCurrent();
}

// Builds the text of one row from the paragraph, the playing line and the find state. The unnamed
// arguments are not read, but a QML binding that passes them is evaluated again when they change.
// An index out of range gives an empty paragraph.
QVariant TranscriptReader::attributedText(int index, const QString& currentUtteranceID, double focus, bool,
                                          const QString&, const QColor& textColor, const QColor& playingColor,
                                          const QColor& playingMark) const {
    if (!presentation_ || index < 0 || static_cast<std::size_t>(index) >= presentation_->paragraphs.size())
        return QVariant::fromValue(AttributedParagraph{});
    const TranscriptPresentation::Paragraph& paragraph = presentation_->paragraphs[static_cast<std::size_t>(index)];
    const SearchQuery* query = paragraphs_.searchQuery(index);
    const std::optional<SearchQuery> searchQuery = query ? std::optional(*query) : std::nullopt;
    const std::optional<UUID> current = idOf(currentUtteranceID);
    ParagraphWords::Colors colors{textColor,
                                  [playingColor] { return playingColor; },
                                  [playingMark] { return playingMark; },
                                  [](bool selected) { return QColor::fromRgbF(1, 0.8, 0, selected ? 0.85 : 0.35); },
                                  QColor(Qt::black)};
    const auto attributed = [&](bool isFocusing) {
        return ParagraphWords::attributedParagraph(paragraph, current, isFocusing, searchQuery,
                                                   paragraphs_.selectedMatchID(index), colors);
    };
    // At 0 the text is plain and at 1 it is in focus. In between, say at 0.4, and with a current
    // line, it takes the colours of the focused text and the marks of the plain one.
    if (focus <= 0 || focus >= 1 || !current)
        return QVariant::fromValue(attributed(focus >= 1));
    return QVariant::fromValue(withMarksOf(attributed(true), attributed(false)));
}

// Without a query the answer is false and the transcript is not read; with one, the index must be
// that of a paragraph.
bool TranscriptReader::nameMatches(int index, bool) const {
    const SearchQuery* query = paragraphs_.searchQuery(index);
    return query && query->match(presentation_->paragraphs[static_cast<std::size_t>(index)].name).has_value();
}

QVariant TranscriptReader::sentences(int index) const {
    if (!presentation_ || index < 0 || static_cast<std::size_t>(index) >= presentation_->paragraphs.size())
        return QVariant::fromValue(std::vector<ParagraphWords::Sentence>{});
    return QVariant::fromValue(ParagraphWords::sentences(presentation_->paragraphs[static_cast<std::size_t>(index)]));
}

// ---- Speaker actions ----

void TranscriptReader::setCanRenameSpeakers(bool can) {
    if (can == inputs_.canRenameSpeakers)
        return;
    inputs_.canRenameSpeakers = can;
    updateRenameActions();
    emit renamingChanged();
}

void TranscriptReader::setIsRoomRecording(bool room) {
    if (room == inputs_.isRoomRecording)
        return;
    inputs_.isRoomRecording = room;
    updateRenameActions();
    emit renamingChanged();
}

// No name becomes an invalid QVariant, which QML sees as undefined, so it stays distinct from an
// empty name.
QVariant TranscriptReader::yourNameValue() const {
    return inputs_.yourName ? QVariant(QString::fromStdString(*inputs_.yourName)) : QVariant();
}

void TranscriptReader::setYourNameValue(const QVariant& value) {
    // Both undefined and null from QML clear the name.
    const std::optional<std::string> name =
        value.isValid() && !value.isNull() ? std::optional(value.toString().toStdString()) : std::nullopt;
    if (name == inputs_.yourName)
        return;
    inputs_.yourName = name;
    updateRenameActions();
    emit renamingChanged();
}

void TranscriptReader::setHandlers(Handlers handlers) {
    given_ = std::move(handlers);
    updateRenameActions();
    emit renamingChanged();
}

// Function values are stored without comparing them, so each assignment builds all rename actions
// again. A value that is not callable is passed over by handlers().
void TranscriptReader::setRenameHandler(const QJSValue& function) {
    jsRename_ = function;
    updateRenameActions();
    emit renamingChanged();
}

void TranscriptReader::setNotYouHandler(const QJSValue& function) {
    jsNotYou_ = function;
    updateRenameActions();
    emit renamingChanged();
}

void TranscriptReader::setCorrectHandler(const QJSValue& function) {
    jsCorrect_ = function;
    updateRenameActions();
    emit renamingChanged();
}

void TranscriptReader::setSuggestionsHandler(const QJSValue& function) {
    jsSuggestions_ = function;
    updateRenameActions();
    emit renamingChanged();
}

// Picks a source for each handler separately: one given through setHandlers wins, then a callable
// script function. Suggestions alone have a third source, the meeting reader. What none provides
// stays empty, and renameAction leaves out what depends on it.
TranscriptReader::Handlers TranscriptReader::handlers() const {
    Handlers handlers = given_;
    auto key = [](const Summary& summary) { return QString::fromStdString(summary.id); };
    if (!handlers.renameSpeaker && jsRename_.isCallable())
        handlers.renameSpeaker = [function = jsRename_, key](const Summary& summary, const std::string& name) {
            QJSValue(function).call({key(summary), QString::fromStdString(name)});
        };
    if (!handlers.notYou && jsNotYou_.isCallable())
        handlers.notYou = [function = jsNotYou_, key](const Summary& summary) { QJSValue(function).call({key(summary)}); };
    if (!handlers.correct && jsCorrect_.isCallable())
        handlers.correct = [function = jsCorrect_, engine = qjsEngine(this)](const std::vector<UUID>& lines,
                                                                             const std::string& name) {
            QStringList ids;
            for (const UUID& line : lines)
                ids.append(idText(line));
            // With an engine the function receives a list of ids; without one it receives a single
            // string, the ids joined by commas.
            QJSValue(function).call({engine ? engine->toScriptValue(ids) : QJSValue(ids.join(QLatin1Char(','))),
                                     QString::fromStdString(name)});
        };
    if (!handlers.nameSuggestions && jsSuggestions_.isCallable()) {
        handlers.nameSuggestions = [function = jsSuggestions_, key](const Summary& summary) {
            std::vector<NameSuggestion> suggestions;
            const QStringList names = QJSValue(function).call({key(summary)}).toVariant().toStringList();
            for (const QString& name : names)
                suggestions.push_back({name.toStdString(), NameSuggestion::Kind::calledAs});
            return suggestions;
        };
    } else if (!handlers.nameSuggestions && reader_) {
        // The captured reader is tested at the time of the call, and without one there are no
        // suggestions.
        handlers.nameSuggestions = [reader = reader_](const Summary& summary) {
            return reader ? reader->nameSuggestions(summary) : std::vector<NameSuggestion>{};
        };
    }
    return handlers;
}

// Builds one entry for each paragraph, in paragraph order, empty where the speaker cannot be
// renamed. The suggestions handler runs during this pass, once for each paragraph that gets an
// action, so it should be quick and must not lead back here.
void TranscriptReader::updateRenameActions() {
    if (!presentation_)
        return;
    RenameInputs inputs = inputs_;
    inputs.handlers = handlers();
    std::vector<std::optional<RenameAction>> actions;
    actions.reserve(presentation_->paragraphs.size());
    for (std::size_t index = 0; index < presentation_->paragraphs.size(); ++index)
        actions.push_back(renameAction(*presentation_, index, inputs));
    paragraphs_.setRenameActions(std::move(actions));
}

void TranscriptReader::renameSpeaker(int index, const QString& name) {
    if (const RenameAction* action = actionOf(index))
        action->perform(name.toStdString());
}

// A paragraph may have an action without `correct`, for instance one that continues the same
// speaker; the call then does nothing.
void TranscriptReader::correctSpeaker(int index, const QString& name) {
    if (const RenameAction* action = actionOf(index); action && action->correct)
        action->correct(name.toStdString());
}

void TranscriptReader::notYou(int index) {
    if (const RenameAction* action = actionOf(index); action && action->notYou)
        action->notYou();
}

} // namespace corvanel
