/*
 * Turns name suggestions into list rows and hands them to QML. `setSuggestions` builds keyed rows
 * and replaces the old ones, `data` serves them by role, and `suggestions` gives them back in row
 * order. `list` makes plain maps of the same names and kinds without needing a model.
 */
#include "Corvanel/Meeting/NameSuggestionsModel.h"

#include "CorvanelCore/Speakers/RememberedVoice.h"

#include <QVariantMap>

namespace corvanel {

void NameSuggestionsModel::setSuggestions(const std::vector<NameSuggestion>& suggestions) {
    std::vector<NameSuggestionRow> rows;
    rows.reserve(suggestions.size());
    // The key comes from the name alone, so two suggestions with the same folded name would share
    // a key even when their kinds differ. Nothing is merged here.
    for (const NameSuggestion& suggestion : suggestions)
        rows.push_back({RememberedVoice::key(suggestion.name), suggestion});
    replaceRows(std::move(rows));
}

std::vector<NameSuggestion> NameSuggestionsModel::suggestions() const {
    std::vector<NameSuggestion> made;
    for (const NameSuggestionRow& row : rows())
        made.push_back(row.suggestion);
    return made;
}

QVariantList NameSuggestionsModel::list(const std::vector<NameSuggestion>& suggestions) {
    QVariantList made;
    for (const NameSuggestion& suggestion : suggestions)
        made.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(suggestion.name)},
                                {QStringLiteral("kind"), QString::fromStdString(kindName(suggestion.kind))}});
    return made;
}

QString NameSuggestionsModel::kindLabel(NameSuggestion::Kind kind) {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later; the empty result covers a value outside the enumerators.
    switch (kind) {
    case NameSuggestion::Kind::calledAs: return tr("Also called");
    case NameSuggestion::Kind::soundsLike: return tr("Sounds like");
    case NameSuggestion::Kind::inMeeting: return tr("In the meeting");
    case NameSuggestion::Kind::invited: return tr("Invited");
    }
    return {};
}

// These strings are identifiers and stay untranslated, unlike `kindLabel`. Both `kindRole` and
// `list` send them to QML, so a changed spelling changes both.
std::string NameSuggestionsModel::kindName(NameSuggestion::Kind kind) {
    switch (kind) {
    case NameSuggestion::Kind::calledAs: return "calledAs";
    case NameSuggestion::Kind::soundsLike: return "soundsLike";
    case NameSuggestion::Kind::inMeeting: return "inMeeting";
    case NameSuggestion::Kind::invited: return "invited";
    }
    return {};
}

QVariant NameSuggestionsModel::data(const QModelIndex& index, int role) const {
    const NameSuggestionRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case nameRole: return QString::fromStdString(row->suggestion.name);
    case kindRole: return QString::fromStdString(kindName(row->suggestion.kind));
    case kindLabelRole: return kindLabel(row->suggestion.kind);
    }
    return {};
}

QHash<int, QByteArray> NameSuggestionsModel::roleNames() const {
    return {{nameRole, "name"}, {kindRole, "kind"}, {kindLabelRole, "kindLabel"}};
}

} // namespace corvanel
