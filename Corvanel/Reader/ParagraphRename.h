#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/RenameAction.h"
#include <optional>
#endif

namespace corvanel {

// A paragraph's rename action as its row's name button reads it in QML: the form's inputs and the three
// actions. Made from the reader's RenameAction; a default one gives nothing (`isGiven` false), and the row
// then shows its speaker's name as plain text.
struct ParagraphRename {
    Q_GADGET
    QML_VALUE_TYPE(paragraphRename)
    Q_PROPERTY(bool isGiven READ isGiven CONSTANT)
    // [{name, kind}], as the rename form takes them.
    Q_PROPERTY(QVariantList suggestions READ suggestions CONSTANT)
    Q_PROPERTY(bool offersYou READ offersYou CONSTANT)
    Q_PROPERTY(bool namesYou READ namesYou CONSTANT)
    // Empty when the user has no name.
    Q_PROPERTY(QString yourName READ yourName CONSTANT)
    Q_PROPERTY(bool offersNotYou READ offersNotYou CONSTANT)
    Q_PROPERTY(bool offersCorrection READ offersCorrection CONSTANT)
    Q_PROPERTY(bool correctsByDefault READ correctsByDefault CONSTANT)

public:
    ParagraphRename() = default;
    explicit ParagraphRename(RenameAction action) : action(std::move(action)) {}

    std::optional<RenameAction> action;

    bool isGiven() const noexcept { return action.has_value(); }
    QVariantList suggestions() const;
    bool offersYou() const noexcept { return action && action->offersYou; }
    bool namesYou() const noexcept { return action && action->namesYou; }
    QString yourName() const;
    bool offersNotYou() const noexcept { return action && action->notYou; }
    bool offersCorrection() const noexcept { return action && action->correct; }
    bool correctsByDefault() const noexcept { return action && action->correctsByDefault; }

    Q_INVOKABLE void perform(const QString& name) const;
    Q_INVOKABLE void correct(const QString& name) const;
    Q_INVOKABLE void notYou() const;

    bool operator==(const ParagraphRename&) const = default;
};

} // namespace corvanel
