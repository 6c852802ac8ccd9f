/*
 * Loads one meeting's transcript on a worker thread and serves its paragraphs, find marks and
 * selected paragraph to QML. The two setters may come in either order; start() goes ahead once
 * both values are usable, and the worker queues its result to take(), which gives find and
 * selection the same presentation. Requests enter through apply(), wait there until take() has
 * run, and reach the find state and position in applyNow(). place() turns that state back into a
 * request.
 */
#include "Corvanel/Library/MeetingPageStandIn.h"

#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Reader/ParagraphWords.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Shell/MeetingActions.h"

#include <QMetaObject>
#include <QVariantMap>

#include <algorithm>

namespace corvanel {

MeetingPageStandIn::MeetingPageStandIn(QObject* parent) : QObject(parent) {
    // selectedParagraph() is computed from the find state, so any change there is announced, even
    // when the index stays the same.
    connect(&find_, &TranscriptFindModel::changed, this, &MeetingPageStandIn::selectedParagraphChanged);
}

MeetingPageStandIn::~MeetingPageStandIn() {
    // The reading thread posts to this object: it is stopped here and joined with the members, before the
    // object goes.
    reading_.request_stop();
}

void MeetingPageStandIn::setDetail(QObject* detail) {
    detail_ = qobject_cast<LibraryDetail*>(detail);
    start();
}

void MeetingPageStandIn::setMeetingID(const QString& id) {
    meetingID_ = id;
    start();
}

void MeetingPageStandIn::start() {
    const auto id = UUID::parse(meetingID_.toStdString());
    // The first usable pair starts the only load. An id that does not parse leaves started_ false,
    // so a later valid one can still start it.
    if (started_ || !detail_ || !id)
        return;
    started_ = true;
    SessionController& session = detail_->session();
    const auto& meetings = session.meetings();
    const auto meeting = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == *id; });
    // A meeting that is not in the list leaves the title empty; its transcript is still read by
    // id.
    if (meeting != meetings.end())
        title_ = QString::fromStdString(meeting->title);
    if (const UserDefaults* defaults = session.services().defaults)
        textSize_ = MeetingActions::textSize(*defaults);
    TranscriptPresentation::Options options;
    options.defaultNames.yourName = session.yourName();
    if (meeting != meetings.end())
        options.isRoomRecording = meeting->capture == std::string("room");
    // Title and text size can show now; isLoaded() stays false until take() sets the presentation.
    emit loaded();
    // The worker uses its own copies of the id and options and touches no field; `this` is only
    // the target of the queued call. The store is held by bare pointer and must outlive the
    // thread.
    reading_ = std::jthread([this, store = &session.store(), id = *id, options](std::stop_token stop) {
        std::optional<TranscriptDocument> document = store->transcript(id);
        if (!document || stop.stop_requested())
            return;
        auto presentation = std::make_shared<const TranscriptPresentation>(*document, options);
        QMetaObject::invokeMethod(this, [this, presentation] { take(presentation); }, Qt::QueuedConnection);
    });
}

void MeetingPageStandIn::take(std::shared_ptr<const TranscriptPresentation> presentation) {
    presentation_ = std::move(presentation);
    // find_ gets a bare pointer, so presentation_ is set first and keeps the object alive for it.
    find_.setPresentation(presentation_.get());
    selection_.setPresentation(presentation_);
    emit loaded();
    emit selectedParagraphChanged();
    if (waiting_)
        applyNow(*std::exchange(waiting_, std::nullopt));
}

QVariantList MeetingPageStandIn::paragraphs() const {
    QVariantList list;
    if (!presentation_)
        return list;
    for (const TranscriptPresentation::Paragraph& paragraph : presentation_->paragraphs) {
        QStringList lines;
        for (const auto& segment : paragraph.segments)
            lines.append(QString::fromStdString(segment.id.uuidString()));
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(paragraph.id.uuidString())},
                                {QStringLiteral("name"), QString::fromStdString(paragraph.name)},
                                {QStringLiteral("text"), QString::fromStdString(paragraph.text())},
                                {QStringLiteral("start"), paragraph.start()},
                                {QStringLiteral("lines"), lines}});
    }
    return list;
}

QVariant MeetingPageStandIn::attributedText(int index, const QColor& textColor, const QString&, int) const {
    if (!presentation_ || index < 0 || index >= static_cast<int>(presentation_->paragraphs.size()))
        return {};
    const TranscriptFindState& state = find_.state();
    std::optional<SearchQuery> query;
    // With find closed no query is passed, even if the state still holds one.
    if (state.isPresented)
        query = state.searchQuery;
    // Nothing plays on this page yet: only the find's marks.
    const ParagraphWords::Colors colors{textColor, [textColor] { return textColor; }, [] { return QColor(); },
                                        [](bool selected) { return QColor::fromRgbF(1, 0.8, 0, selected ? 0.85 : 0.35); },
                                        QColor(Qt::black)};
    return QVariant::fromValue(ParagraphWords::attributedParagraph(presentation_->paragraphs[static_cast<std::size_t>(index)],
                                                                   std::nullopt, false, query, state.selectedMatchID(),
                                                                   colors));
}

int MeetingPageStandIn::selectedParagraph() const {
    const std::optional<UUID> line = find_.state().selectedMatchID();
    if (!presentation_ || !line)
        return -1;
    const std::optional<std::size_t> index = presentation_->paragraphIndex(*line);
    return index ? static_cast<int>(*index) : -1;
}

void MeetingPageStandIn::apply(const QVariant& value) {
    const std::optional<MeetingFindRequest> request = LibraryDetail::fromVariant(value);
    if (!request || request == applied_)
        return;
    if (!presentation_) {
        // A later request replaces the one waiting, so only the last is applied once the
        // transcript is there.
        waiting_ = request;
        return;
    }
    applyNow(*request);
}

void MeetingPageStandIn::applyNow(const MeetingFindRequest& request) {
    applied_ = request;
    TranscriptFindState state = find_.state();
    // A query wins, with the utterance passed along; an utterance alone is pointed at. A request
    // with only a time of 90 leaves the find state as it was and moves the position.
    if (!request.query.empty())
        state.present(request.query, *presentation_, request.utteranceID, std::nullopt);
    else if (request.utteranceID)
        state.point(request.utteranceID);
    find_.setState(state);
    // A request without a time clears an earlier one: after 12.5, none makes `position` undefined
    // again and emits.
    if (request.time != position_) {
        position_ = request.time;
        emit positionChanged();
    }
}

QVariant MeetingPageStandIn::place() const {
    const auto id = UUID::parse(meetingID_.toStdString());
    if (!id)
        return {};
    const TranscriptFindState& state = find_.state();
    // position_ is the time last requested. With no link, two places with equal query, line and
    // time compare equal.
    MeetingFindRequest place{*id, state.isPresented ? state.query : std::string(), std::nullopt, position_,
                             std::nullopt};
    place.utteranceID = state.isPresented ? state.selectedMatchID() : state.pointedID;
    // An id alone says nothing about where the user was, so the result is an invalid variant.
    if (place.query.empty() && !place.utteranceID && !place.time)
        return {};
    return LibraryDetail::toVariant(place);
}

} // namespace corvanel
