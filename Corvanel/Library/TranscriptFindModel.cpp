/*
 * Applies the find bar's edits to a single TranscriptFindState. An edit is made on a copy and
 * handed to setState, which compares it with the current state and emits changed() at most once,
 * however many fields moved. Typing searches at once when a presentation is set; otherwise the
 * result comes in later through apply().
 */
#include "Corvanel/Library/TranscriptFindModel.h"

namespace corvanel {

TranscriptFindModel::TranscriptFindModel(QObject* parent) : QObject(parent) {}

template <class Change> void TranscriptFindModel::change(Change&& edit) {
    // The copy is what makes the comparison in setState work: edited in place, the state would
    // equal itself and no signal would go out.
    TranscriptFindState next = state_;
    edit(next);
    setState(next);
}

void TranscriptFindModel::setState(const TranscriptFindState& state) {
    if (state == state_)
        return;
    state_ = state;
    emit changed();
}

void TranscriptFindModel::setPresentation(const TranscriptPresentation* presentation) {
    presentation_ = presentation;
    // A null presentation is passed on here, unlike in setQuery, so update has to accept one.
    change([this](TranscriptFindState& state) { state.update(presentation_); });
}

void TranscriptFindModel::apply(const TranscriptPresentation::FindResult& result) {
    change([&result](TranscriptFindState& state) { state.apply(result); });
}

void TranscriptFindModel::setQuery(const QString& query) {
    const std::string text = query.toStdString();
    if (text == state_.query)
        return;
    change([this, &text](TranscriptFindState& state) {
        state.query = text;
        // Without the transcript here the reader finds elsewhere and applies the result.
        if (presentation_)
            state.update(presentation_);
    });
}

QString TranscriptFindModel::countText() const {
    if (state_.matches.empty())
        return tr("No matches");
    // The selection counts from 0 and the text from 1: selected 1 among three matches reads "2 of
    // 3".
    return tr("%1 of %2").arg(state_.selected + 1).arg(state_.matches.size());
}

QString TranscriptFindModel::countAccessibleText() const {
    if (state_.matches.empty())
        return tr("No matches");
    return tr("Match %1 of %2").arg(state_.selected + 1).arg(state_.matches.size());
}

void TranscriptFindModel::step(int count) {
    change([count](TranscriptFindState& state) { state.step(count); });
}

void TranscriptFindModel::reset() {
    change([](TranscriptFindState& state) { state.reset(); });
}

} // namespace corvanel
