#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Model/NameSuggestion.h"
#include <string>
#include <vector>
#endif

namespace corvanel {

struct NameSuggestionRow {
    std::string key; // the folded name: the rename form shows each folded name once
    NameSuggestion suggestion;

    bool operator==(const NameSuggestionRow&) const = default;
};

// The suggestion rows of the rename form, in the order they are offered. Rows are told apart by their
// folded name, so narrowing the list while the user types removes rows rather than rewriting them.
class NameSuggestionsModel : public RowListModel<NameSuggestionRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        nameRole = Qt::UserRole + 1,
        kindRole,      // the case name: "calledAs", "soundsLike", "inMeeting", "invited"
        kindLabelRole, // "Sounds like": the row's caption and accessibility hint
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setSuggestions(const std::vector<NameSuggestion>& suggestions);
    std::vector<NameSuggestion> suggestions() const;

    // [{name, kind}], the form in which suggestions pass through QML to the rename form.
    static QVariantList list(const std::vector<NameSuggestion>& suggestions);

    static QString kindLabel(NameSuggestion::Kind kind);
    static std::string kindName(NameSuggestion::Kind kind);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace corvanel
