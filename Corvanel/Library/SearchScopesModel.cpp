/*
 * Prepares search scopes as rows for QML. setScopes works out the title, symbols and tile of each
 * scope once, and data() then only hands out the stored strings. A suggestion row gets either a
 * tile or an offer symbol, never both and never neither, because offerSymbol asks offerTile before
 * it answers for an application.
 */
#include "Corvanel/Library/SearchScopesModel.h"

#include "Corvanel/Library/SearchScopeNaming.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"

namespace corvanel {

namespace {

QString scopeText(const std::string& value) { return QString::fromStdString(value); }

bool isPerson(const SearchScope& scope) {
    return scope.kind() == SearchScope::Kind::person || scope.kind() == SearchScope::Kind::you;
}

} // namespace

QString SearchScopesModel::labelSymbol(const SearchScope& scope) {
    if (isPerson(scope))
        return QStringLiteral("person");
    // People and the user are handled above, so a scope that is not an application here is the
    // room.
    return scope.kind() == SearchScope::Kind::app ? QStringLiteral("video") : QStringLiteral("person.2");
}

QString SearchScopesModel::offerTile(const SearchScope& scope) {
    using MeetingAppDetector::Kind;
    if (scope.kind() != SearchScope::Kind::app)
        return {};
    std::optional<Kind> kind = MeetingAppDetector::kindFromRawValue(scope.name());
    // FaceTime and Webex have no tile of their own; an unknown name has none either.
    if (!kind || *kind == Kind::facetime || *kind == Kind::webex)
        return {};
    // fromUtf8 gets a bare pointer and reads up to a null character, so the raw value has to be
    // null-terminated.
    return QStringLiteral("MeetingApps/") + QString::fromUtf8(MeetingAppDetector::rawValue(*kind).data());
}

QString SearchScopesModel::offerSymbol(const SearchScope& scope) {
    if (scope.kind() == SearchScope::Kind::app)
        return offerTile(scope).isEmpty() ? QStringLiteral("video") : QString();
    return labelSymbol(scope);
}

void SearchScopesModel::setScopes(const std::vector<SearchScope>& scopes, const std::optional<std::string>& yourName) {
    std::vector<SearchScopeRow> rows;
    rows.reserve(scopes.size());
    for (const SearchScope& scope : scopes) {
        // The values follow the field order of SearchScopeRow. The last four are all QString, so
        // swapping two of them would still compile and show the wrong text.
        rows.push_back(SearchScopeRow{scopeText(scope.id()), scope,
                                      scopeText(SearchScopeNaming::title(scope, yourName)), labelSymbol(scope),
                                      offerSymbol(scope), offerTile(scope)});
    }
    replaceRows(std::move(rows));
}

QVariant SearchScopesModel::data(const QModelIndex& index, int role) const {
    const SearchScopeRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case scopeIDRole:
        return row->key;
    // The display role gives the title too, so a view that knows only Qt's standard roles can show
    // the row.
    case Qt::DisplayRole:
    case titleRole:
        return row->title;
    case labelSymbolRole:
        return row->labelSymbol;
    case offerSymbolRole:
        return row->offerSymbol;
    case offerTileRole:
        return row->offerTile;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchScopesModel::roleNames() const {
    // QML delegates find the values by these names, so renaming one means changing the delegates
    // with it.
    return {{scopeIDRole, "scopeID"},         {titleRole, "title"},         {labelSymbolRole, "labelSymbol"},
            {offerSymbolRole, "offerSymbol"}, {offerTileRole, "offerTile"}};
}

} // namespace corvanel
