#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include <string>
#include <vector>
#endif

namespace corvanel {

// The Language picker's entries: "Match System" (no identifier), a divider, then the languages the
// interface can be shown in, each by its identifier and its name in itself, in the order given. The list
// is fixed for the run.
class InterfaceLanguageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")

public:
    enum Role { identifierRole = Qt::UserRole + 1, nameRole, dividerRole };
    Q_ENUM(Role)

    explicit InterfaceLanguageModel(const std::vector<std::string>& identifiers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The row of a language; "" is Match System's. Match System's for a language not listed.
    Q_INVOKABLE int rowOf(const QString& identifier) const;

private:
    struct Entry {
        QString identifier;
        QString name;
        bool divider = false;
    };
    std::vector<Entry> entries_;
};

} // namespace corvanel
