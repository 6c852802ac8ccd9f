#include "Corvanel/Settings/InterfaceLanguageModel.h"

#include "Corvanel/Shell/InterfaceLanguage.h"

namespace corvanel {

InterfaceLanguageModel::InterfaceLanguageModel(const std::vector<std::string>& identifiers, QObject* parent)
    : QAbstractListModel(parent) {
    entries_.push_back({QString(), tr("Match System")});
    entries_.push_back({QString(), QString(), true});
    for (const std::string& identifier : identifiers)
        entries_.push_back({QString::fromStdString(identifier),
                            QString::fromStdString(InterfaceLanguage::interfaceLanguageName(identifier))});
}

int InterfaceLanguageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant InterfaceLanguageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case identifierRole:
        return entry.identifier;
    case Qt::DisplayRole:
    case nameRole:
        return entry.name;
    case dividerRole:
        return entry.divider;
    default:
        return {};
    }
}

QHash<int, QByteArray> InterfaceLanguageModel::roleNames() const {
    return {{identifierRole, "identifier"}, {nameRole, "name"}, {dividerRole, "divider"}};
}

int InterfaceLanguageModel::rowOf(const QString& identifier) const {
    if (identifier.isEmpty())
        return 0;
    for (std::size_t row = 2; row < entries_.size(); ++row)
        if (entries_[row].identifier == identifier)
            return static_cast<int>(row);
    return 0;
}

} // namespace corvanel
