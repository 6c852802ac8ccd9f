#include "Corvanel/Reader/ParagraphRename.h"

#include "Corvanel/Meeting/NameSuggestionsModel.h"

namespace corvanel {

QVariantList ParagraphRename::suggestions() const {
    return action ? NameSuggestionsModel::list(action->suggestions) : QVariantList();
}

QString ParagraphRename::yourName() const {
    return action && action->yourName ? QString::fromStdString(*action->yourName) : QString();
}

void ParagraphRename::perform(const QString& name) const {
    if (action && action->perform)
        action->perform(name.toStdString());
}

void ParagraphRename::correct(const QString& name) const {
    if (action && action->correct)
        action->correct(name.toStdString());
}

void ParagraphRename::notYou() const {
    if (action && action->notYou)
        action->notYou();
}

} // namespace corvanel
