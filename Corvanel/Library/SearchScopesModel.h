#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Search/SearchScope.h"
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

struct SearchScopeRow {
    QString key; // the scope's identifier
    SearchScope scope = SearchScope::you();
    QString title;
    QString labelSymbol; // of the token in the field
    QString offerSymbol; // of the suggestion row, when it shows no tile
    QString offerTile;   // "MeetingApps/<raw value>" for an application that has one

    bool operator==(const SearchScopeRow&) const = default;
};

// Scopes as the search field shows them: its tokens, or the scopes offered for a mention being typed. Rows are
// told apart by the scope's identifier.
class SearchScopesModel : public RowListModel<SearchScopeRow> {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { scopeIDRole = Qt::UserRole + 1, titleRole, labelSymbolRole, offerSymbolRole, offerTileRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setScopes(const std::vector<SearchScope>& scopes, const std::optional<std::string>& yourName);

    // The symbol of a token, of a suggestion row without a tile, and the tile of a suggestion row (empty for none).
    static QString labelSymbol(const SearchScope& scope);
    static QString offerSymbol(const SearchScope& scope);
    static QString offerTile(const SearchScope& scope);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace corvanel
